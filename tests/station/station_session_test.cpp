// The station as an operator runs it, headless from one input script for the whole session:
// the study, the day's check, a subject's code (and a typed name), the Ready screen, two
// tests, the Between and End screens. What the study asked for must be in the results files
// and records (the code, never the name; ses- and acq- in the file names; the station's
// facts in each session file), and each run must replay alone as identical.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "hostio/json.h"
#include "tests/support/run_folder.h"

namespace {

namespace fs = std::filesystem;
using test_support::read_file;

// Presses a key for each character of a word (letters and digits).
std::string typed(const std::string& word) {
    std::string s;
    for (char c : word) {
        const char k = char(std::toupper(static_cast<unsigned char>(c)));
        s += "+0.1 press " + std::string(1, k) + "\n";
    }
    return s;
}

// A study of two short tests: a tracker pass (level 2; it runs its 150 s of machine time)
// and a labyrinth (level 1) as a practice run; sessions on, names asked.
const char* kStudy = R"([study]
name = "Station test"
description = "Two short tests."
authors = ["T. Tester"]
license = "CC0-1.0"
language = "en"
records = "records"
sessions = true

[subject]
pattern = "[A-Z]{2}[0-9]{3}"
ask_name = true

[display]
screen_width_mm = 280
screen_height_mm = 210
viewing_distance_mm = 600

[[test]]
task = "tracker"
level = 2
mode = 1

[[test]]
task = "labyrinth"
level = 1
practice = true
)";

// The labyrinth: into it and a few steps, the walk ended with Esc, the recall left as it
// is, the last page passed.
const char* kLabyrinthKeys =
    "+1 press Space\n+2 press Up\n+3 press Up\n+1 press Left\n+1 press Right\n+1 press Esc\n"
    "+3 press Esc\n+2 press Space\n";

struct Station {
    test_support::SessionFolder folder{"station_session", {"pics.dat", "lab.pak"}};
    fs::path dir() const { return folder.dir(); }
    fs::path records() const { return dir() / "records"; }

    test_support::ChildEnd run(const std::string& script, const std::string& study = kStudy) {
        const std::string study_file = folder.script("study.toml", study);
        const std::string input = folder.script("session.txt", script);
        return test_support::run_program({test_support::built_program("station").string(),
                                          "--headless", "--dir", dir().string(), "--input", input,
                                          "--station-dir", (dir() / "station").string(),
                                          "--station-name", "bench1", study_file});
    }

    std::vector<fs::path> sessions() const {
        std::vector<fs::path> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(records() / "data", ec))
            if (e.path().string().ends_with("_session.json")) out.push_back(e.path());
        std::sort(out.begin(), out.end());
        return out;
    }
};

hostio::json::Value json_of(const fs::path& file) {
    std::string error;
    auto v = hostio::json::parse(read_file(file), &error);
    EXPECT_TRUE(v) << file << ": " << error;
    return v ? *v : hostio::json::Value();
}

std::string text_at(const hostio::json::Value& v, const char* key) {
    const auto* m = v.find(key);
    return m && m->is_string() ? m->text() : std::string("(none)");
}

// The whole session: the check first (no check yet today), then the subject.
std::string whole_session(const std::string& code, const std::string& name) {
    std::string s = "+0.3 press Enter\n+0.5 press Esc\n+0.3 press Y\n";  // the day's check
    s += typed(code) + "+0.1 press Tab\n" + typed(name) + "+0.1 press Enter\n";
    s += "+0.3 press Enter\n";  // Ready: the tracker starts
    s += "+200 press 1\n";      // after its 150 s, Between: go on
    s += "+0.3 press Enter\n";  // Ready: the labyrinth starts
    s += kLabyrinthKeys;
    s += "+0.5 press 1\n+0.5 press Enter\n";  // Between: go on; End: next subject
    s += "+0.3 press Esc\n+0.3 press Esc\n";  // Subject: back; Study: end the station
    return s;
}

TEST(StationSession, AWholeSessionFromOneScriptKeepsWhatTheStudyAsked) {
    Station st;
    const test_support::ChildEnd end = st.run(whole_session("KV042", "Ivanova"));
    ASSERT_EQ(end.status, 0) << end.err;

    // Results lines name the code.
    const std::string fnr = read_file(st.dir() / "results.fnr");
    const std::string lab = read_file(st.dir() / "results.lab");
    EXPECT_TRUE(std::regex_search(fnr, std::regex("^ +KV042 2 ")));
    EXPECT_TRUE(std::regex_search(lab, std::regex("^ +KV042 ")));

    const std::vector<fs::path> runs = st.sessions();
    ASSERT_EQ(runs.size(), 2u);
    // Sorted by name: the labyrinth's stem (acq-practice, the study says) first.
    EXPECT_EQ(
        runs[0].filename().string().rfind("sub-KV042_ses-1_task-labyrinth_acq-practice_run-", 0),
        0u);
    EXPECT_EQ(runs[1].filename().string().rfind("sub-KV042_ses-1_task-tracker_run-", 0), 0u);
    for (const fs::path& run : runs) {
        SCOPED_TRACE(run.filename().string());
        const hostio::json::Value s = json_of(run);
        EXPECT_EQ(text_at(s, "end"), "completed");
        EXPECT_EQ(text_at(s, "session_label"), "1");
        const auto* station = s.find("station");
        ASSERT_TRUE(station && station->is_object());
        EXPECT_EQ(text_at(*station, "name"), "bench1");
        EXPECT_EQ(text_at(*station, "study"), kStudy);
        EXPECT_EQ(text_at(*station, "study_name"), "Station test");
        EXPECT_EQ(text_at(*station, "study_sha256").size(), 64u);
        const auto* check = station->find("check");
        ASSERT_TRUE(check && check->is_object());
        EXPECT_EQ(text_at(*check, "result").rfind("passed: ", 0), 0u) << text_at(*check, "result");
        EXPECT_EQ(station->find("viewing_distance_mm")->as_double(), 600.0);
        // The labyrinth came second, after the operator chose to go on.
        const bool labyrinth = run.filename().string().find("labyrinth") != std::string::npos;
        EXPECT_EQ(station->find("test")->as_int(), labyrinth ? 2 : 1);
        EXPECT_EQ(station->find("choices")->items().size(), labyrinth ? 1u : 0u);
        // The choice after each run is in its own file, the last run's too.
        EXPECT_EQ(text_at(*station, "choice_after"), "go_on");
        EXPECT_EQ(text_at(s, "acquisition"), labyrinth ? "practice" : "(none)");
        // The operator's Enter that started the test is none of the test's input.
        const std::string stem = run.string().substr(0, run.string().size() - 12);
        const std::string input = read_file(stem + "input.txt");
        EXPECT_EQ(input.find(" Enter"), std::string::npos) << input;
        // Each run replays alone, from its own input.
        const std::string program = labyrinth ? "labyrinth" : "tracker";
        const test_support::ChildEnd replay = test_support::run_program(
            {test_support::built_program(program).string(), "--replay", run.string()});
        EXPECT_EQ(replay.status, 0) << replay.err;
    }
    // A report page for each run, as in the window.
    EXPECT_TRUE(fs::exists(st.records() / "report" / "index.html"));
}

// A name typed at the station reaches the linking sheet in the station folder, and no file
// of the record folder or the session folder.
TEST(StationSession, ATypedNameNeverReachesTheRecordFolder) {
    Station st;
    ASSERT_EQ(st.run(whole_session("KV043", "Zyxwvu")).status, 0);
    const std::string sheet = read_file(st.dir() / "station" / "linking-sheet.csv");
    EXPECT_NE(sheet.find("KV043,zyxwvu,"), std::string::npos) << sheet;
    int files = 0;
    for (const auto& e : fs::recursive_directory_iterator(st.dir())) {
        if (!e.is_regular_file() || e.path().parent_path() == st.dir() / "station") continue;
        ++files;
        std::string bytes = read_file(e.path());
        for (char& c : bytes) c = char(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(bytes.find("zyxwvu"), std::string::npos) << e.path();
    }
    EXPECT_GT(files, 10);  // the runs' files were there to be read
}

// A code that has runs already is asked about: Y makes it the same subject's next session
// (ses-2); the day's check, kept in the station folder, is not asked for again.
TEST(StationSession, AKnownCodeComesBackForItsNextSession) {
    Station st;
    ASSERT_EQ(st.run(whole_session("KV045", "Petrov")).status, 0);
    std::string s = "+0.3 press Enter\n" + typed("KV045") + "+0.1 press Enter\n";
    s += "+0.3 press Y\n+0.3 press Enter\n+1 press Esc\n";  // the tracker, ended with Esc
    s += "+0.5 press 4\n+0.5 press Enter\n+0.3 press Esc\n+0.3 press Esc\n";
    const test_support::ChildEnd end = st.run(s);
    ASSERT_EQ(end.status, 0) << end.err;
    const std::vector<fs::path> runs = st.sessions();
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[2].filename().string().rfind("sub-KV045_ses-2_task-tracker_run-", 0), 0u);
    const hostio::json::Value second = json_of(runs[2]);
    EXPECT_EQ(text_at(second, "session_label"), "2");
    const auto* choices = second.find("station")->find("choices");
    EXPECT_TRUE(choices->items().empty());
}

// A study that asks for names in its results gives the typed name as the programs' name
// argument (the code still names the record's files), and needs one typed.
TEST(StationSession, AStudyWithNamesInResultsPassesTheTypedName) {
    Station st;
    std::string study = kStudy;
    study.replace(study.find("sessions = true"), 15, "names_in_results = true");
    std::string s = "+0.3 press Enter\n+0.5 press Esc\n+0.3 press Y\n";
    s += typed("KV046") + "+0.1 press Enter\n";  // refused: the name is missing
    s += "+0.2 press Tab\n" + typed("Smirnov") + "+0.1 press Enter\n";
    s += "+0.3 press Enter\n+200 press 4\n+0.5 press Enter\n+0.3 press Esc\n+0.3 press Esc\n";
    const test_support::ChildEnd end = st.run(s, study);
    ASSERT_EQ(end.status, 0) << end.err;
    EXPECT_TRUE(
        std::regex_search(read_file(st.dir() / "results.fnr"), std::regex("^ +smirnov 2 ")));
    const std::vector<fs::path> runs = st.sessions();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].filename().string().rfind("sub-KV046_task-tracker_run-", 0), 0u);
}

// A code that fails the study's pattern is refused on the Subject screen and asked again;
// the corrected code is the one the test runs with.
TEST(StationSession, ACodeThatFailsThePatternIsAskedAgain) {
    Station st;
    std::string s = "+0.3 press F5\n+0.5 press Esc\n+0.3 press Y\n+0.3 press Enter\n";
    s += typed("K42") + "+0.1 press Enter\n";  // refused: two letters, three digits
    s += "+0.2 press Backspace\n+0.1 press Backspace\n" + typed("V042") + "+0.1 press Enter\n";
    s += "+0.3 press Enter\n+1 press Esc\n";  // the tracker, ended with Esc
    s += "+0.5 press 4\n+0.5 press Enter\n+0.3 press Esc\n+0.3 press Esc\n";
    const test_support::ChildEnd end = st.run(s);
    ASSERT_EQ(end.status, 0) << end.err;
    const std::vector<fs::path> runs = st.sessions();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].filename().string().rfind("sub-KV042_ses-1_task-tracker_run-", 0), 0u);
    const hostio::json::Value session = json_of(runs[0]);
    EXPECT_EQ(text_at(session, "end"), "esc");
    const auto* choices = session.find("station")->find("choices");
    EXPECT_TRUE(choices->items().empty());
}

// A test that cannot start (its archive missing) is said on the Between screen; the
// session goes on as the operator chooses, and the runs before and after it are kept.
TEST(StationSession, ATestThatFailsLetsTheSessionGoOn) {
    Station st;
    fs::remove(st.dir() / "pics.dat");
    std::string s = "+0.3 press F5\n+0.5 press Esc\n+0.3 press Y\n+0.3 press Enter\n";
    s += typed("KV044") + "+0.1 press Enter\n";
    s += "+0.3 press Enter\n";                // the tracker, which cannot start
    s += "+0.5 press 1\n+0.3 press Enter\n";  // Between: go on; the labyrinth
    s += kLabyrinthKeys;
    s += "+0.5 press 1\n+0.5 press Enter\n+0.3 press Esc\n+0.3 press Esc\n";
    const test_support::ChildEnd end = st.run(s);
    ASSERT_EQ(end.status, 0) << end.err;
    const std::vector<fs::path> runs = st.sessions();
    ASSERT_EQ(runs.size(), 2u);
    const hostio::json::Value tracker = json_of(runs[1]);
    EXPECT_EQ(text_at(tracker, "end"), "failed");
    EXPECT_NE(text_at(tracker, "message").find("pics.dat"), std::string::npos);
    EXPECT_EQ(text_at(json_of(runs[0]), "end"), "completed");
    EXPECT_NE(read_file(st.dir() / "results.lab").find("KV044"), std::string::npos);
}

// A study file with problems: every one on a line of its own with its line number, status
// 2, and nothing shown or recorded.
TEST(StationSession, AStudyFileWithProblemsIsRefusedWithEveryLine) {
    struct Case {
        std::string study;
        std::vector<std::string> lines;  // expected, as regular expressions over stderr
    };
    const std::vector<Case> cases = {
        {"[study]\nname = \"x\"\ncolour = \"red\"\n[[test]]\ntask = \"tracker\"\nlevel = 12\n",
         {"study\\.toml:3: ", "study\\.toml:6: "}},
        {"[study]\nname = 5\n[[test]]\ntask = \"tracker\"\nlevel = 1\n[[test]]\ntask = "
         "\"tracker\"\nlevel = 1\n",
         {"study\\.toml:2: "}},
        {"[[test]]\ntask = \"labyrinth\"\nlevel = 3\n[order]\nby = \"list\"\nlists = [[1, 1]]\n",
         {"study\\.toml:6: "}},
    };
    for (const Case& c : cases) {
        Station st;
        const test_support::ChildEnd end = st.run("+1 press Esc\n", c.study);
        SCOPED_TRACE(c.study);
        EXPECT_EQ(end.status, 2) << end.err;
        for (const std::string& line : c.lines)
            EXPECT_TRUE(std::regex_search(end.err, std::regex("(^|\n)[^\n]*" + line))) << end.err;
        EXPECT_FALSE(fs::exists(st.records()));
    }
}

// Times in a station script are relative: an absolute one is refused before any screen.
TEST(StationSession, AStationScriptWithAnAbsoluteTimeIsRefused) {
    Station st;
    const test_support::ChildEnd end = st.run("+0.5 press Enter\n2 press Esc\n");
    EXPECT_EQ(end.status, 2);
    EXPECT_NE(end.err.find("session.txt:2: a station script takes relative times only"),
              std::string::npos)
        << end.err;
    EXPECT_EQ(std::count(end.err.begin(), end.err.end(), '\n'), 1);
}

// Without a study file the station's form asks for the tests and writes one, which the
// station then runs: its Study screen follows, and Esc there ends the station.
TEST(StationSession, WithoutAStudyFileTheFormWritesOne) {
    Station st;
    // The language EN, the tests T1 and L5 (the form's first guess is T3, L5).
    std::string s = "+0.3 press Tab\n+0.1 press Backspace\n+0.1 press Backspace\n" + typed("EN");
    s += "+0.1 press Tab\n+0.1 press Backspace\n" + typed("1") + "+0.1 press Enter\n";
    s += "+0.5 press Esc\n";
    const std::string input = st.folder.script("form.txt", s);
    const test_support::ChildEnd end = test_support::run_program(
        {test_support::built_program("station").string(), "--headless", "--dir", st.dir().string(),
         "--input", input, "--station-dir", (st.dir() / "station").string()});
    ASSERT_EQ(end.status, 0) << end.err;
    const std::string study = read_file(st.dir() / "study.toml");
    EXPECT_NE(study.find("language = \"en\""), std::string::npos) << study;
    EXPECT_NE(study.find("task = \"tracker\"\nlevel = 1\n"), std::string::npos) << study;
    EXPECT_NE(study.find("task = \"labyrinth\"\nlevel = 5\n"), std::string::npos) << study;
}

// A record folder or a station folder that cannot be written is said on the Study screen,
// which then offers no subject (Enter does nothing there): the operator can only end the
// station, and nothing is run or kept.
TEST(StationSession, AFolderThatCannotBeWrittenStopsBeforeTheFirstSubject) {
    for (const char* folder : {"records", "station"}) {
        SCOPED_TRACE(folder);
        Station st;
        test_support::write_fixture(st.dir() / folder, "a file where the folder should be");
        const std::string s = "+0.3 press Enter\n+0.3 press Enter\n+0.3 press Esc\n";
        const test_support::ChildEnd end = st.run(s);
        // Had Enter gone on, the check would wait for its verdict and the input run out.
        EXPECT_EQ(end.status, 0) << end.err;
        EXPECT_FALSE(fs::exists(st.dir() / "results.fnr"));
        EXPECT_FALSE(fs::exists(st.records() / "data"));
    }
}

}  // namespace
