// DOS clock, memory, files and console.
#include "pc/dos.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "hostio/files.h"
#include "hostio/test_files.h"
#include "pc/bios.h"
#include "pc/clock.h"
#include "pc/host.h"
#include "pc/output.h"
#include "pc/ports.h"

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class PcDos : public ::testing::Test {
  protected:
    void SetUp() override {
        options.dir = dir.str();
        pc::boot(options);
    }
    void reboot() { pc::boot(options); }
    hostio::fixtures::TestFolder dir{"pc_dos_test_"};
    pc::BootOptions options;
};

TEST_F(PcDos, ClockStartsAtTheDefaultStartTime) {
    dos::Time t = dos::get_time();
    EXPECT_EQ(t.hour, 14);
    EXPECT_EQ(t.minute, 0);
    EXPECT_EQ(t.second, 0);
    EXPECT_LT(t.hundredths, 6);  // the clock moves in timer ticks of 5.5 hundredths
    dos::Date d = dos::get_date();
    EXPECT_EQ(d.year, 1994);
    EXPECT_EQ(d.month, 3);
    EXPECT_EQ(d.day, 21);
    EXPECT_EQ(d.day_of_week, 1);  // a Monday
    EXPECT_EQ(dos::calendar_time(), 764258400);
}

TEST_F(PcDos, ClockFollowsMachineTime) {
    dos::delay(1500);
    dos::Time t = dos::get_time();
    EXPECT_EQ(t.second, 1);
    EXPECT_NEAR(t.hundredths, 50, 6);
    dos::delay(60000);
    t = dos::get_time();
    EXPECT_EQ(t.minute, 1);
    EXPECT_EQ(t.second, 1);
    EXPECT_EQ(dos::calendar_time(), 764258400 + 61);
}

TEST_F(PcDos, ClockFallsBehindWhenTicksAreNotPassedOn) {
    dos::setvect(pc::vec::kTimer, [] { pc::outp(pc::pic::kCommand, pc::pic::kEoi); });
    dos::delay(3000);
    EXPECT_EQ(dos::get_time().second, 0);
}

TEST_F(PcDos, DateMovesOnAtMidnight) {
    // 1999-12-31T23:59:59.50
    options.start_time_cs = (pc::days_from_civil(1999, 12, 31) * 86400 + 86399) * 100 + 50;
    reboot();
    dos::Time t = dos::get_time();
    EXPECT_EQ(t.hour, 23);
    EXPECT_EQ(t.second, 59);
    EXPECT_NEAR(t.hundredths, 52, 3);
    dos::delay(1000);
    t = dos::get_time();
    EXPECT_EQ(t.hour, 0);
    EXPECT_EQ(t.minute, 0);
    EXPECT_EQ(t.second, 0);
    dos::Date d = dos::get_date();
    EXPECT_EQ(d.year, 2000);
    EXPECT_EQ(d.month, 1);
    EXPECT_EQ(d.day, 1);
    EXPECT_EQ(d.day_of_week, 6);
    EXPECT_EQ(dos::calendar_time(), 946684800);
}

TEST_F(PcDos, DelayWaitsItsTimeAndInterruptsRunMeanwhile) {
    uint32_t ticks = bios::tick_count();
    pc::Ticks t0 = pc::now();
    dos::delay(550);
    EXPECT_EQ(pc::now() - t0, pc::ms_to_ticks(550));
    EXPECT_EQ(bios::tick_count() - ticks, 10u);
    // With interrupts disabled time passes and the requests wait.
    pc::cli();
    dos::delay(550);
    EXPECT_EQ(bios::tick_count() - ticks, 10u);
    pc::sti();
    EXPECT_EQ(bios::tick_count() - ticks, 11u);
}

TEST_F(PcDos, MemoryComesFromTheBudget) {
    options.memory = 1000;
    reboot();
    EXPECT_EQ(dos::free_memory(), 1000u);
    void* a = dos::alloc(900);  // 57 paragraphs and one of arena header: 928 bytes
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(dos::free_memory(), 72u);
    EXPECT_EQ(dos::alloc(100), nullptr);
    void* b = dos::alloc(40);  // 3 paragraphs and a header: 64 bytes
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(dos::free_memory(), 8u);
    std::memset(a, 0xAB, 900);
    dos::free(a);
    dos::free(b);
    EXPECT_EQ(dos::free_memory(), 1000u);
    reboot();
    options.memory = 600 * 1024;
    reboot();
    EXPECT_EQ(dos::free_memory(), 614400u);
}

TEST_F(PcDos, BootGivesBackWhatTheLastProgramHeld) {
    void* a = dos::alloc(5000);
    ASSERT_NE(a, nullptr);
    dos::File* f = dos::fopen("left.txt", "w");
    ASSERT_NE(f, nullptr);
    dos::fputs("kept\n", f);
    reboot();  // LeakSanitizer would report the block and the file if they were lost
    EXPECT_EQ(dos::free_memory(), 614400u);
    EXPECT_EQ(slurp(dir / "left.txt"), "kept\r\n");
    // Pointers from before are not the machine's any more: freeing them does nothing.
    dos::free(a);
    EXPECT_EQ(dos::free_memory(), 614400u);
}

TEST_F(PcDos, TextFilesGetCrLfAndUtf8) {
    dos::File* f = dos::fopen("results.lab", "a");
    ASSERT_NE(f, nullptr);
    dos::fprintf(f, "%s %d\n", "\x88\xA2\xA0\xAD\xAE\xA2", 7);  // "Иванов" in code page 866
    dos::fclose(f);
    f = dos::fopen("RESULTS.LAB", "a");  // DOS names are case-insensitive
    ASSERT_NE(f, nullptr);
    dos::fputs("two\n", f);
    dos::fclose(f);
    EXPECT_EQ(slurp(dir / "results.lab"), "Иванов 7\r\ntwo\r\n");
    EXPECT_FALSE(fs::exists(dir / "RESULTS.LAB"));
    // Read back in text mode: LF and code page 866 again.
    f = dos::fopen("results.lab", "r");
    ASSERT_NE(f, nullptr);
    char buf[64] = {};
    size_t n = dos::fread(buf, 1, sizeof buf, f);
    dos::fclose(f);
    EXPECT_EQ(std::string(buf, n), "\x88\xA2\xA0\xAD\xAE\xA2 7\ntwo\n");
}

TEST_F(PcDos, CodePage866FilesAndBinaryFilesAreByteForByte) {
    options.files_cp866 = true;
    reboot();
    dos::File* f = dos::fopen("results.fnr", "w");
    ASSERT_NE(f, nullptr);
    dos::fputs("\x88\xA2\n", f);
    dos::fclose(f);
    EXPECT_EQ(slurp(dir / "results.fnr"), "\x88\xA2\r\n");
    f = dos::fopen("data.bin", "wb");
    const char bytes[] = "\n\x88\r\n";
    EXPECT_EQ(dos::fwrite(bytes, 1, 4, f), 4u);
    EXPECT_EQ(dos::filelength(f), 4);
    dos::fclose(f);
    EXPECT_EQ(slurp(dir / "data.bin"), std::string(bytes, 4));
    f = dos::fopen("data.bin", "rb");
    EXPECT_EQ(dos::fseek(f, 2, SEEK_SET), 0);
    EXPECT_EQ(dos::ftell(f), 2);
    char c[2];
    EXPECT_EQ(dos::fread(c, 1, 2, f), 2u);
    EXPECT_EQ(std::string(c, 2), "\r\n");
    EXPECT_EQ(dos::fread(c, 1, 2, f), 0u);
    EXPECT_EQ(dos::ferror(f), 0);
    dos::fclose(f);
}

TEST_F(PcDos, FilesThatCannotBeOpenedGiveNull) {
    EXPECT_EQ(dos::fopen("missing.dat", "rb"), nullptr);
    EXPECT_EQ(dos::fopen("no\\such\\dir\\results.lab", "a"), nullptr);
    EXPECT_EQ(dos::fopen("x.dat", "q"), nullptr);
    fs::create_directories(dir / "results.lab");
    EXPECT_EQ(dos::fopen("results.lab", "a"), nullptr);
    EXPECT_EQ(dos::fopen("results.lab", "rb"), nullptr);
    fs::create_directories(dir / "sub");
    hostio::fixtures::write_fixture(dir / "sub" / "pics.dat", "abc");
    dos::File* f = dos::fopen("SUB\\PICS.DAT", "rb");  // only the last name is matched
    EXPECT_EQ(f, nullptr);
    f = dos::fopen("sub\\PICS.DAT", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(dos::filelength(f), 3);
    dos::fclose(f);
}

TEST_F(PcDos, AppendModeAppendsWhatWasWrittenInOnePieceAtFlushOrClose) {
    dos::File* f = dos::fopen("results.lab", "a");
    ASSERT_NE(f, nullptr);
    dos::fprintf(f, "%s", "first ");
    dos::fputs("half\n", f);
    EXPECT_FALSE(fs::exists(dir / "results.lab") && !slurp(dir / "results.lab").empty())
        << "nothing reaches the file before it is flushed";
    EXPECT_EQ(dos::fflush(f), 0);
    EXPECT_EQ(slurp(dir / "results.lab"), "first half\r\n");
    dos::fputs("second\n", f);
    EXPECT_EQ(dos::fclose(f), 0);
    EXPECT_EQ(slurp(dir / "results.lab"), "first half\r\nsecond\r\n");
    EXPECT_EQ(dos::ftell(f = dos::fopen("results.lab", "a")), -1) << "no position is known";
    dos::fclose(f);
}

TEST_F(PcDos, ALineAppendedToAFileWithoutALineEndStartsOnItsOwnLine) {
    hostio::fixtures::write_fixture(dir / "results.fnr", "torn fragm");
    dos::File* f = dos::fopen("results.fnr", "a");
    ASSERT_NE(f, nullptr);
    dos::fputs("whole line\n", f);
    EXPECT_EQ(dos::fclose(f), 0);
    EXPECT_EQ(slurp(dir / "results.fnr"), "torn fragm\r\nwhole line\r\n");
}

// In a child process under a file-size limit that the file has already reached: the
// append cannot be made, fclose says so and the file keeps its old bytes.
TEST_F(PcDos, AppendThatCannotBeWrittenFailsAtCloseAndLeavesTheFileAsItWas) {
    const std::string old_bytes(100, 'x');
    hostio::fixtures::write_fixture(dir / "results.lab", old_bytes + "\r\n");
    fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) {
        hostio::ignore_write_signals();
        rlimit r{102, 102};
        ::setrlimit(RLIMIT_FSIZE, &r);
        dos::File* f = dos::fopen("results.lab", "a");
        if (!f) ::_exit(10);
        dos::fputs("a new line\n", f);
        if (dos::fflush(f) != EOF) ::_exit(11);
        dos::fputs("another\n", f);
        if (dos::fclose(f) != EOF) ::_exit(12);
        const std::string reason = dos::last_error();
        if (reason.find("cannot write") == std::string::npos) ::_exit(13);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(slurp(dir / "results.lab"), old_bytes + "\r\n");
}

TEST_F(PcDos, WhatIsNotARegularFileIsRefusedAtOnceWithTheReason) {
    ASSERT_EQ(::mkfifo((dir / "pics.dat").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir / "results.fnr").c_str(), 0600), 0);
    fs::create_symlink("/dev/full", dir / "results.lab");
    fs::create_directories(dir / "lab.pak");
    struct Case {
        const char* name;
        const char* mode;
        const char* reason;
    } cases[] = {
        {"pics.dat", "rb", "FIFO"},         {"results.fnr", "a", "FIFO"},
        {"results.lab", "a", "device"},     {"lab.pak", "rb", "directory"},
        {"lab.pak", "a", "directory"},      {"missing.dat", "rb", "No such file"},
        {"results.lab", "r+", "mode 'r+'"}, {"data.bin", "a+b", "mode 'a+b'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.mode);
        EXPECT_EQ(dos::fopen(c.name, c.mode), nullptr);
        EXPECT_NE(std::string(dos::last_error()).find(c.reason), std::string::npos)
            << dos::last_error();
    }
    EXPECT_TRUE(fs::is_symlink(dir / "results.lab"));
    EXPECT_TRUE(fs::is_fifo(dir / "results.fnr"));
}

TEST_F(PcDos, WriteModeReplacesTheOldFileOnlyWhenClosedWhole) {
    hostio::fixtures::write_fixture(dir / "out.txt", "old");
    dos::File* f = dos::fopen("out.txt", "w");
    ASSERT_NE(f, nullptr);
    dos::fputs("new\n", f);
    EXPECT_EQ(slurp(dir / "out.txt"), "old") << "the old file stays until the new one is whole";
    EXPECT_EQ(dos::ftell(f), 5);
    EXPECT_EQ(dos::fseek(f, 0, SEEK_SET), -1) << "a new file is written from start to end";
    EXPECT_EQ(dos::fclose(f), 0);
    EXPECT_EQ(slurp(dir / "out.txt"), "new\r\n");
    size_t entries = 0;
    for (auto& e : fs::directory_iterator(dir)) entries += e.is_regular_file();
    EXPECT_EQ(entries, 1u) << "no temporary file is left behind";
}

// An installed program's data folder: a plain name opened for reading that the current
// directory does not hold is read from there; the current directory's copy comes first, and
// writes, names with folders and names the current directory holds as something else never
// go there.
TEST_F(PcDos, ReadsFallBackToTheDataFolderOnlyForPlainNamesMissingHere) {
    hostio::fixtures::TestFolder data{"pc_dos_data_"};
    options.data_dir = data.str();
    reboot();
    hostio::fixtures::write_fixture(data / "pics.dat", "installed");
    hostio::fixtures::write_fixture(data / "lab.pak", "installed");
    hostio::fixtures::write_fixture(dir / "lab.pak", "session");
    fs::create_directories(data / "sub");
    hostio::fixtures::write_fixture(data / "sub" / "x.dat", "installed");
    fs::create_directories(dir / "menu.dat");
    hostio::fixtures::write_fixture(data / "menu.dat", "installed");
    struct Case {
        const char* name;
        const char* read;  // what the open reads, nullptr when it fails
    } cases[] = {
        {"pics.dat", "installed"}, {"PICS.DAT", "installed"}, {"lab.pak", "session"},
        {"sub\\x.dat", nullptr},   {"C:x.dat", nullptr},      {"menu.dat", nullptr},
        {"none.dat", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dos::File* f = dos::fopen(c.name, "rb");
        if (!c.read) {
            EXPECT_EQ(f, nullptr);
            continue;
        }
        ASSERT_NE(f, nullptr);
        char buf[16] = {};
        const size_t n = dos::fread(buf, 1, sizeof buf, f);
        dos::fclose(f);
        EXPECT_EQ(std::string(buf, n), c.read);
    }
    // Writing and appending make the file in the current directory; the data folder's stays.
    for (const char* mode : {"w", "a"}) {
        SCOPED_TRACE(mode);
        fs::remove(dir / "pics.dat");
        dos::File* f = dos::fopen("pics.dat", mode);
        ASSERT_NE(f, nullptr);
        dos::fputs("new", f);
        EXPECT_EQ(dos::fclose(f), 0);
        EXPECT_EQ(slurp(dir / "pics.dat"), "new");
        EXPECT_EQ(slurp(data / "pics.dat"), "installed");
    }
}

// A file in neither place: the program gets the current directory's reason, as without a
// data folder, and standard error one line naming both places.
TEST_F(PcDos, AFileInNeitherPlaceIsOneLineNamingBoth) {
    EXPECT_EQ(dos::fopen("lab.pak", "rb"), nullptr);
    const std::string reason = dos::last_error();
    hostio::fixtures::TestFolder data{"pc_dos_data_"};
    options.data_dir = data.str();
    reboot();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(dos::fopen("lab.pak", "rb"), nullptr);
    EXPECT_EQ(dos::last_error(), reason);
    EXPECT_EQ(dos::fopen("LAB.PAK", "rb"), nullptr) << "said once a run";
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find((dir / "lab.pak").string()), std::string::npos) << said;
    EXPECT_NE(said.find((data / "lab.pak").string()), std::string::npos) << said;
    // Without a data folder a missing file says nothing of its own.
    options.data_dir.clear();
    reboot();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(dos::fopen("lab.pak", "rb"), nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(PcDos, ConsoleShowsCodePage866AsUtf8) {
    ::testing::internal::CaptureStdout();
    dos::console_write("\x8D\xA5\xE2 \xAF\xA0\xAC\xEF\xE2\xA8\r\n");
    dos::console_printf("%d%%\n", 5);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Нет памяти\n5%\n");
    ::testing::internal::CaptureStderr();
    dos::error_printf("%s\n", "\x8E\xE8\xA8\xA1\xAA\xA0");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Ошибка\n");
}

std::vector<uint16_t> teletype_calls;
pc::Handler bios_video = nullptr;
void watch_video() {
    if (pc::regs().ah() == 0x0E) teletype_calls.push_back(pc::regs().ax);
    pc::call_as_interrupt(bios_video);
}

TEST_F(PcDos, ConsoleBellSoundsTheBiosBeepAndNeverReachesTheHost) {
    // Two bells between text: each goes to int 10h's teletype, which sounds 896.5 Hz for
    // 31/64 s and keeps 1/64 s of silence after it; the text reaches the host in order,
    // the bells never do. The timer goes on ticking meanwhile, and port 61h is left as it
    // was.
    teletype_calls.clear();
    bios_video = dos::getvect(pc::vec::kVideo);
    dos::setvect(pc::vec::kVideo, watch_video);
    constexpr uint8_t kChecksOff = pc::system_port::kParityCheckOff | pc::system_port::kIoCheckOff;
    pc::outp(pc::system_port::kPort, kChecksOff);
    const uint32_t ticks_before = bios::tick_count();
    const pc::Ticks before = pc::now();
    ::testing::internal::CaptureStdout();
    dos::console_printf("a\a\ab%d\n", 7);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "ab7\n");
    const pc::Ticks unit = 1035 * 18;  // 1/64 s of the BIOS's refresh-timed wait
    EXPECT_GE(pc::now() - before, 64 * unit);
    EXPECT_LT(pc::now() - before, 64 * unit + 100);
    EXPECT_EQ(teletype_calls, (std::vector<uint16_t>{0x0E07, 0x0E07}));
    EXPECT_GE(bios::tick_count() - ticks_before, 18u);  // 1.0 s of 18.2 Hz ticks
    EXPECT_EQ(pc::inp(pc::system_port::kPort) & pc::system_port::kWritable, kChecksOff);

    std::vector<int16_t> s(size_t(pc::kSampleRate) * 2);
    s.resize(pc::speaker_render(s.data(), s.size(), pc::now()));
    const size_t at = size_t((before * pc::kSampleRate) / pc::kTimerHz);
    const size_t per_unit = size_t(unit * pc::kSampleRate / pc::kTimerHz);  // 749 samples
    auto magnitude = [&](size_t from, size_t n, double f) {  // Goertzel, as a sine's amplitude
        const double w = 2 * M_PI * f / pc::kSampleRate, c = 2 * std::cos(w);
        double a = 0, b = 0;
        for (size_t i = from; i < from + n; ++i) {
            const double y = s[i] + c * a - b;
            b = a;
            a = y;
        }
        return 2 * std::sqrt(a * a + b * b - a * b * c) / double(n);
    };
    ASSERT_GT(s.size(), at + 64 * per_unit);
    for (size_t beep : {size_t(0), 32 * per_unit}) {
        const double tone = magnitude(at + beep + 2 * per_unit, 27 * per_unit, 1193182.0 / 1331);
        EXPECT_GT(tone, 6000) << beep;
        EXPECT_LT(magnitude(at + beep + 2 * per_unit, 27 * per_unit, 1000.0), tone / 20) << beep;
        // The last unit of each beep is without the tone (the speaker's step dies away).
        EXPECT_LT(magnitude(at + beep + 31 * per_unit + 50, per_unit - 60, 1193182.0 / 1331),
                  tone / 20)
            << beep;
    }
}

TEST_F(PcDos, ExitThrowsItsStatus) {
    try {
        dos::exit(3);
        FAIL();
    } catch (const dos::ProgramExit& e) {
        EXPECT_EQ(e.status, 3);
    }
}

}  // namespace
