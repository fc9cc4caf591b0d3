// Whole runs of `labyrinth`: failures of the command line and of the archive, the walk's
// special keys, the screens of a bump and of the exit room, and one golden run.
#include "labyrinth/run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "archive/pak.h"
#include "frontend/media_files.h"
#include "hostio/files.h"
#include "hostio/test_files.h"
#include "labyrinth/drawing.h"
#include "labyrinth/model.h"
#include "labyrinth/program.h"
#include "labyrinth_display/ega_primitives.h"
#include "pc/dos.h"
#include "pc/output.h"
#include "pc/screen.h"
#include "tests/labyrinth/session.h"
#include "tests/labyrinth/subject.h"
#include "tests/support/sound_analysis.h"

namespace labyrinth_tests {
namespace {

using test_support::read_file;

// The results line's fields after the name.
struct Line {
    std::string name;  // as written, with the blanks before it
    int rooms = -1, visited = -1, wrong = -1;
    std::string clock, date;
};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            out.push_back(text.substr(start) + "<no CR LF>");
            break;
        }
        out.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return out;
}

// Splits one line, checking the layout of everything after the name: 44 characters for
// counts below 10000 (the name itself may be of any length).
Line parse(const std::string& line) {
    static const std::regex tail(
        R"(^   ([ 0-9]{4})  ([ 0-9]{4})  ([ 0-9]{4})  (\d\d:\d\d\.\d\d\.\d\d)  (\d\d\.\d\d\.\d{4})$)");
    constexpr size_t kTail = 44;
    std::smatch m;
    Line l;
    if (line.size() < kTail) return l;
    const std::string end = line.substr(line.size() - kTail);
    if (!std::regex_match(end, m, tail)) return l;
    l.name = line.substr(0, line.size() - kTail);
    l.rooms = std::stoi(m[1]);
    l.visited = std::stoi(m[2]);
    l.wrong = std::stoi(m[3]);
    l.clock = m[4];
    l.date = m[5];
    return l;
}

Line only_line(const RunOutput& r) {
    const std::vector<std::string> lines = lines_of(r.results);
    EXPECT_EQ(lines.size(), 1u) << r.results;
    if (lines.empty()) return {};
    Line l = parse(lines[0]);
    EXPECT_GE(l.rooms, 0) << "malformed line: " << lines[0];
    return l;
}

std::string right_aligned(const std::string& name) {
    return std::string(name.size() < 30 ? 30 - name.size() : 0, ' ') + name;
}

// Presses on the introduction page and in the entrance scene, then the keys given, each
// `gap` seconds after the one before.
std::string walk_script(const std::vector<std::string>& keys, double gap = 0.6) {
    std::string s = "0.3 press Space\n+0.5 press Up\n+1.5 press " +
                    (keys.empty() ? std::string("Esc") : keys[0]) + "\n";
    for (size_t i = 1; i < keys.size(); ++i)
        s += "+" + std::to_string(gap) + " press " + keys[i] + "\n";
    return s + "+1 end\n";
}

TEST(LabRun, TimeHelperMatchesTheHeadlessDefault) {
    EXPECT_EQ(start_time(1994, 3, 21, 14, 0, 0), 76425840000);
}

TEST(LabRun, CommandLineFailuresAppendOneLineWithZeroCounts) {
    struct Case {
        std::vector<std::string> args;
        std::string name;  // the name field, right-aligned
    };
    const Case cases[] = {
        {{}, ""},
        {{"1"}, ""},
        {{"1", "Ann", "extra"}, ""},
        {{"0", "Ann"}, "Ann"},
        {{"18", "Ann"}, "Ann"},
        {{"-1", "Ann"}, "Ann"},
        {{"abc", "Ann"}, "Ann"},
        {{"65536", "Ann"}, "Ann"},  // low 16 bits: level 0
        {{"0", "X_Y_Z"}, "X Y Z"},
        {{"0", "A_very_long_name_of_35_characters_"}, "A very long name of 35 characters "},
    };
    for (const Case& c : cases) {
        Session s;
        const RunOutput r = s.run(c.args);
        SCOPED_TRACE(c.args.empty() ? std::string("no arguments") : c.args[0]);
        EXPECT_EQ(r.result.end, pc::RunEnd::exited);
        EXPECT_EQ(r.result.status, 1);
        const Line l = only_line(r);
        EXPECT_EQ(l.name, right_aligned(c.name));
        EXPECT_EQ(l.rooms, 0);
        EXPECT_EQ(l.visited, 0);
        EXPECT_EQ(l.wrong, 0);
        EXPECT_EQ(l.date, "21.03.1994");
        EXPECT_EQ(l.clock.substr(0, 6), "14:00.");
        // And one line for the operator saying how the program is started.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find("usage: labyrinth LEVEL NAME"), std::string::npos) << r.err;
    }
}

TEST(LabRun, TheBuiltProgramEndsWithItsStatus) {
    Session s;
    const std::string bin = (std::filesystem::path(DT_BINARY_DIR) / "bin" / "labyrinth").string();
    const std::string cmd = bin + " --headless --max-time " +
                            std::to_string(test_support::kLabyrinthRunSeconds) + " --dir " +
                            s.dir().string() + " 18 Ann_B >/dev/null 2>&1";
    const int rc = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(rc));
    EXPECT_EQ(WEXITSTATUS(rc), 1);
    RunOutput r;
    std::ifstream in(s.dir() / "results.lab", std::ios::binary);
    r.results.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    EXPECT_EQ(only_line(r).name, right_aligned("Ann B"));
}

TEST(LabRun, LevelIsTheLow16BitsOfALong) {
    for (const char* level : {"65537", "-65535", " +1xyz"}) {
        SCOPED_TRACE(level);
        Session s;
        BlindSubject subject(config_for_built_sounds());
        const RunOutput r = s.run({level, "Level"}, &subject);
        EXPECT_EQ(r.result.status, 0);
        EXPECT_EQ(only_line(r).rooms, 16);
    }
}

TEST(LabRun, LinesAreAppended) {
    Session s;
    (void)s.run({"0", "First"});
    const RunOutput r = s.run({"99", "Second"});
    const std::vector<std::string> lines = lines_of(r.results);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(parse(lines[0]).name, right_aligned("First"));
    EXPECT_EQ(parse(lines[1]).name, right_aligned("Second"));
}

TEST(LabRun, CyrillicNameKeepsItsThirtyColumns) {
    Session s;
    const RunOutput r = s.run({"0", "Иван_Петров"});
    const Line l = only_line(r);
    EXPECT_EQ(l.name, std::string(19, ' ') + "Иван Петров");
}

TEST(LabRun, EscAtOnceGivesZeroCounts) {
    Session s;
    pc::Options o = s.options();
    o.input_file = s.script("esc.txt", walk_script({"Esc"}));
    const RunOutput r = s.run(o, {"3", "Esc_At_Once"});
    EXPECT_EQ(r.result.status, 1);
    const Line l = only_line(r);
    EXPECT_EQ(l.name, right_aligned("Esc At Once"));
    EXPECT_EQ(l.rooms, 0);
    EXPECT_EQ(l.visited, 0);
    EXPECT_EQ(l.wrong, 0);
    EXPECT_EQ(labyrinth::labgo.MarshPoint, 0);
    EXPECT_EQ(labyrinth::lab.PosX, labyrinth::lab.InX);
    EXPECT_EQ(labyrinth::lab.PosY, labyrinth::lab.InY);
}

constexpr uint8_t kPicPal[16] = {63, 1, 61, 58, 4, 3, 56, 6, 62, 7, 59, 60, 2, 5, 57, 0};

// Notes each time the screen lights up with the pictures' palette.
class Watcher : public pc::Driver {
  public:
    void on_frame(const pc::Frame& frame) override {
        const bool l = lit(frame) && std::memcmp(frame.palette, kPicPal, 16) == 0;
        if (l && !was_lit_) lit_starts.push_back(frame.ticks);
        was_lit_ = l;
    }
    std::vector<pc::Ticks> lit_starts;

  private:
    bool was_lit_ = false;
};

TEST(LabRun, DownInTheEntranceRoomReplaysTheEntranceScene) {
    Session s;
    pc::Options o = s.options();
    o.input_file = s.script("down.txt",
                            "0.3 press Space\n+0.5 press Up\n+1.5 press Down\n"
                            "+2.5 press Up\n+1.5 press Esc\n+1 end\n");
    Watcher w;
    const RunOutput r = s.run(o, {"2", "Down"}, &w);
    EXPECT_EQ(r.result.status, 1);
    EXPECT_EQ(w.lit_starts.size(), 2u);  // the entrance scene twice
    EXPECT_EQ(labyrinth::labgo.MarshPoint, 0);
    EXPECT_EQ(labyrinth::lab.PosX, labyrinth::lab.InX);
    EXPECT_EQ(labyrinth::lab.PosY, labyrinth::lab.InY);
    const Line l = only_line(r);
    EXPECT_EQ(l.visited, 0);
}

TEST(LabRun, OtherKeysInTheWalkChangeNothing) {
    Session s;
    pc::Options o = s.options();
    o.input_file = s.script("keys.txt", walk_script({"A", "Space", "Enter", "F1", "Esc"}, 0.3));
    const RunOutput r = s.run(o, {"2", "Keys"});
    EXPECT_EQ(r.result.status, 1);
    EXPECT_EQ(labyrinth::labgo.MarshPoint, 0);
    EXPECT_EQ(only_line(r).visited, 0);
}

TEST(LabRun, MissingArchiveOrMembersEndWithALine) {
    struct Case {
        const char* what;
        bool archive;
        std::vector<std::string> leave_out;
        std::vector<std::pair<std::string, std::string>> replace;
        std::string script;
        const char* message;  // part of the line on standard error
    };
    const std::string intro = "0.3 press Space\n+1 end\n";
    const std::string entrance = "0.3 press Space\n+0.5 press Up\n+1 end\n";
    const Case cases[] = {
        {"no lab.pak", false, {}, {}, intro, "lab.pak: cannot open"},
        {"no Beam.snd", true, {"Beam.snd"}, {}, intro, "lab.pak: Beam.snd: no such member"},
        {"no notes.snd", true, {"notes.snd"}, {}, intro, "lab.pak: notes.snd: no such member"},
        {"no step.snd", true, {"step.snd"}, {}, intro, "lab.pak: step.snd: no such member"},
        {"no exit.pic", true, {"exit.pic"}, {}, intro, "lab.pak: exit.pic: no such member"},
        {"exit.pic of 29 bytes",
         true,
         {},
         {{"exit.pic", std::string(29, 'x')}},
         intro,
         "lab.pak: exit.pic: "},
        {"no bammm.pic", true, {"bammm.pic"}, {}, entrance, "lab.pak: bammm.pic: no such member"},
        {"lab.pak is a FIFO", false, {}, {}, intro, "lab.pak: is a FIFO"},
        {"lab.pak is empty", false, {}, {}, intro, "lab.pak: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Session s(c.archive);
        if (c.archive) s.make_archive(c.leave_out, c.replace);
        if (std::string(c.what) == "lab.pak is a FIFO") {
            ASSERT_EQ(::mkfifo((s.dir() / "lab.pak").c_str(), 0600), 0);
        } else if (std::string(c.what) == "lab.pak is empty") {
            hostio::fixtures::write_fixture(s.dir() / "lab.pak", "");
        }
        pc::Options o = s.options();
        o.input_file = s.script("in.txt", c.script);
        const RunOutput r = s.run(o, {"4", "Broken"});
        EXPECT_EQ(r.result.end, pc::RunEnd::exited);
        EXPECT_EQ(r.result.status, 1);
        const Line l = only_line(r);
        EXPECT_EQ(l.name, right_aligned("Broken"));
        EXPECT_EQ(l.rooms, 0);
        // One line for the operator: the file or member and what is wrong with it.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.err.rfind("labyrinth: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

TEST(LabRun, TooLittleMemoryForTheRouteRecordEndsWithALine) {
    Session s;
    pc::Options o = s.options();
    o.memory = 3000;
    o.input_file = s.script("in.txt", "0.3 press Space\n+1 end\n");
    const RunOutput r = s.run(o, {"1", "Memory"});
    EXPECT_EQ(r.result.status, 1);
    EXPECT_EQ(only_line(r).rooms, 0);
}

TEST(LabRun, SoundTooLargeForMemoryEndsWithALine) {
    // With 90000 bytes the test reaches its entrance scene; a bump sound of 65000 bytes
    // no longer fits beside the route record.
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "big sound" : "built sounds");
        Session s;
        if (big) s.make_archive({}, {{"Beam.snd", std::string(65000, '\x3F')}});
        pc::Options o = s.options();
        o.memory = 90000;
        o.input_file =
            s.script("in.txt", "0.3 press Space\n+0.5 press Up\n+1.5 press Esc\n+1 end\n");
        Watcher w;
        const RunOutput r = s.run(o, {"4", "Big"}, &w);
        EXPECT_EQ(r.result.status, 1);
        EXPECT_EQ(only_line(r).rooms, 0);
        EXPECT_EQ(w.lit_starts.size(), big ? 0u : 1u);
    }
}

TEST(LabRun, NoResultsFileEndsAtOnceWithStatusOne) {
    Session s;
    std::filesystem::create_directory(s.dir() / "results.lab");  // cannot be opened
    BlindSubject subject(config_for_built_sounds());
    const RunOutput r = s.run({"1", "Nowhere"}, &subject);
    EXPECT_EQ(r.result.end, pc::RunEnd::exited);
    EXPECT_EQ(r.result.status, 1);
    EXPECT_TRUE(subject.finished());
    EXPECT_TRUE(std::filesystem::is_empty(s.dir() / "results.lab"));
    EXPECT_NE(r.err.find("the results line was: " + right_aligned("Nowhere")), std::string::npos)
        << r.err;
}

// A results line that cannot be put in the file is not lost: it is on standard error with
// the reason, the file is as it was, and the run ends with status 1 as for a results file
// that cannot be opened. Each run is one a perfect subject would end with status 0, in a
// child process, started as the program's main starts (write signals ignored).
TEST(LabRun, ResultsLineThatCannotBeWrittenIsOnStandardErrorAndEndsWithStatusOne) {
    // Older lines, more bytes than what the child writes elsewhere (its captured console),
    // so that a file-size limit at this length stops only the results line.
    std::string old_lines;
    for (int i = 0; i < 1000; ++i)
        old_lines +=
            "                         Older     16     3     0  13:00.00.00  21.03.1994\r\n";
    namespace fs = std::filesystem;
    struct Case {
        const char* what;
        int status;
        fs::file_type kept;  // what results.lab is after the run
        // Puts the fixture in place of results.lab; returns the file-size limit (0: none).
        uint64_t (*make)(const fs::path& file, const std::string& old_lines);
    };
    const Case cases[] = {
        {"nothing wrong", 0, fs::file_type::regular,
         [](const fs::path& file, const std::string& old_lines) {
             hostio::fixtures::write_fixture(file, old_lines);
             return uint64_t(0);
         }},
        {"a symbolic link to /dev/full", 1, fs::file_type::symlink,
         [](const fs::path& file, const std::string&) {
             fs::create_symlink("/dev/full", file);
             return uint64_t(0);
         }},
        {"a FIFO", 1, fs::file_type::fifo,
         [](const fs::path& file, const std::string&) {
             ::mkfifo(file.c_str(), 0600);
             return uint64_t(0);
         }},
        {"a device made here (as root: /dev/full's numbers)", 1, fs::file_type::character,
         [](const fs::path& file, const std::string&) {
             ::mknod(file.c_str(), S_IFCHR | 0600, makedev(1, 7));
             return uint64_t(0);
         }},
        {"a directory", 1, fs::file_type::directory,
         [](const fs::path& file, const std::string&) {
             fs::create_directory(file);
             return uint64_t(0);
         }},
        {"a file at the file-size limit", 1, fs::file_type::regular,
         [](const fs::path& file, const std::string& old_lines) {
             hostio::fixtures::write_fixture(file, old_lines);
             return uint64_t(old_lines.size());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.kept == fs::file_type::character && ::geteuid() != 0) continue;
        Session s;
        const fs::path file = s.dir() / "results.lab";
        const uint64_t limit = c.make(file, old_lines);
        const auto config = config_for_built_sounds();
        const test_support::ChildEnd end = test_support::run_in_child(
            [&] {
                hostio::ignore_write_signals();
                BlindSubject subject(config);
                const RunOutput r = s.run({"1", "Kept_Anyway"}, &subject);
                std::fputs(r.err.c_str(), stderr);
                return subject.finished() ? r.result.status : 99;
            },
            limit);
        EXPECT_EQ(end.signal, 0);
        EXPECT_EQ(end.status, c.status) << end.err;
        if (c.status == 0) {
            EXPECT_EQ(end.err, "");
            EXPECT_EQ(read_file(file).substr(0, old_lines.size()), old_lines);
            EXPECT_EQ(lines_of(read_file(file)).size(), 1001u);
            continue;
        }
        EXPECT_EQ(std::count(end.err.begin(), end.err.end(), '\n'), 1) << end.err;
        EXPECT_NE(end.err.find("results.lab"), std::string::npos) << end.err;
        const std::string lead = "; the results line was: ";
        const size_t at = end.err.find(lead);
        ASSERT_NE(at, std::string::npos) << end.err;
        const Line l =
            parse(end.err.substr(at + lead.size(), end.err.size() - at - lead.size() - 1));
        EXPECT_EQ(l.name, right_aligned("Kept Anyway")) << end.err;
        EXPECT_EQ(l.rooms, 16) << end.err;
        // What was there is there still, as it was.
        EXPECT_EQ(fs::symlink_status(file).type(), c.kept);
        if (c.kept == fs::file_type::regular) {
            EXPECT_EQ(read_file(file), old_lines);
        }
    }
}

TEST(LabRun, ALineAfterAFileWithoutALineEndStartsOnALineOfItsOwn) {
    Session s;
    hostio::fixtures::write_fixture(s.dir() / "results.lab", "a torn fragm");
    const RunOutput r = s.run({"0", "Own_Line"});
    const std::vector<std::string> lines = lines_of(r.results);
    ASSERT_EQ(lines.size(), 2u) << r.results;
    EXPECT_EQ(lines[0], "a torn fragm");
    EXPECT_EQ(parse(lines[1]).name, right_aligned("Own Line"));
}

// Runs of the built program at the same time, each with a long name of its own letter:
// every line is in the file whole, on a line of its own.
TEST(LabRun, ConcurrentRunsWithLongNamesLeaveWholeLines) {
    Session s;
    constexpr int kRuns = 50;
    std::vector<pid_t> children;
    for (int i = 0; i < kRuns; ++i) {
        const std::string name(20000 - 300 * i, char('A' + i % 26));
        const std::vector<std::string> argv = test_support::headless_command(
            "labyrinth", test_support::kFailingRunSeconds,
            {"--dir", s.dir().string(), "0", name + std::to_string(i)});
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            std::freopen("/dev/null", "w", stderr);
            std::vector<char*> args;
            for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    }
    const std::vector<std::string> lines = lines_of(read_file(s.dir() / "results.lab"));
    ASSERT_EQ(lines.size(), size_t(kRuns));
    std::vector<bool> seen(kRuns, false);
    for (const std::string& line : lines) {
        const Line l = parse(line);
        ASSERT_GE(l.rooms, 0) << line.substr(0, 80) << " ... " << line.substr(line.size() - 80);
        const size_t digits = l.name.find_first_of("0123456789");
        ASSERT_NE(digits, std::string::npos);
        const int i = std::stoi(l.name.substr(digits));
        ASSERT_TRUE(i >= 0 && i < kRuns);
        EXPECT_EQ(l.name, std::string(20000 - 300 * i, char('A' + i % 26)) + std::to_string(i));
        seen[size_t(i)] = true;
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), kRuns);
}

TEST(LabRun, MissingEntrancePictureIsNoFailure) {
    Session s;
    s.make_archive({"enter.pic"});
    BlindSubject subject(config_for_built_sounds());
    const RunOutput r = s.run({"1", "No_Entrance"}, &subject);
    EXPECT_TRUE(subject.troubles().empty());
    EXPECT_EQ(r.result.status, 0);
    const Line l = only_line(r);
    EXPECT_EQ(l.rooms, 16);
    EXPECT_EQ(l.wrong, 0);
}

void save_png(const pc::Frame& frame, const std::string& name) {
    std::vector<uint32_t> argb(size_t(pc::kScreenWidth * pc::kScreenHeight));
    pc::frame_to_argb(frame, argb.data());
    const std::filesystem::path dir = std::filesystem::path(DT_BINARY_DIR) / "tests" / "labyrinth";
    std::filesystem::create_directories(dir);
    pc::write_png((dir / name).string(), argb.data(), pc::kScreenWidth, pc::kScreenHeight);
}

// The subject, keeping the first frame of a bump's flash and of the lit exit room.
class Photographer : public BlindSubject {
  public:
    using BlindSubject::BlindSubject;
    void on_frame(const pc::Frame& frame) override {
        const int bumps_before = bumps();
        const bool had_exit = found_exit();
        BlindSubject::on_frame(frame);
        // Before the exit room is found, the last lit frame before a bump is counted is
        // that bump's flash.
        if (lit(frame)) last_lit = std::make_unique<pc::Frame>(frame);
        if (bumps() > bumps_before && !bump && last_lit && !had_exit) bump = std::move(last_lit);
        if (found_exit() && !had_exit) exit = std::make_unique<pc::Frame>(frame);
        if (finished() && !last) last = std::make_unique<pc::Frame>(frame);
    }
    std::unique_ptr<pc::Frame> last_lit, bump, exit, last;
};

int differing_pixels(const pc::Frame& a, const pc::Frame& b) {
    int n = 0;
    for (int y = 0; y < pc::kScreenHeight; ++y)
        for (int x = 0; x < pc::kScreenWidth; ++x) n += a.index[y][x] != b.index[y][x];
    return n;
}

TEST(LabRun, KeysTypedBeyondFifteenDuringTheMelodyEachBeep) {
    // While the entrance melody plays nothing reads the keyboard: 20 letters typed 30 ms
    // apart fill the BIOS's buffer with 15, and each of the other 5 is dropped with the
    // BIOS's short beep, 1760 Hz (1193182 / 678) for 4/64 s. The walk then takes the 15.
    Session s;
    pc::Options o = s.options();
    o.sound = true;
    o.wav_file = (s.dir() / "melody.wav").string();
    std::string script = "0.3 press Space\n+0.5 press Up\n+0.1 press A\n";
    for (const char* k : {"B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P",
                          "Q", "R", "S", "T"})
        script += std::string("+0.03 press ") + k + "\n";
    o.input_file = s.script("typing.txt", script + "+2 press Esc\n+1 end\n");
    const RunOutput r = s.run(o, {"2", "Typist"});
    EXPECT_EQ(r.result.status, 1);  // Esc before a step: nothing to recall
    EXPECT_EQ(r.out, "");

    std::vector<int16_t> wav;
    uint32_t rate = 0;
    ASSERT_TRUE(pc::read_wav(o.wav_file, &wav, &rate));
    const double hz = 1193182.0 / 678;
    const std::vector<test_support::Span> beeps = test_support::tone_spans(wav, hz, 6000);
    ASSERT_EQ(beeps.size(), 5u);
    const double melody_starts = 0.8, melody = sound_seconds(built_member("notes.snd"));
    for (const test_support::Span& b : beeps) {
        const double at = double(b.from) / pc::kSampleRate;
        SCOPED_TRACE(at);
        // During the melody (which the beeps hold up for their length).
        EXPECT_GT(at, melody_starts);
        EXPECT_LT(at, melody_starts + melody + 5 * 0.08);
        // The tone is the beep's, not a neighbour's, for about 4/64 s (the 20 ms window of
        // the search adds up to 20 ms).
        const double amplitude = test_support::tone_amplitude(wav, b.from, b.to, hz);
        for (double other : {hz * 0.8, hz * 1.25})
            EXPECT_LT(test_support::tone_amplitude(wav, b.from, b.to, other), amplitude / 4);
        const double seconds = double(b.to - b.from) / pc::kSampleRate;
        EXPECT_GT(seconds, 4.0 / 64);
        EXPECT_LT(seconds, 4.0 / 64 + 0.025);
    }
}

TEST(LabRun, BumpsAndTheExitRoomLightTheScreen) {
    Session s;
    Photographer p(config_for_built_sounds());
    const RunOutput r = s.run(s.options(start_time(1994, 3, 21, 9, 30, 0)), {"2", "Photo"}, &p);
    EXPECT_EQ(r.result.status, 0);
    ASSERT_TRUE(p.bump);
    ASSERT_TRUE(p.exit);
    save_png(*p.bump, "bump.png");
    save_png(*p.exit, "exit.png");
    ASSERT_TRUE(p.last);
    save_png(*p.last, "final.png");
    EXPECT_EQ(std::memcmp(p.bump->palette, kPicPal, 16), 0);
    EXPECT_EQ(std::memcmp(p.exit->palette, kPicPal, 16), 0);
    // Two different pictures.
    EXPECT_GT(differing_pixels(*p.bump, *p.exit), 10000);
}

// The walk alone, with a route record of 4 entries.
struct WalkOnly {
    bool start_in_exit = false;
    bool exit_at_north_west = false;  // the exit room moved to room (0, 0)
    int16_t result = -1;
    uint16_t points = 0;
    std::vector<uint8_t> route;
};
WalkOnly g_walk;

int walk_only_main(int, char**) {
    using namespace labyrinth;
    reset_modules();
    initgr();
    ClrScr();
    labgo.Shir = labgo.Wys = 4;
    labgo.Point = genlab(4, 4);
    if (g_walk.exit_at_north_west) lab.OutX = 0;
    if (g_walk.start_in_exit) lab.PosX = lab.OutX, lab.PosY = lab.OutY;
    labgo.Marsh = static_cast<uint8_t*>(dos::alloc(4));
    labgo.MarshSize = 4;
    if (!archive::pakopen("lab.pak") || !GetSound(&labgo.Blqm, "Beam.snd") ||
        !GetSound(&labgo.ExitSound, "notes.snd") || !GetSound(&labgo.Steps, "step.snd"))
        return 3;
    SetPalPic();
    CrtOff();
    if (!LoadPic("exit.pic", labyrinth_display::kPage1Segment)) return 3;
    labyrinth_display::SetPage(labyrinth_display::kPage1Start);
    g_walk.result = GoLab();
    g_walk.points = labgo.MarshPoint;
    g_walk.route.assign(labgo.Marsh, labgo.Marsh + labgo.MarshPoint);
    return 0;
}

TEST(LabRun, FullRouteRecordEndsTheWalk) {
    Session s;
    pc::Options o = s.options();
    // Keys the walk does not use and a Down in the entrance room write nothing.
    o.input_file = s.script("route.txt",
                            "0.3 press Up\n+1.5 press A\n+0.3 press Down\n+2.5 press Up\n"
                            "+1.5 press Left\n+0.5 press Right\n+0.5 press Up\n"
                            "+0.5 press Left\n+0.5 press Right\n+0.5 press Left\n+1 end\n");
    g_walk = {};
    const pc::Program walk_only{"LABWALK", walk_only_main};
    const pc::RunResult r = pc::run_headless(walk_only, o, {});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(g_walk.result, labyrinth::kWalkRouteFull);
    EXPECT_EQ(g_walk.points, 4);
    EXPECT_EQ(g_walk.route, (std::vector<uint8_t>{labyrinth::kRouteWest, labyrinth::kRouteEast,
                                                  labyrinth::kRouteNorth, labyrinth::kRouteWest}));
}

TEST(LabRun, UpInTheExitRoomLeavesTheLabyrinth) {
    Session s;
    pc::Options o = s.options();
    o.input_file = s.script("exit.txt", "0.3 press Up\n+1.5 press Up\n+2 end\n");
    g_walk = {};
    g_walk.start_in_exit = true;
    const pc::Program walk_only{"LABWALK", walk_only_main};
    const pc::RunResult r = pc::run_headless(walk_only, o, {});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(g_walk.result, labyrinth::kWalkExit);
    EXPECT_EQ(g_walk.route, std::vector<uint8_t>{labyrinth::kRouteNorth});
}

// Keys for the walk alone in an exit room at the west edge: a key the walk does not use
// (which lights the exit room), then a bump into the west wall, then out northwards;
// keeps the frames shown from the first key on.
class ExitRoomBumper : public pc::Driver {
  public:
    void on_frame(const pc::Frame& frame) override {
        const double t = double(frame.ticks) / pc::kTimerHz;
        if (stage_ == 0 && lit(frame)) {  // the entrance scene
            pc::key_down(pc::Key::Up), pc::key_up(pc::Key::Up);
            stage_ = 1, at_ = t;
        } else if (stage_ == 1 && t > at_ + 1.6) {
            pc::key_down(pc::Key::A), pc::key_up(pc::Key::A);
            stage_ = 2, at_ = t;
        } else if (stage_ == 2 && t > at_ + 0.4) {
            exit_room = std::make_unique<pc::Frame>(frame);
            pc::key_down(pc::Key::Left), pc::key_up(pc::Key::Left);
            stage_ = 3, at_ = t;
        } else if (stage_ == 3) {
            lit_frames += lit(frame);
            if (lit(frame) && exit_room)
                changed_pixels = std::max(changed_pixels, differing(frame, *exit_room));
            if (t > at_ + 0.6) {
                pc::key_down(pc::Key::Up), pc::key_up(pc::Key::Up);
                stage_ = 4;
            }
        }
    }
    bool input_ended() override { return stage_ == 4; }
    static int differing(const pc::Frame& a, const pc::Frame& b) {
        int n = 0;
        for (int y = 0; y < pc::kScreenHeight; ++y)
            for (int x = 0; x < pc::kScreenWidth; ++x) n += a.index[y][x] != b.index[y][x];
        return n;
    }
    std::unique_ptr<pc::Frame> exit_room;
    int lit_frames = 0;
    int changed_pixels = 0;

  private:
    int stage_ = 0;
    double at_ = 0;
};

TEST(LabRun, BumpInTheExitRoomKeepsTheExitPicture) {
    Session s;
    g_walk = {};
    g_walk.start_in_exit = true;
    g_walk.exit_at_north_west = true;
    ExitRoomBumper driver;
    const pc::Program walk_only{"LABWALK", walk_only_main};
    const pc::RunResult r = pc::run_headless(walk_only, s.options(), {}, &driver);
    EXPECT_EQ(r.status, 0);
    ASSERT_TRUE(driver.exit_room);
    EXPECT_TRUE(lit(*driver.exit_room));  // the unused key lit the exit room
    int drawn = 0;
    for (const auto& row : driver.exit_room->index)
        for (uint8_t v : row) drawn += v != 0;
    EXPECT_GT(drawn, 50000);              // its picture
    EXPECT_GT(driver.lit_frames, 20);     // lit through the bump's sound and after
    EXPECT_EQ(driver.changed_pixels, 0);  // and never the bump picture
    EXPECT_EQ(g_walk.result, labyrinth::kWalkExit);
    EXPECT_EQ(g_walk.route, (std::vector<uint8_t>{labyrinth::kRouteWest, labyrinth::kRouteNorth}));
}

// Random keys and mouse actions from the first frame on, for a while of machine time.
class Monkey : public pc::Driver {
  public:
    Monkey(uint32_t seed, double seconds) : state_(seed * 2654435761u + 7u), until_(seconds) {}
    void on_frame(const pc::Frame& frame) override {
        const double t = double(frame.ticks) / pc::kTimerHz;
        if (t > until_) {
            ended_ = true;
            return;
        }
        if (next() % 4) return;
        static constexpr pc::Key kKeys[] = {pc::Key::Up,    pc::Key::Down,  pc::Key::Left,
                                            pc::Key::Right, pc::Key::Up,    pc::Key::Left,
                                            pc::Key::Enter, pc::Key::Space, pc::Key::A,
                                            pc::Key::KP5,   pc::Key::Esc};
        const uint32_t r = next() % 100;
        if (r < 70) {
            // Esc now and then only, so that runs get past the walk.
            const size_t n = std::size(kKeys) - (next() % 8 ? 1 : 0);
            const pc::Key k = kKeys[next() % n];
            pc::key_down(k), pc::key_up(k);
        } else if (r < 85) {
            pc::mouse_move(int16_t(next() % 640), int16_t(next() % 350));
        } else {
            const auto b = next() % 5 ? pc::MouseButton::Left : pc::MouseButton::Right;
            pc::mouse_button(b, (next() & 1) != 0);
        }
    }
    bool input_ended() override { return ended_; }

  private:
    uint32_t next() {
        state_ = state_ * 1103515245u + 12345u;
        return state_ >> 8;
    }
    uint32_t state_;
    double until_;
    bool ended_ = false;
};

TEST(LabRun, RandomInputNeverBreaksTheRun) {
    int exited = 0;
    for (uint32_t seed = 1; seed <= 24; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Session s;
        Monkey m(seed, 40.0);
        const RunOutput r = s.run(s.options(start_time(1994, 3, 21, 8, 0, int(seed))),
                                  {std::to_string(1 + seed % 4), "Monkey"}, &m);
        ASSERT_NE(r.result.end, pc::RunEnd::failed);
        if (r.result.end == pc::RunEnd::exited) {
            ++exited;
            const Line l = only_line(r);
            EXPECT_EQ(r.result.status, l.rooms ? std::min(l.wrong, 255) : 1);
            EXPECT_LE(l.wrong, l.visited);
            EXPECT_LE(l.visited, l.rooms);
        } else {
            EXPECT_EQ(r.result.end, pc::RunEnd::input_exhausted);
            EXPECT_FALSE(r.results_exist);
        }
    }
    EXPECT_GT(exited, 0);
}

// The whole run of a subject with perfect memory at a fixed start time, line for line.
TEST(LabRun, GoldenRunOfASubjectWithPerfectMemory) {
    Session s;
    BlindSubject subject(config_for_built_sounds());
    const RunOutput r = s.run({"1", "Golden_Subject"}, &subject);
    EXPECT_TRUE(subject.troubles().empty());
    EXPECT_EQ(r.result.status, 0);
    EXPECT_EQ(r.out, "");
    const std::vector<std::string> lines = lines_of(r.results);
    ASSERT_EQ(lines.size(), 1u);
    // The time of day is that of the machine's clock, which stands still while a sound
    // plays; rerun and paste the new line here after a deliberate change of the run.
    EXPECT_EQ(lines[0],
              right_aligned("Golden Subject") + "     16    16     0  14:00.07.56  21.03.1994");
}

}  // namespace
}  // namespace labyrinth_tests
