#include "report/csv.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

#include "hostio/files.h"
#include "hostio/text.h"
#include "report/text.h"

namespace report {

namespace {

// Records stay far below this; a larger file is not a record.
constexpr size_t kMaxCsvBytes = size_t(1) << 30;

bool fail(std::string* error, std::string_view name, size_t line, const std::string& what) {
    if (error) {
        *error = hostio::printable(name, 200);
        if (line > 0) *error += ":" + std::to_string(line);
        *error += ": " + what;
    }
    return false;
}

bool parse_number(std::string_view field, double* v) {
    if (field == "NA") {
        *v = kNA;
        return true;
    }
    // Most fields are small whole numbers or decimals of a few digits: read them without the
    // general conversion. Up to 15 digits the digits are a double exactly and so is 10^k for
    // k <= 15: their quotient is the correctly rounded value, as the general conversion
    // gives it.
    if (field.size() <= 16) {
        static constexpr double kPow10[16] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                              1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
        const bool negative = field[0] == '-';
        size_t i = negative ? 1 : 0;
        const size_t first_digit = i;
        long long n = 0;
        for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i)
            n = n * 10 + (field[i] - '0');
        const size_t whole_digits = i - first_digit;
        if (whole_digits > 0 && i == field.size() && whole_digits <= 15) {
            *v = double(negative ? -n : n);
            return true;
        }
        if (whole_digits > 0 && i + 1 < field.size() && field[i] == '.') {
            const size_t point = i++;
            for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i)
                n = n * 10 + (field[i] - '0');
            const size_t decimals = i - point - 1;
            if (i == field.size() && whole_digits + decimals <= 15) {
                const double q = double(n) / kPow10[decimals];
                *v = negative ? -q : q;
                return true;
            }
        }
    }
    const char* first = field.data();
    const char* last = field.data() + field.size();
    if (first != last && *first == '+') ++first;
    const auto r = std::from_chars(first, last, *v);
    return r.ec == std::errc() && r.ptr == last && first != last;
}

}  // namespace

const CsvTable::Column& CsvTable::column(std::string_view name) const {
    for (const Column& c : columns_)
        if (c.name == name) return c;
    throw std::out_of_range("no column " + std::string(name) + " in the schema");
}

const std::vector<double>& CsvTable::num(std::string_view name) const {
    const Column& c = column(name);
    if (c.type != FieldType::number) throw std::out_of_range(std::string(name) + " is text");
    return c.numbers;
}

const std::vector<std::string>& CsvTable::text(std::string_view name) const {
    const Column& c = column(name);
    if (c.type != FieldType::text) throw std::out_of_range(std::string(name) + " is a number");
    return c.texts;
}

// The reading of one file: where it is and what it has found so far.
struct CsvReader {
    std::string_view name, bytes;
    size_t pos = 0, end = 0, line_no = 1;
    std::vector<int> slot;  // per field of the header: its column in the table, or -1

    std::string_view next_line() {
        const size_t lf = bytes.find('\n', pos);
        std::string_view l = bytes.substr(pos, lf - pos);
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        pos = lf + 1;
        return l;
    }
};

namespace {

// The end of the rows: a last line without its line end is dropped when allowed.
bool find_end(CsvReader& r, bool allow_cut_last_line, std::string* error, bool* cut_last_line) {
    const std::string_view bytes = r.bytes;
    if (bytes.empty()) return fail(error, r.name, 0, "empty file (no header row)");
    if (bytes.find('\0') != std::string_view::npos)
        return fail(error, r.name, 0, "holds NUL bytes: not a CSV file");
    r.end = bytes.size();
    if (bytes.back() != '\n') {
        const size_t last_lf = bytes.rfind('\n');
        if (!allow_cut_last_line || last_lf == std::string_view::npos) {
            const size_t lines = size_t(std::count(bytes.begin(), bytes.end(), '\n')) + 1;
            return fail(error, r.name, lines, "the last line has no line end (the file was cut)");
        }
        r.end = last_lf + 1;
        if (cut_last_line) *cut_last_line = true;
    }
    return true;
}

}  // namespace

// The header row, and where each column of the schema is in it.
bool CsvTable::take_header(CsvReader& r, const CsvSchema& schema, std::string* error) {
    const std::string_view header_line = r.next_line();
    if (trim(header_line).empty()) return fail(error, r.name, 1, "empty header row");
    for (std::string_view h : split(header_line, ',')) {
        if (h.empty()) return fail(error, r.name, 1, "an empty column name in the header");
        header_.emplace_back(h);
    }
    const size_t nfields = header_.size();
    r.slot.assign(nfields, -1);
    for (const ColumnSpec& spec : schema) {
        int found = -1;
        for (size_t i = 0; i < nfields; ++i) {
            if (header_[i] != spec.name) continue;
            if (found >= 0)
                return fail(error, r.name, 1, std::string("column '") + spec.name + "' twice");
            found = int(i);
        }
        if (found < 0)
            return fail(error, r.name, 1, std::string("missing column '") + spec.name + "'");
        if (spec.type == FieldType::present) continue;
        r.slot[size_t(found)] = int(columns_.size());
        columns_.push_back({spec.name, spec.type, {}, {}});
    }
    // About one row per header's length of bytes.
    const size_t expected_rows = (r.end - r.pos) / std::max<size_t>(header_line.size() / 2, 1) + 1;
    for (Column& c : columns_) {
        if (c.type == FieldType::number)
            c.numbers.reserve(expected_rows);
        else
            c.texts.reserve(expected_rows);
    }
    return true;
}

// One row's fields into their columns.
bool CsvTable::take_fields(const CsvReader& r, const std::vector<std::string_view>& fields,
                           std::string* error) {
    for (size_t i = 0; i < fields.size(); ++i) {
        if (r.slot[i] < 0) continue;
        Column& c = columns_[size_t(r.slot[i])];
        const std::string_view f = fields[i];
        if (f.empty())
            return fail(error, r.name, r.line_no,
                        "column '" + c.name + "' is empty (a missing value is NA)");
        if (c.type == FieldType::number) {
            double v;
            if (!parse_number(f, &v))
                return fail(
                    error, r.name, r.line_no,
                    "column '" + c.name + "': '" + hostio::printable(f, 40) + "' is not a number");
            c.numbers.push_back(v);
        } else {
            c.texts.emplace_back(f);
        }
    }
    return true;
}

bool CsvTable::take_rows(CsvReader& r, std::string* error) {
    const std::string_view bytes = r.bytes;
    // Record fields never hold quotes: a quote is damage (or another kind of CSV).
    const size_t quote = bytes.find('"', r.pos);
    const size_t quote_line =
        quote == std::string_view::npos
            ? 0
            : 2 + size_t(std::count(bytes.begin() + r.pos, bytes.begin() + quote, '\n'));
    const size_t nfields = header_.size();
    std::vector<std::string_view> fields(nfields);
    // The rows end in a line end (find_end saw to it): each line is split in one pass.
    const char* const data = bytes.data();
    while (r.pos < r.end) {
        if (r.line_no + 1 == quote_line)
            return fail(error, r.name, quote_line, "holds a quote (record fields never do)");
        ++r.line_no;
        size_t n = 0, start = r.pos, i = r.pos;
        for (;; ++i) {
            const char c = data[i];
            if (c != ',' && c != '\n') continue;
            size_t stop = i;
            // A line may end in CR LF.
            if (c == '\n' && stop > start && data[stop - 1] == '\r') --stop;
            if (n < nfields) fields[n] = std::string_view(data + start, stop - start);
            ++n;
            start = i + 1;
            if (c == '\n') break;
        }
        r.pos = i + 1;
        if (n != nfields)
            return fail(
                error, r.name, r.line_no,
                "expected " + std::to_string(nfields) + " fields, found " + std::to_string(n));
        if (!take_fields(r, fields, error)) return false;
        ++rows_;
    }
    return true;
}

bool parse_csv(std::string_view name, std::string_view bytes, const CsvSchema& schema,
               bool allow_cut_last_line, CsvTable* table, std::string* error, bool* cut_last_line) {
    *table = CsvTable{};
    if (cut_last_line) *cut_last_line = false;
    CsvReader r;
    r.name = name;
    r.bytes = bytes;
    // A spreadsheet that saves a file again may put a UTF-8 byte-order mark before it.
    if (starts_with(bytes, "\xEF\xBB\xBF")) r.pos = 3;
    return find_end(r, allow_cut_last_line, error, cut_last_line) &&
           table->take_header(r, schema, error) && table->take_rows(r, error);
}

bool read_csv(const std::string& path, const CsvSchema& schema, bool allow_cut_last_line,
              CsvTable* table, std::string* error, bool* cut_last_line) {
    std::string bytes;
    if (!hostio::read_regular(path, kMaxCsvBytes, &bytes, error)) return false;
    return parse_csv(path, bytes, schema, allow_cut_last_line, table, error, cut_last_line);
}

}  // namespace report
