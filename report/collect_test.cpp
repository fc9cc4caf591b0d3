// The study tables: one tidy row per run with every measure, the long table of 10-s bins,
// their description, and the same bytes for the same records.
#include "report/collect.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "hostio/json.h"
#include "hostio/test_files.h"
#include "report/csv.h"
#include "report/measure_defs.h"
#include "report/synthetic.h"
#include "report/test_folder.h"
#include "report/text.h"

namespace report {
namespace {

namespace syn = synthetic;

// Writes synthetic record folders, runs build_study_tables on them and compares the tables with
// what the generators say they wrote. make_study fills a folder with runs of both tasks and keeps
// the truth of each run beside the folder's path; parse_table reads a finished table back through
// the strict CSV reader, so the format is tested along with the values. The tests of viewing
// angles and of sessions write their own runs instead. Each folder has a name of its own, so no
// test sees another's records.
struct Study {
    std::string dir;
    std::vector<syn::TrackerTruth> trackers;
    std::vector<syn::LabyrinthTruth> labyrinths;
};

// Seed 10 gives the subjects T10x0, T10x1 and T10x2, each with one tracker and one labyrinth run.
// The seed is part of the subject, so studies made with different seeds share no run and can be
// built together.
Study make_study(const std::string& name, uint32_t seed) {
    Study s;
    s.dir = testing_folder(name);
    for (int i = 0; i < 3; ++i) {
        syn::TrackerSpec t;
        t.subject = "T" + std::to_string(seed) + "x" + std::to_string(i);
        t.mode = 1 + i % 2;
        t.level = 2 + i;
        t.seed = seed + i;
        // Only the third tracker run is cut short. 33 s reach into a fourth 10-s bin (30 to 40 s),
        // which is why the bins test expects 4 rows for it.
        t.abort_at_s = i == 2 ? 33 : -1;
        s.trackers.push_back(syn::write_tracker(s.dir, t));
        syn::LabyrinthSpec l;
        l.subject = t.subject;
        l.level = 3 + i;
        l.seed = seed + i;
        l.wander = i > 0;
        l.omit = i;
        s.labyrinths.push_back(syn::write_labyrinth(s.dir, l));
    }
    return s;
}

// Only the columns named here can be read from the result: num() and text() throw for others. A
// named column that is missing, repeated or has an empty field fails the parse, as does a last
// line without its line end (the false argument). The check is an EXPECT because ASSERT cannot be
// used in a function that returns a value.
CsvTable parse_table(const std::string& text, const std::vector<std::string>& numbers,
                     const std::vector<std::string>& texts) {
    CsvSchema schema;
    for (const std::string& n : numbers) schema.push_back({n.c_str(), FieldType::number});
    for (const std::string& t : texts) schema.push_back({t.c_str(), FieldType::text});
    CsvTable table;
    std::string error;
    EXPECT_TRUE(parse_csv("table", text, schema, false, &table, &error)) << error;
    return table;
}

// Rows are matched to the generators' truth by stem, since the table is sorted and the truths are
// in the order of writing.
TEST(Collect, OneTidyRowPerRunWithEveryMeasure) {
    const Study s = make_study("collect_rows", 10);
    StudyTables t;
    std::string error;
    ASSERT_TRUE(build_study_tables({s.dir}, "study.csv", &t, &error)) << error;
    EXPECT_EQ(t.runs, 6u);
    // Every row has every column (the reader refuses a row with another count), numbers
    // where they are numbers.
    std::vector<std::string> numbers = measure_names("Tracker");
    // Both tasks' measures are read as numbers, so any field in them that is neither a number nor
    // NA fails the parse.
    for (const std::string& n : measure_names("Labyrinth")) numbers.push_back(n);
    for (const char* n : {"level", "completed", "results_score", "results_wrong"})
        numbers.push_back(n);
    const CsvTable runs = parse_table(t.runs_csv, numbers, {"stem", "task", "subject_id"});
    ASSERT_EQ(runs.rows(), 6u);
    EXPECT_EQ(runs.header(), runs_columns());
    const auto& stem = runs.text("stem");
    // The reader keeps the order of the file, so this checks the order of the rows themselves.
    EXPECT_TRUE(std::is_sorted(stem.begin(), stem.end()));
    for (size_t i = 0; i < runs.rows(); ++i) {
        const bool tracker = runs.text("task")[i] == "tracker";
        // The other task's measures are NA, this task's are there.
        EXPECT_EQ(is_na(runs.num("rmse_px")[i]), !tracker) << stem[i];
        EXPECT_EQ(is_na(runs.num("steps")[i]), tracker) << stem[i];
        if (tracker) {
            for (const auto& truth : s.trackers)
                if (truth.stem == stem[i]) {
                    EXPECT_EQ(runs.num("time_on_target_s")[i], double(truth.credited_s));
                    // A run that was cut short has no results line: its score is NA and completed
                    // is 0, where a whole run has a score and 1.
                    EXPECT_EQ(is_na(runs.num("results_score")[i]), truth.results_line.empty());
                    EXPECT_EQ(runs.num("completed")[i], truth.results_line.empty() ? 0 : 1);
                }
        } else {
            for (const auto& truth : s.labyrinths)
                if (truth.stem == stem[i]) {
                    // The same count is expected in two columns, the measure and the results
                    // line's own field.
                    EXPECT_EQ(runs.num("rooms_wrong")[i], double(truth.wrong));
                    EXPECT_EQ(runs.num("results_wrong")[i], double(truth.wrong));
                }
        }
    }
    // The bins: one row per run and bin; the bins add up to the run's time on target.
    const CsvTable bins =
        parse_table(t.bins_csv, {"bin", "bin_time_on_target_s", "bin_seconds"}, {"stem"});
    EXPECT_EQ(bins.header(), bins_columns());
    // Both maps start a new stem at 0, so a run without any bins shows up below as a count of 0.
    std::map<std::string, double> credited;
    std::map<std::string, int> count;
    for (size_t i = 0; i < bins.rows(); ++i) {
        credited[bins.text("stem")[i]] += bins.num("bin_time_on_target_s")[i];
        ++count[bins.text("stem")[i]];
    }
    for (const auto& truth : s.trackers) {
        EXPECT_EQ(credited[truth.stem], double(truth.credited_s)) << truth.stem;
        // A whole run fills 15 bins, the one stopped at 33 s only 4.
        EXPECT_EQ(count[truth.stem], truth.results_line.empty() ? 4 : 15) << truth.stem;
    }
}

// The description lists every column of both tables, with units and, for the measures, a
// link to their definition.
TEST(Collect, DescriptionListsEveryColumn) {
    const Study s = make_study("collect_description", 20);
    StudyTables t;
    std::string error;
    ASSERT_TRUE(build_study_tables({s.dir}, "out/study.csv", &t, &error)) << error;
    const auto j = hostio::json::parse(t.description_json, &error);
    ASSERT_TRUE(j) << error;
    auto text = [](const hostio::json::Value& o, const char* key) {
        const hostio::json::Value* v = o.find(key);
        return v && v->is_string() ? v->text() : std::string("<none>");
    };
    EXPECT_EQ(text(*j, "@type"), "Dataset");
    const hostio::json::Value* vars = j->find("variableMeasured");
    ASSERT_NE(vars, nullptr);
    std::set<std::string> described;
    for (const hostio::json::Value& v : vars->items()) {
        const std::string name = text(v, "name");
        described.insert(name);
        // Only names that find_measure knows have a unit and a link to check; the other columns,
        // such as stem, just have to be listed.
        if (const MeasureDef* d = find_measure(name)) {
            EXPECT_EQ(text(v, "unitText"), d->unit) << name;
            EXPECT_EQ(text(v, "url"), "docs/measures.md#" + name);
        }
    }
    // Sets, because the two tables share columns such as stem. Comparing them for equality catches
    // a column without a description as well as a description without a column.
    std::set<std::string> columns;
    for (const auto& c : runs_columns()) columns.insert(c);
    for (const auto& c : bins_columns()) columns.insert(c);
    EXPECT_EQ(described, columns);
    // The name of the bins table is derived from the runs_name given above; no file has to exist
    // under it.
    EXPECT_NE(t.description_json.find("study_bins.csv"), std::string::npos);
}

// The same records give the same bytes, however they are given and however many threads
// read them.
TEST(Collect, SameRecordsSameBytes) {
    // Seeds 30 and 40 keep the subjects apart; with equal seeds the build would refuse the second
    // folder's runs as duplicates.
    const Study a = make_study("collect_same_a", 30);
    const Study b = make_study("collect_same_b", 40);
    StudyTables one, two, three;
    std::string error;
    // The first build, on one thread, is the reference. The second changes both the order of the
    // folders and the thread count, the third only the thread count.
    ASSERT_TRUE(build_study_tables({a.dir, b.dir}, "s.csv", &one, &error, 1)) << error;
    ASSERT_TRUE(build_study_tables({b.dir, a.dir}, "s.csv", &two, &error, 8)) << error;
    ASSERT_TRUE(build_study_tables({a.dir, b.dir}, "s.csv", &three, &error, 3)) << error;
    EXPECT_EQ(one.runs, 12u);
    EXPECT_EQ(one.runs_csv, two.runs_csv);
    EXPECT_EQ(one.bins_csv, two.bins_csv);
    EXPECT_EQ(one.description_json, two.description_json);
    EXPECT_EQ(one.runs_csv, three.runs_csv);
}

// One bad folder or run must spoil the whole build, even with good ones beside it. The error text
// is checked each time, so that a refusal for another reason does not pass.
TEST(Collect, BadInputIsRefusedWhole) {
    const Study s = make_study("collect_bad", 50);
    StudyTables t;
    std::string error;
    // The same folder twice holds every run twice.
    EXPECT_FALSE(build_study_tables({s.dir, s.dir}, "s.csv", &t, &error));
    EXPECT_NE(error.find("is in both"), std::string::npos) << error;
    EXPECT_TRUE(t.runs_csv.empty());
    // A folder that is not a record folder.
    EXPECT_FALSE(build_study_tables({s.dir, s.dir + "/data"}, "s.csv", &t, &error));
    EXPECT_NE(error.find("no data/ folder"), std::string::npos) << error;
    // A missing column in one run: named, and no table.
    const std::string recall = s.dir + "/data/" + s.labyrinths[1].stem + "_rec-recall_data.csv";
    std::string bytes;
    {
        // Binary mode keeps the line ends as they are, and the block closes the file before it is
        // written again.
        std::ifstream in(recall, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The first match is in the header row. If the name were not there, replace() would throw on
    // npos and fail the test.
    const size_t at = bytes.find("counted_wrong");
    // Renaming the field keeps the number of fields, so the reader stops at the missing column and
    // not at a row of the wrong length.
    bytes.replace(at, std::string("counted_wrong").size(), "wrong");
    hostio::fixtures::write_fixture(recall, bytes);
    EXPECT_FALSE(build_study_tables({s.dir}, "s.csv", &t, &error));
    EXPECT_NE(error.find("1 problem, no table written"), std::string::npos) << error;
    EXPECT_NE(error.find("missing column 'counted_wrong'"), std::string::npos) << error;
    EXPECT_TRUE(t.runs_csv.empty());
}

// Every pixel error has its column in degrees of visual angle beside it: known where the
// session gives the screen's size and the viewing distance, NA where it does not (or gives
// only some of them).
TEST(Collect, DegreesBesideThePixelErrorsWhenTheViewingIsKnown) {
    const std::string dir = testing_folder("collect_degrees");
    struct Case {
        const char* subject;
        int mode;
        double width_mm, height_mm, distance_mm;
        bool known;
    };
    // At 573 mm one degree spans about 10 mm. 320 mm over 640 pixels is 0.5 mm a pixel across, 240
    // mm over 350 is about 0.69 mm down. V4 lacks only the height, and that is enough to make its
    // degrees unknown.
    const Case cases[] = {
        {"V1", 1, 320, 240, 573, true},
        {"V2", 2, 320, 240, 573, true},
        {"V3", 1, 0, 0, 0, false},
        {"V4", 1, 320, 0, 573, false},
    };
    for (const Case& c : cases) {
        syn::TrackerSpec t;
        t.subject = c.subject;
        t.mode = c.mode;
        t.pass_s = 0.02;
        t.jitter_px = 3;
        t.watcher_pull_px = 8;
        t.context.screen_width_mm = c.width_mm;
        t.context.screen_height_mm = c.height_mm;
        t.context.viewing_distance_mm = c.distance_mm;
        syn::write_tracker(dir, t);
    }
    StudyTables t;
    std::string error;
    ASSERT_TRUE(build_study_tables({dir}, "study.csv", &t, &error)) << error;
    const std::vector<std::string> errors = {"rmse", "mae", "watcher_error", "baseline_error",
                                             "watcher_error_diff"};
    std::vector<std::string> numbers;
    for (const std::string& e : errors) {
        numbers.push_back(e + "_px");
        numbers.push_back(e + "_deg");
    }
    const CsvTable runs = parse_table(t.runs_csv, numbers, {"subject_id"});
    const std::vector<std::string> header = runs.header();
    for (const std::string& e : errors) {
        const auto px = std::find(header.begin(), header.end(), e + "_px");
        // Guards the dereference below for the case that the pixel column is the last one.
        ASSERT_NE(px + 1, header.end()) << e;
        EXPECT_EQ(*(px + 1), e + "_deg");
    }
    const std::vector<std::string> bins = bins_columns();
    const auto bin_px = std::find(bins.begin(), bins.end(), "bin_mae_px");
    ASSERT_NE(bin_px + 1, bins.end());
    EXPECT_EQ(*(bin_px + 1), "bin_mae_deg");
    ASSERT_EQ(runs.rows(), std::size(cases));
    for (size_t i = 0; i < runs.rows(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.subject);
        // Rows and cases are paired by index. This holds because the subjects V1 to V4 sort in the
        // order of the cases, and it is checked before the case is used.
        ASSERT_EQ(runs.text("subject_id")[i], c.subject);
        // Leaving here also keeps V3's distance of 0 out of the division below.
        if (!c.known) {
            for (const std::string& e : errors) EXPECT_TRUE(is_na(runs.num(e + "_deg")[i])) << e;
            continue;
        }
        // At these sizes a degree is nearly proportional to a millimetre on the screen: the
        // mean angle lies between the pixel error at the narrower and at the wider pixel side.
        const double per_px = 180 / M_PI / c.distance_mm;
        // Millimetres per pixel, 0.5 and about 0.69; per_px is about 0.1 degrees per millimetre.
        // An error of 20 px is thus about 1.0 degree across and 1.37 degrees down.
        const double narrow = c.width_mm / 640, wide = c.height_mm / 350;
        for (const char* e : {"rmse", "mae", "watcher_error", "baseline_error"}) {
            const double px = runs.num(std::string(e) + "_px")[i];
            const double deg = runs.num(std::string(e) + "_deg")[i];
            ASSERT_FALSE(is_na(px)) << e;
            if (c.mode == 1) {
                // One track: the error is horizontal.
                EXPECT_NEAR(deg, px * narrow * per_px, 0.001) << e;
            } else {
                // In mode 2 the share of each direction is not known here, so only the limits are
                // checked: 20 px must give between about 1.0 and 1.37 degrees.
                EXPECT_GT(deg, px * narrow * per_px - 0.001) << e;
                EXPECT_LT(deg, px * wide * per_px + 0.001) << e;
            }
        }
        // A difference of two errors need not keep to the limits above: 20 px down less 15 px
        // across is 5 px, but about 0.62 degrees, where 5 px alone give at most 0.34. It is
        // compared with the two degree columns instead.
        EXPECT_NEAR(runs.num("watcher_error_diff_deg")[i],
                    runs.num("watcher_error_deg")[i] - runs.num("baseline_error_deg")[i], 0.0011);
    }
}

// The session label and the practice flag of the stem have their own columns.
TEST(Collect, SessionAndPracticeColumns) {
    const std::string dir = testing_folder("collect_sessions");
    // The four cases are every combination of a session label given or not and practice on or off.
    // An absent value must be written as NA, because the reader refuses an empty field in these
    // columns.
    const struct {
        const char* subject;
        const char* session;
        bool practice;
        const char *session_column, *acquisition_column;
    } cases[] = {
        {"W1", "", false, "NA", "NA"},
        {"W2", "2", false, "2", "NA"},
        {"W3", "1", true, "1", "practice"},
        {"W4", "", true, "NA", "practice"},
    };
    for (const auto& c : cases) {
        syn::LabyrinthSpec l;
        l.subject = c.subject;
        l.level = 1;
        l.context.session = c.session;
        l.context.practice = c.practice;
        syn::write_labyrinth(dir, l);
    }
    StudyTables t;
    std::string error;
    ASSERT_TRUE(build_study_tables({dir}, "study.csv", &t, &error)) << error;
    const CsvTable runs = parse_table(t.runs_csv, {}, {"subject_id", "session", "acquisition"});
    ASSERT_EQ(runs.rows(), std::size(cases));
    for (size_t i = 0; i < runs.rows(); ++i) {
        // Confirms that row i belongs to case i before the other two columns are compared.
        EXPECT_EQ(runs.text("subject_id")[i], cases[i].subject);
        EXPECT_EQ(runs.text("session")[i], cases[i].session_column) << cases[i].subject;
        EXPECT_EQ(runs.text("acquisition")[i], cases[i].acquisition_column) << cases[i].subject;
    }
}

// Without an extension the suffix goes at the end of the name. Only a dot in the last part of the
// path counts: the one in the folder "a.b" is left alone.
TEST(Collect, CompanionFileNames) {
    EXPECT_EQ(bins_path_for("out/study.csv"), "out/study_bins.csv");
    EXPECT_EQ(description_path_for("out/study.csv"), "out/study.json");
    EXPECT_EQ(bins_path_for("table"), "table_bins");
    EXPECT_EQ(description_path_for("table"), "table.json");
    EXPECT_EQ(bins_path_for("a.b/table"), "a.b/table_bins");
}

}  // namespace
}  // namespace report
