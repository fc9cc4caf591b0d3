#include "font/font8x14.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "hostio/files.h"
#include "hostio/test_files.h"

namespace {

using font8x14::glyphs;

TEST(Font8x14, BlockGlyphsPinRowOrderAndAlignment) {
    // Code page 866 DBh full block, DCh lower half, DFh upper half: a table read at the
    // wrong offset or upside down breaks at least one of these.
    for (int r = 0; r < font8x14::kHeight; ++r) {
        EXPECT_EQ(glyphs[0xDB][r], 0xFF) << "row " << r;
        EXPECT_EQ(glyphs[0xDC][r], r >= 7 ? 0xFF : 0x00) << "row " << r;
        EXPECT_EQ(glyphs[0xDF][r], r < 7 ? 0xFF : 0x00) << "row " << r;
        EXPECT_EQ(glyphs[uint8_t(' ')][r], 0x00) << "row " << r;
    }
}

TEST(Font8x14, BarIsOneVerticalStroke) {
    int rows = 0;
    uint8_t stroke = 0;
    for (int r = 0; r < font8x14::kHeight; ++r) {
        uint8_t row = glyphs[uint8_t('|')][r];
        if (!row) continue;
        if (!stroke) stroke = row;
        EXPECT_EQ(row, stroke) << "row " << r;
        ++rows;
    }
    EXPECT_GE(rows, 8);
    EXPECT_NE(stroke, 0);
}

TEST(Font8x14, CyrillicZheIsMirrorSymmetricWithCentreStroke) {
    const uint8_t* zhe = glyphs[0x86];  // "Ж" in code page 866
    int drawn = 0;
    for (int r = 0; r < font8x14::kHeight; ++r) {
        uint8_t row = zhe[r];
        if (!row) continue;
        ++drawn;
        // Seven columns wide (bits 7..1), mirrored about the middle column (bit 4).
        for (int x = 0; x < 7; ++x) {
            bool left = row >> (7 - x) & 1, right = row >> (7 - (6 - x)) & 1;
            EXPECT_EQ(left, right) << "row " << r << " column " << x;
        }
        EXPECT_TRUE(row & 0x10) << "row " << r;
    }
    EXPECT_GE(drawn, 8);
    // And it is not the Latin X or a blank look-alike: the Cyrillic range differs.
    EXPECT_NE(std::memcmp(glyphs[0x86], glyphs[uint8_t('X')], font8x14::kHeight), 0);
}

struct BadFont {
    const char* what;
    std::vector<unsigned char> bytes;
};

TEST(Font8x14Generator, RejectsFilesThatAreNotAnEightByFourteenFont) {
    std::vector<unsigned char> good = {0x36, 0x04, 0x00, 14};
    good.resize(4 + 256 * 14, 0);
    std::vector<unsigned char> wrong_magic = good, wrong_size = good, truncated = good;
    wrong_magic[1] = 0x05;
    wrong_size[3] = 16;
    truncated.resize(4 + 255 * 14);
    const BadFont cases[] = {
        {"wrong magic", wrong_magic},
        {"8x16 glyphs", wrong_size},
        {"truncated", truncated},
        {"empty", {}},
    };
    const hostio::fixtures::TestFolder folder("font8x14_test_");
    const std::string dir = folder.str() + "/";
    const std::string out = dir + "font8x14_gen_out.cpp";
    auto put = [](const std::string& path, const std::vector<unsigned char>& bytes) {
        std::string error;
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        EXPECT_TRUE(hostio::write_file(path, text, {.replace = true, .sync = false}, &error))
            << error;
    };
    auto exists = [](const std::string& path) {
        struct stat st;
        return ::stat(path.c_str(), &st) == 0;
    };
    for (const BadFont& c : cases) {
        const std::string in = dir + "font8x14_bad.psf";
        put(in, c.bytes);
        std::remove(out.c_str());
        const std::string cmd = std::string(FONT_GEN) + " " + in + " " + out + " 2>/dev/null";
        EXPECT_NE(std::system(cmd.c_str()), 0) << c.what;
        EXPECT_FALSE(exists(out)) << c.what << ": output written anyway";
    }
    // The well-formed file is accepted, so the failures above are about the header; an
    // existing table is replaced only with --force.
    const std::string in = dir + "font8x14_good.psf";
    put(in, good);
    EXPECT_EQ(std::system((std::string(FONT_GEN) + " " + in + " " + out).c_str()), 0);
    EXPECT_TRUE(exists(out));
    EXPECT_NE(std::system((std::string(FONT_GEN) + " " + in + " " + out + " 2>/dev/null").c_str()),
              0);
    EXPECT_EQ(std::system((std::string(FONT_GEN) + " --force " + in + " " + out).c_str()), 0);

    const std::string missing =
        std::string(FONT_GEN) + " " + dir + "no-such.psf " + out + " 2>/dev/null";
    EXPECT_NE(std::system(missing.c_str()), 0);
    // A FIFO is refused at once instead of waited on.
    ASSERT_EQ(::mkfifo((dir + "fifo.psf").c_str(), 0600), 0);
    EXPECT_NE(std::system(("timeout 20 " + std::string(FONT_GEN) + " " + dir + "fifo.psf " + dir +
                           "f.cpp 2>/dev/null")
                              .c_str()),
              0);
    EXPECT_FALSE(exists(dir + "f.cpp"));
}

// --latin writes the font's Unicode table beside its glyphs: each glyph's code points up to
// FFFFh, multi-character sequences (after FFFEh) left out; a font without the table is
// refused.
TEST(Font8x14Generator, LatinTablesCarryTheFontsUnicodeMap) {
    std::vector<unsigned char> font = {0x36, 0x04, 0x02, 14};
    font.resize(4 + 256 * 14, 0);
    for (int g = 0; g < 256; ++g) {
        auto u16 = [&](unsigned v) {
            font.push_back(uint8_t(v));
            font.push_back(uint8_t(v >> 8));
        };
        if (g == 0x81) u16(0x00FC);                            // u with diaeresis
        if (g == 0x41) u16(0x0041), u16(0x0391);               // A, and Greek Alpha drawn alike
        if (g == 0x42) u16(0xFFFE), u16(0x0042), u16(0x0301);  // a sequence only
        u16(0xFFFF);
    }
    const hostio::fixtures::TestFolder folder("font8x14_latin_");
    const std::string in = folder.str() + "/latin.psf", out = folder.str() + "/latin.cpp";
    std::string error;
    ASSERT_TRUE(hostio::write_file(
        in, std::string_view(reinterpret_cast<const char*>(font.data()), font.size()),
        {.replace = true, .sync = false}, &error));
    ASSERT_EQ(std::system((std::string(FONT_GEN) + " --latin " + in + " " + out).c_str()), 0);
    std::string table;
    ASSERT_TRUE(hostio::read_regular(out, 1 << 20, &table, &error)) << error;
    EXPECT_NE(table.find("latin_glyphs[256][kHeight]"), std::string::npos);
    EXPECT_NE(table.find("{0x00FC, 0x81}"), std::string::npos);
    EXPECT_NE(table.find("{0x0041, 0x41},\n    {0x0391, 0x41}"), std::string::npos);
    EXPECT_EQ(table.find(", 0x42}"), std::string::npos);

    font[2] = 0x00;  // no Unicode table
    ASSERT_TRUE(hostio::write_file(
        in, std::string_view(reinterpret_cast<const char*>(font.data()), 4 + 256 * 14),
        {.replace = true, .sync = false}, &error));
    EXPECT_NE(
        std::system((std::string(FONT_GEN) + " --force --latin " + in + " " + out + " 2>/dev/null")
                        .c_str()),
        0);
}

}  // namespace
