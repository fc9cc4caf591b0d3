#include "languages/languages.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include "font/font8x14.h"
#include "font/latin8x14.h"
#include "hostio/files.h"
#include "hostio/system.h"
#include "pc/codepage.h"

namespace languages {

State state;

namespace {

// Text cells of the labyrinth's pages: 8 x 14 pixels, 80 x 25 of them.
constexpr int16_t C = 8, R = 14;

const std::vector<Key> kKeys = {
    {"labyrinth.intro.title", "introduction page, over the empty labyrinth (text column 12, row 0)",
     28, 1, 12 * C, 0, C, R},
    {"labyrinth.attention",
     "introduction and recall pages, yellow, over the instructions "
     "(text column 52, row 1)",
     28, 1, 52 * C, 1 * R, C, R},
    {"labyrinth.intro", "introduction page, right half (text column 42, rows 3 to 20)", 37, 18,
     42 * C, 3 * R, C, R, 1, false, true},
    {"labyrinth.recall.title",
     "recall page, over the drawing (text column 12, row 0); stays on "
     "the final page",
     28, 1, 12 * C, 0, C, R},
    {"labyrinth.recall", "recall page, right half (text column 42, rows 3 to 20)", 37, 18, 42 * C,
     3 * R, C, R},
    {"labyrinth.truth.title", "final page, over the true labyrinth (text column 48, row 0)", 32, 1,
     48 * C, 0, C, R},
    {"labyrinth.entrance",
     "final page, the label one room west of the entrance, below the "
     "labyrinth (kept in the right half)",
     12, 1, 40 * C, R, C, R},
    {"labyrinth.exit",
     "final page, the label one room west of the exit, above the labyrinth "
     "(kept in the right half)",
     12, 1, 40 * C, R, C, R},
    {"labyrinth.exit_sign",
     "the walk, the sign over the door of the exit room's picture, twice the "
     "font's size, centred (drawn over the picture's own word when it differs)",
     10, 1, 240, 89, 16, 28, 2, true},
    {"labyrinth.press_key", "final page, bottom row (text column 16, row 24)", 64, 1, 16 * C,
     24 * R, C, R},
    {"tracker.title", "tracking screen, top left, yellow, twice the font's size (pixel 32, 18)", 22,
     1, 32, 18, 16, 28, 2},
    {"tracker.hint", "tracking screen, under the title (pixel 32, 72; rows 16 pixels apart)", 24, 4,
     32, 72, C, 16},
    {"tracker.time", "tracking screen, the label over the time bar (pixel 55, 184)", 18, 1, 55, 184,
     C, R},
    {"tracker.on_target", "tracking screen, the label over the on-target bar (pixel 55, 209)", 18,
     1, 55, 209, C, R},
    {"pccheck.title", "station check, top, centred", 78, 1, 8, 6, C, R, 1, true},
    {"pccheck.square", "station check, centred under the square", 28, 1, 88, 143, C, R, 1, true},
    {"pccheck.circle", "station check, centred under the circle", 28, 1, 328, 143, C, R, 1, true},
    {"pccheck.shape_hint", "station check, centred under both shapes", 78, 1, 8, 159, C, R, 1,
     true},
    {"pccheck.key", "station check, label of the key field (column 4)", 21, 1, 32, 178, C, R},
    {"pccheck.mouse", "station check, label of the mouse field (column 4)", 21, 1, 32, 196, C, R},
    {"pccheck.retrace", "station check, label of the retrace field (column 4)", 21, 1, 32, 214, C,
     R},
    {"pccheck.tone", "station check, label of the tone field (column 4)", 21, 1, 32, 232, C, R},
    {"pccheck.help", "station check, the keys, under the fields (column 4)", 76, 2, 32, 260, C, 18},
    {"pccheck.no_key", "station check, key field before the first key (column 26)", 40, 1, 208, 178,
     C, R},
    {"pccheck.no_driver", "station check, mouse field without a mouse driver (column 26)", 40, 1,
     208, 196, C, R},
    {"pccheck.measuring", "station check, retrace field before the first figure (column 26)", 40, 1,
     208, 214, C, R},
    {"pccheck.tone_off", "station check, tone field while silent (column 26)", 40, 1, 208, 232, C,
     R},
    {"pccheck.tone_on", "station check, tone field while the tone sounds (column 26)", 40, 1, 208,
     232, C, R},
    {"pccheck.tone_no_device", "station check, tone field, red: no sound device (column 26)", 40, 1,
     208, 232, C, R},
    {"pccheck.tone_sound_off", "station check, tone field, red: sound off (column 26)", 40, 1, 208,
     232, C, R},
    {"pccheck.tone_wav_off",
     "station check, tone field, red: no device, the WAV records (column 26)", 40, 1, 208, 232, C,
     R},
    {"pccheck.tone_wav_on",
     "station check, tone field while the tone goes to the WAV only (column 26)", 40, 1, 208, 232,
     C, R},
    {"station.title.study", "station, the Study screen's title, top, centred", 78, 1, 1 * C, 0 * R,
     C, R, 1, true},
    {"station.title.subject", "station, the Subject screen's title, top, centred", 78, 1, 1 * C,
     0 * R, C, R, 1, true},
    {"station.title.check", "station, the check's verdict screen's title, top, centred", 78, 1,
     1 * C, 0 * R, C, R, 1, true},
    {"station.title.ready", "station, the Ready screen's title, top, centred", 78, 1, 1 * C, 0 * R,
     C, R, 1, true},
    {"station.title.between", "station, the Between screen's title, top, centred", 78, 1, 1 * C,
     0 * R, C, R, 1, true},
    {"station.title.end", "station, the End screen's title, top, centred", 78, 1, 1 * C, 0 * R, C,
     R, 1, true},
    {"station.label.tests", "station, a label (column 2; its value at column 25)", 22, 1, 2 * C,
     4 * R, C, R},
    {"station.label.order", "station, a label (column 2; its value at column 25)", 22, 1, 2 * C,
     4 * R, C, R},
    {"station.label.language", "station, a label (column 2; its value at column 25)", 22, 1, 2 * C,
     4 * R, C, R},
    {"station.label.records", "station, a label (column 2; its value at column 25)", 22, 1, 2 * C,
     4 * R, C, R},
    {"station.label.station", "station, a label (column 2; its value at column 25)", 22, 1, 2 * C,
     4 * R, C, R},
    {"station.label.check", "station, a label (column 2; its value at column 25)", 22, 1, 2 * C,
     4 * R, C, R},
    {"station.label.subject", "station, a label (column 2; its value at column 25)", 22, 1, 2 * C,
     4 * R, C, R},
    {"station.label.session", "station, a label (column 2; its value at column 25)", 22, 1, 2 * C,
     4 * R, C, R},
    {"station.label.sessions", "station, a label (column 2; its value at column 25)", 22, 1, 2 * C,
     4 * R, C, R},
    {"station.label.code", "station, a label (column 2; its value at column 25)", 22, 1, 2 * C,
     4 * R, C, R},
    {"station.label.pattern", "station, a label (column 2; its value at column 25)", 22, 1, 2 * C,
     4 * R, C, R},
    {"station.label.name", "station, a label (column 2; its value at column 25)", 22, 1, 2 * C,
     4 * R, C, R},
    {"station.label.runs", "station, a label (column 2; its value at column 25)", 22, 1, 2 * C,
     4 * R, C, R},
    {"station.label.test", "station, a label (column 2; its value at column 25)", 22, 1, 2 * C,
     4 * R, C, R},
    {"station.label.outcome", "station, a label (column 2; its value at column 25)", 22, 1, 2 * C,
     4 * R, C, R},
    {"station.label.results", "station, a label (column 2; its value at column 25)", 22, 1, 2 * C,
     4 * R, C, R},
    {"station.label.page", "station, a label (column 2; its value at column 25)", 22, 1, 2 * C,
     4 * R, C, R},
    {"station.label.runs_done", "station, a label (column 2; its value at column 25)", 22, 1, 2 * C,
     4 * R, C, R},
    {"station.word.tracker", "station, a word in a value (from column 25)", 26, 1, 25 * C, 6 * R, C,
     R},
    {"station.word.labyrinth", "station, a word in a value (from column 25)", 26, 1, 25 * C, 6 * R,
     C, R},
    {"station.word.level", "station, a word in a value (from column 25)", 26, 1, 25 * C, 6 * R, C,
     R},
    {"station.word.mode", "station, a word in a value (from column 25)", 26, 1, 25 * C, 6 * R, C,
     R},
    {"station.word.practice", "station, a word in a value (from column 25)", 26, 1, 25 * C, 6 * R,
     C, R},
    {"station.word.even", "station, a word in a value (from column 25)", 26, 1, 25 * C, 6 * R, C,
     R},
    {"station.word.odd", "station, a word in a value (from column 25)", 26, 1, 25 * C, 6 * R, C, R},
    {"station.word.none", "station, a word in a value (from column 25)", 26, 1, 25 * C, 6 * R, C,
     R},
    {"station.order.fixed", "station, Study screen, the order rule (column 25)", 54, 1, 25 * C,
     13 * R, C, R},
    {"station.order.parity", "station, Study screen, the order rule (column 25)", 54, 1, 25 * C,
     13 * R, C, R},
    {"station.order.list", "station, Study screen, the order rule (column 25)", 54, 1, 25 * C,
     13 * R, C, R},
    {"station.check.none", "station, Study screen, no check today (column 25)", 54, 1, 25 * C,
     18 * R, C, R},
    {"station.check.question",
     "station, the check's verdict screen, the question (column 2, row 4)", 76, 3, 2 * C, 4 * R, C,
     R},
    {"station.check.keys", "station, the check's verdict screen, the keys (column 2, row 24)", 76,
     1, 2 * C, 24 * R, C, R},
    {"station.study.cannot",
     "station, Study screen, red, over the folder that cannot be written (row 20)", 76, 1, 2 * C,
     20 * R, C, R},
    {"station.study.no_check", "station, Study screen, yellow (row 22)", 76, 1, 2 * C, 22 * R, C,
     R},
    {"station.study.keys", "station, Study screen, the keys (row 24)", 76, 1, 2 * C, 24 * R, C, R},
    {"station.subject.luhn", "station, Subject screen, after the code's pattern", 30, 1, 40 * C,
     5 * R, C, R},
    {"station.subject.name_hint", "station, Subject screen, under the name field (column 25)", 54,
     1, 25 * C, 8 * R, C, R},
    {"station.subject.refused", "station, Subject screen, red, over the reason (row 11)", 76, 1,
     2 * C, 11 * R, C, R},
    {"station.reason.empty", "station, Subject screen, red, why a code is refused (row 12)", 76, 1,
     2 * C, 12 * R, C, R},
    {"station.reason.letters", "station, Subject screen, red, why a code is refused (row 12)", 76,
     1, 2 * C, 12 * R, C, R},
    {"station.reason.pattern", "station, Subject screen, red, why a code is refused (row 12)", 76,
     1, 2 * C, 12 * R, C, R},
    {"station.reason.check_digit", "station, Subject screen, red, why a code is refused (row 12)",
     76, 1, 2 * C, 12 * R, C, R},
    {"station.reason.digit", "station, Subject screen, red, why a code is refused (row 12)", 76, 1,
     2 * C, 12 * R, C, R},
    {"station.reason.name", "station, Subject screen, red, why a code is refused (row 12)", 76, 1,
     2 * C, 12 * R, C, R},
    {"station.subject.again", "station, Subject screen for a code with runs, yellow (row 9)", 76, 3,
     2 * C, 9 * R, C, R},
    {"station.subject.again_keys",
     "station, Subject screen for a code with runs, the keys (row 24)", 76, 1, 2 * C, 24 * R, C, R},
    {"station.subject.keys", "station, Subject screen, the keys (row 24)", 76, 1, 2 * C, 24 * R, C,
     R},
    {"station.ready.text", "station, Ready screen, for the operator (row 8)", 76, 4, 2 * C, 8 * R,
     C, R},
    {"station.ready.practice", "station, Ready screen, yellow, for a practice run (row 12)", 76, 2,
     2 * C, 12 * R, C, R},
    {"station.ready.keys", "station, Ready screen, the keys (row 24)", 76, 1, 2 * C, 24 * R, C, R},
    {"station.end.completed", "station, Between and End screens, how a test ended", 30, 1, 25 * C,
     6 * R, C, R},
    {"station.end.esc", "station, Between and End screens, how a test ended", 30, 1, 25 * C, 6 * R,
     C, R},
    {"station.end.window_closed", "station, Between and End screens, how a test ended", 30, 1,
     25 * C, 6 * R, C, R},
    {"station.end.input_exhausted", "station, Between and End screens, how a test ended", 30, 1,
     25 * C, 6 * R, C, R},
    {"station.end.max_time", "station, Between and End screens, how a test ended", 30, 1, 25 * C,
     6 * R, C, R},
    {"station.end.signal", "station, Between and End screens, how a test ended", 30, 1, 25 * C,
     6 * R, C, R},
    {"station.end.failed", "station, Between and End screens, how a test ended", 30, 1, 25 * C,
     6 * R, C, R},
    {"station.between.choices", "station, Between screen, the choices (column 4, row 15)", 74, 4,
     4 * C, 15 * R, C, R},
    {"station.between.last", "station, Between screen, yellow, after the last test (row 20)", 76, 1,
     2 * C, 20 * R, C, R},
    {"station.between.keys", "station, Between screen, the keys (row 24)", 76, 1, 2 * C, 24 * R, C,
     R},
    {"station.end.keys", "station, End screen, the keys (row 24)", 76, 1, 2 * C, 24 * R, C, R},
    {"station.title.form", "station, the form for a new study file, title, top, centred", 78, 1,
     1 * C, 0 * R, C, R, 1, true},
    {"station.form.intro", "station, the form, what it is for (row 2)", 76, 2, 2 * C, 2 * R, C, R},
    {"station.form.name", "station, the form, a label (column 2; its field at column 25)", 22, 1,
     2 * C, 5 * R, C, R},
    {"station.form.language", "station, the form, a label (column 2; its field at column 25)", 22,
     1, 2 * C, 6 * R, C, R},
    {"station.form.test",
     "station, the form, the label of each test, its number after it (column 2)", 18, 1, 2 * C,
     8 * R, C, R},
    {"station.form.hint", "station, the form, how a test is written (row 13)", 76, 3, 2 * C, 13 * R,
     C, R},
    {"station.form.file", "station, the form, a label (column 2; its field at column 25)", 22, 1,
     2 * C, 16 * R, C, R},
    {"station.form.bad_language", "station, the form, red (row 19)", 76, 1, 2 * C, 19 * R, C, R},
    {"station.form.bad_test", "station, the form, red, the test's number after it (row 19)", 70, 1,
     2 * C, 19 * R, C, R},
    {"station.form.no_test", "station, the form, red (row 19)", 76, 1, 2 * C, 19 * R, C, R},
    {"station.form.not_written", "station, the form, red, the reason after it (row 19)", 40, 1,
     2 * C, 19 * R, C, R},
    {"station.form.keys", "station, the form, the keys (row 24)", 76, 1, 2 * C, 24 * R, C, R},
    {"station.fact.retrace",
     "station, the check's facts and verdict, parts of a value (from column 25)", 30, 1, 25 * C,
     8 * R, C, R},
    {"station.fact.mouse",
     "station, the check's facts and verdict, parts of a value (from column 25)", 30, 1, 25 * C,
     8 * R, C, R},
    {"station.fact.no_mouse",
     "station, the check's facts and verdict, parts of a value (from column 25)", 30, 1, 25 * C,
     8 * R, C, R},
    {"station.fact.sound",
     "station, the check's facts and verdict, parts of a value (from column 25)", 30, 1, 25 * C,
     8 * R, C, R},
    {"station.fact.no_sound",
     "station, the check's facts and verdict, parts of a value (from column 25)", 30, 1, 25 * C,
     8 * R, C, R},
    {"station.fact.wav",
     "station, the check's facts and verdict, parts of a value (from column 25)", 30, 1, 25 * C,
     8 * R, C, R},
    {"station.fact.sound_off",
     "station, the check's facts and verdict, parts of a value (from column 25)", 30, 1, 25 * C,
     8 * R, C, R},
    {"station.fact.keys",
     "station, the check's facts and verdict, parts of a value (from column 25)", 30, 1, 25 * C,
     8 * R, C, R},
    {"station.fact.no_keys",
     "station, the check's facts and verdict, parts of a value (from column 25)", 30, 1, 25 * C,
     8 * R, C, R},
    {"station.check.passed",
     "station, the check's facts and verdict, parts of a value (from column 25)", 30, 1, 25 * C,
     8 * R, C, R},
    {"station.check.failed",
     "station, the check's facts and verdict, parts of a value (from column 25)", 30, 1, 25 * C,
     8 * R, C, R},
};

std::string at(const std::string& file, int line) {
    return file + ":" + std::to_string(line) + ": ";
}

// One UTF-8 character from s[*i]; -1 for a malformed sequence (overlong, a surrogate,
// beyond U+10FFFF, cut short).
int32_t next_char(std::string_view s, size_t* i) {
    const unsigned char c = (unsigned char)s[*i];
    int extra;
    int32_t cp, least;
    if (c < 0x80) {
        ++*i;
        return c;
    } else if ((c & 0xE0) == 0xC0) {
        extra = 1, cp = c & 0x1F, least = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        extra = 2, cp = c & 0x0F, least = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        extra = 3, cp = c & 0x07, least = 0x10000;
    } else {
        return -1;
    }
    if (*i + size_t(extra) >= s.size()) return -1;  // cut short
    for (int k = 1; k <= extra; ++k) {
        const unsigned char b = (unsigned char)s[*i + size_t(k)];
        if ((b & 0xC0) != 0x80) return -1;
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
    *i += size_t(extra) + 1;
    return cp;
}

Glyphs glyphs_of(Font font) {
    return font == Font::latin ? font8x14::latin_glyphs : font8x14::glyphs;
}

bool blank_glyph(Font font, unsigned char c) {
    for (int r = 0; r < font8x14::kHeight; ++r)
        if (glyphs_of(font)[c][r]) return false;
    return true;
}

// The byte that draws a character in a font, -1 when the font has no glyph for it.
int encode(Font font, int32_t cp) {
    if (font == Font::cp866) return pc::cp866::detail::encode_one(char32_t(cp));
    for (size_t i = 0; i < font8x14::latin_map_size; ++i)
        if (font8x14::latin_map[i].code_point == char32_t(cp)) return font8x14::latin_map[i].glyph;
    return -1;
}

// A row of UTF-8 as bytes the font can draw; why not, "" when it can.
std::string to_screen(std::string_view utf8, std::string* out, Font font = Font::cp866) {
    out->clear();
    size_t i = 0;
    while (i < utf8.size()) {
        const size_t start = i;
        const int32_t cp = next_char(utf8, &i);
        char hex[16];
        if (cp < 0) {
            std::snprintf(hex, sizeof hex, "0x%02X", unsigned((unsigned char)utf8[start]));
            return std::string("invalid UTF-8 (byte ") + hex + " at byte " +
                   std::to_string(start + 1) + " of the text)";
        }
        std::snprintf(hex, sizeof hex, "U+%04X", unsigned(cp));
        if (cp < 0x20 || cp == 0x7F) return std::string("a control character (") + hex + ")";
        const int b = encode(font, cp);
        if (b < 0 || (cp != ' ' && cp != 0xA0 && blank_glyph(font, (unsigned char)b)))
            return std::string("the font has no glyph for ") + hex + " '" +
                   std::string(utf8.substr(start, i - start)) + "'" +
                   (font == Font::latin ? " (the Latin font)"
                                        : " (code page 866; a file may say font = latin)");
        out->push_back(char(b));
    }
    return "";
}

std::string trim(std::string_view s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
    return std::string(s.substr(a, b - a));
}

std::string room(const Key& key) {
    return std::to_string(key.cols) + " x " + std::to_string(key.rows) + " (columns x rows)";
}

// Adds a row to a key's text, checking its room. Why it does not fit, "" when it does.
std::string add_row(const Key& key, Font font, std::string_view utf8,
                    std::vector<std::string>* rows) {
    std::string bytes;
    if (std::string why = to_screen(utf8, &bytes, font); !why.empty()) return why;
    rows->push_back(bytes);
    if (int(rows->size()) > key.rows)
        return "more than " + std::to_string(key.rows) + " rows; its room is " + room(key);
    const int cols = drawn_cols(key, bytes);
    if (cols > key.cols)
        return "row " + std::to_string(rows->size()) + " is " + std::to_string(cols) +
               " columns wide; its room is " + room(key);
    return "";
}

bool plain_code(std::string_view code) {
    return !code.empty() && code.size() <= 16 && std::all_of(code.begin(), code.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_';
    });
}

std::string join(const std::vector<std::string>& words) {
    std::string s;
    for (const std::string& w : words) s += (s.empty() ? "" : ", ") + w;
    return s.empty() ? "none" : s;
}

}  // namespace

const std::vector<Key>& keys() {
    return kKeys;
}

const Key* find_key(std::string_view name) {
    for (const Key& k : kKeys)
        if (name == k.name) return &k;
    return nullptr;
}

int drawn_cols(const Key& key, std::string_view row) {
    if (!key.size_field) return int(row.size());
    int cols = 0;
    for (size_t i = 0; i < row.size();) {
        if (row.substr(i, kSizeField.size()) == kSizeField) {
            cols += kSizeFieldCols;
            i += kSizeField.size();
        } else {
            ++cols;
            ++i;
        }
    }
    return cols;
}

bool parse(std::string_view utf8, const std::string& file, Table* out, std::string* error) {
    Table t;
    const Key* open = nullptr;  // the key whose rows follow
    int line_no = 0;
    auto fail = [&](int line, const char* key, const std::string& why) {
        if (error) *error = at(file, line) + (key ? std::string(key) + ": " : "") + why;
        return false;
    };
    size_t pos = 0;
    while (pos < utf8.size()) {
        size_t end = utf8.find('\n', pos);
        if (end == std::string_view::npos) end = utf8.size();
        std::string_view line = utf8.substr(pos, end - pos);
        pos = end + 1;
        ++line_no;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line_no == 1 && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
        if (!line.empty() && line[0] == '|') {
            if (!open)
                return fail(line_no, nullptr, "a row '|' outside a text (no KEY = before it)");
            line.remove_prefix(1);
            if (!line.empty() && line[0] == ' ') line.remove_prefix(1);
            if (std::string why = add_row(*open, t.font, line, &t.rows[open->name]); !why.empty())
                return fail(line_no, open->name, why);
            continue;
        }
        open = nullptr;
        const std::string whole = trim(line);
        if (whole.empty() || whole[0] == '#') continue;
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            return fail(line_no, nullptr, "not a line KEY = TEXT, a row '| TEXT' or a comment '#'");
        const std::string name = trim(line.substr(0, eq));
        if (name == "font") {
            const std::string font = trim(line.substr(eq + 1));
            if (!t.rows.empty() || (font != "latin" && font != "cp866"))
                return fail(line_no, "font",
                            "is latin or cp866, given before the first text (not '" + font + "')");
            t.font = font == "latin" ? Font::latin : Font::cp866;
            continue;
        }
        const Key* key = find_key(name);
        if (!key) return fail(line_no, name.c_str(), "unknown key");
        if (t.rows.count(key->name)) return fail(line_no, key->name, "given twice");
        std::string_view value = line.substr(eq + 1);
        while (!value.empty() && value[0] == ' ') value.remove_prefix(1);
        std::vector<std::string>& rows = t.rows[key->name];
        if (value.empty()) {
            open = key;  // its rows follow
        } else if (std::string why = add_row(*key, t.font, value, &rows); !why.empty()) {
            return fail(line_no, key->name, why);
        }
    }
    for (const Key& k : kKeys)
        if (!t.rows.count(k.name))
            return fail(line_no, k.name, "missing (every key must be given; see en.txt)");
    t.file = file;
    *out = std::move(t);
    return true;
}

extern const char kOriginalRussian[];  // languages/ru.txt, built in (builtin_ru.cpp)

const Table& original() {
    static const Table kTable = [] {
        Table t;
        std::string error;
        if (!parse(kOriginalRussian, "ru.txt (built in)", &t, &error)) {
            std::fprintf(stderr, "languages: the built-in original is damaged: %s\n",
                         error.c_str());
            std::abort();
        }
        t.code = "ru";
        t.file.clear();
        return t;
    }();
    return kTable;
}

std::vector<std::string> search_dirs(const std::string& current_dir, const std::string& data_dir) {
    std::vector<std::string> dirs = {current_dir.empty() ? std::string(".") : current_dir};
    if (!data_dir.empty()) dirs.push_back(data_dir + "/languages");
    dirs.push_back(DT_LANGUAGES_DIR);
    return dirs;
}

std::vector<std::string> available(const std::string& current_dir, const std::string& data_dir) {
    std::set<std::string> codes;
    for (const std::string& dir : search_dirs(current_dir, data_dir)) {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(hostio::fs_path(dir), ec)) {
            const std::filesystem::path p = e.path();
            if (p.extension() != ".txt" || !plain_code(hostio::utf8_path(p.stem())) ||
                !e.is_regular_file(ec))
                continue;
            // A translation file, not another text file of the folder: it gives the first key.
            std::string bytes, why;
            if (hostio::read_regular(hostio::utf8_path(p), 1 << 20, &bytes, &why) &&
                bytes.find(std::string("\n") + kKeys.front().name) != std::string::npos)
                codes.insert(hostio::utf8_path(p.stem()));
        }
    }
    return {codes.begin(), codes.end()};
}

bool load(const std::string& code, const std::string& current_dir, Table* out, std::string* error,
          const std::string& data_dir) {
    if (!plain_code(code)) {
        if (error) *error = "--language takes a language code such as en or ru";
        return false;
    }
    for (const std::string& dir : search_dirs(current_dir, data_dir)) {
        const std::string path = hostio::utf8_path(hostio::fs_path(dir) / (code + ".txt"));
        std::error_code ec;
        if (!std::filesystem::is_regular_file(hostio::fs_path(path), ec)) continue;
        std::string bytes, why;
        if (!hostio::read_regular(path, 1 << 20, &bytes, &why)) {
            if (error) *error = why;
            return false;
        }
        if (!parse(bytes, path, out, error)) return false;
        out->code = code;
        return true;
    }
    if (error)
        *error = "--language " + code + ": no translation file " + code +
                 ".txt; languages found: " + join(available(current_dir, data_dir));
    return false;
}

const Table& current() {
    return state.table.code.empty() ? original() : state.table;
}

const std::vector<std::string>& rows(std::string_view key) {
    static const std::vector<std::string> kNone;
    const Table& t = current();
    const auto it = t.rows.find(key);
    return it == t.rows.end() ? kNone : it->second;
}

const std::string& text(std::string_view key) {
    static const std::string kEmpty;
    const std::vector<std::string>& r = rows(key);
    return r.empty() ? kEmpty : r.front();
}

Glyphs glyphs() {
    return glyphs_of(current().font);
}

void use(Table table) {
    state = {};
    state.table = std::move(table);
}

void begin_page(std::string_view page) {
    state.page = std::string(page);
}

void note_drawn(std::string_view key, int x, int y, int cols, int cell_w, int cell_h) {
    if (cols <= 0) return;
    state.drawn.push_back({state.page, std::string(key), x, y, x + cols * cell_w, y + cell_h});
}

}  // namespace languages
