// PNG pictures read as colour indexes of a 16-colour palette.
#include "frontend/media_files.h"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "hostio/files.h"
#include "hostio/test_files.h"
#include "pc/screen.h"

namespace pc {
namespace {

namespace fs = std::filesystem;

// The labyrinth's picture palette: index 0 white, 15 black.
constexpr std::array<uint8_t, 16> kPicturePalette = {63, 1, 61, 58, 4, 3, 56, 6,
                                                     62, 7, 59, 60, 2, 5, 57, 0};

uint32_t rgb_of(uint8_t colour6) {
    return ega_colour_argb(colour6) & 0xFFFFFF;
}

TEST(NearestColour, TakesTheNearestOfTheSixteenAndTheLowestOfEquals) {
    struct Case {
        uint32_t rgb;
        std::array<uint8_t, 16> palette;
        uint8_t want;
    };
    std::array<uint8_t, 16> twice_black = kDefaultPalette;
    twice_black[9] = 0x00;  // black at 0 and 9
    const Case cases[] = {
        {0x000000, kDefaultPalette, 0},
        {0xAA5500, kDefaultPalette, 6},   // brown is 14h in the default palette
        {0x808080, kDefaultPalette, 7},   // mid grey: nearer AAAAAAh than 555555h
        {0x707070, kDefaultPalette, 8},   // nearer 555555h
        {0xFF4040, kDefaultPalette, 12},  // nearer FF5555h than AA0000h
        {0xFE0101, kDefaultPalette, 4},   // nearer AA0000h than FF5555h
        {0xFFFFFF, kDefaultPalette, 15},
        {0x000000, twice_black, 0},
        {0xFFFFFF, kPicturePalette, 0},
        {0x000000, kPicturePalette, 15},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nearest_colour(c.rgb, c.palette), c.want) << std::hex << c.rgb;
    // Every colour of a palette is its own index.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(nearest_colour(rgb_of(kDefaultPalette[size_t(i)]), kDefaultPalette), i);
}

class IndexedPng : public ::testing::Test {
  protected:
    void SetUp() override {}
    std::string write(const std::string& name, const std::vector<uint32_t>& argb, int w, int h) {
        const std::string path = (dir_ / name).string();
        std::string error;
        EXPECT_TRUE(write_png(path, argb.data(), w, h, &error)) << error;
        return path;
    }

    hostio::fixtures::TestFolder dir_{"indexed_png_"};
};

TEST_F(IndexedPng, NearestAndExactColoursGiveTheirIndexes) {
    // Row 0: the picture palette's 16 colours; row 1: near misses of them.
    std::vector<uint32_t> argb(32);
    for (int i = 0; i < 16; ++i) {
        argb[size_t(i)] = 0xFF000000u | rgb_of(kPicturePalette[size_t(i)]);
        argb[size_t(16 + i)] = argb[size_t(i)] ^ 0x010101;  // one step off in each channel
    }
    const std::string exact = write("exact.png", {argb.begin(), argb.begin() + 16}, 16, 1);
    const std::string near = write("near.png", argb, 16, 2);

    IndexedImage img;
    std::string error;
    ASSERT_TRUE(read_indexed_png(exact, kPicturePalette, ColourMatch::exact, &img, &error))
        << error;
    ASSERT_EQ(img.width, 16);
    ASSERT_EQ(img.height, 1);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(img.index[size_t(i)], i);

    ASSERT_TRUE(read_indexed_png(near, kPicturePalette, ColourMatch::nearest, &img, &error))
        << error;
    for (int i = 0; i < 16; ++i) EXPECT_EQ(img.index[size_t(16 + i)], i) << i;

    // The near misses are no palette colour: the first is named.
    EXPECT_FALSE(read_indexed_png(near, kPicturePalette, ColourMatch::exact, &img, &error));
    EXPECT_NE(error.find("pixel (0, 1) has colour #FEFEFE"), std::string::npos) << error;
    EXPECT_NE(error.find("near.png"), std::string::npos) << error;
}

TEST_F(IndexedPng, AlphaIsCompositedOverBlack) {
    // 0xAARRGGBB as libpng takes RGBA bytes.
    const std::vector<uint32_t> argb = {
        0x00FFFFFF,  // transparent white: black
        0x80FFFFFF,  // half white: 808080h, nearest light grey
        0xFF0000AA,  // opaque blue
        0x4000AA00,  // a quarter of green: 002A00h, nearest black
    };
    std::vector<uint8_t> rgba;
    for (uint32_t p : argb)
        rgba.insert(rgba.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), uint8_t(p >> 24)});
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = 4;
    image.height = 1;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 1024;
    std::string bytes(size, '\0');
    ASSERT_TRUE(png_image_write_to_memory(&image, bytes.data(), &size, 0, rgba.data(), 0, nullptr));
    bytes.resize(size);
    const std::string path = (dir_ / "alpha.png").string();
    std::string error;
    ASSERT_TRUE(hostio::write_file(path, bytes, {}, &error)) << error;

    IndexedImage img;
    ASSERT_TRUE(read_indexed_png(path, kDefaultPalette, ColourMatch::nearest, &img, &error))
        << error;
    EXPECT_EQ(img.index, (std::vector<uint8_t>{0, 7, 1, 0}));
}

// A PNG of one black pixel, its header then declaring `w` x `h` (its CRC made right).
std::string declared_size_png(uint32_t w, uint32_t h) {
    // Signature, IHDR (13 bytes: width, height, depth 8, grey), IDAT of one row, IEND.
    std::string png = "\x89PNG\r\n\x1a\n";
    auto chunk = [&png](const char* type, const std::string& data) {
        const uint32_t n = uint32_t(data.size());
        png += std::string{char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
        const std::string body = std::string(type, 4) + data;
        png += body;
        const uint32_t crc =
            uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size())));
        png += std::string{char(crc >> 24), char(crc >> 16), char(crc >> 8), char(crc)};
    };
    std::string ihdr = {char(w >> 24),
                        char(w >> 16),
                        char(w >> 8),
                        char(w),
                        char(h >> 24),
                        char(h >> 16),
                        char(h >> 8),
                        char(h),
                        8,
                        0,
                        0,
                        0,
                        0};
    chunk("IHDR", ihdr);
    const unsigned char row[2] = {0, 0};  // filter 0, one black pixel
    unsigned char packed[64];
    uLongf packed_size = sizeof packed;
    compress(packed, &packed_size, row, sizeof row);
    chunk("IDAT", std::string(reinterpret_cast<char*>(packed), packed_size));
    chunk("IEND", "");
    return png;
}

TEST_F(IndexedPng, SizesAreCheckedBeforeAnyPixelIsDecoded) {
    struct Case {
        const char* name;
        uint32_t w, h;
        int want_w, want_h;  // 0: any size
        bool ok;
        const char* message;
    };
    const Case cases[] = {
        {"one.png", 1, 1, 0, 0, true, ""},
        {"asked.png", 1, 1, 1, 1, true, ""},
        {"other.png", 1, 1, 640, 350, false, "must be 640 x 350, is 1 x 1"},
        // A few hundred bytes that declare 400 million pixels (1.6 GB of colours): refused
        // before memory is taken for them.
        {"huge.png", 20000, 20000, 0, 0, false, "a picture of 20000 x 20000 pixels is larger"},
        {"wide.png", kMaxPngSide + 1, 1, 0, 0, false, "is larger than 4096 x 4096"},
        {"edge.png", kMaxPngSide, 1, 0, 0, false, "Not enough image data"},  // one pixel only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir_ / c.name).string();
        std::string error;
        ASSERT_TRUE(hostio::write_file(path, declared_size_png(c.w, c.h), {}, &error)) << error;
        IndexedImage img;
        const bool ok = read_indexed_png(path, kDefaultPalette, ColourMatch::nearest, &img, &error,
                                         c.want_w, c.want_h);
        EXPECT_EQ(ok, c.ok) << error;
        if (!c.ok) {
            EXPECT_NE(error.find(c.message), std::string::npos) << error;
        }
        std::vector<uint32_t> argb;
        int w = 0, h = 0;
        if (c.want_w == 0) {
            EXPECT_EQ(read_png(path, &argb, &w, &h, &error), c.ok) << error;
        }
    }
}

// A chunk as a file holds it: length, type, data, CRC; `length` claimed instead of the
// data's when given.
std::string raw_chunk(const std::string& type, const std::string& data, int64_t length = -1) {
    const uint32_t n = length < 0 ? uint32_t(data.size()) : uint32_t(length);
    const std::string body = type + data;
    const uint32_t crc =
        uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size())));
    return std::string{char(n >> 24), char(n >> 16), char(n >> 8), char(n)} + body +
           std::string{char(crc >> 24), char(crc >> 16), char(crc >> 8), char(crc)};
}

// The one-pixel PNG with a chunk put after its header (which ends at byte 33).
std::string with_chunk(const std::string& chunk) {
    std::string png = declared_size_png(1, 1);
    return png.insert(33, chunk);
}

// Chunks the pixels do not need are never handed to libpng: one whose length claims more
// than the file has (a 100-byte file claiming a 1.5 GB text) is refused without memory
// taken for it, and honest ones (a text, a private chunk) are dropped and the picture read.
TEST_F(IndexedPng, ChunksAreBoundByTheFileAndThoseThePixelsDoNotNeedAreDropped) {
    const std::string text = std::string("Comment") + '\0' + std::string(3000, 'x');
    struct Case {
        const char* name;
        std::string png;
        const char* message;  // nullptr: read
    };
    const Case cases[] = {
        {"text.png", with_chunk(raw_chunk("tEXt", "Comment", 1500000000)),
         "a chunk (tEXt) of 1500000000 bytes is longer than the file"},
        {"ztxt.png", with_chunk(raw_chunk("zTXt", "x", 1500000000)), "(zTXt) of 1500000000"},
        {"itxt.png", with_chunk(raw_chunk("iTXt", "x", 1500000000)), "(iTXt) of 1500000000"},
        {"private.png", with_chunk(raw_chunk("prVt", "x", 1500000000)), "(prVt) of 1500000000"},
        {"idat.png", with_chunk(raw_chunk("IDAT", "x", 1500000000)), "(IDAT) of 1500000000"},
        {"cut.png", declared_size_png(1, 1).substr(0, 40), "the file ends inside a chunk"},
        {"honest text.png", with_chunk(raw_chunk("tEXt", text)), nullptr},
        {"honest private.png", with_chunk(raw_chunk("prVt", std::string(5000, 'p'))), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir_ / c.name).string();
        std::string error;
        ASSERT_TRUE(hostio::write_file(path, c.png, {}, &error)) << error;
        IndexedImage img;
        const bool ok =
            read_indexed_png(path, kDefaultPalette, ColourMatch::nearest, &img, &error, 1, 1);
        std::vector<uint32_t> argb;
        int w = 0, h = 0;
        EXPECT_EQ(read_png(path, &argb, &w, &h, &error), ok) << error;
        if (!c.message) {
            ASSERT_TRUE(ok) << error;
            EXPECT_EQ(img.index, std::vector<uint8_t>{0});
            EXPECT_EQ(argb, std::vector<uint32_t>{0xFF000000u});
            continue;
        }
        EXPECT_FALSE(ok);
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

// A picture of a known size is read from a file no larger than such a picture needs.
TEST_F(IndexedPng, APictureOfAKnownSizeIsReadFromAFileOfABoundedSize) {
    const std::string path = (dir_ / "padded.png").string();
    // A one-pixel picture padded with a private chunk of 4 MB: more than a 640 x 350
    // picture's file needs, but a file read_png takes.
    std::string error;
    ASSERT_TRUE(hostio::write_file(path, with_chunk(raw_chunk("prVt", std::string(4u << 20, 'p'))),
                                   {}, &error));
    IndexedImage img;
    EXPECT_FALSE(
        read_indexed_png(path, kDefaultPalette, ColourMatch::nearest, &img, &error, 640, 350));
    EXPECT_NE(error.find("larger than"), std::string::npos) << error;
    std::vector<uint32_t> argb;
    int w = 0, h = 0;
    EXPECT_TRUE(read_png(path, &argb, &w, &h, &error)) << error;
}

}  // namespace
}  // namespace pc
