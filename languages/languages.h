// The texts a subject reads, by language: a table of keyed texts in code page 866 read
// from a translation file (languages/CODE.txt, UTF-8) and checked against the room each
// text has on its screen and the glyphs of the 8 x 14 font. Russian, the original, is
// built in (from languages/ru.txt) and is what every program shows without --language.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace languages {

// A text of a screen and the room it has there: `rows` rows of `cols` character cells,
// the first cell's top-left corner at pixel (x, y), each cell `cell_w` pixels wide and
// rows `pitch` pixels apart, glyphs `scale` times the font's size. A centred text is
// centred on x + cols * cell_w / 2 instead of starting at x.
struct Key {
    const char* name;
    const char* where;  // where the text stands, for the translation file's comment
    int16_t cols, rows;
    int16_t x, y, cell_w, pitch;
    int16_t scale = 1;
    bool centred = false;
    bool size_field = false;  // {size}: the labyrinth's size, right-aligned in 2 columns
};

// Every key a translation file has, in the order the files give them.
const std::vector<Key>& keys();
const Key* find_key(std::string_view name);

// The placeholder of a size and its width on the screen.
inline constexpr std::string_view kSizeField = "{size}";
inline constexpr int kSizeFieldCols = 2;

// The screen fonts: the code page 866 font, or the Latin one (font/latin8x14.h) for a
// language whose file says "font = latin"; a text's bytes are glyph numbers of its font.
enum class Font { cp866, latin };

// The machine's code page of a language drawn with a font: 866 with the code page 866
// font, 850 (the DOS Latin-1 code page) with the Latin one.
inline uint16_t code_page(Font font) {
    return font == Font::latin ? 850 : 866;
}

// A language's texts: for each key its rows, bytes of its font (code page 866 unless the
// file chose the Latin font).
struct Table {
    std::string code;  // "ru", "en", ...
    std::string file;  // where it was read from ("" for the built-in original)
    Font font = Font::cp866;
    std::map<std::string, std::vector<std::string>, std::less<>> rows;
};

// Reads a translation file's text. False with *error "FILE:LINE: KEY: reason" (or
// "FILE:LINE: reason" where no key is known) at the first problem: invalid UTF-8, a
// character the font has no glyph for, a key twice, an unknown key, a missing key, a
// text longer or with more rows than its room.
bool parse(std::string_view utf8, const std::string& file, Table* out, std::string* error);

// Width in character cells of a row as it is drawn ({size} counts as its two places).
int drawn_cols(const Key& key, std::string_view cp866_row);

// The original (Russian) table, built into the programs.
const Table& original();

// Where translation files are looked for, first place first: the program's current
// directory, then the languages folder of an installed program's data folder (DATA_DIR/
// languages, when data_dir is not ""), then the build's languages folder.
std::vector<std::string> search_dirs(const std::string& current_dir,
                                     const std::string& data_dir = "");

// The codes of the files found in those places, sorted, without repeats.
std::vector<std::string> available(const std::string& current_dir,
                                   const std::string& data_dir = "");

// Finds CODE.txt and reads it. An unknown code is refused with the list of the languages
// found; a file with a problem as parse() says.
bool load(const std::string& code, const std::string& current_dir, Table* out, std::string* error,
          const std::string& data_dir = "");

// A drawn row of text: which key, and the pixels its glyph cells cover (x1, y1 exclusive).
struct Drawn {
    std::string page;
    std::string key;
    int x0, y0, x1, y1;
};

// The language the programs show now and the texts they drew (for the tests' layout
// checks). One per process, reset by the platform's step before each program.
struct State {
    Table table;  // empty code: the original
    std::string page;
    std::vector<Drawn> drawn;
};
extern State state;

// The table in use: the loaded one, or the original when none is.
const Table& current();
// Its rows of `key` (an empty list for a key it lacks), and the first row ("" if none).
const std::vector<std::string>& rows(std::string_view key);
const std::string& text(std::string_view key);
// The glyphs of its font: glyphs()[byte][row], row 0 at the top, bit 7 the leftmost pixel.
using Glyphs = const uint8_t (*)[14];
Glyphs glyphs();
// Makes `table` the one in use and forgets what was drawn.
void use(Table table);

// The drawn-text log: the page now shown, and a row of a key drawn at a pixel place,
// `cols` cells wide.
void begin_page(std::string_view page);
void note_drawn(std::string_view key, int x, int y, int cols, int cell_w, int cell_h);

}  // namespace languages
