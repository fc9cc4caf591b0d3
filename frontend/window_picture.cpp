/*
 * Keeps a 640 x 350 colour copy of the machine's screen and scales it into a window-sized buffer,
 * redoing only what a frame changed. resize builds a lookup table for each axis and has to run
 * before the first apply or redraw, since drawing indexes those tables. apply settles the colours,
 * converts changed pixels into argb_ and draws from there. The target must keep its pixels between
 * calls, because a partial apply leaves the rest as it was.
 */
#include "frontend/window_picture.h"

#include <algorithm>
#include <cmath>

namespace pc {

namespace {

// Mixes two pixels: `w` of 256 parts of q, the rest of p (all four channels).
inline uint32_t mix(uint32_t p, uint32_t q, uint32_t w) {
    if (w == 0) return p;
    // Two channels share each multiplication: 255 * 256 is 0xFF00, so with w in 0..256 a channel's
    // sum stays within its 16 bits and can't carry into the next. Black and white at w = 128 give
    // 255 * 128 >> 8 = 127.
    const uint32_t rb = ((p & 0x00FF00FFu) * (256 - w) + (q & 0x00FF00FFu) * w) >> 8;
    const uint32_t ag = ((p >> 8) & 0x00FF00FFu) * (256 - w) + ((q >> 8) & 0x00FF00FFu) * w;
    return (rb & 0x00FF00FFu) | (ag & 0xFF00FF00u);
}

}  // namespace

void ScaledPicture::Axis::build(int screen, int window) {
    a.assign(size_t(window), 0);
    b.assign(size_t(window), 0);
    weight.assign(size_t(window), 0);
    first.assign(size_t(screen), window);
    end.assign(size_t(screen), 0);
    const double scale = double(window) / screen;
    for (int i = 0; i < window; ++i) {
        // The window pixel's centre in screen pixels; the blend of the two screen pixels
        // around it is sharpened by the scale (at 3x only a third of the pixels mix).
        const double u = (i + 0.5) / scale - 0.5;
        // At 960 over 640 (1.5x), i = 1 gives u = 0.5, base 0 and f = 0.5, an even mix of pixels 0
        // and 1; i = 2 gives u = 1.17, base 1 and f = 0, pixel 1 alone. For i = 0 base is -1,
        // which the clamp brings to pixel 0.
        const double base = std::floor(u);
        const double f = std::clamp((u - base - 0.5) * scale + 0.5, 0.0, 1.0);
        const int s0 = std::clamp(int(base), 0, screen - 1);
        const int s1 = std::clamp(int(base) + 1, 0, screen - 1);
        int w = int(std::lround(f * 256));
        if (s0 == s1) w = 0;
        // A weight of 256 means the second pixel alone, so it is stored as a with weight 0: mix
        // then returns it at once, and s0 gets no range from a pixel it adds nothing to.
        a[size_t(i)] = uint16_t(w == 256 ? s1 : s0);
        b[size_t(i)] = uint16_t(s1);
        weight[size_t(i)] = uint16_t(w == 256 ? 0 : w);
        for (int s : {int(a[size_t(i)]), weight[size_t(i)] ? s1 : -1}) {
            if (s < 0) continue;
            first[size_t(s)] = std::min(first[size_t(s)], i);
            end[size_t(s)] = std::max(end[size_t(s)], i + 1);
        }
    }
    // A screen pixel that no window pixel shows (a picture smaller than the screen)
    // takes its neighbour's place, so that a change there still redraws something.
    for (int s = 0; s < screen; ++s) {
        if (first[size_t(s)] < end[size_t(s)]) continue;
        // At a quarter scale window pixel 0 blends screen pixels 1 and 2, so screen pixel 3 is
        // left over and gets int(3.5 * 0.25) = 0.
        const int i = std::clamp(int((s + 0.5) * scale), 0, window - 1);
        first[size_t(s)] = i;
        end[size_t(s)] = i + 1;
    }
}

void ScaledPicture::resize(int window_w, int window_h, const PictureRect& rect) {
    window_w_ = std::max(window_w, 1);
    window_h_ = std::max(window_h, 1);
    rect_ = rect;
    across_.build(kScreenWidth, std::max(rect.w, 1));
    down_.build(kScreenHeight, std::max(rect.h, 1));
    row_a_.assign(size_t(std::max(rect.w, 1)), 0);
    row_b_.assign(size_t(std::max(rect.w, 1)), 0);
    whole_next_ = true;
}

// Reads blank_ and colours_, so apply has to store those before converting. Columns are screen
// pixels, x1 excluded.
void ScaledPicture::convert(const Frame& f, int y, int x0, int x1) {
    uint32_t* out = &argb_[size_t(y) * kScreenWidth];
    if (blank_) {
        std::fill(out + x0, out + x1, 0xFF000000u);
        return;
    }
    const uint8_t* in = f.index[y];
    for (int x = x0; x < x1; ++x) out[x] = colours_[in[x] & 15];
}

void ScaledPicture::draw(uint32_t* target, int pitch, int x0, int x1, int y0, int y1) {
    const uint16_t* ca = across_.a.data();
    const uint16_t* cb = across_.b.data();
    const uint16_t* cw = across_.weight.data();
    for (int y = y0; y < y1; ++y) {
        const uint32_t* ra = &argb_[size_t(down_.a[size_t(y)]) * kScreenWidth];
        const uint32_t* rb = &argb_[size_t(down_.b[size_t(y)]) * kScreenWidth];
        const uint32_t wy = down_.weight[size_t(y)];
        uint32_t* out = target + size_t(rect_.y + y) * size_t(pitch) + size_t(rect_.x);
        if (wy == 0) {
            for (int x = x0; x < x1; ++x) out[x] = mix(ra[ca[x]], ra[cb[x]], cw[x]);
        } else {
            for (int x = x0; x < x1; ++x)
                out[x] =
                    mix(mix(ra[ca[x]], ra[cb[x]], cw[x]), mix(rb[ca[x]], rb[cb[x]], cw[x]), wy);
        }
    }
}

void ScaledPicture::fill_border(uint32_t* target, int pitch) {
    for (int y = 0; y < window_h_; ++y) {
        uint32_t* row = target + size_t(y) * size_t(pitch);
        if (y < rect_.y || y >= rect_.y + rect_.h) {
            std::fill(row, row + window_w_, border_);
            continue;
        }
        std::fill(row, row + std::max(rect_.x, 0), border_);
        std::fill(row + std::min(rect_.x + rect_.w, window_w_), row + window_w_, border_);
    }
}

void ScaledPicture::redraw(uint32_t* target, int pitch) {
    fill_border(target, pitch);
    draw(target, pitch, 0, rect_.w, 0, rect_.h);
    whole_next_ = false;
}

std::vector<PictureRect> ScaledPicture::apply(const Frame& f, uint32_t* target, int pitch) {
    const FrameChanges& c = f.changes;
    const bool blank = !f.video_enabled || f.text_mode;
    const uint32_t border = blank ? 0xFF000000u : ega_colour_argb(f.overscan);
    uint32_t colours[16];
    for (int i = 0; i < 16; ++i) colours[i] = ega_colour_argb(f.palette[i] & 0x3F);
    // argb_ holds colours, not indexes, so a new palette or blanking makes its pixels stale even
    // when no index changed.
    const bool look =
        blank != blank_ || border != border_ || !std::equal(colours, colours + 16, colours_);
    blank_ = blank;
    border_ = border;
    std::copy(colours, colours + 16, colours_);

    std::vector<PictureRect> drawn;
    if (c.all || look || whole_next_) {
        for (int y = 0; y < kScreenHeight; ++y) convert(f, y, 0, kScreenWidth);
        redraw(target, pitch);
        drawn.push_back({0, 0, window_w_, window_h_});
        return drawn;
    }
    if (!c.any) return drawn;
    // Runs of changed rows, each drawn as one rectangle around the union of its spans.
    for (int y = 0; y < kScreenHeight;) {
        if (c.begin[y] >= c.end[y]) {
            ++y;
            continue;
        }
        const int y0 = y;
        int b0 = c.begin[y], b1 = c.end[y];
        for (; y < kScreenHeight && c.begin[y] < c.end[y]; ++y) {
            // Spans count in groups of eight pixels: begin 2 and end 5 convert pixels 16 to 39.
            convert(f, y, c.begin[y] * 8, c.end[y] * 8);
            b0 = std::min(b0, int(c.begin[y]));
            b1 = std::max(b1, int(c.end[y]));
        }
        // These ranges take in the window pixels that blend a changed pixel with an unchanged
        // neighbour. At 1.5x, screen pixels 16 to 39 give columns 24 up to but not including 60.
        const int wx0 = across_.first[size_t(b0 * 8)], wx1 = across_.end[size_t(b1 * 8 - 1)];
        const int wy0 = down_.first[size_t(y0)], wy1 = down_.end[size_t(y - 1)];
        draw(target, pitch, wx0, wx1, wy0, wy1);
        drawn.push_back({rect_.x + wx0, rect_.y + wy0, wx1 - wx0, wy1 - wy0});
    }
    return drawn;
}

}  // namespace pc
