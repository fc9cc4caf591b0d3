/*
 * Turns SDL scan codes into PC keys and converts positions between the window and the PC screen,
 * with functions that keep no state. picture_rect settles where the picture sits, and its
 * rectangle is what the two pointer conversions work from: screen_point goes from window to
 * screen, window_point goes back. Both have to be given the same rectangle, or a pointer put at a
 * screen pixel is read back as another one.
 */
#include "frontend/window_input.h"

#include <algorithm>

#include "pc/screen.h"

namespace pc {

std::optional<Key> key_from_scancode(SDL_Scancode sc) {
    // The range checks rely on both enums running in the same order without gaps. A Key inserted
    // inside one of these runs would shift the keys after it.
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z)
        return Key(int(Key::A) + (sc - SDL_SCANCODE_A));
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9)
        return Key(int(Key::D1) + (sc - SDL_SCANCODE_1));
    if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12)
        return Key(int(Key::F1) + (sc - SDL_SCANCODE_F1));
    if (sc >= SDL_SCANCODE_KP_1 && sc <= SDL_SCANCODE_KP_9)
        return Key(int(Key::KP1) + (sc - SDL_SCANCODE_KP_1));
    switch (sc) {
        // SDL numbers 0 after 9, so it lies outside the range from 1 to 9 above; the keypad's 0
        // needs its own case for the same reason.
        case SDL_SCANCODE_0:
            return Key::D0;
        case SDL_SCANCODE_ESCAPE:
            return Key::Esc;
        case SDL_SCANCODE_RETURN:
            return Key::Enter;
        case SDL_SCANCODE_SPACE:
            return Key::Space;
        case SDL_SCANCODE_TAB:
            return Key::Tab;
        case SDL_SCANCODE_BACKSPACE:
            return Key::Backspace;
        case SDL_SCANCODE_UP:
            return Key::Up;
        case SDL_SCANCODE_DOWN:
            return Key::Down;
        case SDL_SCANCODE_LEFT:
            return Key::Left;
        case SDL_SCANCODE_RIGHT:
            return Key::Right;
        case SDL_SCANCODE_PAGEUP:
            return Key::PgUp;
        case SDL_SCANCODE_PAGEDOWN:
            return Key::PgDn;
        case SDL_SCANCODE_HOME:
            return Key::Home;
        case SDL_SCANCODE_END:
            return Key::End;
        case SDL_SCANCODE_INSERT:
            return Key::Ins;
        case SDL_SCANCODE_DELETE:
            return Key::Del;
        case SDL_SCANCODE_KP_0:
            return Key::KP0;
        case SDL_SCANCODE_KP_PERIOD:
            return Key::KPDot;
        case SDL_SCANCODE_KP_PLUS:
            return Key::KPPlus;
        case SDL_SCANCODE_KP_MINUS:
            return Key::KPMinus;
        case SDL_SCANCODE_KP_MULTIPLY:
            return Key::KPStar;
        case SDL_SCANCODE_KP_DIVIDE:
            return Key::KPSlash;
        case SDL_SCANCODE_KP_ENTER:
            return Key::KPEnter;
        case SDL_SCANCODE_LSHIFT:
            return Key::LShift;
        case SDL_SCANCODE_RSHIFT:
            return Key::RShift;
        // Left and right give the same Key here and for Alt, so the caller can't tell the sides
        // apart; the Shift keys stay separate.
        case SDL_SCANCODE_LCTRL:
        case SDL_SCANCODE_RCTRL:
            return Key::Ctrl;
        case SDL_SCANCODE_LALT:
        case SDL_SCANCODE_RALT:
            return Key::Alt;
        case SDL_SCANCODE_CAPSLOCK:
            return Key::CapsLock;
        case SDL_SCANCODE_NUMLOCKCLEAR:
            return Key::NumLock;
        case SDL_SCANCODE_SCROLLLOCK:
            return Key::ScrollLock;
        case SDL_SCANCODE_MINUS:
            return Key::Minus;
        case SDL_SCANCODE_EQUALS:
            return Key::Equals;
        default:
            return std::nullopt;
    }
}

PictureRect picture_rect(int window_w, int window_h, bool square_pixels) {
    // Shape of the picture: 4:3, or 640:350 with square pixels.
    const int aw = square_pixels ? kScreenWidth : 4;
    const int ah = square_pixels ? kScreenHeight : 3;
    // A border of 1/40 of the window on each side, so the overscan colour always shows.
    const int avail_w = std::max(1, window_w - 2 * (window_w / 40));
    const int avail_h = std::max(1, window_h - 2 * (window_h / 40));
    // Full width is tried first; height takes over if the result is too tall. For 1920 x 1080 at
    // 4:3, 1824 x 1026 is available: width 1824 needs height 1368, so the picture becomes 1368 x
    // 1026.
    int w = avail_w, h = int(int64_t(avail_w) * ah / aw);
    if (h > avail_h) {
        h = avail_h;
        w = int(int64_t(avail_h) * aw / ah);
    }
    // Rounding can give 0, as 1 * 3 / 4 does for a window one pixel wide. screen_point divides by
    // both sizes.
    w = std::max(w, 1);
    h = std::max(h, 1);
    return {(window_w - w) / 2, (window_h - h) / 2, w, h};
}

ScreenPoint screen_point(const PictureRect& r, int wx, int wy) {
    const bool inside = wx >= r.x && wx < r.x + r.w && wy >= r.y && wy < r.y + r.h;
    int x = int(int64_t(wx - r.x) * kScreenWidth / r.w);
    int y = int(int64_t(wy - r.y) * kScreenHeight / r.h);
    // Points left of or above the picture divide towards zero; clamp handles both sides.
    x = std::clamp(wx < r.x ? -1 : x, 0, kScreenWidth - 1);
    y = std::clamp(wy < r.y ? -1 : y, 0, kScreenHeight - 1);
    return {x, y, inside};
}

}  // namespace pc

namespace pc {

namespace {

// The middle of the window pixels [ceil(i * size / n), ceil((i + 1) * size / n)) that
// screen_point maps to screen pixel i of n.
int middle(int i, int size, int n) {
    // Rounding up inverts the rounding down in screen_point. With i 1, size 960 and n 640, lo and
    // hi are both 2, and 2 * 640 / 960 is 1 again.
    const int lo = int((int64_t(i) * size + n - 1) / n);
    const int hi = int((int64_t(i + 1) * size + n - 1) / n) - 1;
    // With size below n a pixel may own no window pixel; hi is then lo - 1, and max falls back to
    // lo.
    return (lo + std::max(lo, hi)) / 2;
}

}  // namespace

WindowPoint window_point(const PictureRect& r, int x, int y) {
    return {r.x + middle(x, r.w, kScreenWidth), r.y + middle(y, r.h, kScreenHeight)};
}

}  // namespace pc
