#include "hostio/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "hostio/test_files.h"

namespace {

class Folder : public ::testing::Test {
  protected:
    std::string at(const std::string& leaf) const { return dir_ + "/" + leaf; }
    static std::string read(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    static void put(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // Every name in the folder.
    std::set<std::string> names() const {
        std::set<std::string> out;
        if (DIR* d = ::opendir(dir_.c_str())) {
            while (dirent* e = ::readdir(d)) {
                std::string n = e->d_name;
                if (n != "." && n != "..") out.insert(n);
            }
            ::closedir(d);
        }
        return out;
    }
    // Runs `body` in a child process with a file-size limit of `limit` bytes; the child's
    // exit status (body's result) is returned.
    static int in_child_with_size_limit(rlim_t limit, int (*body)(const std::string&),
                                        const std::string& arg) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            hostio::ignore_write_signals();
            rlimit r{limit, limit};
            ::setrlimit(RLIMIT_FSIZE, &r);
            ::_exit(body(arg));
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    const hostio::fixtures::TestFolder folder_{"hostio_test_"};
    const std::string dir_ = folder_.str();
};

using OutputTest = Folder;

TEST_F(OutputTest, NewFileAppearsOnlyWhenCommittedAndLeavesNothingElse) {
    hostio::Output out;
    std::string error;
    ASSERT_TRUE(out.open(at("a.png"), {}, &error)) << error;
    ASSERT_TRUE(out.write("half"));
    EXPECT_EQ(names().count("a.png"), 0u) << "the real name must not exist before commit";
    ASSERT_TRUE(out.write(" and the rest"));
    ASSERT_TRUE(out.commit(&error)) << error;
    EXPECT_EQ(read(at("a.png")), "half and the rest");
    EXPECT_EQ(names(), std::set<std::string>{"a.png"});
}

TEST_F(OutputTest, AbandonedOrDestroyedOutputLeavesTheNameAsItWas) {
    put(at("keep.wav"), "old");
    {
        hostio::Output out;
        ASSERT_TRUE(out.open(at("keep.wav"), {.replace = true}, nullptr));
        out.write("new");
        // destroyed without commit: a run that stopped half-way
    }
    {
        hostio::Output out;
        ASSERT_TRUE(out.open(at("new.wav"), {}, nullptr));
        out.write("new");
        out.abandon();
    }
    EXPECT_EQ(read(at("keep.wav")), "old");
    EXPECT_EQ(names(), std::set<std::string>{"keep.wav"});
}

TEST_F(OutputTest, ExistingFileIsReplacedOnlyWhenAskedAndKeepsItsMode) {
    put(at("out.bin"), "old");
    ASSERT_EQ(::chmod(at("out.bin").c_str(), 0640), 0);
    std::string error;
    EXPECT_FALSE(hostio::write_file(at("out.bin"), "new", {}, &error));
    EXPECT_NE(error.find("exists already"), std::string::npos) << error;
    EXPECT_EQ(read(at("out.bin")), "old");

    ASSERT_TRUE(hostio::write_file(at("out.bin"), "new", {.replace = true}, &error)) << error;
    EXPECT_EQ(read(at("out.bin")), "new");
    struct stat st;
    ASSERT_EQ(::stat(at("out.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(OutputTest, SymbolicLinkStaysALinkAndWhatItNamesIsReplaced) {
    ASSERT_EQ(::mkdir(at("real").c_str(), 0755), 0);
    put(at("real/data.txt"), "old");
    ASSERT_EQ(::symlink("real/data.txt", at("link.txt").c_str()), 0);
    std::string error;
    EXPECT_FALSE(hostio::write_file(at("link.txt"), "new", {}, &error));
    ASSERT_TRUE(hostio::write_file(at("link.txt"), "new", {.replace = true}, &error)) << error;
    struct stat st;
    ASSERT_EQ(::lstat(at("link.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(read(at("real/data.txt")), "new");

    ASSERT_EQ(::symlink("nowhere/x", at("dangling").c_str()), 0);
    EXPECT_FALSE(hostio::write_file(at("dangling"), "x", {.replace = true}, &error));
    EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;
}

TEST_F(OutputTest, PlantedTemporaryNamesAreNeverOpened) {
    // The names a careless writer would use beside the target: a file and a link to a victim.
    put(at("victim"), "victim");
    put(at("out.dat.tmp"), "planted");
    ASSERT_EQ(::symlink("victim", at(".out.dat.tmp").c_str()), 0);
    std::string error;
    ASSERT_TRUE(hostio::write_file(at("out.dat"), "data", {}, &error)) << error;
    EXPECT_EQ(read(at("out.dat")), "data");
    EXPECT_EQ(read(at("victim")), "victim");
    EXPECT_EQ(read(at("out.dat.tmp")), "planted");
    EXPECT_EQ(names(), (std::set<std::string>{"victim", "out.dat.tmp", ".out.dat.tmp", "out.dat"}));
}

TEST_F(OutputTest, NamesThatCannotBeWrittenAreRefusedWithTheReason) {
    ASSERT_EQ(::mkdir(at("sub").c_str(), 0755), 0);
    put(at("file"), "x");
    struct Case {
        std::string path;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"", "empty file name"},
        {at("sub"), "is a directory"},
        {at("missing/out.png"), "its folder cannot be used"},
        {at("file/out.png"), "its folder"},
    };
    for (const Case& c : cases) {
        std::string error;
        hostio::Output out;
        EXPECT_FALSE(out.open(c.path, {.replace = true}, &error)) << c.path;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.path << ": " << error;
        error.clear();
        EXPECT_FALSE(hostio::check_output(c.path, {.replace = true}, &error)) << c.path;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.path << ": " << error;
    }
}

TEST_F(OutputTest, CheckCreatesNothingAndRefusesAnExistingFile) {
    std::string error;
    EXPECT_TRUE(hostio::check_output(at("later.png"), {}, &error)) << error;
    EXPECT_TRUE(names().empty());
    put(at("later.png"), "x");
    EXPECT_FALSE(hostio::check_output(at("later.png"), {}, &error));
    EXPECT_TRUE(hostio::check_output(at("later.png"), {.replace = true}, &error)) << error;
    EXPECT_EQ(names(), std::set<std::string>{"later.png"});
}

TEST_F(OutputTest, DevicesAreWrittenThroughAndNeverReplaced) {
    std::string error;
    // /dev/full takes the open and fails the write: the failure is reported at commit.
    hostio::Output full;
    ASSERT_TRUE(full.open("/dev/full", {.replace = true}, &error)) << error;
    EXPECT_FALSE(full.seekable());
    EXPECT_FALSE(full.write("x"));
    EXPECT_FALSE(full.commit(&error));
    EXPECT_NE(error.find("No space"), std::string::npos) << error;
    struct stat st;
    ASSERT_EQ(::stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));

    if (::geteuid() != 0) GTEST_SKIP() << "making a device file needs root";
    // A device node of our own with the null device's numbers, so that nothing of the
    // system's is at stake.
    ASSERT_EQ(::mknod(at("null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
    ASSERT_TRUE(hostio::write_file(at("null"), "discarded", {}, &error)) << error;
    ASSERT_EQ(::lstat(at("null").c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device was replaced by a file";
    EXPECT_EQ(names(), std::set<std::string>{"null"});
}

TEST_F(OutputTest, FifoIsWrittenThroughWhenReadAndRefusedAtOnceWhenNot) {
    ASSERT_EQ(::mkfifo(at("pipe").c_str(), 0600), 0);
    std::string error;
    EXPECT_FALSE(hostio::write_file(at("pipe"), "x", {}, &error));
    EXPECT_NE(error.find("nobody reads"), std::string::npos) << error;

    std::string got;
    std::thread reader([&] { got = read(at("pipe")); });
    // The reader opens the FIFO at some point; retry until it has.
    bool written = false;
    for (int i = 0; i < 2000 && !written; ++i) {
        written = hostio::write_file(at("pipe"), "through the pipe", {}, &error);
        if (!written) ::usleep(1000);
    }
    reader.join();
    EXPECT_TRUE(written) << error;
    EXPECT_EQ(got, "through the pipe");
}

int write_big_output(const std::string& path) {
    hostio::Output out;
    if (!out.open(path, {}, nullptr)) return 10;
    const std::string block(4096, 'x');
    for (int i = 0; i < 16; ++i) out.write(block);
    std::string error;
    return out.commit(&error) ? 0 : (error.find("File too large") != std::string::npos ? 1 : 11);
}

TEST_F(OutputTest, FileSizeLimitFailsTheCommitAndLeavesNoFile) {
    EXPECT_EQ(in_child_with_size_limit(10000, write_big_output, at("big.wav")), 1);
    EXPECT_TRUE(names().empty());
}

TEST_F(OutputTest, HeaderCanBeCompletedAtTheEnd) {
    hostio::Output out;
    ASSERT_TRUE(out.open(at("h.bin"), {}, nullptr));
    ASSERT_TRUE(out.seekable());
    out.write("????body");
    ASSERT_TRUE(out.write_at(0, "HEAD", 4));
    EXPECT_EQ(out.size(), 8u);
    ASSERT_TRUE(out.commit(nullptr));
    EXPECT_EQ(read(at("h.bin")), "HEADbody");
}

// What appears under the name while an output is being written, between open() and
// commit(), is never replaced unless the caller asked for a replacement of what was there
// at open(): the commit fails and what appeared keeps its bytes. A commit that fails so
// leaves no temporary file in the folder: only the names of what appeared are left.
TEST_F(OutputTest, WhatAppearsUnderTheNameMeanwhileIsLeftAsItIs) {
    const auto file = [](const std::string& path) { put(path, "the other's"); };
    const auto other_output = [](const std::string& path) {
        std::string error;
        EXPECT_TRUE(hostio::write_file(path, "the other's", {.sync = false}, &error)) << error;
    };
    const auto link = [this](const std::string& path) {
        put(at("victim"), "the other's");
        ASSERT_EQ(::symlink("victim", path.c_str()), 0);
    };
    const auto folder = [](const std::string& path) {
        std::filesystem::remove(path);
        ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
        put(path + "/inside", "the other's");
    };
    struct Case {
        const char* what;
        bool there_at_open;  // a file of the name was there at open(), to be replaced
        std::function<void(const std::string&)> appear;  // puts something under the name
        const char* reason;
        std::set<std::string> left;  // the folder's names afterwards
    };
    const char* const kAppeared = "appeared while it was written";
    const std::vector<Case> cases = {
        {"a file", false, file, kAppeared, {"out.wav"}},
        {"another output's file, committed first", false, other_output, kAppeared, {"out.wav"}},
        {"a symbolic link", false, link, kAppeared, {"out.wav", "victim"}},
        {"a folder", false, folder, kAppeared, {"out.wav"}},
        {"a folder instead of the file to replace",
         true,
         folder,
         "cannot put it in place",
         {"out.wav"}},
    };
    for (const bool replace : {false, true}) {
        for (const Case& c : cases) {
            if (c.there_at_open && !replace) continue;
            SCOPED_TRACE(std::string(c.what) + (replace ? ", replace asked" : ""));
            std::filesystem::remove_all(folder_.path());
            std::filesystem::create_directories(folder_.path());
            if (c.there_at_open) put(at("out.wav"), "old");
            hostio::Output out;
            std::string error;
            ASSERT_TRUE(out.open(at("out.wav"), {.replace = replace}, &error)) << error;
            ASSERT_TRUE(out.write("ours, whole"));
            c.appear(at("out.wav"));
            EXPECT_FALSE(out.commit(&error)) << "what appeared was replaced";
            EXPECT_NE(error.find(c.reason), std::string::npos) << error;
            EXPECT_EQ(names(), c.left) << "a temporary file was left behind";
            const std::string kept = std::filesystem::is_directory(at("out.wav"))
                                         ? read(at("out.wav/inside"))
                                         : read(at("out.wav"));
            EXPECT_EQ(kept, "the other's");
        }
    }
}

using AppendTest = Folder;

TEST_F(AppendTest, LinesAreAppendedAndAGluedEndGetsItsOwnLine) {
    std::string error;
    ASSERT_TRUE(hostio::append_line(at("results.lab"), "one\r\n", &error)) << error;
    ASSERT_TRUE(hostio::append_line(at("results.lab"), "two\r\n", &error)) << error;
    EXPECT_EQ(read(at("results.lab")), "one\r\ntwo\r\n");

    put(at("cut.fnr"), "torn fragment");
    ASSERT_TRUE(hostio::append_line(at("cut.fnr"), "line\r\n", &error)) << error;
    EXPECT_EQ(read(at("cut.fnr")), "torn fragment\r\nline\r\n");
    put(at("unix.txt"), "no end");
    ASSERT_TRUE(hostio::append_line(at("unix.txt"), "line\n", &error)) << error;
    EXPECT_EQ(read(at("unix.txt")), "no end\nline\n");
}

TEST_F(AppendTest, WhatIsNotARegularFileIsRefusedWithoutBlocking) {
    ASSERT_EQ(::symlink("/dev/full", at("full.lab").c_str()), 0);
    ASSERT_EQ(::mkfifo(at("fifo.lab").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(at("dir.lab").c_str(), 0755), 0);
    struct Case {
        std::string leaf;
        const char* reason;
    };
    for (const Case& c : std::vector<Case>{{"full.lab", "is a device"},
                                           {"fifo.lab", "is a FIFO"},
                                           {"dir.lab", "Is a directory"},
                                           {"missing/x.lab", "No such file"}}) {
        std::string error;
        EXPECT_FALSE(hostio::append_line(at(c.leaf), "line\r\n", &error)) << c.leaf;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.leaf << ": " << error;
    }
}

int append_past_limit(const std::string& path) {
    std::string error;
    if (hostio::append_line(path, std::string(3000, 'y') + "\r\n", &error)) return 0;
    return error.find("cannot write") != std::string::npos ? 1 : 2;
}

TEST_F(AppendTest, FileSizeLimitRollsTheFileBackToItsOldLength) {
    const std::string old = std::string(1000, 'x') + "\r\n";
    put(at("results.fnr"), old);
    EXPECT_EQ(in_child_with_size_limit(2048, append_past_limit, at("results.fnr")), 1);
    EXPECT_EQ(read(at("results.fnr")), old);
}

// A short write under a file-size limit says why: the limit, not a full disk.
int append_past_limit_says_why(const std::string& path) {
    std::string error;
    if (hostio::append_line(path, std::string(3000, 'y') + "\r\n", &error)) return 0;
    if (error.find("File too large") == std::string::npos) return 2;
    return error.find("No space left") == std::string::npos ? 1 : 3;
}

TEST_F(AppendTest, ShortWriteAtTheFileSizeLimitSaysFileTooLarge) {
    const std::string old = std::string(1000, 'x') + "\r\n";
    put(at("results.lab"), old);
    EXPECT_EQ(in_child_with_size_limit(2048, append_past_limit_says_why, at("results.lab")), 1);
    EXPECT_EQ(read(at("results.lab")), old);
}

extern "C" void note_signal(int) {}

// Another process holds the results file's lock and never lets it go. In a child: the
// append gives up (after kLockWaitSeconds, or at once when a signal comes during the wait),
// says why, and leaves the file as it was.
TEST_F(AppendTest, AHeldLockIsWaitedForABoundedTimeOrUntilASignal) {
    const std::string old = "older line\r\n";
    put(at("results.fnr"), old);
    const int holder = ::open(at("results.fnr").c_str(), O_RDONLY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    struct Case {
        bool signal;
        const char* reason;
    };
    for (const Case c : {Case{false, "held its lock for 5 s"}, Case{true, "a signal came"}}) {
        SCOPED_TRACE(c.reason);
        int err_pipe[2], ready_pipe[2];
        ASSERT_EQ(::pipe(err_pipe), 0);
        ASSERT_EQ(::pipe(ready_pipe), 0);
        std::fflush(nullptr);
        const auto start = std::chrono::steady_clock::now();
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            struct sigaction sa {};
            sa.sa_handler = note_signal;  // as the front ends take a stop signal
            sigemptyset(&sa.sa_mask);
            ::sigaction(SIGINT, &sa, nullptr);
            // The signal must find the handler in place, however slowly a loaded machine
            // starts the child.
            (void)!::write(ready_pipe[1], "r", 1);
            std::string error;
            const bool written = hostio::append_line(at("results.fnr"), "new line\r\n", &error);
            (void)!::write(err_pipe[1], error.data(), error.size());
            ::_exit(written ? 0 : 1);
        }
        ::close(err_pipe[1]);
        ::close(ready_pipe[1]);
        char ready = 0;
        ASSERT_EQ(::read(ready_pipe[0], &ready, 1), 1);
        ::close(ready_pipe[0]);
        if (c.signal) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            ::kill(pid, SIGINT);
        }
        std::string error;
        char buf[512];
        ssize_t n;
        while ((n = ::read(err_pipe[0], buf, sizeof buf)) > 0) error.append(buf, size_t(n));
        ::close(err_pipe[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_NE(error.find("results.fnr"), std::string::npos) << error;
        EXPECT_LT(seconds, 120) << "the wait is bounded";
        EXPECT_EQ(read(at("results.fnr")), old);
    }
    ::close(holder);
}

TEST_F(AppendTest, ConcurrentRunsWithLongLinesNeverInterleave) {
    constexpr int kRuns = 50;
    std::vector<pid_t> children;
    for (int i = 0; i < kRuns; ++i) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            const std::string line =
                std::string(20000, char('A' + i % 26)) + " " + std::to_string(i) + "\r\n";
            ::_exit(hostio::append_line(at("results.fnr"), line, nullptr) ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::istringstream lines(read(at("results.fnr")));
    std::set<int> seen;
    for (std::string line; std::getline(lines, line);) {
        ASSERT_GT(line.size(), 20001u) << "a cut line";
        const int i = std::stoi(line.substr(20001));
        EXPECT_EQ(line, std::string(20000, char('A' + i % 26)) + " " + std::to_string(i) + "\r");
        seen.insert(i);
    }
    EXPECT_EQ(seen.size(), size_t(kRuns));
}

using ReadTest = Folder;

TEST_F(ReadTest, OnlyRegularFilesAreReadAndFifosDoNotBlock) {
    put(at("script.txt"), "0 press Esc\n");
    ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(at("dir").c_str(), 0755), 0);
    std::string text, error;
    ASSERT_TRUE(hostio::read_regular(at("script.txt"), 1000, &text, &error)) << error;
    EXPECT_EQ(text, "0 press Esc\n");
    EXPECT_FALSE(hostio::read_regular(at("script.txt"), 5, &text, &error));
    EXPECT_NE(error.find("larger than 5 bytes"), std::string::npos) << error;
    for (auto [leaf, reason] : std::vector<std::pair<std::string, std::string>>{
             {"fifo", "is a FIFO"}, {"dir", "is a directory"}, {"none", "No such file"}}) {
        EXPECT_FALSE(hostio::read_regular(at(leaf), 1000, &text, &error)) << leaf;
        EXPECT_NE(error.find(reason), std::string::npos) << leaf << ": " << error;
    }
    EXPECT_EQ(hostio::open_regular("/dev/zero", &error), -1);
    EXPECT_NE(error.find("is a device"), std::string::npos) << error;
}

}  // namespace
