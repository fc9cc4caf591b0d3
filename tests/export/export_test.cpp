// export on records made by the real programs: the copy holds no key, no page, no name
// typed (in UTF-8 or in the code page), replays identical from itself, says what it left
// out, describes the study, and is never written into or over the record folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>

#include "hostio/json.h"
#include "hostio/process.h"
#include "hostio/test_files.h"
#include "pc/codepage.h"
#include "tests/support/run_folder.h"
#include "tests/tracker/run_helpers.h"
#include "tools/export/check.h"

namespace {

namespace fs = std::filesystem;
using test_support::built_program;
using test_support::read_file;

// The names typed for the runs; each is checked to be in the records first, so that its
// absence from the copy means something.
const char* const kNames[] = {"Иванов Пётр", "Petrov", "Сидорова Анна", "Ольга Кузнецова"};

hostio::ProcessEnd run(const std::vector<std::string>& words) {
    return hostio::run_process(words);
}

std::vector<std::string> headless(const char* program, const std::string& dir,
                                  const std::vector<std::string>& words) {
    std::vector<std::string> w = test_support::headless_command(
        program,
        std::string(program) == "tracker" ? test_support::kTrackerRunSeconds
                                          : test_support::kLabyrinthRunSeconds,
        {"--no-sound", "--dir", dir});
    w.insert(w.end(), words.begin(), words.end());
    return w;
}

// A session folder with the archives and a record folder of five runs of both programs,
// a station run among them, the key, pages and a linking sheet beside them.
class Records {
  public:
    Records() : s_() {
        fs::copy_file(hostio::fixtures::built_assets() / "lab.pak", dir() / "lab.pak");
        const std::string d = dir().string();
        // A record folder from before the station folder: its codes come from its own key,
        // which must never reach the copy.
        fs::create_directories(records());
        hostio::fixtures::write_fixture(records() / ".subject-key", std::string(64, 'c') + "\n");
        fs::permissions(records() / ".subject-key", fs::perms::owner_read | fs::perms::owner_write);
        hostio::fixtures::write_fixture(dir() / "walk.txt",
                                        "1 press Space\n+2 press Up\n+3 press Up\n+1 press "
                                        "Left\n+1 press Esc\n+3 press Esc\n+2 press Space\n");
        hostio::fixtures::write_fixture(dir() / "track.txt",
                                        "1 mouse 300 330\n+2 press Right\n+1 mouse 400 330\n");
        const std::vector<std::vector<std::string>> runs = {
            // The code derived from the name; the results file in code page 866.
            headless("tracker", d,
                     {"--files-codepage", "866", "--input", d + "/track.txt", "3", kNames[0]}),
            headless("tracker", d,
                     {"--start-time", "1994-03-21T15:00:00", "--subject-id", "S01", "5", kNames[1],
                      "2"}),
            headless("labyrinth", d,
                     {"--subject-id", "S01", "--input", d + "/walk.txt", "5", kNames[2]}),
            headless("tracker", d, {"--subject-id", "S02", "2", "S02"}),  // the code as name
        };
        for (const auto& w : runs) {
            const hostio::ProcessEnd e = run(w);
            EXPECT_TRUE(e.status == 0 || (w[0].find("labyrinth") != std::string::npos &&
                                          e.status >= 0 && e.status < 2))
                << e.err;
        }
        // A run the station started, with its study's facts, a session and practice.
        pc::Options o = s_.options();
        o.subject_id = "AB123";
        o.start_time_cs += 720000;
        pc::StationRun& st = o.station;
        st.given = true;
        st.station = "room-2";
        st.study_file = "study.toml";
        st.study_sha256 = std::string(64, 'a');
        st.study_text = "[study]\nname = \"Pilot\"\n";
        st.study_name = "Tracking pilot";
        st.study_description = "Two tests per subject";
        st.study_authors = {"A. Researcher", "B. Researcher"};
        st.study_license = "CC-BY-4.0";
        st.session_label = "1";
        st.practice = true;
        s_.run(o, {"1", kNames[3]});
        fs::create_directories(records() / "report");
        hostio::fixtures::write_fixture(records() / "report/index.html", "<html>pages</html>");
        hostio::fixtures::write_fixture(records() / "linking-sheet.csv", "code,name,date\n");
        hostio::fixtures::write_fixture(records() / "data/notes.txt", "a note\n");
    }
    fs::path dir() const { return s_.dir(); }
    fs::path records() const { return s_.dir() / "records"; }

  private:
    tracker_tests::Session s_;
};

// Every file under a folder, with its bytes.
std::vector<std::pair<fs::path, std::string>> files_of(const fs::path& dir) {
    std::vector<std::pair<fs::path, std::string>> out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) out.push_back({e.path(), read_file(e.path())});
    return out;
}

// The name's UTF-8 bytes and its bytes in code page 866, as a results file may hold them.
std::vector<std::string> forms(const std::string& name) {
    return {name, pc::codepage::from_utf8(866, name)};
}

class ExportTest : public testing::Test {
  protected:
    static void SetUpTestSuite() { records_ = new Records(); }
    static void TearDownTestSuite() { delete records_; }
    static Records* records_;
    hostio::fixtures::TestFolder out_{"export_test_"};
};
Records* ExportTest::records_ = nullptr;

hostio::ProcessEnd export_to(const fs::path& records, const fs::path& out,
                             std::vector<std::string> more = {}) {
    std::vector<std::string> w = {built_program("export-dataset").string(), records.string(),
                                  out.string()};
    w.insert(w.end(), more.begin(), more.end());
    return run(w);
}

TEST_F(ExportTest, TheCopyHoldsNoNameNoKeyNoPageAndSaysWhatItLeftOut) {
    // Each name is in the records as typed: the sessions quote the results lines in UTF-8
    // (also of the run that wrote its results file in code page 866).
    std::string all;
    for (const auto& [p, bytes] : files_of(records_->records())) all += bytes;
    for (const char* n : kNames) EXPECT_NE(all.find(n), std::string::npos) << n;
    EXPECT_NE(read_file(records_->dir() / "results.fnr").find(forms(kNames[0])[1]),
              std::string::npos);
    ASSERT_TRUE(fs::exists(records_->records() / ".subject-key"));

    const fs::path out = out_ / "shared";
    const hostio::ProcessEnd e = export_to(records_->records(), out, {"--threads", "3"});
    ASSERT_EQ(e.status, 0) << e.err << e.out;
    EXPECT_NE(e.out.find("5 runs copied"), std::string::npos) << e.out;
    EXPECT_NE(e.out.find("5 of 5 replayed identical"), std::string::npos) << e.out;
    for (const char* said :
         {".subject-key: ", "report/: ", "linking-sheet.csv: ", "data/notes.txt: "})
        EXPECT_NE(e.err.find(std::string("left out: ") + said), std::string::npos) << said << e.err;

    std::set<std::string> top;
    for (const auto& entry : fs::directory_iterator(out)) top.insert(entry.path().filename());
    EXPECT_EQ(top, (std::set<std::string>{"data", "dataset_description.json", "participants.csv",
                                          "participants.json"}));
    for (const auto& [path, bytes] : files_of(out)) {
        for (const char* n : kNames) {
            for (const std::string& f : forms(n))
                EXPECT_EQ(bytes.find(f), std::string::npos) << path;
            // Nor any word of it alone.
            const std::string name = n;
            for (size_t b = 0, sp; b < name.size(); b = sp + 1) {
                sp = std::min(name.find(' ', b), name.size());
                EXPECT_EQ(bytes.find(name.substr(b, sp - b)), std::string::npos) << path;
            }
        }
    }
    // Nothing beside the copy: it was made in a folder of its own and put in place.
    EXPECT_EQ(std::distance(fs::directory_iterator(out_.path()), fs::directory_iterator()), 1);
}

// The placeholder has the name's width in the code page: each replay of the copy, by the
// tracker and by the labyrinth, gives the line again, identical.
TEST_F(ExportTest, EachRunOfTheCopyReplaysIdentical) {
    const fs::path out = out_ / "shared";
    ASSERT_EQ(export_to(records_->records(), out).status, 0);
    size_t sessions = 0;
    for (const auto& entry : fs::directory_iterator(out / "data")) {
        const std::string leaf = entry.path().filename();
        if (leaf.size() < 13 || leaf.substr(leaf.size() - 13) != "_session.json") continue;
        ++sessions;
        std::string error;
        const auto copied = hostio::json::parse(read_file(entry.path()), &error);
        const auto original =
            hostio::json::parse(read_file(records_->records() / "data" / leaf), &error);
        ASSERT_TRUE(copied && original) << error;
        const std::string a = copied->find("results_line")->text();
        const std::string b = original->find("results_line")->text();
        const bool code = leaf.rfind("sub-S02_", 0) == 0;
        EXPECT_EQ(a == b, code) << a;  // only the code as a name stays
        EXPECT_EQ(pc::codepage::from_utf8(866, a).size(), pc::codepage::from_utf8(866, b).size());
        const char* program = leaf.find("labyrinth") != std::string::npos ? "labyrinth" : "tracker";
        const hostio::ProcessEnd r =
            run({built_program(program).string(), "--dir", records_->dir().string(), "--replay",
                 entry.path().string()});
        EXPECT_EQ(r.status, 0) << leaf << r.err;
        EXPECT_NE(r.out.find("replay: identical"), std::string::npos) << leaf << r.out;
    }
    EXPECT_EQ(sessions, 5u);
}

TEST_F(ExportTest, TheDescriptionsComeFromTheStudyAndTheMeasuresPage) {
    const fs::path out = out_ / "shared";
    ASSERT_EQ(export_to(records_->records(), out).status, 0);
    std::string error;
    const auto d = hostio::json::parse(read_file(out / "dataset_description.json"), &error);
    ASSERT_TRUE(d) << error;
    EXPECT_EQ(d->find("name")->text(), "Tracking pilot");
    EXPECT_EQ(d->find("description")->text(), "Two tests per subject");
    EXPECT_EQ(d->find("license")->text(), "CC-BY-4.0");
    ASSERT_EQ(d->find("author")->items().size(), 2u);
    EXPECT_EQ(d->find("author")->items()[1].find("name")->text(), "B. Researcher");
    bool poulton = false;
    for (const auto& c : d->find("citation")->items())
        poulton = poulton || c.text().find("Poulton, E. C. (1974)") != std::string::npos;
    EXPECT_TRUE(poulton) << d->dump();
    // The code derived from the name, as the record folder's key made it.
    std::string derived;
    for (const auto& entry : fs::directory_iterator(out / "data")) {
        const std::string leaf = entry.path().filename();
        if (leaf.find("_session.json") == std::string::npos) continue;
        const auto v = hostio::json::parse(read_file(entry.path()), &error);
        if (v->find("subject_id_source")->text() == "derived")
            derived = v->find("subject_id")->text();
    }
    ASSERT_EQ(derived.size(), 10u);
    const std::string csv = read_file(out / "participants.csv");
    std::multiset<std::string> rows;
    for (size_t at = 0, eol; (eol = csv.find('\n', at)) != std::string::npos; at = eol + 1)
        rows.insert(csv.substr(at, eol - at));
    EXPECT_EQ(rows, (std::multiset<std::string>{
                        "subject_id,sessions,session_labels,runs,tracker_runs,labyrinth_runs,"
                        "practice_runs,completed_runs",
                        "AB123,1,1,1,1,0,1,1", derived + ",NA,NA,1,1,0,0,1", "S01,NA,NA,2,1,1,0,2",
                        "S02,NA,NA,1,1,0,0,1"}));
}

// The study table of the copy is the records' own: it holds no name, and collect reads an
// export as it reads a record folder.
TEST_F(ExportTest, CollectMakesTheSameTableFromTheCopy) {
    const fs::path out = out_ / "shared";
    ASSERT_EQ(export_to(records_->records(), out).status, 0);
    for (const auto& [from, table] : {std::pair{records_->records(), out_ / "records.csv"},
                                      std::pair{out, out_ / "copy.csv"}}) {
        const hostio::ProcessEnd e =
            run({built_program("collect").string(), from.string(), "--out", table.string()});
        ASSERT_EQ(e.status, 0) << e.err;
    }
    const std::string table = read_file(out_ / "copy.csv");
    EXPECT_NE(table.find("S01"), std::string::npos);
    EXPECT_EQ(table, read_file(out_ / "records.csv"));
}

// A record that holds the name among its arguments too (the programs write null there) gets
// the placeholder there as well, and the replay, which passes it, stays identical.
TEST_F(ExportTest, ANameAmongTheArgumentsGetsThePlaceholderToo) {
    const fs::path copy = out_ / "session";
    fs::copy(records_->dir(), copy, fs::copy_options::recursive);
    fs::path session;
    for (const auto& entry : fs::directory_iterator(copy / "records/data"))
        if (entry.path().filename().string().rfind("sub-S01_task-tracker", 0) == 0 &&
            entry.path().string().find("_session.json") != std::string::npos)
            session = entry.path();
    std::string text = read_file(session);
    const std::string args = "\"arguments\": [\"5\", null, \"2\"]";
    ASSERT_NE(text.find(args), std::string::npos) << text.substr(0, 400);
    text.replace(text.find(args), args.size(), "\"arguments\": [\"5\", \"Petrov\", \"2\"]");
    hostio::fixtures::write_fixture(session, text);
    const hostio::ProcessEnd e = export_to(copy / "records", out_ / "shared");
    EXPECT_EQ(e.status, 0) << e.err;
    const std::string copied = read_file(out_ / "shared/data" / session.filename());
    EXPECT_NE(copied.find("\"XXXXXX\""), std::string::npos) << copied.substr(0, 400);
    EXPECT_EQ(copied.find("Petrov"), std::string::npos);
}

// Never into the record folder, inside it, over a folder holding it or over other files;
// an earlier export is replaced whole. A refusal writes nothing.
TEST_F(ExportTest, TheCopyGoesOnlyWhereNothingIsLost) {
    const fs::path rec = records_->records();
    fs::create_directories(out_ / "full");
    hostio::fixtures::write_fixture(out_ / "full/thesis.txt", "mine");
    fs::create_directory_symlink(rec, out_ / "alias");
    // A record folder someone put a participants.csv into is not an earlier export.
    fs::copy(rec, out_ / "other", fs::copy_options::recursive);
    fs::remove(out_ / "other/.subject-key");
    fs::remove_all(out_ / "other/report");
    fs::remove(out_ / "other/linking-sheet.csv");
    fs::remove(out_ / "other/data/notes.txt");
    hostio::fixtures::write_fixture(out_ / "other/participants.csv", "subject_id\nS01\n");
    struct Case {
        fs::path out;
        const char* said;
    };
    const Case cases[] = {
        {rec, "is the record folder itself"},
        {out_ / "alias", "is the record folder itself"},
        {rec / "export", "lies inside the record folder"},
        {out_ / "alias/data/x", "lies inside the record folder"},
        {records_->dir(), "holds the record folder"},
        {out_ / "full", "neither empty nor an earlier export"},
        {out_ / "other", "neither empty nor an earlier export"},
        {out_ / "no/such/folder", "does not exist"},
    };
    const auto before = files_of(records_->dir());
    for (const Case& c : cases) {
        const hostio::ProcessEnd e = export_to(rec, c.out);
        EXPECT_EQ(e.status, 2) << c.out;
        EXPECT_NE(e.err.find(c.said), std::string::npos) << c.out << ": " << e.err;
    }
    EXPECT_EQ(files_of(records_->dir()), before);
    EXPECT_EQ(read_file(out_ / "full/thesis.txt"), "mine");
    EXPECT_TRUE(fs::exists(out_ / "other/participants.csv"));
    for (const auto& words : std::vector<std::vector<std::string>>{
             {}, {"--threads", "0"}, {"--bogus"}, {rec.string(), "a", "b"}}) {
        std::vector<std::string> w = {built_program("export-dataset").string()};
        w.insert(w.end(), words.begin(), words.end());
        EXPECT_EQ(run(w).status, 2);
    }

    // An earlier export, with a run's file the records no longer have, is replaced whole.
    const fs::path out = out_ / "shared";
    ASSERT_EQ(export_to(rec, out).status, 0);
    hostio::fixtures::write_fixture(out / "data/sub-OLD_task-tracker_run-1_session.json", "{}");
    const hostio::ProcessEnd again = export_to(rec, out);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_FALSE(fs::exists(out / "data/sub-OLD_task-tracker_run-1_session.json"));
    EXPECT_EQ(std::distance(fs::directory_iterator(out_.path()), fs::directory_iterator()), 4);
}

// A record whose data were changed after the run does not replay identical: the export
// says which run and how, with status 1.
TEST_F(ExportTest, ARunThatDoesNotReplayIdenticalIsNamed) {
    const fs::path copy = out_ / "session";
    fs::copy(records_->dir(), copy, fs::copy_options::recursive);
    fs::path changed;
    for (const auto& entry : fs::directory_iterator(copy / "records/data"))
        if (entry.path().filename().string().find("S01_task-tracker") != std::string::npos &&
            entry.path().string().find("rec-events") != std::string::npos)
            changed = entry.path();
    ASSERT_FALSE(changed.empty());
    std::string text = read_file(changed);
    const size_t row = text.find("\n0.") + 1;
    ASSERT_NE(row, 0u);
    text.replace(row, 2, "9.");
    hostio::fixtures::write_fixture(changed, text);
    const hostio::ProcessEnd e = export_to(copy / "records", out_ / "shared");
    EXPECT_EQ(e.status, 1) << e.err;
    EXPECT_NE(e.err.find("not identical: sub-S01_task-tracker_run-"), std::string::npos) << e.err;
    EXPECT_NE(e.err.find("rec-events row 1 differs"), std::string::npos) << e.err;
    EXPECT_NE(e.out.find("4 of 5 replayed identical"), std::string::npos) << e.out;
}

}  // namespace

// The check of a copy finds each fault a copy could have: a file no session names, one a
// session names that is missing, a file beside the layout, a column nobody described, a
// name left in a file.
TEST_F(ExportTest, TheCheckFindsEachFaultOfACopy) {
    const fs::path out = out_ / "shared";
    ASSERT_EQ(export_to(records_->records(), out).status, 0);
    fs::path samples, session;
    for (const auto& entry : fs::directory_iterator(out / "data")) {
        const std::string leaf = entry.path().filename();
        if (leaf.rfind("sub-S01_task-tracker", 0) != 0) continue;
        if (leaf.find("rec-samples") != std::string::npos) samples = entry.path();
        if (leaf.find("_session.json") != std::string::npos) session = entry.path();
    }
    ASSERT_FALSE(samples.empty() || session.empty());
    struct Case {
        const char* fault;
        std::function<void(const fs::path& copy)> make;
        const char* said;
    };
    const auto in_copy = [&](const fs::path& copy, const fs::path& p) {
        return copy / fs::relative(p, out);
    };
    const Case cases[] = {
        {"a stray data file",
         [&](const fs::path& c) {
             hostio::fixtures::write_fixture(c / "data/sub-X_notes.csv", "time_s\n1.0\n");
         },
         "data/sub-X_notes.csv is named by no session"},
        {"a missing input",
         [&](const fs::path& c) {
             std::string input = in_copy(c, session).string();
             input.replace(input.size() - 13, 13, "_input.txt");
             fs::remove(input);
         },
         "_input.txt is named by its session but missing"},
        {"a file beside the layout",
         [&](const fs::path& c) { hostio::fixtures::write_fixture(c / ".subject-key", "00"); },
         "the copy holds .subject-key"},
        {"a column not described",
         [&](const fs::path& c) {
             std::string t = read_file(samples);
             t.insert(t.find('\n'), ",secret_px");
             hostio::fixtures::write_fixture(in_copy(c, samples), t);
         },
         "the column secret_px is not described"},
        {"a name left in a session",
         [&](const fs::path& c) {
             std::string t = read_file(session);
             t.insert(t.find("\"message\": null") + 11, "\"sent to Petrov\",");
             t.replace(t.find("null,", t.find("\"message\"")), 5, "");
             hostio::fixtures::write_fixture(in_copy(c, session), t);
         },
         "holds the name replaced in sub-S01_task-tracker_run-"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.fault);
        const fs::path copy = out_ / "case";
        fs::remove_all(copy);
        fs::copy(out, copy, fs::copy_options::recursive);
        k.make(copy);
        exporter::Check c;
        c.out_dir = copy.string();
        c.names = {{"Petrov", "sub-S01_task-tracker_run-19940321T150000"}};
        exporter::check_files(&c);
        std::string all;
        for (const std::string& p : c.problems) all += p + "\n";
        EXPECT_NE(all.find(k.said), std::string::npos) << all;
        EXPECT_EQ(c.problems.size(), 1u) << all;
    }
    exporter::Check c;  // the copy as written
    c.out_dir = out.string();
    c.names = {{"Petrov", "sub-S01"}};
    exporter::check_files(&c);
    EXPECT_TRUE(c.problems.empty()) << c.problems.front();
}
