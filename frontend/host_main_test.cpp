/*
 * Runs pc::host_main inside the test process with made-up command lines and checks its exit
 * status, its captured output and whether the program behind it was started. A stub program leaves
 * what it received in two file-level variables, which the helper resets before each run, so no
 * test sees the leftovers of another. The cases cover arguments that reach the program, command
 * lines that are refused, and the help text.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "frontend/platform.h"
#include "pc/dos.h"

namespace {

std::vector<std::string> seen_args;
bool started = false;

// Stands in for the real program. Its 42 can't be confused with the 0 of help or the 2 of a
// refused command line.
int record(int argc, char** argv) {
    started = true;
    for (int i = 1; i < argc; ++i) seen_args.emplace_back(argv[i]);
    return 42;
}

int run(std::vector<std::string> words, std::string* err = nullptr, std::string* out = nullptr) {
    seen_args.clear();
    started = false;
    static const pc::Program program{
        "tester",         record,
        nullptr,          {{"shade", "N", "a shade"}},
        "COLOUR [COUNT]", "  COLOUR  1 to 15\n  COUNT   1 to 9 (default 3)\n"};
    // argv gets the usual form: the program's name first and a null pointer after the last word,
    // which the count leaves out. The pointers lead into words, so words must not change once they
    // are taken.
    words.insert(words.begin(), "tester");
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    int status = pc::host_main(int(words.size()), argv.data(), program);
    std::string e = ::testing::internal::GetCapturedStderr();
    std::string o = ::testing::internal::GetCapturedStdout();
    if (err) *err = e;
    if (out) *out = o;
    return status;
}

TEST(PcHostMain, RunsHeadlessWithTheProgramsArgumentsUntouched) {
    EXPECT_EQ(run({"--headless", "--shade", "3", "--", "--no-mouse", "7"}), 42);
    EXPECT_TRUE(started);
    // The bare -- ends the platform's options, so --no-mouse after it arrives as a plain argument,
    // while --shade and its value do not.
    EXPECT_EQ(seen_args, (std::vector<std::string>{"--no-mouse", "7"}));
}

TEST(PcHostMain, BadOptionsStopBeforeTheProgramStarts) {
    for (std::vector<std::string> words :
         {std::vector<std::string>{"--headless", "--nope"},
          {"--headless", "--start-time", "soon"},
          {"--headless", "--memory"},
          {"--headless", "--input", "/nonexistent/script.txt"},
          {"--headless", "--input", ""},
          {"--headless", "--input", std::filesystem::temp_directory_path().string()},
          {"--headless", "--screenshot", ""},
          {"--headless", "--wav", ""},
          {"--headless", "--dir", "/nonexistent/folder"},
          {"--headless", "--max-time", "0"},
          {"--headless", "--max-time", "soon"},
          {"--max-time", "10"},
          {"--headless", "--x\x1b[2J"}}) {
        std::string err;
        EXPECT_EQ(run(words, &err), 2) << words[1];
        EXPECT_FALSE(started) << words[1];
        // One line naming the problem, without raw control bytes.
        ASSERT_FALSE(err.empty());
        // The first newline is also the last character, so the message is exactly one line.
        EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
        EXPECT_EQ(err.find('\x1b'), std::string::npos) << err;
    }
}

TEST(PcHostMain, HelpListsPlatformAndProgramOptions) {
    std::string out;
    EXPECT_EQ(run({"--help"}, nullptr, &out), 0);
    EXPECT_FALSE(started);
    for (const char* o :
         {"--headless", "--input FILE", "--screenshot FILE", "--wav FILE", "--start-time",
          "--no-mouse", "--no-sound", "--memory BYTES", "--fullscreen", "--square-pixels",
          "--files-codepage 866", "--dir DIR", "--max-time SECONDS", "--shade N",
          // The program's own arguments, with their ranges and defaults.
          "tester [platform options] [--] COLOUR [COUNT]", "COLOUR  1 to 15",
          "COUNT   1 to 9 (default 3)"})
        EXPECT_NE(out.find(o), std::string::npos) << o;
}

}  // namespace
