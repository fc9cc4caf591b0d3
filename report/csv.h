// The record's CSV files: one header row, comma-separated fields without quotes, LF line
// ends, NA for a missing value. Read strictly: a file that does not have that form is
// refused with the file, line and column named, never half-read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace report {

struct CsvReader;

// `present`: the column must be there, its values are not read (nothing uses them).
enum class FieldType { number, text, present };

struct ColumnSpec {
    const char* name;
    FieldType type;
};

// The columns a reader needs (more may be present; they are checked for their field count
// only). Numbers are read as doubles, NA as kNA.
using CsvSchema = std::vector<ColumnSpec>;

class CsvTable {
  public:
    size_t rows() const { return rows_; }
    // The values of a column of the schema (an unknown name is a programming error and
    // throws std::out_of_range).
    const std::vector<double>& num(std::string_view name) const;
    const std::vector<std::string>& text(std::string_view name) const;
    const std::vector<std::string>& header() const { return header_; }

  private:
    friend bool parse_csv(std::string_view, std::string_view, const CsvSchema&, bool, CsvTable*,
                          std::string*, bool*);
    struct Column {
        std::string name;
        FieldType type;
        std::vector<double> numbers;
        std::vector<std::string> texts;
    };
    const Column& column(std::string_view name) const;
    bool take_header(CsvReader& r, const CsvSchema& schema, std::string* error);
    bool take_fields(const CsvReader& r, const std::vector<std::string_view>& fields,
                     std::string* error);
    bool take_rows(CsvReader& r, std::string* error);
    std::vector<std::string> header_;
    std::vector<Column> columns_;
    size_t rows_ = 0;
};

// Parses `bytes` (the contents of the file called `name` in messages). With
// allow_cut_last_line, a last line without its line end (a run stopped between two
// flushes) is dropped and *cut_last_line set; otherwise it is an error.
bool parse_csv(std::string_view name, std::string_view bytes, const CsvSchema& schema,
               bool allow_cut_last_line, CsvTable* table, std::string* error,
               bool* cut_last_line = nullptr);

// Reads the file at `path` (a regular file) and parses it.
bool read_csv(const std::string& path, const CsvSchema& schema, bool allow_cut_last_line,
              CsvTable* table, std::string* error, bool* cut_last_line = nullptr);

}  // namespace report
