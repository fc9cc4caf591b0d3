#include "hostio/system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include "hostio/test_files.h"

namespace hostio {
namespace {

TEST(FileInfo, TellsEachKindAndTheSameFileThroughAnyName) {
    fixtures::TestFolder dir("hostio_system_");
    const std::string base = dir.path().string();
    fixtures::write_fixture(dir.path() / "plain.txt", "abc");
    ASSERT_EQ(::mkfifo((base + "/fifo").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("plain.txt", (base + "/link").c_str()), 0);
    ASSERT_EQ(::link((base + "/plain.txt").c_str(), (base + "/hard").c_str()), 0);
    struct Case {
        std::string name;
        bool follow;
        FileKind kind;
    };
    const Case cases[] = {
        {"plain.txt", true, FileKind::regular}, {"fifo", true, FileKind::fifo},
        {"link", true, FileKind::regular},      {"link", false, FileKind::link},
        {".", true, FileKind::directory},       {"none", true, FileKind::missing},
    };
    for (const auto& c : cases)
        EXPECT_EQ(file_info(base + "/" + c.name, c.follow).kind, c.kind) << c.name;
    EXPECT_EQ(file_info("/dev/null").kind, FileKind::device);
    EXPECT_EQ(file_info(base + "/none").error, ENOENT);
    EXPECT_EQ(file_info(base + "/plain.txt/x").error, ENOTDIR);
    const FileInfo plain = file_info(base + "/plain.txt");
    EXPECT_EQ(plain.size, 3u);
    for (const char* other : {"link", "hard"}) {
        const FileInfo o = file_info(base + "/" + other);
        EXPECT_TRUE(o.volume == plain.volume && o.file == plain.file) << other;
    }
    EXPECT_NE(file_info(base + "/fifo").file, plain.file);
}

TEST(Folders, MadeListedRemovedWithTheErrorsOfTheSystem) {
    fixtures::TestFolder dir("hostio_system_");
    const std::string base = dir.path().string();
    EXPECT_EQ(make_directory(base + "/Папка с пробелом"), 0);
    EXPECT_EQ(make_directory(base + "/Папка с пробелом"), EEXIST);
    EXPECT_EQ(make_directory(base + "/no/such"), ENOENT);
    fixtures::write_fixture(dir.path() / "f", "x");
    std::vector<std::string> names;
    int err = 0;
    ASSERT_TRUE(folder_names(base, &names, &err));
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
              (std::set<std::string>{"Папка с пробелом", "f"}));
    EXPECT_FALSE(folder_names(base + "/f", &names, &err));
    EXPECT_EQ(err, ENOTDIR);
    EXPECT_EQ(remove_file(base + "/f"), 0);
    EXPECT_EQ(remove_file(base + "/f"), ENOENT);
    EXPECT_EQ(can_make_in(base), 0);
    const std::string t1 = make_temp_directory(base + "/run-XXXXXX");
    const std::string t2 = make_temp_directory(base + "/run-XXXXXX");
    ASSERT_FALSE(t1.empty());
    EXPECT_NE(t1, t2);
    EXPECT_TRUE(is_directory(t1));
    EXPECT_EQ(make_temp_directory(base + "/no/run-XXXXXX"), "");
}

TEST(Paths, UTF8NamesGoThroughTheFileSystemLibraryUnchanged) {
    fixtures::TestFolder dir("hostio_system_");
    const std::string name = "Иванов fü ß.txt";
    const auto p = fs_path(dir.path().string()) / fs_path(name);
    fixtures::write_fixture(p, "1");
    EXPECT_EQ(utf8_path(p.filename()), name);
    EXPECT_EQ(file_info(utf8_path(p)).kind, FileKind::regular);
}

TEST(RandomBytes, DifferEachTime) {
    uint8_t a[32] = {}, b[32] = {};
    ASSERT_EQ(random_bytes(a, sizeof a), 0);
    ASSERT_EQ(random_bytes(b, sizeof b), 0);
    EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
}

TEST(Time, LocalOffsetIsTheZonesAndUtcIsTheCalendar) {
    const std::tm u = utc_time(764258400);  // 1994-03-21T14:00:00 UTC
    EXPECT_EQ(u.tm_year, 94);
    EXPECT_EQ(u.tm_mon, 2);
    EXPECT_EQ(u.tm_mday, 21);
    EXPECT_EQ(u.tm_hour, 14);
    int64_t offset = -1;
    const std::tm l = local_time(764258400, &offset);
    EXPECT_EQ((l.tm_hour * 3600 + l.tm_min * 60 - (14 * 3600) - offset + 86400 * 2) % 86400, 0);
}

TEST(WaitOn, EndsAtTheDeadlineOrWhenWoken) {
    std::atomic<uint32_t> word{0};
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t start = int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
    wait_on(word, 0, start + 20000000);  // 20 ms
    clock_gettime(CLOCK_MONOTONIC, &now);
    EXPECT_GE(int64_t(now.tv_sec) * 1000000000 + now.tv_nsec - start, 19000000);
    // A word that changed already: no sleep at all.
    word = 1;
    wait_on(word, 0, start + 60000000000);
    std::thread waker([&] {
        word = 2;
        wake_one(word);
    });
    wait_on(word, 1, start + 60000000000);
    waker.join();
    EXPECT_EQ(word.load(), 2u);
}

}  // namespace
}  // namespace hostio

namespace hostio {
namespace {

TEST(HostName, IsTheKernelsName) {
    std::string text, why;
    ASSERT_TRUE(read_regular("/proc/sys/kernel/hostname", 256, &text, &why)) << why;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    EXPECT_EQ(host_name(), text);
    EXPECT_FALSE(host_name().empty());
}

}  // namespace
}  // namespace hostio
