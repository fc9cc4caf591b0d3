// A program started with its standard descriptors closed (`<&- >&- 2>&-`): the files of
// its record must not take their numbers, or its messages would land in the data.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_folder.h"

namespace {

namespace fs = std::filesystem;

// Runs argv in `dir` with descriptors 0, 1 and 2 closed; its exit status, -1 for a signal.
int run_with_closed_descriptors(const fs::path& dir, const std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0) ::_exit(98);
        ::close(0);
        ::close(1);
        ::close(2);
        ::execv(argv[0], argv.data());
        ::_exit(99);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A tracker run ended by Esc after 2 s, named with a character that code page 866 has not
// (its warning is written before the program starts, once the record is open).
TEST(ClosedDescriptors, EveryLineOfTheRecordsDataIsAHeaderOrARow) {
    test_support::SessionFolder s("closed_descriptors_", {"pics.dat"});
    s.script("in.txt", "2 down Esc\n");
    const int status = run_with_closed_descriptors(
        s.dir(), {test_support::built_program("tracker").string(), "--headless", "--input",
                  "in.txt", "--max-time", "60", "3",
                  "\xE5\x90\x8D"
                  "Name"});
    EXPECT_EQ(status, 0);
    int files = 0;
    for (const fs::directory_entry& e : fs::directory_iterator(s.dir() / "records" / "data")) {
        if (e.path().extension() != ".csv") continue;
        ++files;
        SCOPED_TRACE(e.path().filename().string());
        const std::vector<std::string> lines = lines_of(test_support::read_file(e.path()));
        ASSERT_GE(lines.size(), 2u);
        const auto fields = std::count(lines[0].begin(), lines[0].end(), ',');
        EXPECT_EQ(lines[0].find(' '), std::string::npos) << "a header of column names";
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(std::count(lines[i].begin(), lines[i].end(), ','), fields) << lines[i];
            EXPECT_EQ(lines[i].find("warning"), std::string::npos) << lines[i];
        }
    }
    EXPECT_EQ(files, 2) << "the tracker's samples and events";
}

}  // namespace
