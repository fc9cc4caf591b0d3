// What a person sees: the visible EGA page, computed from adapter state alone.
#pragma once

#include <array>
#include <cstdint>

#include "pc/machine.h"

namespace pc {

constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 350;

// What may differ in a frame from the frame before it: per row of the picture, a span
// [begin, end) of 8-pixel columns (0..80; empty when begin >= end). `all` when anything
// may differ (the first frame, a new display start, mode, video enable, palette or
// border): then every row is given whole.
struct FrameChanges {
    bool any = true;
    bool all = true;
    uint8_t begin[kScreenHeight] = {};
    uint8_t end[kScreenHeight] = {};

    void set_all();
    void clear();
    // Adds what `other` says may differ.
    void merge(const FrameChanges& other);

    bool operator==(const FrameChanges&) const = default;
};

struct Frame {
    // Colour index 0..15 of each pixel of the page at the CRT start address.
    uint8_t index[kScreenHeight][kScreenWidth];
    // Attribute controller palette (6-bit rgbRGB values) and overscan at capture time.
    uint8_t palette[16];
    uint8_t overscan;
    bool video_enabled;  // false: the screen is blank (black, border included)
    bool text_mode;      // mode 03h: not drawn, shown black
    Ticks ticks;         // machine time of the capture
    // At a retrace: what differs from the frame captured at the retrace before (the
    // machine updates only those rows). capture_frame gives everything.
    FrameChanges changes;

    bool operator==(const Frame&) const = default;
};

// Captures the visible screen.
void capture_frame(Frame& frame);

// 0xAARRGGBB of a 6-bit EGA colour (bits 0-2 blue, green, red at 2/3 intensity,
// bits 3-5 the same at 1/3).
constexpr uint32_t ega_colour_argb(uint8_t colour6) {
    auto level = [colour6](int primary, int secondary) {
        return uint32_t(((colour6 >> primary) & 1 ? 0xAA : 0) +
                        ((colour6 >> secondary) & 1 ? 0x55 : 0));
    };
    return 0xFF000000u | (level(2, 5) << 16) | (level(1, 4) << 8) | level(0, 3);
}

// The 16 palette registers as power-on and a mode set to 10h leave them (6-bit colours):
// the EGA's default colours, brown (6) at 14h rather than 06h.
inline constexpr std::array<uint8_t, 16> kDefaultPalette = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

// The frame as 640 x 350 0xAARRGGBB pixels, palette and blanking applied.
void frame_to_argb(const Frame& frame, uint32_t* out);

// The colour of a pixel of the frame as a person sees it (6-bit EGA colour), or 0
// when blank.
uint8_t frame_colour(const Frame& frame, int x, int y);

}  // namespace pc
