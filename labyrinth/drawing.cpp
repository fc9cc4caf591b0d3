#include "labyrinth/drawing.h"

#include "font/font8x14.h"
#include "labyrinth_display/ega_primitives.h"
#include "languages/languages.h"
#include "pc/bios.h"
#include "pc/machine.h"
#include "pc/ports.h"

namespace labyrinth {

ScreenState screen;

namespace ld = labyrinth_display;

namespace {

void gc(uint8_t index, uint8_t value) {
    pc::outpw(pc::graphics::kIndex, uint16_t(value << 8 | index));
}

// Paints the pixels of `mask` in the byte at `off` in the set/reset colour: the read
// loads the latches, so the pixels outside the mask are written back unchanged.
void paint(uint16_t off, uint8_t mask) {
    if (!mask) return;
    gc(pc::graphics::kBitMask, mask);
    (void)pc::vram_read(off);
    pc::vram_write(off, 0xFF);
}

}  // namespace

void initgr() {
    bios::set_mode(0x10);
}

void restgr() {}

void my_gotoxy(int16_t col, int16_t row) {
    screen.TextCol = col;
    screen.TextRow = row;
}

void SetColor(int16_t colour) {
    screen.TextColor = colour;
}

void SetGrCont(int16_t colour) {
    gc(pc::graphics::kMode, pc::graphics::kWriteMode0);
    gc(pc::graphics::kEnableSetReset, pc::graphics::kAllPlanes);
    gc(pc::graphics::kSetReset, uint8_t(colour & pc::graphics::kAllPlanes));
}

void RestGrCont() {
    gc(pc::graphics::kEnableSetReset, 0);
    gc(pc::graphics::kBitMask, pc::graphics::kAllBits);
}

void PutSym(uint8_t c) {
    if (screen.TextCol < 0 || screen.TextRow < 0 || screen.TextCol >= kTextCols ||
        screen.TextRow >= kTextRows)
        return;
    SetGrCont(screen.TextColor);
    uint16_t off = uint16_t(screen.TextRow * wys * ld::kBytesPerRow + screen.TextCol);
    for (int r = 0; r < font8x14::kHeight; ++r, off = uint16_t(off + ld::kBytesPerRow))
        paint(off, languages::glyphs()[c][r]);  // the language's font
    RestGrCont();
    ++screen.TextCol;
}

void FillOnPage(uint16_t base, int16_t x0, int16_t y0, int16_t x1, int16_t y1, int16_t colour) {
    SetGrCont(colour);
    for (int y = y0; y <= y1; ++y)
        for (int b = x0 >> 3; b <= x1 >> 3; ++b) {
            uint8_t mask = 0xFF;
            if (b == x0 >> 3) mask &= uint8_t(0xFF >> (x0 & 7));
            if (b == x1 >> 3) mask &= uint8_t(0xFF << (7 - (x1 & 7)));
            paint(uint16_t(base + y * ld::kBytesPerRow + b), mask);
        }
    RestGrCont();
}

void PutsLargeOnPage(uint16_t base, int16_t x, int16_t y, const char* s, int16_t colour) {
    SetGrCont(colour);
    for (int col = x >> 3; *s; ++s, col += 2)
        for (int r = 0; r < font8x14::kHeight; ++r) {
            // Each bit of the glyph's row as two pixels: a 16-pixel row in two bytes.
            const uint8_t bits = languages::glyphs()[(unsigned char)*s][r];
            uint16_t wide = 0;
            for (int i = 0; i < 8; ++i)
                if (bits & (0x80 >> i)) wide = uint16_t(wide | (0xC000 >> (2 * i)));
            for (int twice = 0; twice < 2; ++twice) {
                const uint16_t off = uint16_t(base + (y + 2 * r + twice) * ld::kBytesPerRow + col);
                paint(off, uint8_t(wide >> 8));
                paint(uint16_t(off + 1), uint8_t(wide));
            }
        }
    RestGrCont();
}

void Puts(const char* s) {
    for (; *s; ++s) PutSym(uint8_t(*s));
}

void putrect(int16_t col, int16_t row, int16_t pattern, int16_t colour) {
    if (col < 0 || row < 0 || col >= kRoomCols || row >= kRoomRows) return;
    SetGrCont(colour);
    uint16_t off = uint16_t(row * wys * ld::kBytesPerRow + col * 2);
    const uint16_t* rows = WallPat.rows[pattern & 0x0F];
    for (int r = 0; r < wys; ++r, off = uint16_t(off + ld::kBytesPerRow)) {
        paint(off, uint8_t(rows[r]));
        paint(uint16_t(off + 1), uint8_t(rows[r] >> 8));
    }
    RestGrCont();
}

void putrects(int16_t col, int16_t row, int16_t pattern, int16_t colour) {
    putrect(col, row, 15, kBlue);
    putrect(col, row, pattern, colour);
}

namespace {

void draw_lab(const Room* rooms, int16_t col, int16_t row, int16_t w, int16_t h,
              void (*cell)(int16_t, int16_t, int16_t, int16_t)) {
    ld::egaputrect(int16_t(col * shir), int16_t(row * wys), int16_t(w * shir), int16_t(h * wys),
                   kBrown);
    for (int16_t y = 0; y < h; ++y)
        for (int16_t x = 0; x < w; ++x)
            cell(int16_t(col + x), int16_t(row + y), rooms[y * w + x].Walls, kWhite);
}

}  // namespace

void vislab(const Room* rooms, int16_t col, int16_t row, int16_t w, int16_t h) {
    draw_lab(rooms, col, row, w, h, putrect);
}

void vislabs(const Room* rooms, int16_t col, int16_t row, int16_t w, int16_t h) {
    draw_lab(rooms, col, row, w, h, putrects);
}

void ClrScr() {
    pc::outpw(pc::sequencer::kIndex,
              uint16_t(pc::sequencer::kAllPlanes << 8 | pc::sequencer::kMapMask));
    for (uint32_t off = 0; off < 0x10000u; ++off) pc::vram_write(uint16_t(off), 0);
}

void SetStandPal() {
    screen.CurPal = StandPal;
}
void SetPalPic() {
    screen.CurPal = PicPal;
}
void SetPal(const uint8_t* pal) {
    ld::setegapal(pal);
}
void CrtOff() {
    ld::setegapal(NullPal);
}
void CrtOn() {
    ld::setegapal(screen.CurPal);
}

}  // namespace labyrinth
