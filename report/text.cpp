/*
 * Turns numbers into table text, escapes strings for HTML and JSON, and cuts, tests and hashes
 * byte strings. No state is shared between calls. The escapers build new strings, but split and
 * trim return views into the caller's text, which must outlive them.
 */
#include "report/text.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

namespace report {

std::string format_number(double v, int decimals) {
    if (is_na(v) || std::isinf(v)) return "NA";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    std::string s = buf;
    // The sign goes only when nothing but zeros and the point follow it: -0.0004 with 3 decimals
    // prints as -0.000 and becomes 0.000, while -0.001 keeps its sign.
    if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
    return s;
}

std::string format_count(double v) {
    if (is_na(v) || std::isinf(v)) return "NA";
    // std::round takes halves away from zero, so 2.5 gives 3.
    return format_number(std::round(v), 0);
}

size_t utf8_length(std::string_view text) {
    size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;  // every byte but a continuation byte starts a character
    return n;
}

std::string html_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string json_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += char(c);
                }
        }
    }
    return out;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            // The last piece is kept even when empty: "a,,b," split at commas gives "a", "", "b"
            // and "", and an empty text gives one empty part.
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

std::string_view trim(std::string_view text) {
    const size_t a = text.find_first_not_of(" \t\r\n");
    if (a == std::string_view::npos) return {};
    const size_t b = text.find_last_not_of(" \t\r\n");
    return text.substr(a, b - a + 1);
}

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool ends_with(std::string_view text, std::string_view suffix) {
    // The size test must come first, or the subtraction would wrap round for a short text and
    // substr would throw.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Passing one call's result as the next call's state continues the hash, so "a" then "b" gives the
// same value as "ab".
uint64_t fnv1a(std::string_view bytes, uint64_t state) {
    for (unsigned char c : bytes) {
        state ^= c;
        state *= 0x100000001b3ULL;
    }
    return state;
}

std::string hex64(uint64_t v) {
    char buf[20];
    std::snprintf(buf, sizeof buf, "%016" PRIx64, v);
    return buf;
}

bool read_threads(const char* word, unsigned* threads) {
    char* end = nullptr;
    const long n = std::strtol(word, &end, 10);
    // Rejects a word without digits and trailing characters such as "8x"; an overflowing number
    // saturates in strtol and fails the range test. On false, *threads is left untouched.
    if (end == word || *end || n < 1 || n > 1024) return false;
    *threads = unsigned(n);
    return true;
}

}  // namespace report
