/*
 * Checks the key table and the window geometry through plain function calls, with no window
 * opened. The key tests compare chosen pairs first and then sweep the whole scan code range for
 * gaps and duplicates. The layout tests check the picture's rectangle, then the pointer mapping
 * against fixed numbers, and finally the round trip from screen pixel to window point and back.
 */
#include "frontend/window_input.h"

#include <gtest/gtest.h>

#include <set>

#include "pc/screen.h"

namespace pc {
namespace {

TEST(WindowKeys, GreyAndKeypadKeysStayDistinct) {
    struct Case {
        SDL_Scancode host;
        Key pc;
    };
    // Most rows pair a grey key with the keypad key that shares its function, so a mapping that
    // merged the two would fail. The letter, digit and function key rows test the ends of the
    // ranges.
    const Case cases[] = {
        {SDL_SCANCODE_UP, Key::Up},
        {SDL_SCANCODE_KP_8, Key::KP8},
        {SDL_SCANCODE_DOWN, Key::Down},
        {SDL_SCANCODE_KP_2, Key::KP2},
        {SDL_SCANCODE_LEFT, Key::Left},
        {SDL_SCANCODE_KP_4, Key::KP4},
        {SDL_SCANCODE_RIGHT, Key::Right},
        {SDL_SCANCODE_KP_6, Key::KP6},
        {SDL_SCANCODE_PAGEUP, Key::PgUp},
        {SDL_SCANCODE_KP_9, Key::KP9},
        {SDL_SCANCODE_PAGEDOWN, Key::PgDn},
        {SDL_SCANCODE_KP_3, Key::KP3},
        {SDL_SCANCODE_HOME, Key::Home},
        {SDL_SCANCODE_KP_7, Key::KP7},
        {SDL_SCANCODE_END, Key::End},
        {SDL_SCANCODE_KP_1, Key::KP1},
        {SDL_SCANCODE_INSERT, Key::Ins},
        {SDL_SCANCODE_KP_0, Key::KP0},
        {SDL_SCANCODE_DELETE, Key::Del},
        {SDL_SCANCODE_KP_PERIOD, Key::KPDot},
        {SDL_SCANCODE_RETURN, Key::Enter},
        {SDL_SCANCODE_KP_ENTER, Key::KPEnter},
        {SDL_SCANCODE_KP_PLUS, Key::KPPlus},
        {SDL_SCANCODE_KP_MINUS, Key::KPMinus},
        {SDL_SCANCODE_KP_5, Key::KP5},
        {SDL_SCANCODE_ESCAPE, Key::Esc},
        {SDL_SCANCODE_A, Key::A},
        {SDL_SCANCODE_Z, Key::Z},
        {SDL_SCANCODE_1, Key::D1},
        {SDL_SCANCODE_9, Key::D9},
        {SDL_SCANCODE_0, Key::D0},
        {SDL_SCANCODE_F1, Key::F1},
        {SDL_SCANCODE_F12, Key::F12},
        {SDL_SCANCODE_RCTRL, Key::Ctrl},
        {SDL_SCANCODE_RALT, Key::Alt},
        {SDL_SCANCODE_RSHIFT, Key::RShift},
    };
    for (const Case& c : cases) {
        std::optional<Key> k = key_from_scancode(c.host);
        // ASSERT rather than EXPECT, because the next line dereferences k, which must not be
        // empty.
        ASSERT_TRUE(k.has_value()) << "scancode " << int(c.host);
        EXPECT_EQ(int(*k), int(c.pc)) << "scancode " << int(c.host);
    }
    EXPECT_FALSE(key_from_scancode(SDL_SCANCODE_APPLICATION).has_value());
}

TEST(WindowKeys, EveryPcKeyButF11IsReachableFromOneHostKey) {
    // F11 is the window's own full-screen key; every other PC key must have a host key,
    // and no two host keys may land on one PC key except the doubled Ctrl and Alt.
    std::set<int> reached;
    int doubled = 0;
    // The sweep also passes numbers that SDL gives no name; they have to come back empty, or they
    // would add to doubled.
    for (int sc = 0; sc < SDL_NUM_SCANCODES; ++sc)
        if (std::optional<Key> k = key_from_scancode(SDL_Scancode(sc)))
            if (!reached.insert(int(*k)).second) ++doubled;
    // One for the second Ctrl and one for the second Alt. Mapping a further host key to a Key
    // already in use raises this count.
    EXPECT_EQ(doubled, 2);
    // F11 is included here, since key_from_scancode maps it like the other function keys.
    for (int k = 0; k < int(Key::Count); ++k) EXPECT_TRUE(reached.count(k)) << "key " << k;
}

TEST(WindowLayout, PictureKeepsItsShapeInsideABorder) {
    struct Case {
        int w, h;
        bool square;
        double shape;  // width / height of the picture on the screen
    };
    // 1920 x 1080 is limited by its height, the other sizes by their width, so both branches of
    // picture_rect run.
    const Case cases[] = {
        {1000, 750, false, 4.0 / 3},    {1920, 1080, false, 4.0 / 3},  {800, 1200, false, 4.0 / 3},
        {1366, 750, true, 640.0 / 350}, {700, 700, true, 640.0 / 350},
    };
    for (const Case& c : cases) {
        PictureRect r = picture_rect(c.w, c.h, c.square);
        // The tolerance absorbs whole-pixel rounding: 1000 x 750 gives a picture of 950 x 712, a
        // ratio of 1.3343 instead of 1.3333.
        EXPECT_NEAR(double(r.w) / r.h, c.shape, 0.01) << c.w << "x" << c.h;
        EXPECT_GT(r.x, 0);
        EXPECT_GT(r.y, 0);
        EXPECT_LE(r.x + r.w, c.w - 1);
        EXPECT_LE(r.y + r.h, c.h - 1);
        // Centred, and as large as the border allows in one direction.
        EXPECT_LE(std::abs(r.x - (c.w - r.x - r.w)), 1);
        // An odd number of spare pixels can't be split evenly, so the two margins may differ by
        // one.
        EXPECT_LE(std::abs(r.y - (c.h - r.y - r.h)), 1);
        EXPECT_TRUE(r.w >= c.w - 2 * (c.w / 40) - 1 || r.h >= c.h - 2 * (c.h / 40) - 1);
    }
}

TEST(WindowLayout, PointerMapsToScreenPixelsAndClampsOutside) {
    const PictureRect r{20, 15, 960, 720};
    struct Case {
        int wx, wy, x, y;
        bool inside;
    };
    // The picture covers columns 20 to 979 and rows 15 to 734, so 979,734 is the last point inside
    // and 980,735 the first beyond. For 500,375 the sums are 480 * 640 / 960 = 320 and 360 * 350 /
    // 720 = 175. In 19,100 only x is clamped; y still follows the pointer, 85 * 350 / 720 = 41.
    const Case cases[] = {
        {20, 15, 0, 0, true},          {979, 734, 639, 349, true},  {500, 375, 320, 175, true},
        {21, 17, 0, 0, true},          {0, 0, 0, 0, false},         {19, 100, 0, 41, false},
        {2000, 2000, 639, 349, false}, {980, 735, 639, 349, false},
    };
    for (const Case& c : cases) {
        ScreenPoint p = screen_point(r, c.wx, c.wy);
        EXPECT_EQ(p.x, c.x) << c.wx << "," << c.wy;
        EXPECT_EQ(p.y, c.y) << c.wx << "," << c.wy;
        EXPECT_EQ(p.inside, c.inside) << c.wx << "," << c.wy;
    }
}

}  // namespace
}  // namespace pc

namespace pc {
namespace {

// The host pointer put at a screen pixel's window point maps back to that pixel, at
// every size of the picture not smaller than the screen.
TEST(WindowLayout, WarpedPointerMapsBackToItsScreenPixel) {
    // The sizes cover one window pixel per screen pixel, an exact doubling, uneven ratios, and 641
    // x 351, where just one column and one row are two window pixels wide. The offsets differ, so
    // a forgotten r.x or r.y shows up.
    const PictureRect rects[] = {{0, 0, 640, 350},
                                 {25, 19, 960, 720},
                                 {12, 40, 1280, 700},
                                 {3, 7, 1333, 1000},
                                 {0, 0, 641, 351}};
    for (const PictureRect& r : rects) {
        // Names the picture size in a failure message, as the assertions below don't print it.
        SCOPED_TRACE(std::to_string(r.w) + "x" + std::to_string(r.h));
        for (int x = 0; x < kScreenWidth; ++x)
            for (int y = 0; y < kScreenHeight; y += 7) {
                const WindowPoint w = window_point(r, x, y);
                const ScreenPoint s = screen_point(r, w.x, w.y);
                // Checked apart from the coordinates, because clamping could give the right edge
                // pixel even for a point outside the picture.
                ASSERT_TRUE(s.inside);
                ASSERT_EQ(s.x, x);
                ASSERT_EQ(s.y, y);
            }
    }
}

}  // namespace
}  // namespace pc
