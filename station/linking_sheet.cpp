/*
 * Keeps a CSV sheet of codes, names and dates in the station folder: rows are added at the end,
 * one at a time, and the whole sheet is read back with strict checks. Fields are quoted on writing
 * just where the format needs it, and the reader undoes that quoting. Header and column order are
 * fixed, so writer and reader must change together.
 */
#include "station/linking_sheet.h"

#include <ctime>
#include <filesystem>
#include <system_error>

#include "hostio/files.h"

namespace station {

namespace {

// read_linking_sheet() compares the first record with these three names, so a change here needs
// the same change there.
constexpr const char* kHeader = "code,name,date\r\n";
// A sheet of a lab's lifetime is some thousands of rows.
constexpr size_t kMaxSheetBytes = 64u << 20;

// Splits RFC 4180 text into records of fields, with the line each starts on; false with
// *bad_line, the line where the first malformed record starts.
bool split_records(std::string_view text, std::vector<std::vector<std::string>>* records,
                   std::vector<int>* lines, int* bad_line) {
    int line = 1;
    size_t at = 0;
    while (at < text.size()) {
        std::vector<std::string> fields(1);
        // Noted before the record is parsed, so that a failure inside it can report where it
        // starts, even when a quoted field has run over several lines.
        lines->push_back(line);
        for (;;) {
            std::string& field = fields.back();
            // A quote opens a quoted field only as its first character; inside an unquoted field
            // it is an error.
            if (at < text.size() && text[at] == '"') {
                for (++at;; ++at) {
                    if (at >= text.size())
                        return *bad_line = lines->back(), false;  // no closing quote
                    // A doubled quote stands for one: "a ""b""" is read as a "b".
                    if (text[at] == '"' && at + 1 < text.size() && text[at + 1] == '"') {
                        field += '"';
                        ++at;
                    } else if (text[at] == '"') {
                        ++at;
                        break;
                    } else {
                        // A line break inside quotes belongs to the field, but must still count
                        // for the line numbers.
                        if (text[at] == '\n') ++line;
                        field += text[at];
                    }
                }
            } else {
                while (at < text.size() && text[at] != ',' && text[at] != '\r' &&
                       text[at] != '\n') {
                    if (text[at] == '"') return *bad_line = lines->back(), false;  // a stray quote
                    field += text[at++];
                }
            }
            if (at < text.size() && text[at] == ',') {
                ++at;
                // A comma promises another field, even at the end of a line: "a,b," has three, the
                // last one empty.
                fields.emplace_back();
                continue;
            }
            if (at < text.size() && text[at] == '\r') ++at;
            // After a field only a comma, a line end or the end of the text may follow, so "a"b
            // fails here, and so does a carriage return without its line feed.
            if (at < text.size() && text[at] != '\n') return *bad_line = lines->back(), false;
            // Without a final line end this steps one past the text, which ends the outer loop
            // just the same.
            ++at;
            ++line;
            break;
        }
        records->push_back(std::move(fields));
    }
    return true;
}

}  // namespace

std::string linking_sheet_path(const std::string& station_dir) {
    return station_dir + "/linking-sheet.csv";
}

// A field such as A, "B" becomes "A, ""B"""; text without commas, quotes or line breaks stays as
// it is.
std::string csv_field(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == text.npos) return std::string(text);
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

bool append_linking_row(const std::string& station_dir, const LinkingRow& row, std::string* error) {
    const std::string path = linking_sheet_path(station_dir);
    const std::string line =
        csv_field(row.code) + "," + csv_field(row.name) + "," + csv_field(row.date) + "\r\n";
    std::error_code ec;
    // symlink_status() looks at the link itself, so a link whose target is gone counts as present
    // and no new sheet is made in its place.
    const bool missing = !std::filesystem::exists(std::filesystem::symlink_status(path, ec));
    if (missing) {
        // A new sheet appears whole with its header, or not at all; if another station
        // process made it meanwhile, that one's header stands.
        std::string ignored;
        hostio::write_file(path, kHeader, hostio::OutputOptions{}, &ignored);
    }
    // Measured after the attempt above, so a sheet just made with its header does not get a second
    // one. If the size cannot be read, the row goes out alone.
    const uintmax_t size = std::filesystem::file_size(path, ec);
    // An empty sheet (made by hand) gets its header in the row's own write.
    return hostio::append_line(path, !ec && size == 0 ? kHeader + line : line, error);
}

bool read_linking_sheet(const std::string& path, std::vector<LinkingRow>* rows,
                        std::string* error) {
    std::string text;
    if (!hostio::read_regular(path, kMaxSheetBytes, &text, error)) return false;
    std::vector<std::vector<std::string>> records;
    std::vector<int> lines;
    int bad = 0;
    auto fail = [&](int line, const std::string& why) {
        if (error) *error = path + ":" + std::to_string(line) + ": " + why;
        return false;
    };
    if (!split_records(text, &records, &lines, &bad))
        return fail(bad, "not a CSV row (a quote out of place)");
    // An empty file has no records and is refused here too, though append_linking_row() accepts
    // one and gives it a header.
    if (records.empty() || records[0] != std::vector<std::string>{"code", "name", "date"})
        return fail(1, "not a linking sheet: the header must be code,name,date");
    // Up to here a failure leaves *rows untouched; a bad row further down leaves the rows before
    // it in place.
    rows->clear();
    for (size_t i = 1; i < records.size(); ++i) {
        if (records[i].size() != 3)
            return fail(lines[i], "a row has " + std::to_string(records[i].size()) +
                                      " fields, not 3 (code,name,date)");
        rows->push_back({records[i][0], records[i][1], records[i][2]});
    }
    return true;
}

std::string local_date() {
    const std::time_t now = std::time(nullptr);
    char text[16] = {};
    // If the local time cannot be had, the zeroed buffer makes the result an empty string.
    if (const std::tm* t = std::localtime(&now)) std::strftime(text, sizeof text, "%Y-%m-%d", t);
    return text;
}

}  // namespace station
