// The name in a results line, and the line with a placeholder of the same width instead.
//
// The session file quotes the results line converted to UTF-8 from the program's one-byte
// code page (866 or 850), so each character of it was one byte of the line the program wrote;
// the name field is the program's "%30s". A placeholder of as many characters is as many
// bytes in the code page, so the program pads it to the same field and writes the same line
// around it: a replay of the copy, which takes the name from the line, is identical.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace exporter {

// Where the name lies in a results line of `program` ("tracker", "labyrinth"): bytes
// [begin, end), the field's padding on the left left out as the replay leaves it out.
// Nothing when the line is not of the program's form.
struct NameSpan {
    size_t begin = 0, end = 0;
};
std::optional<NameSpan> name_span(const std::string& program, const std::string& line);

// Characters of UTF-8 text (bytes that do not continue a character).
size_t characters(std::string_view utf8);

struct Redacted {
    std::string line;       // the line with the placeholder
    std::string name;       // the name it held ("" when none)
    bool replaced = false;  // false: no name, or the name is the subject's code itself
};

// The line with its name replaced by 'X' once per character. A name that is the subject's
// code (as a station passes it) is kept: every file name of the run holds it anyway.
std::optional<Redacted> redact_results_line(const std::string& program, const std::string& line,
                                            const std::string& subject_id);

// Whether `name` appears in `text` as a word of its own: not directly between letters or
// digits (any byte of a multi-byte character counts as a letter), so "Val" is found in
// "by Val." but not in "Value".
bool contains_word(std::string_view text, std::string_view name);

}  // namespace exporter
