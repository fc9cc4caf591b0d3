// The converter as the build runs it: PNG in, square picture out.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ega_library/picture_encoder.h"
#include "frontend/media_files.h"
#include "hostio/files.h"
#include "hostio/test_files.h"

namespace {

class PngToSquare : public ::testing::Test {
  protected:
    // An RGB PNG of w x h pixels given as R, G, B bytes.
    std::filesystem::path write_png(const char* name, int w, int h,
                                    const std::vector<uint8_t>& rgb) {
        const std::filesystem::path p = dir_ / name;
        std::vector<uint32_t> argb(rgb.size() / 3);
        for (size_t i = 0; i < argb.size(); ++i)
            argb[i] = 0xFF000000u | uint32_t(rgb[3 * i]) << 16 | uint32_t(rgb[3 * i + 1]) << 8 |
                      rgb[3 * i + 2];
        std::string error;
        EXPECT_TRUE(pc::write_png(p.string(), argb.data(), w, h, &error)) << error;
        return p;
    }
    int convert(const std::filesystem::path& in, int x, int y, const std::filesystem::path& out,
                const std::string& options = "") {
        const std::string cmd = "timeout 20 " + std::string(PNG_TO_SQUARE) + " " + options + " " +
                                in.string() + " " + std::to_string(x) + " " + std::to_string(y) +
                                " " + out.string() + " 2>" + (dir_ / "err.txt").string();
        const int status = std::system(cmd.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string err() const {
        std::string text;
        hostio::read_regular((dir_ / "err.txt").string(), 1 << 20, &text, nullptr);
        return text;
    }
    static std::vector<uint8_t> bytes_of(const std::filesystem::path& p) {
        std::string text;
        hostio::read_regular(p.string(), 1 << 20, &text, nullptr);
        return std::vector<uint8_t>(text.begin(), text.end());
    }
    hostio::fixtures::TestFolder dir_{"png_to_square_test_"};
};

TEST_F(PngToSquare, KeepsTheDefaultPalettesIndexesAndThePlace) {
    // 16 x 2: the sixteen default colours, then the same slightly off.
    const uint8_t rgb16[16][3] = {{0, 0, 0},     {0, 0, 170},    {0, 170, 0},    {0, 170, 170},
                                  {170, 0, 0},   {170, 0, 170},  {170, 85, 0},   {170, 170, 170},
                                  {85, 85, 85},  {85, 85, 255},  {85, 255, 85},  {85, 255, 255},
                                  {255, 85, 85}, {255, 85, 255}, {255, 255, 85}, {255, 255, 255}};
    std::vector<uint8_t> rgb;
    for (int row = 0; row < 2; ++row)
        for (int c = 0; c < 16; ++c)
            for (int k = 0; k < 3; ++k)
                rgb.push_back(
                    uint8_t(row == 0 ? rgb16[c][k]
                                     : (rgb16[c][k] > 128 ? rgb16[c][k] - 20 : rgb16[c][k] + 20)));
    const auto in = write_png("colours.png", 16, 2, rgb);
    ASSERT_EQ(convert(in, 504, 86, dir_ / "out.sqr"), 0);
    const std::vector<uint8_t> bytes = bytes_of(dir_ / "out.sqr");
    ega_library::SquarePixels sq;
    ASSERT_TRUE(ega_library::decode_square_picture(bytes.data(), bytes.size(), sq));
    EXPECT_EQ(sq.x, 504);
    EXPECT_EQ(sq.y, 86);
    EXPECT_EQ(bytes[0] | bytes[1] << 8, 86 * 80 + 504 / 8);
    for (int row = 0; row < 2; ++row)
        for (int c = 0; c < 16; ++c) EXPECT_EQ(sq.pixels.at(c, row), c) << c << "," << row;
}

TEST_F(PngToSquare, RefusesWhatCannotBeASquarePicture) {
    const auto ok = write_png("ok.png", 8, 1, std::vector<uint8_t>(24, 0));
    const auto odd = write_png("odd.png", 12, 1, std::vector<uint8_t>(36, 0));
    EXPECT_EQ(convert(ok, 4, 0, dir_ / "a.sqr"), 1);    // x not on a byte
    EXPECT_EQ(convert(odd, 0, 0, dir_ / "b.sqr"), 1);   // width not whole bytes
    EXPECT_EQ(convert(ok, 636, 0, dir_ / "c.sqr"), 1);  // off the right edge
    EXPECT_EQ(convert(ok, 0, 350, dir_ / "d.sqr"), 1);  // below the page
    EXPECT_EQ(convert(dir_ / "none.png", 0, 0, dir_ / "e.sqr"), 1);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "a.sqr"));
    EXPECT_EQ(convert(ok, 632, 349, dir_ / "f.sqr"), 0);  // the last byte of the page
}

TEST_F(PngToSquare, AnExistingOutputIsReplacedOnlyWithForceAndAFifoIsNotRead) {
    const auto ok = write_png("ok.png", 8, 1, std::vector<uint8_t>(24, 0));
    ASSERT_TRUE(hostio::write_file((dir_ / "out.sqr").string(), "old", {}, nullptr));
    EXPECT_EQ(convert(ok, 0, 0, dir_ / "out.sqr"), 1);
    EXPECT_NE(err().find("exists already"), std::string::npos) << err();
    EXPECT_EQ(bytes_of(dir_ / "out.sqr"), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(convert(ok, 0, 0, dir_ / "out.sqr", "--force"), 0) << err();
    ega_library::SquarePixels sq;
    const std::vector<uint8_t> bytes = bytes_of(dir_ / "out.sqr");
    EXPECT_TRUE(ega_library::decode_square_picture(bytes.data(), bytes.size(), sq));

    ASSERT_EQ(::mkfifo((dir_ / "fifo.png").c_str(), 0600), 0);
    EXPECT_EQ(convert(dir_ / "fifo.png", 0, 0, dir_ / "g.sqr"), 1);
    EXPECT_NE(err().find("is a FIFO"), std::string::npos) << err();
}

}  // namespace
