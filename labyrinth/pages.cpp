#include "labyrinth/pages.h"

#include <cstring>
#include <string>
#include <vector>

#include "labyrinth/drawing.h"
#include "labyrinth/run.h"
#include "labyrinth/texts.h"
#include "labyrinth_display/ega_primitives.h"
#include "languages/languages.h"
#include "pc/bios.h"
#include "pc/dos.h"

namespace labyrinth {

namespace {

constexpr uint16_t kTextBufSize = 64;
constexpr int kCharWidth = 8, kCharHeight = 14;  // a text cell in pixels

// One row of text at a text cell in a colour, noted for the layout checks.
void put_row(const char* key, int16_t col, int16_t row, int16_t colour, const char* bytes) {
    SetColor(colour);
    my_gotoxy(col, row);
    Puts(bytes);
    languages::note_drawn(key, col * kCharWidth, row * kCharHeight, int(std::strlen(bytes)),
                          kCharWidth, kCharHeight);
}

bool has_size(const std::string& row) {
    return row.find(languages::kSizeField) != std::string::npos;
}

// The rows of a text of the language's table, one below the other from (col, row); with
// skip_size, the rows that carry the size are left for later.
void put_text(const char* key, int16_t col, int16_t row, int16_t colour, bool skip_size = false) {
    const std::vector<std::string>& rows = languages::rows(key);
    for (size_t i = 0; i < rows.size(); ++i)
        if (!(skip_size && has_size(rows[i])))
            put_row(key, col, int16_t(row + i), colour, rows[i].c_str());
}

// Appends n right-aligned in two places (as "%2d" prints it) to the text at *p.
char* put_2d(char* p, int16_t n) {
    char digits[8];
    int len = 0;
    uint16_t v = uint16_t(n < 0 ? -n : n);
    do {
        digits[len++] = char('0' + v % 10);
        v = uint16_t(v / 10);
    } while (v);
    if (n < 0) digits[len++] = '-';
    for (int i = len; i < 2; ++i) *p++ = ' ';
    while (len) *p++ = digits[--len];
    return p;
}

// A row with the size filled in at each {size}, into buf (kTextBufSize bytes: a row has
// at most 80 columns of room less its column, and the size takes 2).
void fill_size(char* buf, const std::string& row, int16_t size) {
    char* p = buf;
    for (size_t i = 0; i < row.size() && p < buf + kTextBufSize - 3;) {
        if (row.compare(i, languages::kSizeField.size(), languages::kSizeField) == 0) {
            p = put_2d(p, size);
            i += languages::kSizeField.size();
        } else {
            *p++ = row[i++];
        }
    }
    *p = 0;
}

}  // namespace

void PutTexts1(int16_t size) {
    char* buf = static_cast<char*>(dos::alloc(kTextBufSize));
    if (!buf) return;
    languages::begin_page("labyrinth.intro");
    put_text("labyrinth.intro.title", texts::kTitleCol, 0, kWhite);
    put_text("labyrinth.attention", texts::kAttentionCol, 1, kYellow);
    put_text("labyrinth.intro", texts::kTextCol, texts::kTextRow, kWhite, true);
    // The rows with the size last, through the buffer.
    const std::vector<std::string>& rows = languages::rows("labyrinth.intro");
    for (size_t i = 0; i < rows.size(); ++i) {
        if (!has_size(rows[i])) continue;
        fill_size(buf, rows[i], size);
        put_row("labyrinth.intro", texts::kTextCol, int16_t(texts::kTextRow + i), kWhite, buf);
    }
    dos::free(buf);
}

void PutTexts() {
    languages::begin_page("labyrinth.recall");
    put_text("labyrinth.recall.title", texts::kTitleCol, 0, kWhite);
    put_text("labyrinth.attention", texts::kAttentionCol, 1, kYellow);
    put_text("labyrinth.recall", texts::kTextCol, texts::kTextRow, kWhite);
}

void VisAll(int16_t size) {
    Room* blank = genbl(size, size);
    if (!blank) return;
    PutTexts1(size);
    vislabs(blank, int16_t((20 - size) / 2), 2, size, size);
    freelab(blank);  // drawn: the grid is not needed while the page waits
    (void)bios::read_key();
}

int16_t label_column(int16_t x, int16_t left, int16_t length) {
    int16_t t = int16_t(2 * x + 2 * left - 2);
    if (t < 40) t = 40;
    if (t > kTextCols - length) t = int16_t(kTextCols - length);
    return t;
}

void visl(const Room* rooms) {
    languages::begin_page("labyrinth.final");
    const std::string& entrance = languages::text("labyrinth.entrance");
    const std::string& exit = languages::text("labyrinth.exit");
    put_row("labyrinth.truth.title", texts::kTruthTitleCol, 0, kWhite,
            languages::text("labyrinth.truth.title").c_str());
    const int16_t left = int16_t((20 - labgo.Shir) / 2 + 20);
    vislab(rooms, left, 2, labgo.Shir, labgo.Wys);
    RoomPos pos;
    GetIn(&pos);
    put_row("labyrinth.entrance", label_column(pos.x, left, int16_t(entrance.size())),
            int16_t(pos.y + 3), kWhite, entrance.c_str());
    GetOut(&pos);
    put_row("labyrinth.exit", label_column(pos.x, left, int16_t(exit.size())), int16_t(pos.y + 1),
            kWhite, exit.c_str());
}

void PutExitSign() {
    // Where the exit picture (assets/labyrinth/exit.png) has its sign: white letters on a
    // green board inside a black edge, x 238..401, y 87..118, centred on x 320; colours of
    // the pictures' palette (0 white, 12 green).
    constexpr int16_t kLeft = 238, kTop = 87, kRight = 401, kBottom = 118, kTextTop = 89;
    constexpr int16_t kWhiteInPicture = 0, kGreenInPicture = 12;
    const std::string& sign = languages::text("labyrinth.exit_sign");
    const languages::Table& original = languages::original();
    if (languages::current().font == original.font &&
        sign == original.rows.at("labyrinth.exit_sign").at(0))
        return;  // the picture's own word
    languages::begin_page("labyrinth.exit_room");
    const int16_t x = int16_t(320 - 8 * int(sign.size()));
    FillOnPage(labyrinth_display::kPage1Start, kLeft, kTop, kRight, kBottom, kGreenInPicture);
    PutsLargeOnPage(labyrinth_display::kPage1Start, x, kTextTop, sign.c_str(), kWhiteInPicture);
    languages::note_drawn("labyrinth.exit_sign", x, kTextTop, int(sign.size()), 16, 28);
}

void PressAnyKey() {
    put_row("labyrinth.press_key", texts::kPressKeyCol, texts::kPressKeyRow, kWhite,
            languages::text("labyrinth.press_key").c_str());
}

}  // namespace labyrinth
