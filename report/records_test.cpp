// Reading records: the strict CSV and JSON readers, session files, record folders and the
// results lines.
#include "report/records.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

#include "hostio/test_files.h"
#include "report/csv.h"
#include "report/test_folder.h"
#include "report/text.h"

namespace report {
namespace {

// Tests may call this twice on one path with different text, as OutputErrorsAndIncompleteRecords
// does, and count on the second text replacing the first.
void write(const std::string& path, const std::string& text) {
    hostio::fixtures::write_fixture(path, text);
}

// The schema names the columns a file must have and how their fields are read. It sets neither
// their order nor a limit: the case extra_column_and_other_order puts event first, adds a column
// x, and still reads.
const CsvSchema kSchema = {{"time_s", FieldType::number}, {"event", FieldType::text}};

// One input for parse_csv with the outcome it should have. A new case needs a name that is unique
// in the list and made of letters, digits and underscores, because GoogleTest builds the test's
// name from it.
struct CsvCase {
    const char* name;
    const char* text;
    bool allow_cut;
    const char* error;  // "" when it reads; else a part of the message
    // Data rows without the header, compared only when the text reads. Cases that expect an error
    // put 0 here and the value is not looked at.
    size_t rows;
};

// The fixture holds no state. It is there so that TEST_P can hand the body one CsvCase at a time.
class CsvTest : public testing::TestWithParam<CsvCase> {};

// No file is opened: parse_csv gets the text itself, and "f.csv" serves as the name its messages
// should start with. The error text is matched in part, so the wording around the tested phrase
// can change without breaking a case.
TEST_P(CsvTest, ReadsOrNamesTheFault) {
    const CsvCase& c = GetParam();
    CsvTable t;
    std::string error;
    bool cut = false;
    const bool ok = parse_csv("f.csv", c.text, kSchema, c.allow_cut, &t, &error, &cut);
    if (std::string(c.error).empty()) {
        ASSERT_TRUE(ok) << error;
        EXPECT_EQ(t.rows(), c.rows);
    } else {
        ASSERT_FALSE(ok);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        // rfind with a start position of 0 can match nowhere but at the beginning, so a result of
        // 0 means the message starts with the name.
        EXPECT_EQ(error.rfind("f.csv", 0), 0u) << error;  // names the file first
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, CsvTest,
    testing::Values(
        CsvCase{"plain", "time_s,event\n1.5,start\n2,end\n", false, "", 2},
        CsvCase{"byte_order_mark", "\xEF\xBB\xBFtime_s,event\n1,start\n", false, "", 1},
        CsvCase{"byte_order_mark_only", "\xEF\xBB\xBF\n", false, "empty header row", 0},
        CsvCase{"extra_column_and_other_order", "event,x,time_s\nstart,7,NA\n", false, "", 1},
        CsvCase{"crlf_line_ends", "time_s,event\r\n1,start\r\n", false, "", 1},
        CsvCase{"header_only", "time_s,event\n", false, "", 0},
        CsvCase{"empty_file", "", false, "empty file", 0},
        CsvCase{"missing_column", "time_s,kind\n1,start\n", false, "missing column 'event'", 0},
        CsvCase{"duplicate_column", "time_s,event,time_s\n1,a,2\n", false, "twice", 0},
        CsvCase{"short_row", "time_s,event\n1,start\n2\n", false, ":3: expected 2 fields, found 1",
                0},
        CsvCase{"long_row", "time_s,event\n1,a,b\n", false, ":2: expected 2 fields, found 3", 0},
        CsvCase{"not_a_number", "time_s,event\n1.2.3,start\n", false, "'1.2.3' is not a number", 0},
        CsvCase{"empty_field", "time_s,event\n,start\n", false, "is empty", 0},
        CsvCase{"quoted_field", "time_s,event\n1,\"a\"\n", false, "quote", 0},
        CsvCase{"cut_last_line", "time_s,event\n1,start\n2,en", false, "no line end", 0},
        CsvCase{"cut_last_line_allowed", "time_s,event\n1,start\n2,en", true, "", 1}),
    [](const testing::TestParamInfo<CsvCase>& i) { return std::string(i.param.name); });

TEST(Csv, NulBytesAreRefused) {
    // The length must be given, since a string built from the bare literal would end at the NUL
    // and the reader would see just "1,a". The 19 bytes are 13 for the header with its line end,
    // then "1,a", the NUL, "b" and the last line end. Change the text and this count must change
    // with it.
    const std::string text("time_s,event\n1,a\0b\n", 19);
    CsvTable t;
    std::string error;
    EXPECT_FALSE(parse_csv("f.csv", text, kSchema, false, &t, &error));
    EXPECT_NE(error.find("NUL"), std::string::npos) << error;
}

TEST(Csv, ValuesAndMissingValues) {
    CsvTable t;
    std::string error;
    // Starts as true so that the check below proves parse_csv sets the flag itself when the last
    // line is whole, instead of leaving the caller's value.
    bool cut = true;
    ASSERT_TRUE(parse_csv("f.csv", "time_s,event\n0.000001,a\nNA,b\n+3,c\n-2e1,d\n", kSchema, false,
                          &t, &error, &cut))
        << error;
    EXPECT_FALSE(cut);
    const auto& v = t.num("time_s");
    // Exact comparison is meant here: the field has to give the same double as the literal in the
    // source. The rows after it cover NA, a leading plus sign and an exponent, so "-2e1" must come
    // out as -20.
    EXPECT_EQ(v[0], 0.000001);
    EXPECT_TRUE(is_na(v[1]));
    EXPECT_EQ(v[2], 3.0);
    EXPECT_EQ(v[3], -20.0);
    EXPECT_EQ(t.text("event")[3], "d");
}

// Decimals as records write them are read to the same double as the general conversion
// gives (the reader takes a shorter way for them).
TEST(Csv, DecimalsAreReadExactly) {
    // A fixed seed gives the same 20000 fields in each run, so a failure can be repeated.
    std::mt19937_64 rng(9);
    std::string text = "time_s,event\n";
    std::vector<std::string> fields;
    for (int i = 0; i < 20000; ++i) {
        // From 0 to 15 decimals, on a whole number below 10^15. Such a number has at most 15
        // digits and stays under 2^53, so a double holds it exactly before the decimal point is
        // taken into account.
        const int decimals = int(rng() % 16);
        const uint64_t digits = rng() % 1000000000000000ull;
        std::string f = std::to_string(digits);
        if (decimals > 0) {
            // Pads with zeros until one digit is left in front of the point. For digits 42 and 5
            // decimals, 5 + 1 - 2 = 4 zeros give "000042", and the point put in at 6 - 5 = 1 makes
            // "0.00042". A number already longer than its decimals gets no zeros.
            f.insert(0,
                     std::string(f.size() <= size_t(decimals) ? decimals + 1 - f.size() : 0, '0'));
            f.insert(f.size() - size_t(decimals), ".");
        }
        // The sign goes on last, because the padding and the place of the point are worked out
        // from the digits alone.
        if (rng() % 3 == 0) f = "-" + f;
        fields.push_back(f);
        text += f + ",x\n";
    }
    CsvTable t;
    std::string error;
    ASSERT_TRUE(parse_csv("f.csv", text, kSchema, false, &t, &error)) << error;
    for (size_t i = 0; i < fields.size(); ++i) {
        const double want = std::strtod(fields[i].c_str(), nullptr);
        // Compares the bytes of the two doubles, which is stricter than ==: a zero that lost its
        // minus sign would pass as equal there but fails here. The message shows the field as it
        // was written.
        ASSERT_EQ(std::memcmp(&t.num("time_s")[i], &want, sizeof want), 0) << fields[i];
    }
}

// A session file is read only when its name and content agree.
TEST(Records, SessionFiles) {
    const std::string dir = testing_folder("records_session");
    // Here an empty error marks a session that must read; otherwise the text is a part of the
    // expected message. The success branch below checks fixed values of the one good case, so a
    // second good case would need its own expectations.
    struct Case {
        const char* file;
        const char* text;
        const char* error;
    };
    // The name used by the cases whose fault lies in the JSON, so that the file name itself cannot
    // be the reason for the refusal.
    constexpr const char* kA1 = "sub-A1_task-tracker_run-19940321T140000_session.json";
    // The first group sets the file name against the content: stem, task and subject label, then
    // text that is not JSON or not an object. The rest keep a good name and spoil one key at a
    // time. The last data_files case begins with the run's own stem but goes on with "../../x", so
    // a check of the prefix alone would let it through.
    const Case cases[] = {
        {"sub-A1_task-tracker_run-19940321T140000_session.json",
         "{\"completed\": true, \"level\": 3, \"mode\": 2, \"results_line\": \"x 3 1.000 "
         "a b\\r\\n\"}",
         ""},
        {"sub-A1_task-tracker_run-19940321T140000_session.json", "{\"level\": 3}",
         "no \"completed\""},
        {"sub-A1_task-tracker_run-19940321T140000_session.json",
         "{\"completed\": true, \"stem\": \"sub-B2_task-tracker_run-19940321T140000\"}",
         "its stem is"},
        {"sub-A1_task-tracker_run-19940321T140000_session.json",
         "{\"completed\": true, \"task\": \"labyrinth\"}", "its task is"},
        {"sub-A1_task-chess_run-19940321T140000_session.json", "{\"completed\": true}",
         "unknown task"},
        {"sub-A_1_task-tracker_run-1_session.json", "{\"completed\": true}", "the name is not"},
        {"sub-A1_task-tracker_run-19940321T140000_session.json", "{\"completed\": tru", "not JSON"},
        {"sub-A1_task-tracker_run-19940321T140000_session.json", "[1]", "not a JSON object"},
        // Keys that contradict each other, or hold values of the wrong kind: the key is named.
        {kA1, "{\"completed\": false, \"end\": \"completed\"}",
         "key \"completed\" is false, but \"end\" is \"completed\""},
        {kA1, "{\"completed\": true, \"end\": \"esc\"}",
         "key \"completed\" is true, but \"end\" is \"esc\""},
        {kA1, "{\"completed\": \"yes\"}", "key \"completed\" is \"yes\", not true or false"},
        {kA1, "{\"completed\": true, \"level\": \"nine\"}",
         "key \"level\" is \"nine\", not a whole number"},
        {kA1, "{\"completed\": true, \"mode\": 1.5}", "key \"mode\" is 1.5"},
        {kA1, "{\"completed\": true, \"results_line\": 42}", "key \"results_line\" is 42"},
        {kA1, "{\"completed\": true, \"record_complete\": 0}", "key \"record_complete\" is 0"},
        {kA1, "{\"completed\": true, \"entrance\": [1]}", "key \"entrance\" is [1"},
        {kA1, "{\"completed\": true, \"data_files\": []}", "key \"data_files\" is empty"},
        {kA1, "{\"completed\": true, \"data_files\": \"x.csv\"}",
         "key \"data_files\" is \"x.csv\", not a list"},
        {kA1, "{\"completed\": true, \"data_files\": [7]}", "key \"data_files\" holds 7"},
        {kA1,
         "{\"completed\": true, \"data_files\": "
         "[\"sub-B2_task-tracker_run-19940321T140000_rec-samples_data.csv\"]}",
         "key \"data_files\" names "
         "\"sub-B2_task-tracker_run-19940321T140000_rec-samples_data.csv\", "
         "not a file of the run sub-A1_task-tracker_run-19940321T140000"},
        {kA1,
         "{\"completed\": true, \"data_files\": "
         "[\"sub-A1_task-tracker_run-19940321T140000_../../x\"]}",
         "key \"data_files\" names"},
        {kA1, "{\"completed\": true, \"output_errors\": [\"wav\"]}",
         "key \"output_errors\" holds \"wav\""},
        {kA1, "{\"completed\": true, \"output_errors\": {}}", "key \"output_errors\" is {"},
    };
    for (const Case& c : cases) {
        const std::string path = dir + "/" + c.file;
        write(path, c.text);
        RunInfo run;
        std::string error;
        const bool ok = read_run_info(path, &run, &error);
        if (std::string(c.error).empty()) {
            ASSERT_TRUE(ok) << error;
            EXPECT_EQ(run.stem, "sub-A1_task-tracker_run-19940321T140000");
            EXPECT_EQ(run.subject_id, "A1");
            EXPECT_EQ(run.mode, std::optional<int>(2));
            // The JSON escapes decode to a carriage return and a line feed after "a b", and the
            // reader has to take both off.
            EXPECT_EQ(run.results_line, std::optional<std::string>("x 3 1.000 a b"));
            // This session has no "data_files" key, so the path must come from the session's
            // folder, the stem and the kind. The data file does not exist, and neither the reading
            // nor data_path may depend on it.
            EXPECT_EQ(run.data_path("samples"),
                      dir + "/sub-A1_task-tracker_run-19940321T140000_rec-samples_data.csv");
        } else {
            EXPECT_FALSE(ok) << c.text;
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            EXPECT_EQ(error.rfind(path, 0), 0u) << error;  // names the file first
        }
        // Most cases use the same file name, so the file is taken away before the next one is
        // written.
        std::filesystem::remove(path);
    }
}

// One folder is built up step by step, and the scan must fail for a different reason at each
// stage: no such folder, no data/ in it, then a data/ with nothing named as a run's. The order of
// the steps matters, as later checks use the files written earlier.
TEST(Records, FoldersThatHoldNoRuns) {
    const std::string dir = testing_folder("records_folder");
    std::vector<RunInfo> runs;
    std::vector<std::string> bad;
    std::string error;
    EXPECT_FALSE(scan_records(dir + "/nothing", &runs, &bad, &error));
    EXPECT_NE(error.find("not a folder"), std::string::npos) << error;
    EXPECT_FALSE(scan_records(dir, &runs, &bad, &error));
    EXPECT_NE(error.find("no data/ folder"), std::string::npos) << error;
    std::filesystem::create_directories(dir + "/data");
    write(dir + "/data/notes.txt", "x");
    EXPECT_FALSE(scan_records(dir, &runs, &bad, &error));
    EXPECT_NE(error.find("no runs"), std::string::npos) << error;
    // A bad session among good ones is named; the good ones are listed in stem order.
    write(dir + "/data/sub-B_task-labyrinth_run-2_session.json", "{\"completed\": false}");
    // Written after sub-B on purpose, so that the order of creation differs from the order of
    // stems that is checked below.
    write(dir + "/data/sub-A_task-tracker_run-1_session.json", "{\"completed\": true}");
    // A lone brace is not complete JSON. This run must land in bad while the scan as a whole still
    // succeeds.
    write(dir + "/data/sub-C_task-tracker_run-1_session.json", "{");
    ASSERT_TRUE(scan_records(dir, &runs, &bad, &error)) << error;
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].stem, "sub-A_task-tracker_run-1");
    EXPECT_EQ(runs[1].task, Task::labyrinth);
    ASSERT_EQ(bad.size(), 1u);
    EXPECT_NE(bad[0].find("sub-C_task-tracker_run-1_session.json"), std::string::npos);
    // Files named as a run's that no session claims are named in a warning; those of a run
    // whose session is there (readable or not) are not.
    write(dir + "/data/sub-A_task-tracker_run-1_rec-samples_data.csv", "x");
    write(dir + "/data/sub-C_task-tracker_run-1_input.txt", "x");
    write(dir + "/data/sub-D_task-tracker_run-1_rec-samples_data.csv", "x");
    write(dir + "/data/sub-E_task-labyrinth_run-2_input.txt", "x");
    std::vector<std::string> warnings;
    // Only bad is emptied by hand. runs still holds the two from the scan before, so the size of 2
    // expected below also checks that a second scan does not add to them.
    bad.clear();
    ASSERT_TRUE(scan_records(dir, &runs, &bad, &error, &warnings)) << error;
    EXPECT_EQ(runs.size(), 2u);
    // Four files were added and two are expected: sub-A has a readable session and sub-C an
    // unreadable one, which still claims its files. The warnings are expected with sub-D before
    // sub-E.
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_NE(warnings[0].find("data/sub-D_task-tracker_run-1_rec-samples_data.csv: belongs to "
                               "no run"),
              std::string::npos)
        << warnings[0];
    EXPECT_NE(warnings[1].find("sub-E_task-labyrinth_run-2_input.txt"), std::string::npos);
}

// The outputs that failed after the start, and whether the record is whole.
TEST(Records, OutputErrorsAndIncompleteRecords) {
    const std::string path =
        testing_folder("records_outputs") + "/sub-A1_task-tracker_run-1_session.json";
    write(path,
          "{\"completed\": false, \"end\": \"signal\", \"record_complete\": false, "
          "\"output_errors\": [{\"output\": \"wav\", \"file\": \"walk.wav\", \"reason\": "
          "\"No space left on device\"}, {\"output\": \"report\"}]}");
    RunInfo run;
    std::string error;
    ASSERT_TRUE(read_run_info(path, &run, &error)) << error;
    EXPECT_EQ(run.record_complete, std::optional<bool>(false));
    ASSERT_TRUE(run.output_errors.has_value());
    ASSERT_EQ(run.output_errors->size(), 2u);
    EXPECT_EQ((*run.output_errors)[0].output, "wav");
    EXPECT_EQ((*run.output_errors)[0].reason, "No space left on device");
    // The second entry gives no "file" or "reason", and the session is still accepted.
    EXPECT_EQ((*run.output_errors)[1].output, "report");
    // The same RunInfo is read into again, so the checks that follow also prove that values of the
    // previous session do not stay behind.
    write(path, "{\"completed\": true}");
    ASSERT_TRUE(read_run_info(path, &run, &error)) << error;
    EXPECT_FALSE(run.output_errors.has_value());  // an older record says nothing
    EXPECT_FALSE(run.record_complete.has_value());
}

TEST(Records, ResultsLines) {
    TrackerResults t;
    std::string error;
    // A name with blanks, right-aligned in 30 columns; a Cyrillic one in UTF-8.
    ASSERT_TRUE(parse_tracker_results(
        "                       No Name 4     80.000 14:03:07.05 21.03.1994", &t, &error));
    // The name may contain blanks, so the fields are counted from the end: date, time, score, then
    // level 4, and what is left is the name.
    EXPECT_EQ(t.level, 4);
    EXPECT_EQ(t.score, 80.0);
    EXPECT_EQ(t.time, "14:03:07.05");
    EXPECT_EQ(t.date, "21.03.1994");
    ASSERT_TRUE(
        parse_tracker_results("                        \xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd 9    "
                              "225.000 00:00:00.00 01.01.2000",
                              &t, &error));
    // In UTF-8 this name takes two bytes for each letter. Reading from the right keeps the result
    // free of how wide the name is in bytes.
    EXPECT_EQ(t.score, 225.0);
    EXPECT_FALSE(parse_tracker_results("garbage", &t, &error));
    // Date and time are well formed here; the line fails because "x" stands where the score should
    // be.
    EXPECT_FALSE(parse_tracker_results("a b x 14:00:00.00 21.03.1994", &t, &error));

    LabyrinthResults l;
    ASSERT_TRUE(parse_labyrinth_results(
        "                     Subject 7     64    23     5  14:07.33.05  21.12.1993", &l, &error));
    // The name itself ends in a number. From the right come 5, 23 and 64, and the 7 stays with the
    // name. The time has a colon and then dots, unlike the tracker's.
    EXPECT_EQ(l.rooms, 64);
    EXPECT_EQ(l.visited, 23);
    EXPECT_EQ(l.wrong, 5);
    // A wrong command line: no name, zero counts.
    ASSERT_TRUE(parse_labyrinth_results(
        "                                     0     0     0  14:07.33.05  21.12.1993", &l, &error));
    // With no name at all, the three zeros are still enough for the line to be read.
    EXPECT_EQ(l.rooms, 0);
    // One count is missing, so from the right 2 and 1 are taken and "x" falls in the place of the
    // room count.
    EXPECT_FALSE(parse_labyrinth_results("x 1 2 14:07.33.05 21.12.1993", &l, &error));
}

}  // namespace
}  // namespace report
