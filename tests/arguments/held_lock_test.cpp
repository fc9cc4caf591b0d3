// Another process holds the lock of a results file and never lets it go: a finished run
// ends all the same, within the lock's bounded wait, its line on standard error and its
// status as for a line that cannot be written (the tracker 0, the labyrinth 1).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

#include "tests/labyrinth/session.h"
#include "tests/labyrinth/subject.h"
#include "tests/tracker/run_helpers.h"

namespace {

// Holds an exclusive lock on a file through a descriptor of its own (a lock of another
// open file, as another process's would be).
class HeldLock {
  public:
    explicit HeldLock(const std::filesystem::path& file)
        : fd_(::open(file.c_str(), O_RDWR | O_CREAT, 0644)) {
        locked_ = fd_ >= 0 && ::flock(fd_, LOCK_EX) == 0;
    }
    ~HeldLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool locked() const { return locked_; }

  private:
    int fd_;
    bool locked_ = false;
};

TEST(HeldLock, TheTrackerEndsWithStatusZeroAndItsLineOnStandardError) {
    tracker_tests::Session s;
    test_support::write_fixture(s.dir() / "results.fnr", "older\r\n");
    HeldLock lock(s.dir() / "results.fnr");
    ASSERT_TRUE(lock.locked());
    const auto r = s.run({"3", "Locked_Out"});
    EXPECT_EQ(r.result.end, pc::RunEnd::exited) << r.err;
    EXPECT_EQ(r.result.status, 0);
    EXPECT_EQ(r.results, "older\r\n");
    EXPECT_NE(r.err.find("results.fnr: cannot write: another process has held its lock"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("the results line was: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Locked_Out 3 "), std::string::npos) << r.err;
}

TEST(HeldLock, APerfectLabyrinthEndsWithStatusOneAndItsLineOnStandardError) {
    labyrinth_tests::Session s;
    test_support::write_fixture(s.dir() / "results.lab", "older\r\n");
    HeldLock lock(s.dir() / "results.lab");
    ASSERT_TRUE(lock.locked());
    labyrinth_tests::BlindSubject subject(labyrinth_tests::config_for_built_sounds());
    const auto r = s.run({"1", "Locked_Out"}, &subject);
    EXPECT_TRUE(subject.finished());
    EXPECT_EQ(r.result.end, pc::RunEnd::exited) << r.err;
    EXPECT_EQ(r.result.status, 1);
    EXPECT_EQ(r.results, "older\r\n");
    EXPECT_NE(r.err.find("results.lab: cannot write: another process has held its lock"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("Locked Out"), std::string::npos) << r.err;
}

}  // namespace
