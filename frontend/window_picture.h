// The window's picture: the machine's frames applied as they come, converted and scaled
// only where they changed, into a 32-bit 0xXXRRGGBB buffer of the window's size.
//
// One scaling pass: each window pixel blends the two nearest screen pixels across and
// down with a weight sharpened by the scale, so that edges stay hard and one-pixel lines
// keep an even width at fractional scales (only the pixel that straddles a boundary is
// mixed).
#pragma once

#include <cstdint>
#include <vector>

#include "frontend/window_input.h"
#include "pc/screen.h"

namespace pc {

class ScaledPicture {
  public:
    // A target of window_w x window_h pixels with the picture at `rect` inside it (the
    // rest is border). Everything is drawn anew at the next apply or redraw.
    void resize(int window_w, int window_h, const PictureRect& rect);

    // Applies the frame's changes (frame.changes) to the picture and draws what they
    // touch into `target` (pitch in pixels). Returns the window rectangles drawn.
    std::vector<PictureRect> apply(const Frame& frame, uint32_t* target, int pitch);

    // Draws the whole window (border and picture) into `target` as it stands.
    void redraw(uint32_t* target, int pitch);

    int width() const { return window_w_; }
    int height() const { return window_h_; }
    const PictureRect& rect() const { return rect_; }
    // The screen picture as converted so far (640 x 350, 0xFFRRGGBB).
    const uint32_t* screen() const { return argb_.data(); }

  private:
    // One axis of the scaling: for each window pixel along it, the two screen pixels it
    // blends and the second one's weight (0..256); for each screen pixel, the first and
    // one past the last window pixel that use it.
    struct Axis {
        std::vector<uint16_t> a, b, weight;
        std::vector<int> first, end;
        void build(int screen, int window);
    };

    void convert(const Frame& f, int y, int x0, int x1);
    // Draws window rows [y0, y1) and columns [x0, x1) of the picture (picture-relative).
    void draw(uint32_t* target, int pitch, int x0, int x1, int y0, int y1);
    void fill_border(uint32_t* target, int pitch);

    int window_w_ = 0, window_h_ = 0;
    PictureRect rect_{0, 0, 1, 1};
    Axis across_, down_;
    std::vector<uint32_t> argb_ =
        std::vector<uint32_t>(size_t(kScreenWidth) * kScreenHeight, 0xFF000000u);
    uint32_t border_ = 0xFF000000u;
    uint32_t colours_[16] = {};
    bool blank_ = true;                    // video disabled or text mode: all black
    bool whole_next_ = true;               // the next apply draws the whole window
    std::vector<uint32_t> row_a_, row_b_;  // one window row's blend inputs
};

}  // namespace pc
