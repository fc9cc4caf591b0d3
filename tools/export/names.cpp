#include "tools/export/names.h"

#include <vector>

namespace exporter {

namespace {

struct Word {
    size_t begin, end;
};

std::vector<Word> words(const std::string& s) {
    std::vector<Word> out;
    size_t at = 0;
    while (at < s.size()) {
        while (at < s.size() && s[at] == ' ') ++at;
        if (at == s.size()) break;
        const size_t begin = at;
        while (at < s.size() && s[at] != ' ') ++at;
        out.push_back({begin, at});
    }
    return out;
}

// The name field's width in the program's format; a longer name fills more.
constexpr size_t kNameField = 30;

bool word_byte(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0x80;
}

}  // namespace

size_t characters(std::string_view utf8) {
    size_t n = 0;
    for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
    return n;
}

std::optional<NameSpan> name_span(const std::string& program, const std::string& line) {
    std::string body = line;
    while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.pop_back();
    const std::vector<Word> w = words(body);
    const size_t n = w.size();
    size_t field_end = 0;
    if (program == "tracker") {
        // "%30s %d %10.3f TIME DATE": one blank before the level.
        if (n < 4 || w[n - 4].begin < 1) return std::nullopt;
        field_end = w[n - 4].begin - 1;
    } else if (program == "labyrinth") {
        // "%30s   %4d  %4d  %4d  TIME  DATE": three blanks before the rooms' field of 4.
        if (n < 5) return std::nullopt;
        const Word rooms = w[n - 5];
        const size_t len = rooms.end - rooms.begin;
        const size_t field_start = rooms.begin - (len < 4 ? 4 - len : 0);
        if (rooms.begin < (len < 4 ? 4 - len : 0) || field_start < 3) return std::nullopt;
        field_end = field_start - 3;
    } else {
        return std::nullopt;
    }
    NameSpan s{0, field_end};
    // Within the field the blanks on the left are the program's padding (a name's own
    // leading blanks look the same, and the replay drops them alike).
    if (characters(std::string_view(body).substr(0, field_end)) <= kNameField) {
        while (s.begin < field_end && body[s.begin] == ' ') ++s.begin;
    }
    return s;
}

std::optional<Redacted> redact_results_line(const std::string& program, const std::string& line,
                                            const std::string& subject_id) {
    const auto span = name_span(program, line);
    if (!span) return std::nullopt;
    Redacted r;
    r.line = line;
    r.name = line.substr(span->begin, span->end - span->begin);
    if (r.name.empty() || r.name == subject_id) return r;
    r.line.replace(span->begin, r.name.size(), std::string(characters(r.name), 'X'));
    r.replaced = true;
    return r;
}

bool contains_word(std::string_view text, std::string_view name) {
    if (name.empty()) return false;
    for (size_t at = text.find(name); at != std::string_view::npos; at = text.find(name, at + 1)) {
        const bool before = at > 0 && word_byte(text[at - 1]) && word_byte(name.front());
        const size_t after_at = at + name.size();
        const bool after =
            after_at < text.size() && word_byte(text[after_at]) && word_byte(name.back());
        if (!before && !after) return true;
    }
    return false;
}

}  // namespace exporter
