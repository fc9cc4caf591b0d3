// The station's texts in the study's language (languages/CODE.txt, keys station.*), and the
// helpers that lay them out on a page: what the operator reads, in the code page and font
// of that language, as the tests' own texts are.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "languages/languages.h"
#include "station/screen.h"

namespace station {

struct Texts {
    languages::Table table;
    uint16_t code_page = 866;
};

// Reads the language's table (the original, Russian, for "ru"); false with *error.
bool load_texts(const std::string& code, const std::string& dir, const std::string& data_dir,
                Texts* out, std::string* error);

// A key's first row, its rows (bytes of the language's font).
const std::string& text(const Texts& t, std::string_view key);
const std::vector<std::string>& rows(const Texts& t, std::string_view key);
// UTF-8 (a code, a path, a message) in the language's code page; a character it lacks
// transliterated or '?'.
std::string bytes(const Texts& t, std::string_view utf8);

// Places on a page.
void add(Page& page, int row, int col, const std::string& bytes, uint8_t colour);
// The key's rows from `row` on, at `col`.
void add_key(Page& page, const Texts& t, int row, int col, std::string_view key, uint8_t colour);
// The key's text centred on the top row, yellow: the screen's title.
void add_title(Page& page, const Texts& t, std::string_view key);
// A label (the key, at column 2) and its value (at column kValueCol).
constexpr int kLabelCol = 2, kValueCol = 25;
void add_label(Page& page, const Texts& t, int row, std::string_view key, const std::string& value,
               uint8_t colour = kWhite);
// Text over as many rows as it needs (at most `max_rows`), `width` cells each, broken at
// blanks or, for a path, anywhere; returns the rows used.
int add_wrapped(Page& page, int row, int col, int width, const std::string& bytes, int max_rows,
                uint8_t colour);

}  // namespace station
