/*
 * Checks the scaled picture by comparing whole window buffers and reported rectangles. A patterned
 * frame is applied at exact, fractional and reduced sizes; then its pixels, palette or video state
 * change and the same buffer is updated in place. The partial updates are judged against a fresh
 * picture that has to draw everything, so the two paths through apply check each other.
 */
#include "frontend/window_picture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace pc {
namespace {

// A frame with the default palette, every row a pattern of its own.
std::unique_ptr<Frame> patterned() {
    auto f = std::make_unique<Frame>();
    // The index steps every 3 columns and every 2 rows, so rows come in equal pairs and the
    // pattern repeats after 48 columns and 32 rows.
    for (int y = 0; y < kScreenHeight; ++y)
        for (int x = 0; x < kScreenWidth; ++x) f->index[y][x] = uint8_t((x / 3 + y / 2) & 15);
    const uint8_t pal[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                             0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
    std::memcpy(f->palette, pal, 16);
    f->overscan = 1;
    f->video_enabled = true;
    f->text_mode = false;
    f->changes.set_all();
    return f;
}

struct Target {
    int w, h;
    std::vector<uint32_t> px;
    ScaledPicture pic;
    // The filler's top byte is 0x12, so a pixel that is never drawn can't pass for the opaque
    // black that the blanking test expects.
    Target(int w_, int h_, bool square = false) : w(w_), h(h_), px(size_t(w_) * h_, 0x12345678) {
        pic.resize(w, h, picture_rect(w, h, square));
    }
};

TEST(ScaledPicture, WholeScreenAtOneAndTwoTimesIsExact) {
    auto f = patterned();
    // At these scales every axis weight comes out as 0, so each window pixel is one screen pixel
    // unmixed and can be compared exactly. At 2x, window pixels 2 and 3 both show screen pixel 1.
    for (int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        ScaledPicture pic;
        const int w = kScreenWidth * scale, h = kScreenHeight * scale;
        std::vector<uint32_t> px(size_t(w) * h);
        pic.resize(w, h, {0, 0, w, h});
        const auto rects = pic.apply(*f, px.data(), w);
        ASSERT_EQ(rects.size(), 1u);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(px[size_t(y) * w + x],
                          ega_colour_argb(f->palette[f->index[y / scale][x / scale]]))
                    << x << "," << y;
    }
}

// After any sequence of partial changes the window holds what a whole redraw of the last
// frame gives, and every pixel that changed lies inside a rectangle reported drawn.
TEST(ScaledPicture, PartialUpdatesEqualAWholeRedraw) {
    const int sizes[][2] = {{960 + 50, 720 + 38}, {1280, 700}, {500, 300}, {641, 351}, {2000, 900}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size[0]) + "x" + std::to_string(size[1]));
        auto f = patterned();
        Target t(size[0], size[1]);
        t.pic.apply(*f, t.px.data(), t.w);
        // A fixed seed makes the same changes on each run, so a failing round can be repeated.
        uint32_t seed = 7;
        for (int round = 0; round < 20; ++round) {
            f->changes.clear();
            for (int k = 0; k < 4; ++k) {
                seed = seed * 1103515245u + 12345u;
                const int y = int(seed >> 9) % kScreenHeight;
                // The shifts leave values that fit a positive int, so the remainders are valid
                // indexes. A span is 1 to 4 groups of eight pixels, cut at the right edge: b0 = 79
                // gives b1 = 80 whatever the seed.
                const int b0 = int(seed >> 20) % 80, b1 = std::min(80, b0 + 1 + int(seed % 4));
                for (int x = b0 * 8; x < b1 * 8; ++x) f->index[y][x] = uint8_t((seed >> 3) & 15);
                pc::FrameChanges one;
                one.clear();
                one.any = true;
                one.begin[y] = uint8_t(b0);
                one.end[y] = uint8_t(b1);
                f->changes.merge(one);
            }
            const std::vector<uint32_t> before = t.px;
            const auto rects = t.pic.apply(*f, t.px.data(), t.w);
            // This picture has just been resized, so its apply converts and draws everything
            // although the frame's changes name only a few spans.
            Target fresh(size[0], size[1]);
            fresh.pic.apply(*f, fresh.px.data(), fresh.w);
            ASSERT_EQ(t.px, fresh.px) << "round " << round;
            for (int y = 0; y < t.h; ++y)
                for (int x = 0; x < t.w; ++x) {
                    // Rectangles may cover more than what changed, so only pixels with a new value
                    // have to lie inside one.
                    if (before[size_t(y) * t.w + x] == t.px[size_t(y) * t.w + x]) continue;
                    bool inside = false;
                    for (const PictureRect& r : rects)
                        inside |= x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
                    ASSERT_TRUE(inside) << x << "," << y;
                }
        }
        // An unchanged frame draws nothing.
        f->changes.clear();
        EXPECT_TRUE(t.pic.apply(*f, t.px.data(), t.w).empty());
    }
}

TEST(ScaledPicture, PaletteAndBlankingRedrawEverythingWithTheBorder) {
    auto f = patterned();
    Target t(1010, 758);
    t.pic.apply(*f, t.px.data(), t.w);
    EXPECT_EQ(t.px[0], ega_colour_argb(1));  // border: the overscan colour
    // With the changes cleared, only the comparison of the new palette with the stored colours can
    // cause this redraw.
    f->changes.clear();
    f->palette[0] = 0x3F;
    auto rects = t.pic.apply(*f, t.px.data(), t.w);
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].w, t.w);
    f->changes.clear();
    f->video_enabled = false;
    rects = t.pic.apply(*f, t.px.data(), t.w);
    ASSERT_EQ(rects.size(), 1u);
    for (uint32_t p : t.px) ASSERT_EQ(p, 0xFF000000u);
}

// At a fractional scale a line one pixel wide covers the same width wherever it lies:
// the mixed pixels at its edges add up to the scale.
TEST(ScaledPicture, OnePixelLinesKeepAnEvenWidth) {
    for (int line = 100; line < 108; ++line) {
        SCOPED_TRACE(line);
        auto f = patterned();
        std::memset(f->index, 0, sizeof f->index);
        for (int y = 0; y < kScreenHeight; ++y) f->index[y][line] = 15;  // white on black
        ScaledPicture pic;
        const int w = 960, h = 525;  // 1.5 times
        std::vector<uint32_t> px(size_t(w) * h);
        pic.resize(w, h, {0, 0, w, h});
        pic.apply(*f, px.data(), w);
        double width = 0;
        for (int x = 0; x < w; ++x) width += double(px[size_t(200) * w + x] & 0xFF) / 255.0;
        EXPECT_NEAR(width, 1.5, 0.02);
    }
}

}  // namespace
}  // namespace pc
