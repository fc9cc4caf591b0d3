// The linking sheet: which name a subject code stands for, kept in the station folder
// (STATION_DIR/linking-sheet.csv), never in a record folder. A CSV file (RFC 4180: UTF-8,
// CR LF line ends, a field with a comma, a quote or a line end in quotes, quotes doubled)
// with the header `code,name,date`; the station appends a row when a name is typed on the
// Subject screen and shows nothing of it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace station {

struct LinkingRow {
    std::string code;
    std::string name;  // as typed (UTF-8)
    std::string date;  // the day the name was typed, YYYY-MM-DD (the station's local date)
};

// "STATION_DIR/linking-sheet.csv".
std::string linking_sheet_path(const std::string& station_dir);

// One field as RFC 4180 writes it: as it is, or in quotes with quotes doubled when it holds
// a comma, a quote, CR or LF.
std::string csv_field(std::string_view text);

// Appends the row in one write (the header first when the sheet is new or empty), through
// hostio's appender: a row is there whole or not at all. The station folder must exist
// (record::make_station_dir).
bool append_linking_row(const std::string& station_dir, const LinkingRow& row, std::string* error);

// Reads a whole sheet: the header must be `code,name,date`; each row has three fields.
// false with *error "FILE:LINE: problem" at the first malformed row.
bool read_linking_sheet(const std::string& path, std::vector<LinkingRow>* rows, std::string* error);

// Today's date on the station's clock (local time), YYYY-MM-DD.
std::string local_date();

}  // namespace station
