/*
 * Checks how study files are read and refused, and how a subject's test order is chosen, by
 * feeding in small TOML texts. Texts go through two helpers: one expects success and hands back
 * the filled study, the other expects failure and hands back the problem lines. Two shared texts
 * serve several tests: one that sets every table, and a short valid study that cases extend by
 * appending to it. Problems found in a text are compared whole, so wording, line number and
 * sequence are all pinned. One test goes through real files instead.
 */
#include "station/study.h"

#include <gtest/gtest.h>

#include "hostio/test_files.h"
#include "record/sha256.h"

namespace {

// Stands in for the languages the station finds. kFull's "de" has to be in it, and the
// unknown-language case expects these codes in this order, "(there are de, en, ru)", so a change
// here changes that message.
const std::vector<std::string> kLanguages = {"de", "en", "ru"};

const char* const kFull = R"(# a pilot
[study]
name = "Tracking and spatial memory, pilot"
description = "Two tests per subject"
authors = ["A. Researcher", "B. Researcher"]
license = "CC-BY-4.0"
language = "de"
machine = "at286-8"
records = "data/records"
names_in_results = true
sessions = true

[subject]
pattern = "[A-Z]{2}[0-9]{3}"
check_digit = "luhn"
ask_name = true

[display]
screen_width_mm = 280
screen_height_mm = 210.5
viewing_distance_mm = 600

[[test]]
task = "tracker"
level = 3
mode = 2
practice = true

[[test]]
task = "labyrinth"
level = 17
repeat = true

[order]
by = "parity"
lists = [[1, 2, 2], [2, 1]]
)";

// The default path has a folder part, so that the tests can see records_dir being placed beside
// the study file.
station::Study parsed(const std::string& text, const std::string& path = "lab/study.toml") {
    station::Study s;
    std::vector<std::string> errors;
    // A failed expectation does not end the test: the study is returned as far as it was filled.
    // The emptiness check keeps errors[0] in range should the call return false without a message.
    EXPECT_TRUE(station::parse_study(path, text, kLanguages, &s, &errors))
        << (errors.empty() ? "" : errors[0]);
    return s;
}

// The fixed path "s.toml" is what each expected line begins with. A text that is wrongly accepted
// fails here and is printed.
std::vector<std::string> problems(const std::string& text) {
    station::Study s;
    std::vector<std::string> errors;
    EXPECT_FALSE(station::parse_study("s.toml", text, kLanguages, &s, &errors)) << text;
    return errors;
}

const std::string kMinimal = "[study]\nname = \"N\"\n[[test]]\ntask = \"tracker\"\nlevel = 1\n";

TEST(StudyFile, EveryKeyIsRead) {
    const station::Study s = parsed(kFull);
    EXPECT_EQ(s.file, "lab/study.toml");
    // The bytes must be kept exactly, comment line included: fill_station_facts() copies them and
    // their SHA-256 into the options of each run.
    EXPECT_EQ(s.bytes, kFull);
    EXPECT_EQ(s.sha256, record::hex(record::sha256(kFull)));
    EXPECT_EQ(s.name, "Tracking and spatial memory, pilot");
    EXPECT_EQ(s.description, "Two tests per subject");
    EXPECT_EQ(s.authors, (std::vector<std::string>{"A. Researcher", "B. Researcher"}));
    EXPECT_EQ(s.license, "CC-BY-4.0");
    EXPECT_EQ(s.language, "de");
    EXPECT_EQ(s.machine, "at286-8");
    EXPECT_EQ(s.records, "data/records");
    EXPECT_EQ(s.records_dir, "lab/data/records");
    EXPECT_TRUE(s.names_in_results);
    EXPECT_TRUE(s.sessions);
    EXPECT_EQ(s.pattern, "[A-Z]{2}[0-9]{3}");
    EXPECT_EQ(s.check_digit, station::CheckDigit::luhn);
    EXPECT_TRUE(s.ask_name);
    EXPECT_TRUE(s.has_display);
    // Written as a whole number in the file, unlike 210.5 below; both forms must be accepted for a
    // size. Exact comparison works because 280, 210.5 and 600 all have exact binary values.
    EXPECT_EQ(s.screen_width_mm, 280);
    EXPECT_EQ(s.screen_height_mm, 210.5);
    EXPECT_EQ(s.viewing_distance_mm, 600);
    // Asserted, not expected, because the lines below index both tests.
    ASSERT_EQ(s.tests.size(), 2u);
    EXPECT_EQ(s.tests[0].task, station::Task::tracker);
    EXPECT_EQ(s.tests[0].level, 3);
    EXPECT_EQ(s.tests[0].mode, 2);
    EXPECT_TRUE(s.tests[0].practice);
    EXPECT_FALSE(s.tests[0].repeat);
    EXPECT_EQ(s.tests[0].line, 23);
    EXPECT_EQ(s.tests[1].task, station::Task::labyrinth);
    EXPECT_EQ(s.tests[1].level, 17);
    EXPECT_TRUE(s.tests[1].repeat);
    EXPECT_EQ(s.tests[1].line, 29);
    EXPECT_EQ(s.order_by, station::OrderBy::parity);
    // Positions stay 1-based as written; run_test() subtracts the 1 when it looks a test up.
    EXPECT_EQ(s.lists, (std::vector<std::vector<int>>{{1, 2, 2}, {2, 1}}));
}

TEST(StudyFile, DefaultsWhereTheFileSaysNothing) {
    const station::Study s = parsed(kMinimal, "study.toml");
    EXPECT_EQ(s.language, "ru");
    EXPECT_EQ(s.machine, "native");
    EXPECT_EQ(s.records_dir, "records");  // beside a study file in the current folder
    EXPECT_FALSE(s.names_in_results);
    EXPECT_FALSE(s.sessions);
    EXPECT_EQ(s.pattern, "[A-Za-z0-9]{1,64}");
    EXPECT_EQ(s.check_digit, station::CheckDigit::none);
    EXPECT_FALSE(s.ask_name);
    EXPECT_FALSE(s.has_display);
    EXPECT_EQ(s.tests[0].mode, 1);
    EXPECT_EQ(s.order_by, station::OrderBy::fixed);
    // An absolute record folder stays where it is.
    EXPECT_EQ(parsed(kMinimal + "", "a/s.toml").records_dir, "a/records");
    EXPECT_EQ(parsed("[study]\nname = \"N\"\nrecords = \"/data/r\"\n[[test]]\ntask = "
                     "\"labyrinth\"\nlevel = 2\n",
                     "a/s.toml")
                  .records_dir,
              "/data/r");
}

// Each case: a study file with problems, and every line it must report, in order.
TEST(StudyFile, EveryProblemWithItsLine) {
    const struct {
        const char* what;
        // Owns its text, since many cases are built by adding to kMinimal and the temporary result
        // would be gone before the loop runs.
        std::string text;
        std::vector<std::string> errors;
    } cases[] = {
        {"unknown keys, wherever they are",
         "[study]\nname = \"N\"\nnmae = \"x\"\n[subject]\npatern = \"x\"\n[[test]]\ntask = "
         "\"tracker\"\nlevel = 1\nspeed = 3\n[extra]\n",
         {"s.toml:3: unknown key \"nmae\" in [study] (it may hold authors, description, "
          "language, license, machine, name, names_in_results, records, sessions)",
          "s.toml:5: unknown key \"patern\" in [subject] (it may hold ask_name, check_digit, "
          "pattern)",
          "s.toml:9: unknown key \"speed\" in [[test]] (it may hold level, mode, practice, "
          "repeat, task)",
          "s.toml:10: unknown key \"extra\" in the study file (it may hold display, order, "
          "study, subject, test)"}},
        {"wrong types",
         "[study]\nname = 5\nauthors = \"A\"\nsessions = \"yes\"\n[[test]]\ntask = "
         "\"tracker\"\nlevel = 2.0\nmode = \"1\"\n",
         {"s.toml:2: [study] name must be a string (in quotes)",
          "s.toml:3: [study] authors must be a list of strings, [\"A. Name\", ...]",
          "s.toml:4: [study] sessions must be true or false",
          "s.toml:7: [[test]] 1: level must be a whole number (the tracker's levels are 1 to 9)",
          "s.toml:8: [[test]] 1: mode must be a whole number (the tracker's modes are 1 and 2)"}},
        {"impossible levels and modes",
         kMinimal + "[[test]]\ntask = \"tracker\"\nlevel = 10\nmode = 3\n[[test]]\ntask = "
                    "\"labyrinth\"\nlevel = 18\n[[test]]\ntask = \"labyrinth\"\nlevel = 0\nmode "
                    "= 1\n[[test]]\ntask = \"maze\"\nlevel = 1\n[[test]]\nlevel = 1\n",
         {"s.toml:8: [[test]] 2: level 10 is not possible (the tracker's levels are 1 to 9)",
          "s.toml:9: [[test]] 2: mode 3 is not possible (the tracker's modes are 1 and 2)",
          "s.toml:12: [[test]] 3: level 18 is not possible (the labyrinth's levels are 1 to "
          "17)",
          "s.toml:15: [[test]] 4: level 0 is not possible (the labyrinth's levels are 1 to 17)",
          "s.toml:16: [[test]] 4: the labyrinth has no mode",
          "s.toml:18: [[test]] 5: task must be \"tracker\" or \"labyrinth\"",
          "s.toml:20: [[test]] 6: no task (task = \"tracker\" or \"labyrinth\")"}},
        {"an order naming a test twice, and tests that do not exist",
         kMinimal + "[[test]]\ntask = \"labyrinth\"\nlevel = 3\n[order]\nby = \"list\"\n"
                    "lists = [[1, 2, 1],\n [2, 3], [0], []]\n",
         {"s.toml:11: [order] lists[0] names test 1 twice: give that [[test]] repeat = true if "
          "it is meant to run again",
          "s.toml:12: [order] lists[1]: a test 3 is not possible (the study has 2 [[test]] "
          "tables, numbered from 1)",
          "s.toml:12: [order] lists[2]: a test 0 is not possible (the study has 2 [[test]] "
          "tables, numbered from 1)",
          "s.toml:12: [order] lists[3] must be a list of test numbers, [1, 2]"}},
        {"orders that do not fit their way",
         kMinimal + "[order]\nby = \"parity\"\nlists = [[1]]\n",
         {"s.toml:8: [order] by = \"parity\" needs two lists (even codes, odd codes), not 1"}},
        {"lists with a fixed order, an unknown way",
         kMinimal + "[order]\nlists = [[1]]\n",
         {"s.toml:7: [order] by = \"fixed\" runs the tests as listed: it takes no lists"}},
        {"an unknown way of ordering",
         kMinimal + "[order]\nby = \"random\"\n",
         {"s.toml:7: [order] by must be \"fixed\" or \"parity\" or \"list\""}},
        {"a partial display",
         kMinimal + "\n[display]\nscreen_width_mm = 280\nviewing_distance_mm = -1\n",
         {"s.toml:7: [display] lacks screen_height_mm: give all three sizes or leave [display] "
          "out",
          "s.toml:9: [display] viewing_distance_mm must be a number of millimetres above 0"}},
        {"a pattern that is not a regular expression, an unknown check digit",
         kMinimal + "[subject]\npattern = \"[A-Z\"\ncheck_digit = \"mod11\"\n",
         {"s.toml:7: [subject] pattern \"[A-Z\" is not a regular expression (ECMAScript): "
          "Unexpected character within '[...]' in regular expression",
          "s.toml:8: [subject] check_digit must be \"none\" or \"luhn\""}},
        {"an unknown language and machine",
         "[study]\nname = \"N\"\nlanguage = \"fr\"\nmachine = \"xt-4\"\n[[test]]\ntask = "
         "\"tracker\"\nlevel = 1\n",
         {"s.toml:3: [study] language \"fr\" has no translation file (there are de, en, ru)",
          "s.toml:4: [study] machine \"xt-4\" is not a machine profile (native, at286-8, "
          "at286-8-287, 386-25-387)"}},
        {"names in results without a name field",
         "[study]\nname = \"N\"\nnames_in_results = true\n[[test]]\ntask = \"tracker\"\n"
         "level = 1\n",
         {"s.toml:3: [study] names_in_results = true needs [subject] ask_name = true: the name "
          "is typed on the Subject screen"}},
        {"no study, no tests",
         "# nothing\n",
         {"s.toml:1: the study file has no [study] table",
          "s.toml:1: the study file has no test: add [[test]] tables"}},
        {"a study without a name, a test table that is not an array",
         "\n[study]\ndescription = \"\"\n[test]\ntask = \"tracker\"\n",
         {"s.toml:2: [study] has no name (name = \"...\")",
          "s.toml:4: test must be [[test]] tables, one for each test"}},
        {"a TOML syntax error",
         "[study]\nname = \"N\"\nlevel = = 3\n",
         {"s.toml:3: Error while parsing value: could not determine value type"}},
    };
    // Comparing whole vectors makes a missing, extra or swapped line fail. A failing case does not
    // stop the later ones.
    for (const auto& c : cases) EXPECT_EQ(problems(c.text), c.errors) << c.what;
}

TEST(StudyFile, AFileThatCannotBeReadSaysSo) {
    hostio::fixtures::TestFolder dir("study_test_");
    station::Study s;
    std::vector<std::string> errors;
    EXPECT_FALSE(station::load_study((dir / "none.toml").string(), kLanguages, &s, &errors));
    ASSERT_EQ(errors.size(), 1u);
    // Only the file's name is looked for; the rest of the message is left open.
    EXPECT_NE(errors[0].find("none.toml"), std::string::npos) << errors[0];
    hostio::fixtures::write_fixture(dir / "s.toml", kFull);
    // Problems are appended, so the line about none.toml would otherwise still be in the list for
    // the second load.
    errors.clear();
    ASSERT_TRUE(station::load_study((dir / "s.toml").string(), kLanguages, &s, &errors));
    EXPECT_EQ(s.bytes, kFull);
    EXPECT_EQ(s.records_dir, (dir / "data/records").string());
}

TEST(StudyOrder, FixedParityAndList) {
    station::Study fixed = parsed(kMinimal + "[[test]]\ntask = \"labyrinth\"\nlevel = 3\n");
    EXPECT_EQ(station::test_order(fixed, "AB123", 0), (std::vector<int>{1, 2}));
    station::Study parity = parsed(kFull);
    const struct {
        const char* code;
        std::vector<int> order;
    } by_digit[] = {{"AB120", {1, 2, 2}},
                    {"AB124", {1, 2, 2}},
                    {"AB123", {2, 1}},
                    {"A9B", {2, 1}}};  // the last digit, wherever it is
    // The count 7 must play no part: 7 % 2 is 1, so choosing by it would give {2, 1} to AB120 too.
    // A9B does not match kFull's own pattern, which shows that the pattern is not applied here.
    for (const auto& c : by_digit) EXPECT_EQ(station::test_order(parity, c.code, 7), c.order);
    station::Study list = parsed(kMinimal +
                                 "[[test]]\ntask = \"labyrinth\"\nlevel = 3\n[[test]]\ntask = "
                                 "\"labyrinth\"\nlevel = 4\n[order]\nby = \"list\"\nlists = "
                                 "[[1, 2, 3], [3, 1, 2], [2, 3, 1]]\n");
    // Seven subjects go through the three lists twice and begin a third round, so the wrap after
    // the last list is covered.
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(station::test_order(list, "X1", i), list.lists[size_t(i % 3)]) << i;
    // Worked out by hand: 4 % 3 is 1, so lists[1]. The loop above compares with the parsed lists
    // and would not notice if they had been read wrongly.
    EXPECT_EQ(station::test_order(list, "X1", 4), (std::vector<int>{3, 1, 2}));
}

}  // namespace
