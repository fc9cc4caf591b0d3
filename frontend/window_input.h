// The window front end's pure parts: host keys to PC keys, and where the picture sits
// in the window (for drawing and for the pointer).
#pragma once

#include <SDL_scancode.h>

#include <optional>

#include "pc/input.h"

namespace pc {

// The PC key of a host key, by its position on the keyboard (scan code), so the keypad
// stays the keypad whatever the host's Num Lock says. Keys the PC does not have: none.
std::optional<Key> key_from_scancode(SDL_Scancode scancode);

struct PictureRect {
    int x, y, w, h;
};

// Where the 640 x 350 picture is drawn in a window of w x h: as large as fits inside a
// thin overscan border, centred, shaped 4:3 as on the monitors of the time, or with
// square pixels (640:350).
PictureRect picture_rect(int window_w, int window_h, bool square_pixels);

// The screen pixel under window point (wx, wy), clamped to the screen; *inside tells
// whether the point is over the picture.
struct ScreenPoint {
    int x, y;
    bool inside;
};
ScreenPoint screen_point(const PictureRect& rect, int wx, int wy);

// The window point at the centre of screen pixel (x, y): where the host pointer is put
// when the mouse driver puts the pointer there (screen_point maps it back to x, y).
struct WindowPoint {
    int x, y;
};
WindowPoint window_point(const PictureRect& rect, int x, int y);

}  // namespace pc
