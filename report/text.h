// Small text helpers shared by the record readers, the pages and the tables.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace report {

// A missing value (NA in the records and tables).
inline constexpr double kNA = NAN;
inline bool is_na(double v) {
    return std::isnan(v);
}

// `v` with `decimals` decimals, or "NA"; -0.000 is written as 0.000 so that equal tables
// stay equal bytes.
std::string format_number(double v, int decimals);
// A whole number, or "NA".
std::string format_count(double v);

// Text for HTML element content and attribute values.
std::string html_escape(std::string_view text);
// Characters (not bytes) of a UTF-8 text: how much room a label takes.
size_t utf8_length(std::string_view text);
// Text inside a JSON string literal (without the quotes).
std::string json_escape(std::string_view text);

// The value of --threads N (1 to 1024) of report and collect; false for anything else.
bool read_threads(const char* word, unsigned* threads);

std::vector<std::string_view> split(std::string_view text, char separator);
std::string_view trim(std::string_view text);
bool starts_with(std::string_view text, std::string_view prefix);
bool ends_with(std::string_view text, std::string_view suffix);

// 64-bit FNV-1a: a content fingerprint (not a security hash) for telling whether a page's
// inputs changed.
uint64_t fnv1a(std::string_view bytes, uint64_t state = 0xcbf29ce484222325ULL);
std::string hex64(uint64_t v);

}  // namespace report
