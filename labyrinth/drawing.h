// What the labyrinth test draws itself: text in its 8 x 14 font, room cells from their wall
// bits, whole labyrinths, the palettes and the black-out. Everything draws on page 0.
//
// Two grids lie over the 640 x 350 screen, both with 14-pixel rows: text cells of 8 pixels
// (80 x 25) and room cells of 16 pixels (40 x 25); room column i is text column 2i.
#pragma once

#include <cstdint>

#include "labyrinth/model.h"

namespace labyrinth {

inline constexpr int16_t shir = 16;  // room cell width in pixels
inline constexpr int16_t wys = 14;   // room and text cell height in pixels
inline constexpr int16_t kTextCols = 80;
inline constexpr int16_t kTextRows = 25;
inline constexpr int16_t kRoomCols = 40;
inline constexpr int16_t kRoomRows = 25;

// Colours of the standard palette the pages use.
inline constexpr int16_t kBlack = 0;
inline constexpr int16_t kBlue = 1;
inline constexpr int16_t kBrown = 6;
inline constexpr int16_t kYellow = 14;
inline constexpr int16_t kWhite = 15;

inline constexpr uint8_t StandPal[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
inline constexpr uint8_t PicPal[16] = {63, 1, 61, 58, 4, 3, 56, 6, 62, 7, 59, 60, 2, 5, 57, 0};
inline constexpr uint8_t NullPal[16] = {};

// Row r of the cell pattern for a Walls value: low byte pixels 0-7, high byte pixels 8-15,
// bit 7 of each byte the leftmost pixel.
struct WallPatterns {
    uint16_t rows[16][14];
};
constexpr WallPatterns make_wall_patterns() {
    WallPatterns p{};
    for (int walls = 0; walls < 16; ++walls) {
        for (int r = 0; r < 14; ++r) {
            uint16_t row = 0;
            if ((walls & WALL_N) && r == 0) row = 0xFFFF;
            if ((walls & WALL_S) && r == 13) row = 0xFFFF;
            if (walls & WALL_W) row |= 0x0080;  // pixel 0
            if (walls & WALL_E) row |= 0x0100;  // pixel 15
            p.rows[walls][r] = row;
        }
    }
    return p;
}
inline constexpr WallPatterns WallPat = make_wall_patterns();

struct ScreenState {
    int16_t TextCol = 0;
    int16_t TextRow = 0;
    int16_t TextColor = 15;
    const uint8_t* CurPal = StandPal;
};

extern ScreenState screen;

void initgr();  // video mode 10h
void restgr();  // nothing: the display stays in the graphics mode

void my_gotoxy(int16_t col, int16_t row);
void SetColor(int16_t colour);
void Puts(const char* s);
void PutSym(uint8_t c);

void putrect(int16_t col, int16_t row, int16_t pattern, int16_t colour);
void putrects(int16_t col, int16_t row, int16_t pattern, int16_t colour);
void vislab(const Room* rooms, int16_t col, int16_t row, int16_t w, int16_t h);
void vislabs(const Room* rooms, int16_t col, int16_t row, int16_t w, int16_t h);

void ClrScr();  // both pages black

void SetStandPal();
void SetPalPic();
void SetPal(const uint8_t* pal);
void CrtOff();
void CrtOn();

void SetGrCont(int16_t colour);
void RestGrCont();

// On the page whose display memory starts at `base` (kPage0Start, kPage1Start): fills
// pixels x0..x1 of rows y0..y1 in a colour, and draws text of the language's font twice
// its size, its first glyph's top-left pixel at (x, y), x a multiple of 8.
void FillOnPage(uint16_t base, int16_t x0, int16_t y0, int16_t x1, int16_t y1, int16_t colour);
void PutsLargeOnPage(uint16_t base, int16_t x, int16_t y, const char* s, int16_t colour);

}  // namespace labyrinth
