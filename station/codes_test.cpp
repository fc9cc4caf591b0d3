/*
 * Pins down the Luhn arithmetic, the exact wording and order of the refusals, and the command's
 * output, messages and exit statuses. The code checks run on studies built in memory, while the
 * command tests work in a test folder of their own and look at whether the key file appeared. The
 * message texts are compared literally, so rewording one in the code means changing it here too.
 */
#include "station/codes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "hostio/test_files.h"

namespace {

namespace fs = std::filesystem;

// The empty string and "0" both sum to 0 and must give '0', not a tenth digit; "1" doubles to 2
// and so gives '8'.
TEST(Luhn, CheckDigitsOfKnownNumbers) {
    // 7992739871 -> 3 is the usual worked example; the others were checked by hand.
    const struct {
        const char* digits;
        char check;
    } cases[] = {{"7992739871", '3'}, {"0", '0'}, {"1", '8'},
                 {"12345", '5'},      {"", '0'},  {"AB7992739871", '3'}};  // letters are skipped
    for (const auto& c : cases) EXPECT_EQ(station::luhn_digit(c.digits), c.check) << c.digits;
    EXPECT_TRUE(station::luhn_valid("79927398713"));
    EXPECT_FALSE(station::luhn_valid("79927398710"));
    // With its last two digits swapped, the number's first ten digits sum to 71 and call for 9,
    // not the 1 that stands there.
    EXPECT_FALSE(station::luhn_valid("79927398731"));  // two digits swapped
    EXPECT_FALSE(station::luhn_valid("7992739871A"));
}

TEST(SubjectCode, AcceptedOrRefusedWithAReason) {
    station::Study luhn;
    luhn.pattern = "[A-Z]{2}[0-9]{4}";
    luhn.check_digit = station::CheckDigit::luhn;
    station::Study parity;
    parity.order_by = station::OrderBy::parity;
    // The default study must accept "x", which has no digit at all, so neither the check digit nor
    // the parity rule may be on by default.
    const station::Study plain;
    // "AB123" breaks the pattern and has a wrong check digit as well (12 gives 5), so its expected
    // reason also fixes that the pattern is checked first.
    const struct {
        const station::Study* study;
        const char* code;
        const char* reason;  // "" for a code that is accepted
    } cases[] = {
        {&luhn, "AB1230", ""},  // 123 -> 0
        {&luhn, "AB1234", "the last digit is not the check digit of the others"},
        {&luhn, "AB123", "the code does not match the study's pattern [A-Z]{2}[0-9]{4}"},
        {&luhn, "ab1230", "the code does not match the study's pattern [A-Z]{2}[0-9]{4}"},
        {&luhn, "AB1230X", "the code does not match the study's pattern [A-Z]{2}[0-9]{4}"},
        {&plain, "x", ""},
        {&plain, "", "no code was given"},
        {&plain, "S 01", "a code is 1 to 64 letters (A-Z, a-z) and digits, with nothing else"},
        {&plain, "S\xc3\xa9", "a code is 1 to 64 letters (A-Z, a-z) and digits, with nothing else"},
        {&parity, "S1", ""},
        {&parity, "SX",
         "the code must hold a digit: the study picks each subject's order by the last digit "
         "of the code"},
    };
    for (const auto& c : cases) {
        // The old text shows that an accepted code clears the reason and a refused one replaces
        // it.
        std::string reason = "old";
        EXPECT_EQ(station::check_subject_code(*c.study, c.code, &reason), c.reason[0] == '\0')
            << c.code;
        EXPECT_EQ(reason, c.reason) << c.code;
    }
    // A pattern wider than what a record takes still cannot let through what it refuses.
    station::Study wide;
    // This pattern matches both codes below, so their refusal can come only from the record's
    // format: a slash in one, 65 letters against a limit of 64 in the other.
    wide.pattern = ".*";
    std::string reason;
    EXPECT_FALSE(station::check_subject_code(wide, "a/b", &reason));
    EXPECT_FALSE(station::check_subject_code(wide, std::string(65, 'a'), &reason));
}

struct Command {
    // The command returns 0, 1 or 2, so -1 cannot be mistaken for a real status.
    int status = -1;
    std::string out, err;
};

// The command appends to its output strings, so each call gets fresh ones and results can be
// compared whole.
Command command(const std::vector<std::string>& args) {
    Command c;
    c.status = station::subject_code_command(args, &c.out, &c.err);
    return c;
}

TEST(SubjectCodeCommand, PrintsTheCodeOfANameUnderTheStationKey) {
    hostio::fixtures::TestFolder dir("subject_code_test_");
    const std::string station = (dir / "st").string();
    const Command a = command({"--station-dir", station, "Petrov"});
    ASSERT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(a.err, "");
    ASSERT_EQ(a.out.size(), 11u);
    // The first character that is not a lowercase hexadecimal digit is the line end at index 10,
    // so all ten before it are digits of the code.
    EXPECT_EQ(a.out.find_first_not_of("0123456789abcdef"), 10u);
    EXPECT_EQ(a.out.back(), '\n');
    EXPECT_TRUE(fs::exists(dir / "st" / "subject-key"));  // made on first use
    // Another spelling, the other form of the option, a name after "--".
    EXPECT_EQ(command({"--station-dir=" + station, " PETROV"}).out, a.out);
    // Equal output in these later runs also shows that the key made by the first run is used
    // again; a new key would give another code.
    EXPECT_EQ(command({"--station-dir", station, "--", "petrov"}).out, a.out);
    EXPECT_NE(command({"--station-dir", station, "Petrova"}).out, a.out);
}

TEST(SubjectCodeCommand, AWrongCommandLineIsStatus2) {
    hostio::fixtures::TestFolder dir("subject_code_test_");
    const std::string station = (dir / "st").string();
    const struct {
        std::vector<std::string> args;
        const char* first_line;
    } cases[] = {
        {{}, "subject-code: no name given"},
        {{"--station-dir"}, "subject-code: --station-dir needs a folder"},
        {{"--station-dir="}, "subject-code: --station-dir needs a folder"},
        {{"--station-dir", station, "A", "B"},
         "subject-code: one name only (put a name with spaces in quotes)"},
        {{"--stationdir", station, "A"}, "subject-code: unknown option --stationdir"},
        {{"--station-dir", station, " \t"}, "subject-code: the name is empty (only white space)"},
        {{"--station-dir", station, "Pe\xfftrov"}, "subject-code: the name is not UTF-8 text"},
    };
    for (const auto& c : cases) {
        const Command r = command(c.args);
        // Each case must fail as a usage error: status 2, nothing on the output, its own message
        // first and the usage text after it.
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.first_line);
        EXPECT_NE(r.err.find("usage: subject-code"), std::string::npos);
    }
    // The last two cases name a folder and fail only on the name, so this holds just as long as
    // the name is checked before the key is made.
    EXPECT_FALSE(fs::exists(dir / "st"));  // nothing made for a wrong command line
    const Command help = command({"--help"});
    EXPECT_EQ(help.status, 0);
    // Help has no problem to report, so the usage text comes first, without a "subject-code: "
    // line before it.
    EXPECT_EQ(help.err.rfind("usage: subject-code", 0), 0u);
}

TEST(SubjectCodeCommand, AKeyThatCannotBeMadeIsStatus1) {
    hostio::fixtures::TestFolder dir("subject_code_test_");
    // A plain file stands where the folder should be. The command line itself is well formed, so
    // the status must be 1 and not 2.
    hostio::fixtures::write_fixture(dir / "file", "x");
    const Command r = command({"--station-dir", (dir / "file").string(), "Petrov"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("is not a folder"), std::string::npos) << r.err;
}

}  // namespace
