// build/bin/report and build/bin/collect as a user runs them: exit statuses, messages, and
// nothing half-written on bad input.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "hostio/test_files.h"
#include "report/collect.h"
#include "report/synthetic.h"
#include "tests/support/run_folder.h"

namespace fs = std::filesystem;

namespace {

namespace syn = report::synthetic;

const std::string kReport = std::string(DT_BINARY_DIR) + "/bin/report";
const std::string kCollect = std::string(DT_BINARY_DIR) + "/bin/collect";

struct ToolRun {
    int status = -1;
    std::string out, err;
};

std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs a program with its output and errors kept in files of the folder.
ToolRun run(const fs::path& dir, const std::string& program, const std::vector<std::string>& args) {
    std::string cmd = quote(program);
    for (const std::string& a : args) cmd += " " + quote(a);
    const fs::path out = dir / "stdout.txt", err = dir / "stderr.txt";
    cmd += " >" + quote(out.string()) + " 2>" + quote(err.string());
    ToolRun r;
    const int rc = std::system(cmd.c_str());
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    r.out = test_support::read_file(out);
    r.err = test_support::read_file(err);
    fs::remove(out);
    fs::remove(err);
    return r;
}

std::vector<std::string> stems_of(const fs::path& records) {
    std::vector<std::string> stems;
    syn::TrackerSpec t;
    t.subject = "P1";
    stems.push_back(syn::write_tracker(records.string(), t).stem);
    syn::LabyrinthSpec l;
    l.subject = "P1";
    l.wander = true;
    stems.push_back(syn::write_labyrinth(records.string(), l).stem);
    return stems;
}

std::vector<std::string> files_in(const fs::path& dir) {
    std::vector<std::string> names;
    if (!fs::is_directory(dir)) return names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ReportProgram, PagesThenNothingToDo) {
    const fs::path dir = test_support::fresh_dir("report_program");
    const fs::path records = dir / "records";
    const auto stems = stems_of(records);
    ToolRun r = run(dir, kReport, {records.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("2 pages: 2 written, 0 unchanged, 0 failed"), std::string::npos) << r.out;
    EXPECT_EQ(files_in(records / "report"),
              (std::vector<std::string>{"index.html", "measures.html", "study.html",
                                        stems[1] + ".html", stems[0] + ".html"}));
    r = run(dir, kReport, {records.string(), "--out", (dir / "elsewhere").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    r = run(dir, kReport, {records.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("0 written, 2 unchanged"), std::string::npos) << r.out;
    fs::remove_all(dir);
}

// Bad input: a clear message, a non-zero status, and no page for what could not be read.
TEST(ReportProgram, BadInput) {
    const fs::path dir = test_support::fresh_dir("report_program_bad");
    struct Case {
        const char* name;
        std::function<std::vector<std::string>(const fs::path&)> setup;  // gives the arguments
        int status;
        const char* message;
    };
    const Case cases[] = {
        {"no_arguments", [](const fs::path&) { return std::vector<std::string>{}; }, 2,
         "no record folder given"},
        {"unknown_option",
         [](const fs::path& d) {
             return std::vector<std::string>{d.string(), "--fast"};
         },
         2, "unknown option --fast"},
        {"missing_folder",
         [](const fs::path& d) { return std::vector<std::string>{(d / "none").string()}; }, 1,
         "not a folder"},
        {"empty_folder",
         [](const fs::path& d) {
             fs::create_directories(d / "empty");
             return std::vector<std::string>{(d / "empty").string()};
         },
         1, "not a record folder (it has no data/ folder)"},
        {"no_runs",
         [](const fs::path& d) {
             fs::create_directories(d / "norun" / "data");
             return std::vector<std::string>{(d / "norun").string()};
         },
         1, "no runs"},
        {"output_is_a_file",
         [](const fs::path& d) {
             stems_of(d / "r1");
             hostio::fixtures::write_fixture(d / "file", "x");
             return std::vector<std::string>{(d / "r1").string(), "--out", (d / "file").string()};
         },
         2, "exists and is not a folder"},
        {"damaged_csv",
         [](const fs::path& d) {
             const auto stems = stems_of(d / "r2");
             hostio::fixtures::append_fixture(
                 d / "r2" / "data" / (stems[1] + "_rec-moves_data.csv"), "99,1.0,Up\n");
             return std::vector<std::string>{(d / "r2").string()};
         },
         1, "_rec-moves_data.csv:"},
        {"missing_column",
         [](const fs::path& d) {
             const auto stems = stems_of(d / "r3");
             hostio::fixtures::write_fixture(
                 d / "r3" / "data" / (stems[0] + "_rec-events_data.csv"),
                 "onset_s,event\n0.1,start\n");
             return std::vector<std::string>{(d / "r3").string()};
         },
         1, "missing column 'duration_s'"},
        {"out_holds_another_file",
         [](const fs::path& d) {
             stems_of(d / "r4");
             fs::create_directories(d / "own");
             hostio::fixtures::write_fixture(d / "own" / "index.html", "my notes\n");
             return std::vector<std::string>{(d / "r4").string(), "--out", (d / "own").string(),
                                             "--threads", "1"};
         },
         1, "own/index.html: is not a page this report wrote; left as it is"},
        {"contradictory_session",
         [](const fs::path& d) {
             const auto stems = stems_of(d / "r5");
             const fs::path session = d / "r5" / "data" / (stems[0] + "_session.json");
             std::string text = test_support::read_file(session);
             const std::string was = "\"completed\": true";
             text.replace(text.find(was), was.size(), "\"completed\": false");
             hostio::fixtures::write_fixture(session, text);
             return std::vector<std::string>{(d / "r5").string()};
         },
         1, "_session.json: key \"completed\" is false, but \"end\" is \"completed\""},
        {"unknown_language",
         [](const fs::path& d) {
             stems_of(d / "r6");
             return std::vector<std::string>{(d / "r6").string(), "--language", "de"};
         },
         2, "unknown language de; one of en, ru"},
        {"language_missing",
         [](const fs::path& d) {
             stems_of(d / "r7");
             return std::vector<std::string>{(d / "r7").string(), "--language"};
         },
         2, "--language needs one of en, ru"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path here = dir / c.name;
        fs::create_directories(here);
        const ToolRun r = run(here, kReport, c.setup(here));
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // Whatever was written is whole: no temporary file is left behind.
        for (const auto& e : fs::recursive_directory_iterator(here))
            EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
    }
    // The damaged run has no page; the good one has.
    const auto pages = files_in(dir / "damaged_csv" / "r2" / "report");
    EXPECT_EQ(pages.size(), 4u);
    // A file report did not write is left as it was; the pages beside it are made.
    const fs::path own = dir / "out_holds_another_file" / "own";
    EXPECT_EQ(test_support::read_file(own / "index.html"), "my notes\n");
    EXPECT_EQ(files_in(own).size(), 5u);
    // A language refused writes no page.
    EXPECT_FALSE(fs::exists(dir / "unknown_language" / "r6" / "report"));
    EXPECT_FALSE(fs::exists(dir / "language_missing" / "r7" / "report"));
    fs::remove_all(dir);
}

// --language en writes what report writes without it; --language ru makes every page again,
// in Russian, and then leaves them alone.
TEST(ReportProgram, LanguageOfThePages) {
    const fs::path dir = test_support::fresh_dir("report_program_language");
    const fs::path records = dir / "records";
    stems_of(records);
    ToolRun r = run(dir, kReport, {records.string(), "--out", (dir / "plain").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    r = run(dir, kReport, {records.string(), "--out", (dir / "en").string(), "--language", "en"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto names = files_in(dir / "plain");
    ASSERT_EQ(names.size(), 5u);
    EXPECT_EQ(files_in(dir / "en"), names);
    for (const std::string& n : names)
        EXPECT_EQ(test_support::read_file(dir / "en" / n),
                  test_support::read_file(dir / "plain" / n))
            << n;
    r = run(dir, kReport, {records.string(), "--out", (dir / "en").string(), "--language", "ru"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("2 pages: 2 written, 0 unchanged"), std::string::npos) << r.out;
    for (const std::string& n : names) {
        const std::string page = test_support::read_file(dir / "en" / n);
        EXPECT_EQ(page.rfind("<!DOCTYPE html>\n<html lang=\"ru\">", 0), 0u) << n;
    }
    r = run(dir, kReport, {records.string(), "--out", (dir / "en").string(), "--language", "ru"});
    EXPECT_NE(r.out.find("0 written, 2 unchanged"), std::string::npos) << r.out;
    fs::remove_all(dir);
}

// A rec-moves file saved again by a spreadsheet (a byte-order mark before it), a record
// that says it is incomplete and names outputs that failed, and a file of no run: read,
// shown, and warned about.
TEST(CollectProgram, IncompleteRecordsAndStrayFiles) {
    const fs::path dir = test_support::fresh_dir("collect_program_incomplete");
    const fs::path records = dir / "records";
    const auto stems = stems_of(records);
    const fs::path data = records / "data";
    const fs::path moves = data / (stems[1] + "_rec-moves_data.csv");
    hostio::fixtures::write_fixture(moves, "\xEF\xBB\xBF" + test_support::read_file(moves));
    const fs::path session = data / (stems[0] + "_session.json");
    std::string text = test_support::read_file(session);
    const std::string complete = "\"record_complete\": true";
    text.replace(text.find(complete), complete.size(), "\"record_complete\": false");
    text.replace(text.find("\"timing\""), 0,
                 "\"output_errors\": [{\"output\": \"wav\", \"file\": \"walk.wav\", "
                 "\"reason\": \"No space left on device\"}, {\"output\": \"report\"}],\n  ");
    hostio::fixtures::write_fixture(session, text);
    // The labyrinth's session says that no output failed.
    const fs::path lab_session = data / (stems[1] + "_session.json");
    std::string lab = test_support::read_file(lab_session);
    lab.replace(lab.find("\"timing\""), 0, "\"output_errors\": [],\n  ");
    hostio::fixtures::write_fixture(lab_session, lab);
    hostio::fixtures::write_fixture(data / "sub-Q7_task-tracker_run-1_rec-events_data.csv", "x\n");

    const std::string out = (dir / "study.csv").string();
    ToolRun r = run(dir, kCollect, {records.string(), "--out", out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(
        r.err.find("warning: " + (data / "sub-Q7_task-tracker_run-1_rec-events_data.csv").string() +
                   ": belongs to no run"),
        std::string::npos)
        << r.err;
    const std::string table = test_support::read_file(out);
    const auto columns = report::runs_columns();
    auto value = [&](const std::string& stem, const std::string& column) {
        const size_t k =
            size_t(std::find(columns.begin(), columns.end(), column) - columns.begin());
        std::string line = table.substr(table.find("\n" + stem + ",") + 1);
        line = line.substr(0, line.find('\n'));
        for (size_t i = 0; i < k; ++i) line = line.substr(line.find(',') + 1);
        return line.substr(0, line.find(','));
    };
    EXPECT_EQ(value(stems[0], "record_complete"), "0");
    EXPECT_EQ(value(stems[0], "output_errors"), "wav+report");
    EXPECT_EQ(value(stems[1], "record_complete"), "1");
    EXPECT_EQ(value(stems[1], "output_errors"), "none");
    EXPECT_NE(value(stems[1], "keys"), "NA");  // the re-saved walk is measured
    const std::string json = test_support::read_file(dir / "study.json");
    EXPECT_NE(json.find("\"name\": \"record_complete\""), std::string::npos);
    EXPECT_NE(json.find("\"name\": \"output_errors\""), std::string::npos);

    r = run(dir, kReport, {records.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("warning: "), std::string::npos) << r.err;
    const std::string page = test_support::read_file(records / "report" / (stems[0] + ".html"));
    EXPECT_NE(page.find("<b>incomplete</b>"), std::string::npos);
    EXPECT_NE(page.find("wav <code>walk.wav</code>: No space left on device; report"),
              std::string::npos);
    const std::string index = test_support::read_file(records / "report" / "index.html");
    EXPECT_NE(index.find("record incomplete"), std::string::npos);
    fs::remove_all(dir);
}

TEST(CollectProgram, TablesAreTheSameBytesEveryTime) {
    const fs::path dir = test_support::fresh_dir("collect_program");
    stems_of(dir / "a");
    syn::TrackerSpec t;
    t.subject = "P2";
    t.mode = 2;
    syn::write_tracker((dir / "b").string(), t);
    const std::string out = (dir / "study.csv").string();
    ToolRun r = run(dir, kCollect, {(dir / "a").string(), (dir / "b").string(), "--out", out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("3 runs"), std::string::npos) << r.out;
    const std::string runs = test_support::read_file(out);
    const std::string bins = test_support::read_file(dir / "study_bins.csv");
    const std::string json = test_support::read_file(dir / "study.json");
    EXPECT_EQ(std::count(runs.begin(), runs.end(), '\n'), 4);
    EXPECT_EQ(std::count(bins.begin(), bins.end(), '\n'), 1 + 2 * 15);
    EXPECT_NE(json.find("\"variableMeasured\""), std::string::npos);
    r = run(dir, kCollect,
            {(dir / "b").string(), (dir / "a").string(), "--out", out, "--threads", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test_support::read_file(out), runs);
    EXPECT_EQ(test_support::read_file(dir / "study_bins.csv"), bins);
    EXPECT_EQ(test_support::read_file(dir / "study.json"), json);
    fs::remove_all(dir);
}

TEST(CollectProgram, BadInputWritesNothing) {
    const fs::path dir = test_support::fresh_dir("collect_program_bad");
    const auto stems = stems_of(dir / "rec");
    // A table from an earlier collect stays as it was when this one fails.
    const fs::path out = dir / "study.csv";
    hostio::fixtures::write_fixture(out, "earlier\n");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    fs::create_directories(dir / "empty");
    const std::string damaged =
        (dir / "rec" / "data" / (stems[0] + "_rec-samples_data.csv")).string();
    hostio::fixtures::append_fixture(damaged, "1,2,3\n");
    const Case cases[] = {
        {"no_folders", {"--out", out.string()}, 2, "no record folder given"},
        {"json_name",
         {(dir / "rec").string(), "--out", (dir / "s.json").string()},
         2,
         "must not end in .json"},
        {"folder_missing",
         {(dir / "rec").string(), "--out", (dir / "no" / "such" / "study.csv").string()},
         2,
         "study.csv"},
        {"empty_folder",
         {(dir / "empty").string(), "--out", out.string()},
         1,
         "not a record folder"},
        {"damaged",
         {(dir / "rec").string(), "--out", out.string()},
         1,
         "expected 17 fields, found 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun r = run(dir, kCollect, c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(test_support::read_file(out), "earlier\n");
        EXPECT_FALSE(fs::exists(dir / "study_bins.csv"));
        EXPECT_FALSE(fs::exists(dir / "study.json"));
    }
    EXPECT_FALSE(fs::exists(dir / "no"));
    fs::remove_all(dir);
}

}  // namespace
