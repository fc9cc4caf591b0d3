#include "hostio/growing_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "hostio/test_files.h"

namespace {

namespace fs = std::filesystem;

struct Folder {
    const hostio::fixtures::TestFolder folder{"growing_file_test_"};
    const fs::path dir = folder.path();
};

std::string contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string row(int i) {
    return "row," + std::to_string(i) + ",0123456789abcdefghijklmnopqrstuvwxyz\n";
}

// Every line of `text` is a whole row(i) for i = 0, 1, ... in order; returns how many
// (-1 when not). With cut_tail, the text may end in the first part of the next row: a
// write() the kernel cuts short for a process that is being killed.
int whole_rows(const std::string& text, bool cut_tail = false) {
    int n = 0;
    size_t at = 0;
    while (at < text.size()) {
        const std::string want = row(n);
        if (text.compare(at, want.size(), want) != 0) {
            const size_t left = text.size() - at;
            return cut_tail && left < want.size() && text.compare(at, left, want, 0, left) == 0
                       ? n
                       : -1;
        }
        at += want.size();
        ++n;
    }
    return n;
}

TEST(GrowingFile, IsCreatedOnlyUnderANameThatIsFree) {
    Folder f;
    std::ofstream(f.dir / "file") << "old";
    fs::create_symlink(f.dir / "file", f.dir / "link");
    fs::create_symlink(f.dir / "nowhere", f.dir / "dangling");
    fs::create_directory(f.dir / "folder");
    for (const char* taken : {"file", "link", "dangling", "folder"}) {
        hostio::GrowingFile g;
        std::string error;
        bool exists = false;
        EXPECT_FALSE(g.create((f.dir / taken).string(), &error, &exists)) << taken;
        EXPECT_TRUE(exists) << taken;
        EXPECT_NE(error.find(taken), std::string::npos) << error;
    }
    // Nothing was followed or replaced.
    EXPECT_EQ(contents(f.dir / "file"), "old");
    EXPECT_FALSE(fs::exists(f.dir / "nowhere"));

    hostio::GrowingFile g;
    std::string error;
    bool exists = true;
    EXPECT_FALSE(g.create((f.dir / "no_such_folder" / "x.csv").string(), &error, &exists));
    EXPECT_FALSE(exists);
    ASSERT_TRUE(g.create((f.dir / "new.csv").string(), &error, &exists)) << error;
    EXPECT_FALSE(exists);
}

TEST(GrowingFile, KeepsRowsInOrderAndWritesThemOutWithoutBeingAsked) {
    Folder f;
    const fs::path p = f.dir / "rows.csv";
    hostio::GrowingFile g;
    std::string error;
    ASSERT_TRUE(g.create(p.string(), &error)) << error;
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(g.append(row(i)));
    // Without a flush or more rows the helper thread writes them out.
    for (int tries = 0; tries < 400 && whole_rows(contents(p)) != 100; ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(whole_rows(contents(p)), 100);

    // Many rows from the appending thread (past the buffer's limit), then close.
    for (int i = 100; i < 20000; ++i) ASSERT_TRUE(g.append(row(i)));
    ASSERT_TRUE(g.close(&error)) << error;
    EXPECT_EQ(whole_rows(contents(p)), 20000);
    EXPECT_EQ(g.written(), fs::file_size(p));
    EXPECT_FALSE(g.append(row(0)));  // closed
}

// A child process appends rows; the parent kills it with SIGKILL at a moment the child
// does not know. The file holds every row up to the last flush, in order, each whole but
// perhaps the very last.
TEST(GrowingFile, ASigkilledWriterLeavesEveryFlushedRowWhole) {
    Folder f;
    const fs::path p = f.dir / "killed.csv";
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        hostio::GrowingFile g;
        std::string error;
        if (!g.create(p.string(), &error)) ::_exit(3);
        int i = 0;
        for (; i < 5000; ++i) g.append(row(i));
        g.flush();
        char one = 1;
        if (::write(ready[1], &one, 1) != 1) ::_exit(4);
        for (;; ++i) g.append(row(i));
    }
    ::close(ready[1]);
    char got = 0;
    ASSERT_EQ(::read(ready[0], &got, 1), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);
    ASSERT_TRUE(WIFSIGNALED(status));
    const int rows = whole_rows(contents(p), true);
    EXPECT_GE(rows, 5000);
}

// A file-size limit stands in for a disk that fills: the file stops after its last whole
// row and says so; the appending program is not stopped.
TEST(GrowingFile, AFullDiskCutsBackToTheLastWholeRowAndSaysWhere) {
    Folder f;
    const fs::path p = f.dir / "full.csv";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{10000, 10000};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(5);
        hostio::GrowingFile g;
        std::string error;
        if (!g.create(p.string(), &error)) ::_exit(3);
        int i = 0;
        while (g.append(row(i)) && i < 100000) {
            if (++i % 7 == 0) g.flush();
        }
        if (!g.failed()) ::_exit(6);
        if (g.close(&error)) ::_exit(7);
        if (error.find("full.csv") == std::string::npos ||
            error.find(std::to_string(g.written())) == std::string::npos)
            ::_exit(8);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string text = contents(p);
    EXPECT_LE(text.size(), 10000u);
    EXPECT_GT(whole_rows(text), 100);
}

}  // namespace
