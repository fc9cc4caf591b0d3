/*
 * Tests the linking sheet from both ends: how one field is quoted, which bytes an append leaves on
 * disk, and what the reader gives back or refuses. Appended rows are read back through the reader,
 * so writer and reader must agree on quoting. The tests that use files each set up a TestFolder
 * and compare raw bytes where the header and line ends matter.
 */
#include "station/linking_sheet.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>

#include "hostio/test_files.h"

namespace {

std::string read_all(const std::filesystem::path& path) {
    // Binary mode keeps CR LF as it stands on disk; text mode on Windows would turn it into LF and
    // hide a wrong line end.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(LinkingSheet, FieldsQuotedAsRfc4180Says) {
    // A lone CR is enough to need quotes, while blanks and Cyrillic letters are not. Empty text
    // stays empty and does not become a pair of quotes.
    const struct {
        const char* text;
        const char* field;
    } cases[] = {
        {"Petrov", "Petrov"},
        {"Иванов Иван", "Иванов Иван"},
        {"Petrov, Ivan", "\"Petrov, Ivan\""},
        {"Ivan \"Vanya\" Petrov", "\"Ivan \"\"Vanya\"\" Petrov\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\r", "\"cr\r\""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(station::csv_field(c.text), c.field) << c.text;
}

TEST(LinkingSheet, RowsAppendedAndReadBack) {
    hostio::fixtures::TestFolder dir("linking_sheet_test_");
    // The second name holds a line end, so its row spans two lines of the file and must still come
    // back as one row.
    const std::vector<station::LinkingRow> rows = {
        {"AB123", "Petrov, Ivan", "2027-01-03"},
        {"AB124", "Ivan \"Vanya\"\nPetrov", "2027-01-03"},
        {"AB125", "Сидорова Анна", "2027-01-04"},
        {"AB126", "", "2027-01-04"},
    };
    std::string error;
    for (const auto& row : rows)
        ASSERT_TRUE(station::append_linking_row(dir.str(), row, &error)) << error;
    const std::string path = station::linking_sheet_path(dir.str());
    EXPECT_EQ(path, dir.str() + "/linking-sheet.csv");
    // 36 bytes are the header with its CR LF (16), "AB123," (6) and the quoted name (14).
    EXPECT_EQ(read_all(path).substr(0, 36), "code,name,date\r\nAB123,\"Petrov, Ivan\"");
    std::vector<station::LinkingRow> back;
    ASSERT_TRUE(station::read_linking_sheet(path, &back, &error)) << error;
    // Stops the test on a mismatch, because the loop below indexes back by the size of rows.
    ASSERT_EQ(back.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(back[i].code, rows[i].code);
        EXPECT_EQ(back[i].name, rows[i].name);
        EXPECT_EQ(back[i].date, rows[i].date);
    }
}

TEST(LinkingSheet, AnEmptySheetGetsItsHeader) {
    hostio::fixtures::TestFolder dir("linking_sheet_test_");
    // The file exists but has no bytes, so the header must depend on the content and not on
    // whether the file is there.
    hostio::fixtures::write_fixture(dir / "linking-sheet.csv", "");
    std::string error;
    ASSERT_TRUE(station::append_linking_row(dir.str(), {"A1", "N", "2027-01-03"}, &error));
    EXPECT_EQ(read_all(dir / "linking-sheet.csv"), "code,name,date\r\nA1,N,2027-01-03\r\n");
}

TEST(LinkingSheet, AMissingFolderIsAnError) {
    hostio::fixtures::TestFolder dir("linking_sheet_test_");
    std::string error;
    EXPECT_FALSE(
        station::append_linking_row((dir / "none").string(), {"A1", "N", "2027-01-03"}, &error));
    EXPECT_NE(error.find("linking-sheet.csv"), std::string::npos) << error;
}

TEST(LinkingSheet, MalformedSheetsAreRefusedWithTheirLine) {
    hostio::fixtures::TestFolder dir("linking_sheet_test_");
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"code,name\r\n", ":1: not a linking sheet: the header must be code,name,date"},
        {"", ":1: not a linking sheet: the header must be code,name,date"},
        {"code,name,date\r\nA1,\"two\nlines\",d\r\nA2,N\r\n",
         ":4: a row has 2 fields, not 3 (code,name,date)"},
        {"code,name,date\nA1,\"open,d\n", ":2: not a CSV row (a quote out of place)"},
        {"code,name,date\nA1,N\"x,d\n", ":2: not a CSV row (a quote out of place)"},
        {"code,name,date\nA1,\"N\"x,d\n", ":2: not a CSV row (a quote out of place)"},
    };
    for (const auto& c : cases) {
        const auto path = dir / "sheet.csv";
        hostio::fixtures::write_fixture(path, c.text);
        std::vector<station::LinkingRow> rows;
        std::string error;
        EXPECT_FALSE(station::read_linking_sheet(path.string(), &rows, &error)) << c.text;
        EXPECT_EQ(error, path.string() + c.error);
    }
}

TEST(LinkingSheet, TheLocalDateIsADay) {
    // Only the shape is checked, since the date changes from day to day.
    EXPECT_TRUE(
        std::regex_match(station::local_date(), std::regex("20[0-9]{2}-[01][0-9]-[0-3][0-9]")));
}

}  // namespace
