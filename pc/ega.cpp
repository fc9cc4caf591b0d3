// The EGA: four planes behind A000h with latches and write modes, the sequencer,
// graphics controller, CRT controller, attribute controller, input status 1 timed
// at 60 Hz, and the visible picture computed from that state.
#include <algorithm>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "pc/bios.h"
#include "pc/cost.h"
#include "pc/devices.h"

namespace pc::detail {

namespace {

Ega& ega() {
    return machine.ega;
}

uint16_t crtc_base() {
    return uint16_t(machine.ram[bda::kLinear + bda::kCrtcBase] |
                    (machine.ram[bda::kLinear + bda::kCrtcBase + 1] << 8));
}

uint8_t input_status1() {
    const Ega& e = ega();
    uint8_t v = 0;
    if (e.in_retrace || e.frame == 0) {
        v = input_status::kVerticalRetrace | input_status::kNotDisplaying;
    } else {
        double t = double(machine.now - frame_start(e.frame - 1)) - double(kRetraceTicks);
        if (t < 0) t = 0;
        double line = t / kLineTicks;
        auto whole = uint64_t(line);
        // Blanking in the last fifth of each line and below the 350 shown lines.
        if (whole >= 350 || line - double(whole) >= 0.8) v = input_status::kNotDisplaying;
    }
    return v;
}

}  // namespace

uint8_t ega_read(uint16_t port) {
    Ega& e = ega();
    uint16_t base = crtc_base();
    if (port == base + crtc::kInputStatus1Offset) {
        e.attr_data = false;  // reading input status 1 resets the flip-flop
        return input_status1();
    }
    if (port == base + crtc::kDataOffset)
        return e.crtc_index < e.crtc.size() ? e.crtc[e.crtc_index] : 0xFF;
    if (port == base) return e.crtc_index;
    switch (port) {
        case input_status::kStatus0:
            return input_status::kSwitchSense;
        case sequencer::kIndex:
            return e.seq_index;
        case sequencer::kData:
            return e.seq_index < e.seq.size() ? e.seq[e.seq_index] : 0xFF;
        case graphics::kIndex:
            return e.gc_index;
        case graphics::kData:
            return e.gc_index < e.gc.size() ? e.gc[e.gc_index] : 0xFF;
        default:
            return 0xFF;  // the attribute controller is write-only on the EGA
    }
}

void ega_write(uint16_t port, uint8_t v) {
    // What a register write changes on screen (palette, border, video enable, display
    // start) is found by the next capture, which compares them.
    Ega& e = ega();
    uint16_t base = crtc_base();
    if (port == base) {
        e.crtc_index = v & crtc::kIndexMask;
        return;
    }
    if (port == base + crtc::kDataOffset) {
        if (e.crtc_index < e.crtc.size()) e.crtc[e.crtc_index] = v;
        return;
    }
    switch (port) {
        case attribute::kPort:
            if (!e.attr_data) {
                e.attr_index = v & attribute::kIndexMask;
                e.video_enabled = v & attribute::kVideoEnable;
            } else if (e.attr_index < e.attr.size()) {
                e.attr[e.attr_index] = e.attr_index < attribute::kPaletteCount
                                           ? uint8_t(v & attribute::kColourMask)
                                           : v;
            }
            e.attr_data = !e.attr_data;
            break;
        case misc_output::kPort:
            e.misc = v;
            break;
        case sequencer::kIndex:
            e.seq_index = v & sequencer::kIndexMask;
            break;
        case sequencer::kData:
            if (e.seq_index < e.seq.size()) e.seq[e.seq_index] = v;
            break;
        case graphics::kIndex:
            e.gc_index = v & graphics::kIndexMask;
            break;
        case graphics::kData:
            if (e.gc_index < e.gc.size()) e.gc[e.gc_index] = v;
            break;
        default:
            break;
    }
}

void retrace_event() {
    Ega& e = ega();
    if (!e.in_retrace) {
        e.in_retrace = true;
        e.next_toggle = frame_start(e.frame) + kRetraceTicks;
        if (!machine.frame) {
            machine.frame = std::make_unique<Frame>();
            e.frame_dirty = true;
        }
        Host* h = host();
        if (h->retrace()) {
            // Only what changed is captured again.
            capture_changes(*machine.frame);
            h->frame(*machine.frame);
        } else {
            pass_capture();
        }
    } else {
        e.in_retrace = false;
        ++e.frame;
        e.next_toggle = frame_start(e.frame);
    }
}

void mode_set(uint8_t al) {
    Ega& e = ega();
    constexpr uint8_t kKeepMemory = 0x80;  // AL bit 7: the planes are not cleared
    uint8_t mode = al & uint8_t(~kKeepMemory);
    bool clear = !(al & kKeepMemory);
    e.frame_dirty = true;
    uint8_t* data = &machine.ram[bda::kLinear];
    auto set_word = [&](uint16_t off, uint16_t value) {
        data[off] = uint8_t(value);
        data[off + 1] = uint8_t(value >> 8);
    };
    e.seq = kSequencerPowerOn;
    e.gc = kGraphicsPowerOn;
    e.crtc = kCrtcPowerOn;
    e.attr = kAttributePowerOn;
    e.attr_data = false;
    e.video_enabled = true;
    if (mode == 0x10) {
        e.text_mode = false;
        if (clear) std::fill(e.planes.begin(), e.planes.end(), 0);
        data[bda::kVideoMode] = 0x10;
        set_word(bda::kColumns, 80);
        set_word(bda::kPageSize, 0x8000);
    } else {
        // Text modes are not drawn: the screen shows black.
        e.text_mode = true;
        e.attr[attribute::kModeControl] = attribute::kModeBlink;  // text
        data[bda::kVideoMode] = mode;
        set_word(bda::kColumns, mode <= 1 ? 40 : 80);
        set_word(bda::kPageSize, 0x1000);
    }
    data[bda::kRows] = 24;
    set_word(bda::kCharHeight, 14);
    set_word(bda::kPageStart, 0);
    data[bda::kActivePage] = 0;
    set_word(bda::kCrtcBase, crtc::kColourBase);
}

namespace {

// expand[p][b]: the 8 pixels of plane byte b as bytes holding bit p, leftmost pixel in
// the lowest byte.
struct ExpandTable {
    uint64_t t[4][256];
    constexpr ExpandTable() : t{} {
        for (int p = 0; p < 4; ++p)
            for (int b = 0; b < 256; ++b) {
                uint64_t v = 0;
                for (int i = 0; i < 8; ++i)
                    if (b & (0x80 >> i)) v |= uint64_t(1u << p) << (8 * i);
                t[p][b] = v;
            }
    }
};
constexpr ExpandTable kExpand;

}  // namespace

}  // namespace pc::detail

namespace pc {

using detail::machine;

namespace {

// Each bit p of a 4-bit value as byte p of a word: FFh where the bit is set.
constexpr uint32_t kSpread[16] = {
    0x00000000, 0x000000FF, 0x0000FF00, 0x0000FFFF, 0x00FF0000, 0x00FF00FF, 0x00FFFF00, 0x00FFFFFF,
    0xFF000000, 0xFF0000FF, 0xFF00FF00, 0xFF00FFFF, 0xFFFF0000, 0xFFFF00FF, 0xFFFFFF00, 0xFFFFFFFF};

}  // namespace

uint8_t vram_read(uint16_t off) {
    detail::touch();
    charge(CostOp::vram);
    detail::Ega& e = machine.ega;
    uint32_t latch = e.latch = e.planes[off];
    if (e.gc[graphics::kMode] & graphics::kReadMode1) {
        // Read mode 1: colour compare over the planes chosen by colour don't care.
        uint32_t differ = (latch ^ kSpread[e.gc[graphics::kColourCompare] & graphics::kAllPlanes]) &
                          kSpread[e.gc[graphics::kColourDontCare] & graphics::kAllPlanes];
        return uint8_t(~(differ | differ >> 8 | differ >> 16 | differ >> 24));
    }
    return uint8_t(latch >> (8 * (e.gc[graphics::kReadMapSelect] & graphics::kReadMapMask)));
}

void vram_write(uint16_t off, uint8_t value) {
    detail::touch();
    charge(CostOp::vram);
    detail::Ega& e = machine.ega;
    uint32_t latch = e.latch;
    uint32_t result;
    uint8_t mode = e.gc[graphics::kMode] & graphics::kWriteModeMask;
    if (mode == graphics::kWriteMode1) {
        result = latch;  // the bit mask does not apply to write mode 1
    } else {
        uint32_t data;
        if (mode == graphics::kWriteMode2) {
            data = kSpread[value & graphics::kAllPlanes];
        } else {
            uint8_t rotate = e.gc[graphics::kDataRotate] & graphics::kRotateMask;
            auto rotated = uint8_t((value >> rotate) | (value << ((8 - rotate) & 7)));
            uint32_t enable = kSpread[e.gc[graphics::kEnableSetReset] & graphics::kAllPlanes];
            data = (rotated * 0x01010101u & ~enable) |
                   (kSpread[e.gc[graphics::kSetReset] & graphics::kAllPlanes] & enable);
        }
        switch (e.gc[graphics::kDataRotate] & graphics::kFunctionMask) {
            case graphics::kFunctionAnd:
                data &= latch;
                break;
            case graphics::kFunctionOr:
                data |= latch;
                break;
            case graphics::kFunctionXor:
                data ^= latch;
                break;
            default:
                break;
        }
        uint32_t bits = e.gc[graphics::kBitMask] * 0x01010101u;
        result = (data & bits) | (latch & ~bits);
    }
    uint32_t planes = kSpread[e.seq[sequencer::kMapMask] & sequencer::kAllPlanes];
    e.written[off >> 3] = 1;
    e.written_any = true;
    uint32_t& cell = e.planes[off];
    cell = (cell & ~planes) | (result & planes);
}

namespace {

uint16_t display_start(const detail::Ega& e) {
    return uint16_t((e.crtc[crtc::kStartHigh] << 8) | e.crtc[crtc::kStartLow]);
}

// Bytes [b0, b1) of the row of the page that starts at plane offset `row`, as colour
// indices (eight pixels a byte).
void capture_row(const uint32_t* pl, uint16_t row, int b0, int b1, uint8_t* out) {
    const auto& t = detail::kExpand.t;
    for (int b = b0; b < b1; ++b) {
        uint32_t c = pl[uint16_t(row + b)];  // 16-bit: the planes wrap at 64 KiB
        uint64_t v =
            t[0][c & 0xFF] | t[1][(c >> 8) & 0xFF] | t[2][(c >> 16) & 0xFF] | t[3][c >> 24];
        std::memcpy(out + 8 * b, &v, 8);
    }
}

void capture_state(Frame& f) {
    const detail::Ega& e = machine.ega;
    std::memcpy(f.palette, e.attr.data(), attribute::kPaletteCount);
    f.overscan = e.attr[attribute::kOverscan] & attribute::kColourMask;
    f.video_enabled = e.video_enabled;
    f.text_mode = e.text_mode;
    f.ticks = machine.now;
}

}  // namespace

void FrameChanges::set_all() {
    any = all = true;
    std::memset(begin, 0, sizeof begin);
    std::memset(end, kScreenWidth / 8, sizeof end);
}

void FrameChanges::clear() {
    any = all = false;
    std::memset(begin, 0, sizeof begin);
    std::memset(end, 0, sizeof end);
}

void FrameChanges::merge(const FrameChanges& o) {
    if (!o.any) return;
    if (o.all || all) {
        set_all();
        return;
    }
    any = true;
    for (int y = 0; y < kScreenHeight; ++y) {
        if (o.begin[y] >= o.end[y]) continue;
        if (begin[y] >= end[y]) {
            begin[y] = o.begin[y];
            end[y] = o.end[y];
        } else {
            begin[y] = std::min(begin[y], o.begin[y]);
            end[y] = std::max(end[y], o.end[y]);
        }
    }
}

void capture_frame(Frame& f) {
    const detail::Ega& e = machine.ega;
    const uint16_t start = display_start(e);
    for (int y = 0; y < kScreenHeight; ++y)
        capture_row(e.planes.data(), uint16_t(start + y * 80), 0, 80, f.index[y]);
    capture_state(f);
    f.changes.set_all();
}

namespace {

// Whether what the adapter shows besides the planes (palette, border, video enable, mode)
// differs from what frame f holds.
bool shown_state_differs(const Frame& f, const detail::Ega& e) {
    return std::memcmp(f.palette, e.attr.data(), attribute::kPaletteCount) != 0 ||
           f.overscan != (e.attr[attribute::kOverscan] & attribute::kColourMask) ||
           f.video_enabled != e.video_enabled || f.text_mode != e.text_mode;
}

// What a capture leaves behind: nothing written or changed since, the page it showed, and
// whether machine.frame's pixels were read (else the next capture reads them all).
void mark_captured(detail::Ega& e, uint16_t start, bool pixels_read) {
    if (e.written_any) e.written.fill(0);
    e.written_any = false;
    e.frame_dirty = false;
    e.pixels_stale = !pixels_read;
    e.captured_start = start;
}

}  // namespace

Ticks detail::next_capture() {
    const detail::Ega& e = machine.ega;
    const Frame* f = machine.frame.get();
    const bool pending = !f || e.frame_dirty || e.written_any ||
                         display_start(e) != e.captured_start || shown_state_differs(*f, e);
    if (!pending) return detail::kNever;
    // During a retrace the next toggle is its end; the capture comes with the next start.
    return e.in_retrace ? detail::frame_start(e.frame + 1) : e.next_toggle;
}

void detail::capture_changes(Frame& f) {
    detail::Ega& e = machine.ega;
    const uint16_t start = display_start(e);
    if (e.frame_dirty || e.pixels_stale || start != e.captured_start) {
        capture_frame(f);
    } else {
        FrameChanges& c = f.changes;
        const bool look = shown_state_differs(f, e);
        c.clear();
        if (e.written_any) {
            // Each row of the page covers 80 cells from its start, that is 10 or 11 of
            // the 8-cell groups of the written map; the 16-bit offsets wrap at 64 KiB.
            const uint8_t* w = e.written.data();
            for (int y = 0; y < kScreenHeight; ++y) {
                const uint16_t row = uint16_t(start + y * 80);
                int b0 = 80, b1 = 0;
                for (int g = row >> 3, last = uint16_t(row + 79) >> 3;; g = (g + 1) & 8191) {
                    if (w[g]) {
                        const int rel = int16_t(uint16_t(g * 8 - row));  // -7 .. 79
                        b0 = std::min(b0, std::max(rel, 0));
                        b1 = std::max(b1, std::min(rel + 8, 80));
                    }
                    if (g == last) break;
                }
                if (b0 >= b1) continue;
                capture_row(e.planes.data(), row, b0, b1, f.index[y]);
                c.begin[y] = uint8_t(b0);
                c.end[y] = uint8_t(b1);
                c.any = true;
            }
        }
        capture_state(f);
        if (look) c.set_all();
    }
    mark_captured(e, start, true);
}

void detail::pass_capture() {
    detail::Ega& e = machine.ega;
    capture_state(*machine.frame);
    mark_captured(e, display_start(e), false);
}

namespace {

void indices_to_argb(const uint8_t* in, uint32_t* out, size_t n, const uint32_t* colours) {
    for (size_t i = 0; i < n; ++i) out[i] = colours[in[i] & 15];
}

#if defined(__x86_64__)
// Sixteen pixels at a time: each colour channel is a 16-entry byte table, looked up
// with one byte shuffle, then the channels are interleaved into 32-bit pixels.
__attribute__((target("ssse3"))) void indices_to_argb_ssse3(const uint8_t* in, uint32_t* out,
                                                            size_t n, const uint32_t* colours) {
    alignas(16) uint8_t channel[4][16];
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 4; ++c) channel[c][i] = uint8_t(colours[i] >> (8 * c));
    const __m128i b_table = _mm_load_si128(reinterpret_cast<const __m128i*>(channel[0]));
    const __m128i g_table = _mm_load_si128(reinterpret_cast<const __m128i*>(channel[1]));
    const __m128i r_table = _mm_load_si128(reinterpret_cast<const __m128i*>(channel[2]));
    const __m128i a_table = _mm_load_si128(reinterpret_cast<const __m128i*>(channel[3]));
    const __m128i low4 = _mm_set1_epi8(15);
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m128i idx =
            _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)), low4);
        __m128i b = _mm_shuffle_epi8(b_table, idx), g = _mm_shuffle_epi8(g_table, idx);
        __m128i r = _mm_shuffle_epi8(r_table, idx), a = _mm_shuffle_epi8(a_table, idx);
        __m128i bg_lo = _mm_unpacklo_epi8(b, g), bg_hi = _mm_unpackhi_epi8(b, g);
        __m128i ra_lo = _mm_unpacklo_epi8(r, a), ra_hi = _mm_unpackhi_epi8(r, a);
        auto* o = reinterpret_cast<__m128i*>(out + i);
        _mm_storeu_si128(o, _mm_unpacklo_epi16(bg_lo, ra_lo));
        _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(bg_lo, ra_lo));
        _mm_storeu_si128(o + 2, _mm_unpacklo_epi16(bg_hi, ra_hi));
        _mm_storeu_si128(o + 3, _mm_unpackhi_epi16(bg_hi, ra_hi));
    }
    indices_to_argb(in + i, out + i, n - i, colours);
}
#endif

}  // namespace

void frame_to_argb(const Frame& f, uint32_t* out) {
    constexpr size_t kPixels = size_t(kScreenWidth) * kScreenHeight;
    if (!f.video_enabled || f.text_mode) {
        std::fill(out, out + kPixels, 0xFF000000u);
        return;
    }
    uint32_t colours[16];
    for (int i = 0; i < 16; ++i)
        colours[i] = ega_colour_argb(f.palette[i] & attribute::kColourMask);
#if defined(__x86_64__)
    if (__builtin_cpu_supports("ssse3")) {
        indices_to_argb_ssse3(&f.index[0][0], out, kPixels, colours);
        return;
    }
#endif
    indices_to_argb(&f.index[0][0], out, kPixels, colours);
}

uint8_t frame_colour(const Frame& f, int x, int y) {
    if (!f.video_enabled || f.text_mode) return 0;
    if (x < 0 || y < 0 || x >= kScreenWidth || y >= kScreenHeight) return 0;
    return f.palette[f.index[y][x] & 15] & attribute::kColourMask;
}

}  // namespace pc
