// Child processes: what they write comes back apart, how they end is told, and children
// started at once from several threads do not hold each other up.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "hostio/process.h"
#include "hostio/system.h"

namespace {

hostio::ProcessEnd shell(const std::string& script, size_t max_bytes = 1u << 20) {
    return hostio::run_process({"/bin/sh", "-c", script}, max_bytes);
}

TEST(RunProcess, OutputErrorAndStatusComeBackApart) {
    struct Case {
        const char* script;
        const char* out;
        const char* err;
        int status, signal;
    };
    const Case cases[] = {
        {"printf one; printf two >&2; exit 3", "one", "two", 3, 0},
        {"printf 'a\\nb\\n'", "a\nb\n", "", 0, 0},
        {"cat; echo read $?", "read 0\n", "", 0, 0},  // standard input is empty, not waited on
        {"echo x >&2; kill -TERM $$", "", "x\n", -1, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const hostio::ProcessEnd e = shell(c.script);
        ASSERT_TRUE(e.started) << e.error;
        EXPECT_EQ(e.out, c.out);
        EXPECT_EQ(e.err, c.err);
        EXPECT_EQ(e.status, c.status);
        EXPECT_EQ(e.signal, c.signal);
    }
}

// A child that writes more than is kept still runs to its end (its pipe is drained).
TEST(RunProcess, OutputBeyondTheLimitIsDroppedWithoutBlockingTheChild) {
    const hostio::ProcessEnd e =
        shell("head -c 3000000 /dev/zero; head -c 200000 /dev/zero >&2; exit 7", 1000);
    ASSERT_TRUE(e.started);
    EXPECT_EQ(e.out.size(), 1000u);
    EXPECT_EQ(e.err.size(), 1000u);
    EXPECT_EQ(e.status, 7);
}

TEST(RunProcess, AProgramThatCannotStartIsSaidSo) {
    const hostio::ProcessEnd e = hostio::run_process({"/nonexistent/program", "x"});
    EXPECT_FALSE(e.started);
    EXPECT_NE(e.error.find("/nonexistent/program"), std::string::npos) << e.error;
    EXPECT_FALSE(hostio::run_process({}).started);
}

// A long child started first must not hold the pipes of a short one started after it from
// another thread: the short one's run returns while the long one still runs.
TEST(RunProcess, ChildrenOfSeveralThreadsInheritNoPipesOfEachOther) {
    std::atomic<bool> long_done{false};
    std::thread slow([&] {
        shell("sleep 3");
        long_done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (int i = 0; i < 20; ++i) EXPECT_EQ(shell("echo $$").status, 0);
    EXPECT_FALSE(long_done.load());
    slow.join();
}

TEST(OwnProgram, IsThisTestsFile) {
    const std::string self = hostio::executable_path();
    ASSERT_FALSE(self.empty());
    EXPECT_EQ(self.substr(self.find_last_of('/') + 1), "hostio_process_test");
}

}  // namespace
