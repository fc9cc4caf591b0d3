#include "labyrinth/drawing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "font/font8x14.h"
#include "labyrinth/labyrinth_test_support.h"
#include "labyrinth/pages.h"
#include "labyrinth/run.h"
#include "labyrinth/texts.h"
#include "labyrinth_display/ega_primitives.h"
#include "languages/languages.h"
#include "pc/host.h"
#include "pc/screen.h"

namespace labyrinth {
namespace {

class LabDrawing : public fixtures::LabyrinthMachine {
  protected:
    // Pixels of the frame that are not colour 0.
    int lit(const pc::Frame& f) const {
        int n = 0;
        for (int y = 0; y < pc::kScreenHeight; ++y)
            for (int x = 0; x < pc::kScreenWidth; ++x) n += f.index[y][x] != 0;
        return n;
    }
};

TEST_F(LabDrawing, PutSymPaintsOnlyTheGlyphsSetPixels) {
    labyrinth_display::egaputrect(24, 28, 8, 14, kBrown);
    SetColor(kYellow);
    my_gotoxy(3, 2);
    PutSym(0x8D);  // capital Cyrillic En
    EXPECT_EQ(screen.TextCol, 4);
    const pc::Frame& f = grab();
    int set = 0;
    for (int r = 0; r < 14; ++r)
        for (int c = 0; c < 8; ++c) {
            const bool on = font8x14::glyphs[0x8D][r] & (0x80 >> c);
            set += on;
            EXPECT_EQ(f.index[28 + r][24 + c], on ? kYellow : kBrown) << r << "," << c;
        }
    EXPECT_GT(set, 10);
    EXPECT_EQ(lit(f), 8 * 14);  // nothing outside the cell
}

TEST_F(LabDrawing, TextOutsideTheGridIsNotDrawnAndDoesNotMove) {
    struct Place {
        int16_t col, row;
    };
    for (Place p : {Place{80, 0}, Place{-1, 3}, Place{10, 25}, Place{10, -1}}) {
        my_gotoxy(p.col, p.row);
        PutSym('A');
        EXPECT_EQ(screen.TextCol, p.col);
    }
    EXPECT_EQ(lit(grab()), 0);
    // A line too long for its row loses its end.
    my_gotoxy(78, 0);
    Puts("ABCD");
    EXPECT_EQ(screen.TextCol, 80);
    const pc::Frame& f = grab();
    int right = 0;
    for (int y = 0; y < 14; ++y)
        for (int x = 624; x < 640; ++x) right += f.index[y][x] != 0;
    EXPECT_EQ(lit(f), right);
    EXPECT_GT(right, 0);
}

TEST_F(LabDrawing, PutrectDrawsTheWallPatternAndClipsToTheRoomGrid) {
    putrect(40, 0, 15, kWhite);
    putrect(-1, 0, 15, kWhite);
    putrect(0, 25, 15, kWhite);
    putrect(0, -1, 15, kWhite);
    EXPECT_EQ(lit(grab()), 0);
    putrect(39, 24, 15, kWhite);
    const pc::Frame& f = grab();
    EXPECT_EQ(lit(f), 16 + 16 + 12 + 12);
    EXPECT_EQ(f.index[336][624], kWhite);
    EXPECT_EQ(f.index[349][639], kWhite);
    EXPECT_EQ(f.index[340][630], 0);
}

TEST_F(LabDrawing, WallPatternsAreTheUnionOfTheirSides) {
    EXPECT_EQ(WallPat.rows[WALL_W][5], 0x0080);
    EXPECT_EQ(WallPat.rows[WALL_E][5], 0x0100);
    EXPECT_EQ(WallPat.rows[WALL_W | WALL_E][13], 0x0180);
    EXPECT_EQ(WallPat.rows[WALL_N][0], 0xFFFF);
    EXPECT_EQ(WallPat.rows[WALL_N][1], 0x0000);
    EXPECT_EQ(WallPat.rows[WALL_S][13], 0xFFFF);
    EXPECT_EQ(WallPat.rows[15][7], 0x0180);
}

TEST_F(LabDrawing, VislabsShowsCandidatesBlueAndWallsWhite) {
    // Two rooms side by side: the left one all open inside, sharing no wall; then the
    // same pair sharing one.
    Room rooms[2] = {{WALL_N | WALL_S | WALL_W, 0}, {WALL_N | WALL_S | WALL_E, 0}};
    vislabs(rooms, 1, 1, 2, 1);
    const pc::Frame& f = grab();
    const int y = 14 + 6;
    EXPECT_EQ(f.index[y][16], kWhite);      // west edge
    EXPECT_EQ(f.index[y][16 + 15], kBlue);  // inner candidate, left room
    EXPECT_EQ(f.index[y][32], kBlue);       // inner candidate, right room
    EXPECT_EQ(f.index[y][47], kWhite);      // east edge
    EXPECT_EQ(f.index[y][20], kBrown);      // floor
    EXPECT_EQ(f.index[14][20], kWhite);     // north edge, 1 pixel
    EXPECT_EQ(f.index[15][20], kBrown);
    rooms[0].Walls |= WALL_E;
    rooms[1].Walls |= WALL_W;
    vislabs(rooms, 1, 1, 2, 1);
    const pc::Frame& g = grab();
    EXPECT_EQ(g.index[y][31], kWhite);  // an inner wall is 2 pixels thick
    EXPECT_EQ(g.index[y][32], kWhite);
    EXPECT_EQ(g.index[y][30], kBrown);
    EXPECT_EQ(g.index[y][33], kBrown);
}

TEST_F(LabDrawing, VislabDrawsNoCandidates) {
    Room rooms[4] = {
        {WALL_N | WALL_W, 0}, {WALL_N | WALL_E, 0}, {WALL_S | WALL_W, 0}, {WALL_S | WALL_E, 0}};
    vislab(rooms, 0, 0, 2, 2);
    const pc::Frame& f = grab();
    for (int y = 0; y < 28; ++y)
        for (int x = 0; x < 32; ++x) ASSERT_NE(f.index[y][x], kBlue) << x << "," << y;
    EXPECT_EQ(f.index[14][16], kBrown);
}

TEST_F(LabDrawing, PalettesAndBlackOut) {
    SetPalPic();
    CrtOn();
    EXPECT_EQ(std::memcmp(grab().palette, PicPal, 16), 0);
    CrtOff();
    for (uint8_t v : grab().palette) EXPECT_EQ(v, 0);
    SetStandPal();
    CrtOn();
    EXPECT_EQ(std::memcmp(grab().palette, StandPal, 16), 0);
}

TEST_F(LabDrawing, ClrScrBlanksBothPages) {
    labyrinth_display::egaputrect(0, 0, 640, 350, kWhite);
    for (uint32_t off = 0x8000; off < 0x8000 + 28000; ++off) pc::vram_write(uint16_t(off), 0xFF);
    labyrinth_display::SetPage(labyrinth_display::kPage1Start);
    EXPECT_EQ(lit(grab()), 640 * 350);
    ClrScr();
    EXPECT_EQ(lit(grab()), 0);
    labyrinth_display::SetPage(labyrinth_display::kPage0Start);
    EXPECT_EQ(lit(grab()), 0);
}

TEST(LabLabelColumn, OneRoomWestKeptInTheRightHalf) {
    struct Case {
        int16_t x, left, length, want;
    };
    const Case cases[] = {
        {0, 20, 5, 40},   // 20 x 20, entrance in column 0: clamped from 38
        {19, 20, 6, 74},  // 20 x 20, exit in the last column: clamped from 76
        {19, 20, 5, 75}, {5, 20, 5, 48}, {0, 28, 5, 54},  // 4 x 4
        {3, 28, 6, 60},  {1, 20, 5, 40},
    };
    for (const Case& c : cases) EXPECT_EQ(label_column(c.x, c.left, c.length), c.want);
}

TEST_F(LabDrawing, VislPutsTheLabelsBelowAndAboveTheLabyrinth) {
    Room rooms[16] = {};
    for (Room& r : rooms) r.Walls = 0;
    labgo.Shir = labgo.Wys = 4;
    lab.InX = 0, lab.InY = 3, lab.OutX = 3, lab.OutY = 0;
    visl(rooms);
    const pc::Frame& f = grab();
    // The labyrinth's floor at room column 28, row 2.
    EXPECT_EQ(f.index[28 + 3][28 * 16 + 3], kBrown);
    auto cell_lit = [&](int col, int row) {
        int n = 0;
        for (int y = 0; y < 14; ++y)
            for (int x = 0; x < 8; ++x) n += f.index[row * 14 + y][col * 8 + x] == kWhite;
        return n;
    };
    EXPECT_GT(cell_lit(54, 6), 0);  // "Вход:" at column 2*0 + 56 - 2, row 3 + 3
    EXPECT_EQ(cell_lit(53, 6), 0);
    EXPECT_GT(cell_lit(60, 1), 0);  // "Выход:" at column 2*3 + 56 - 2, row 0 + 1
    EXPECT_GT(cell_lit(48, 0), 0);  // the heading
}

// The glyph of `c` in white in the text cell, and nothing else there.
bool shows(const pc::Frame& f, int col, int row, uint8_t c) {
    for (int r = 0; r < 14; ++r)
        for (int x = 0; x < 8; ++x) {
            const bool on = font8x14::glyphs[c][r] & (0x80 >> x);
            if ((f.index[row * 14 + r][col * 8 + x] == kWhite) != on) return false;
        }
    return true;
}

TEST_F(LabDrawing, IntroductionGivesTheSizeTwiceInTwoPlaces) {
    PutTexts1(8);
    const pc::Frame& f = grab();
    EXPECT_TRUE(shows(f, 68, 8, ' '));
    EXPECT_TRUE(shows(f, 69, 8, '8'));
    EXPECT_TRUE(shows(f, 71, 8, 0xAD));  // н
    EXPECT_TRUE(shows(f, 74, 8, ' '));
    EXPECT_TRUE(shows(f, 75, 8, '8'));
    EXPECT_TRUE(shows(f, 76, 8, ' '));
    ClrScr();
    PutTexts1(12);
    const pc::Frame& g = grab();
    EXPECT_TRUE(shows(g, 68, 8, '1'));
    EXPECT_TRUE(shows(g, 69, 8, '2'));
    EXPECT_TRUE(shows(g, 74, 8, '1'));
    EXPECT_TRUE(shows(g, 75, 8, '2'));
    EXPECT_TRUE(shows(g, 42, 9, 0xAA));  // к of the next row
}

TEST_F(LabDrawing, IntroductionTextsNeedTheirBuffer) {
    pc::BootOptions small;
    small.memory = 0;
    boot(small);
    PutTexts1(8);
    EXPECT_EQ(lit(grab()), 0);
}

TEST(LabTexts, CodePage866Bytes) {
    const languages::Table& ru = languages::original();
    EXPECT_EQ(ru.rows.at("labyrinth.entrance").at(0), "\x82\xE5\xAE\xA4:");
    EXPECT_EQ(ru.rows.at("labyrinth.exit").at(0), "\x82\xEB\xE5\xAE\xA4:");
    EXPECT_EQ(std::string(texts::kNoMemory.c_str()),
              "\x8C\xA0\xAB\xAE \xAF\xA0\xAC\xEF\xE2\xA8 ...\n");
    EXPECT_EQ(std::string(texts::kInternalError.c_str()), "Internal error ...\n");
    EXPECT_EQ(ru.rows.at("labyrinth.attention").at(0), "\x82 \x8D \x88 \x8C \x80 \x8D \x88 \x85 !");
    EXPECT_NE(ru.rows.at("labyrinth.intro").at(16).find("\"\x82\x9B\x95\x8E\x84\""),
              std::string::npos);  // the quoted ВЫХОД
}

TEST(LabTexts, EveryLineFitsItsRow) {
    for (const char* key : {"labyrinth.intro", "labyrinth.recall"})
        for (const std::string& row : languages::original().rows.at(key))
            EXPECT_LE(texts::kTextCol + languages::drawn_cols(*languages::find_key(key), row), 80)
                << row;
}

}  // namespace
}  // namespace labyrinth
