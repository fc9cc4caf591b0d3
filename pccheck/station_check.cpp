#include "pccheck/station_check.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "font/font8x14.h"
#include "languages/languages.h"
#include "languages/option.h"
#include "pc/bios.h"
#include "pc/codepage.h"
#include "pc/dos.h"
#include "pc/ports.h"
#include "pc/screen.h"

namespace pccheck {

CheckSetup setup;
CheckState check;

SoundRoute sound_route(bool sound_option, bool device, bool recording) {
    if (!sound_option) return SoundRoute::off;  // also the recording is silent then
    if (device) return SoundRoute::speaker;
    return recording ? SoundRoute::recorded : SoundRoute::no_device;
}

namespace {

namespace graphics = pc::graphics;
namespace timer = pc::timer;
using pc::system_port::kSpeakerBits;  // gate channel 2, connect it to the speaker

// The overscan register, video kept enabled.
constexpr uint8_t kAcOverscan = pc::attribute::kOverscan | pc::attribute::kVideoEnable;
constexpr uint8_t kBorderColour = 0x01;  // rgbRGB: dark blue

// Channel 2, low then high byte, mode 3, binary.
constexpr uint8_t kTimer2Square = timer::kSelectChannel2 | timer::kAccessLowHigh | timer::kMode3;

constexpr int kBytesPerRow = 80;

// On a 4:3 monitor the 640 x 350 mode's pixels are 1.37 times as tall as wide: 160
// pixels per width unit against 116.7 per height unit.
constexpr double kPixelAspect = (640.0 / 4) / (350.0 / 3);
constexpr int kShapeW = 128;
constexpr int kShapeH = 93;  // 128 / 1.3714, rounded
constexpr int kShapeTop = 44;
constexpr int kSquareLeft = 136, kCircleLeft = 376;
constexpr int kLineW = 3;  // outline width in pixels, horizontally

// Colours (default palette indices).
constexpr uint8_t kBlack = 0, kGrey = 7, kCyan = 11, kGreen = 10, kLightRed = 12, kYellow = 14,
                  kWhite = 15;

constexpr int kLabelCol = 4;

// The texts of the language's table (languages/).
const char* tr(const char* key) {
    return languages::text(key).c_str();
}

void gc(uint8_t index, uint8_t value) {
    pc::outpw(graphics::kIndex, uint16_t(value << 8 | index));
}

// Writes colour into the masked pixels of one byte of all four planes (write mode 2):
// the read loads the latches, so pixels outside the mask keep what they had.
void put_byte(uint16_t off, uint8_t mask, uint8_t colour) {
    if (!mask) return;
    gc(graphics::kBitMask, mask);
    (void)pc::vram_read(off);
    pc::vram_write(off, colour);
}

// Pixels x0..x1 (inclusive) of row y.
void span(int y, int x0, int x1, uint8_t colour) {
    if (y < 0 || y >= pc::kScreenHeight) return;
    if (x0 < 0) x0 = 0;
    if (x1 >= pc::kScreenWidth) x1 = pc::kScreenWidth - 1;
    if (x0 > x1) return;
    const int b0 = x0 >> 3, b1 = x1 >> 3;
    for (int b = b0; b <= b1; ++b) {
        uint8_t mask = 0xFF;
        if (b == b0) mask &= uint8_t(0xFF >> (x0 & 7));
        if (b == b1) mask &= uint8_t(0xFF << (7 - (x1 & 7)));
        put_byte(uint16_t(y * kBytesPerRow + b), mask, colour);
    }
}

void fill_rect(int x0, int y0, int x1, int y1, uint8_t colour) {
    for (int y = y0; y <= y1; ++y) span(y, x0, x1, colour);
}

void put_char(int col, int y, uint8_t ch, uint8_t fg, uint8_t bg) {
    const uint8_t* glyph = languages::glyphs()[ch];  // the language's font
    for (int r = 0; r < font8x14::kHeight; ++r) {
        const uint16_t off = uint16_t((y + r) * kBytesPerRow + col);
        put_byte(off, glyph[r], fg);
        put_byte(off, uint8_t(~glyph[r]), bg);
    }
}

// Code page 866 text at a character column; padded with spaces to `width` when given.
void put_text(int col, int y, const char* s, uint8_t fg, uint8_t bg = kBlack, int width = 0) {
    int n = 0;
    for (; s[n] && col + n < kBytesPerRow; ++n) put_char(col + n, y, uint8_t(s[n]), fg, bg);
    for (; n < width && col + n < kBytesPerRow; ++n) put_char(col + n, y, ' ', fg, bg);
}

void put_centred(int centre_x, int y, const char* s, uint8_t fg) {
    const int len = int(std::strlen(s));
    put_text((centre_x - len * 4 + 4) / 8, y, s, fg);
}

// The square: an outline kShapeW pixels wide and kShapeH rows tall.
void draw_square(int left, int top, uint8_t colour) {
    const int line_h = int(std::lround(kLineW / kPixelAspect));
    const int right = left + kShapeW - 1, bottom = top + kShapeH - 1;
    for (int y = top; y <= bottom; ++y) {
        if (y < top + line_h || y > bottom - line_h) {
            span(y, left, right, colour);
        } else {
            span(y, left, left + kLineW - 1, colour);
            span(y, right - kLineW + 1, right, colour);
        }
    }
}

// Pixels of row y whose centres lie inside the ellipse (cx, cy, rx, ry): [*x0, *x1].
bool ellipse_row(double cx, double cy, double rx, double ry, int y, int* x0, int* x1) {
    const double dy = (y + 0.5 - cy) / ry;
    if (dy <= -1 || dy >= 1) return false;
    const double half = rx * std::sqrt(1 - dy * dy);
    *x0 = int(std::ceil(cx - half - 0.5));
    *x1 = int(std::floor(cx + half - 0.5));
    return *x0 <= *x1;
}

// The circle: as wide as the square and, on the screen, as tall, so its vertical
// radius in pixels is the horizontal one divided by the pixel aspect.
void draw_circle(int left, int top, uint8_t colour) {
    const double rx = kShapeW / 2.0, ry = rx / kPixelAspect;
    const double cx = left + rx, cy = top + kShapeH / 2.0;
    const double rx_in = rx - kLineW, ry_in = ry - kLineW / kPixelAspect;
    for (int y = top; y < top + kShapeH; ++y) {
        int x0, x1, i0, i1;
        if (!ellipse_row(cx, cy, rx, ry, y, &x0, &x1)) continue;
        if (ellipse_row(cx, cy, rx_in, ry_in, y, &i0, &i1)) {
            span(y, x0, i0 - 1, colour);
            span(y, i1 + 1, x1, colour);
        } else {
            span(y, x0, x1, colour);
        }
    }
}

void draw_static() {
    put_centred(320, 6, tr("pccheck.title"), kWhite);
    draw_square(kSquareLeft, kShapeTop, kCyan);
    draw_circle(kCircleLeft, kShapeTop, kGreen);
    put_centred(kSquareLeft + kShapeW / 2, kShapeTop + kShapeH + 6, tr("pccheck.square"), kGrey);
    put_centred(kCircleLeft + kShapeW / 2, kShapeTop + kShapeH + 6, tr("pccheck.circle"), kGrey);
    put_centred(320, kShapeTop + kShapeH + 22, tr("pccheck.shape_hint"), kGrey);
    put_text(kLabelCol, kFieldY[0], tr("pccheck.key"), kGrey);
    put_text(kLabelCol, kFieldY[1], tr("pccheck.mouse"), kGrey);
    put_text(kLabelCol, kFieldY[2], tr("pccheck.retrace"), kGrey);
    put_text(kLabelCol, kFieldY[3], tr("pccheck.tone"), kGrey);
    const std::vector<std::string>& help = languages::rows("pccheck.help");
    for (size_t i = 0; i < help.size(); ++i)
        put_text(kLabelCol, 260 + 18 * int(i), help[i].c_str(), kWhite);
    // Palette index i of the default palette along the bottom.
    for (int i = 0; i < 16; ++i)
        fill_rect(kSwatchWidth * i, kSwatchTop, kSwatchWidth * i + kSwatchWidth - 1,
                  pc::kScreenHeight - 1, uint8_t(i));
}

// --- keyboard --------------------------------------------------------------------------

// Names of code set 1 make codes without the E0 prefix.
constexpr const char* kPlainKeyNames[0x59] = {
    nullptr,    "Esc",      "1",        "2",        "3",     "4",         "5",          "6",
    "7",        "8",        "9",        "0",        "-",     "=",         "Backspace",  "Tab",
    "Q",        "W",        "E",        "R",        "T",     "Y",         "U",          "I",
    "O",        "P",        "[",        "]",        "Enter", "Ctrl",      "A",          "S",
    "D",        "F",        "G",        "H",        "J",     "K",         "L",          ";",
    "'",        "`",        "LShift",   "\\",       "Z",     "X",         "C",          "V",
    "B",        "N",        "M",        ",",        ".",     "/",         "RShift",     "KP*",
    "Alt",      "Space",    "CapsLock", "F1",       "F2",    "F3",        "F4",         "F5",
    "F6",       "F7",       "F8",       "F9",       "F10",   "NumLock",   "ScrollLock", "KP7 Home",
    "KP8 Up",   "KP9 PgUp", "KP-",      "KP4 Left", "KP5",   "KP6 Right", "KP+",        "KP1 End",
    "KP2 Down", "KP3 PgDn", "KP0 Ins",  "KP. Del",  nullptr, nullptr,     "<>",         "F11",
    "F12"};

// The name of a make code, with or without the E0 prefix.
const char* key_name(uint8_t make, bool e0) {
    if (!e0)
        return make < sizeof kPlainKeyNames / sizeof kPlainKeyNames[0] && kPlainKeyNames[make]
                   ? kPlainKeyNames[make]
                   : "?";
    switch (make) {
        case 0x1C:
            return "KPEnter";
        case 0x1D:
            return "right Ctrl";
        case 0x35:
            return "KP/";
        case 0x38:
            return "right Alt";
        case 0x47:
            return "Home";
        case 0x48:
            return "Up";
        case 0x49:
            return "PgUp";
        case 0x4B:
            return "Left";
        case 0x4D:
            return "Right";
        case 0x4F:
            return "End";
        case 0x50:
            return "Down";
        case 0x51:
            return "PgDn";
        case 0x52:
            return "Ins";
        case 0x53:
            return "Del";
        default:
            return "?";
    }
}

// The shift flag a make code sets itself (0 for other keys); the same for the right Ctrl
// and Alt, which send E0 before the left one's code.
uint8_t own_shift_flag(uint8_t make) {
    switch (make) {
        case pc::scan::kLeftShift:
            return pc::bda::kLeftShift;
        case pc::scan::kRightShift:
            return pc::bda::kRightShift;
        case pc::scan::kCtrl:
            return pc::bda::kCtrl;
        case pc::scan::kAlt:
            return pc::bda::kAlt;
        default:
            return 0;
    }
}

constexpr uint8_t kModifierFlags =
    pc::bda::kRightShift | pc::bda::kLeftShift | pc::bda::kCtrl | pc::bda::kAlt;

// Keyboard interrupt: notes each make code, then lets the BIOS handler take the key and,
// once it has, notes the shift keys held with it.
void keyboard_hook() {
    const uint8_t code = pc::inp(pc::kbc::kData);
    bool noted = false;
    if (code == pc::scan::kExtended) {
        check.e0_pending = true;
    } else {
        // E0 2A / E0 36 are the shift codes some keyboards add around grey keys.
        const uint8_t make = code & pc::scan::kMakeMask;
        const bool fake_shift =
            check.e0_pending && (make == pc::scan::kLeftShift || make == pc::scan::kRightShift);
        if (!(code & pc::scan::kBreak) && !fake_shift && code != pc::scan::kPausePrefix) {
            check.last_make = code;
            check.last_e0 = check.e0_pending;
            check.key_seen = true;
            noted = true;
            // A key that gives no BIOS code (a shift key) must not show the last one's.
            check.bios_seen = false;
        }
        check.e0_pending = false;
    }
    pc::call_as_interrupt(check.old_int9);
    if (noted) {
        const uint8_t flags = pc::peekb(pc::bda::kDataSeg, pc::bda::kShiftFlags);
        check.last_shifts = uint8_t(flags & kModifierFlags &
                                    ~own_shift_flag(check.last_make & pc::scan::kMakeMask));
    }
}

// "Ctrl+Alt+LShift+RShift+" for the flags given, in that order ("" for none).
void modifier_prefix(uint8_t flags, char* out, size_t size) {
    std::snprintf(out, size, "%s%s%s%s", flags & pc::bda::kCtrl ? "Ctrl+" : "",
                  flags & pc::bda::kAlt ? "Alt+" : "", flags & pc::bda::kLeftShift ? "LShift+" : "",
                  flags & pc::bda::kRightShift ? "RShift+" : "");
}

// --- speaker ---------------------------------------------------------------------------

// Whether the tone reaches a listener or a recording: elsewhere Space sounds nothing, and
// the tone line says why instead of naming a tone nobody hears.
bool tone_goes_somewhere() {
    return setup.sound == SoundRoute::speaker || setup.sound == SoundRoute::recorded;
}

void tone_on() {
    pc::outp(timer::kControl, kTimer2Square);
    pc::outp(timer::kChannel2, uint8_t(kToneDivisor & 0xFF));
    pc::outp(timer::kChannel2, uint8_t(kToneDivisor >> 8));
    pc::outp(pc::system_port::kPort, uint8_t(pc::inp(pc::system_port::kPort) | kSpeakerBits));
    check.tone_frames_left = kToneFrames;
}

void tone_off() {
    pc::outp(pc::system_port::kPort, uint8_t(pc::inp(pc::system_port::kPort) & ~kSpeakerBits));
    check.tone_frames_left = 0;
}

// --- mouse -----------------------------------------------------------------------------

void mouse_start() {
    if (!dos::getvect(pc::vec::kMouse)) return;  // no driver loaded
    pc::Regs r;
    r.ax = 0x0000;
    pc::int86(pc::vec::kMouse, r);
    if (r.ax != 0xFFFF) return;
    check.mouse_present = true;
    r = {};
    r.ax = 0x0007;
    r.cx = 0;
    r.dx = pc::kScreenWidth - 1;
    pc::int86(pc::vec::kMouse, r);
    r = {};
    r.ax = 0x0008;
    r.cx = 0;
    r.dx = pc::kScreenHeight - 1;
    pc::int86(pc::vec::kMouse, r);
}

void mouse_poll() {
    if (!check.mouse_present) return;
    pc::Regs r;
    r.ax = 0x0003;
    pc::int86(pc::vec::kMouse, r);
    check.mouse_buttons = r.bx;
    check.mouse_x = int16_t(r.cx);
    check.mouse_y = int16_t(r.dx);
}

// A small cross at the pointer, drawn with exclusive-or so that drawing it again at the
// same place takes it away.
void toggle_marker(int x, int y) {
    gc(graphics::kDataRotate, graphics::kFunctionXor);
    span(y, x - 5, x + 5, kWhite);
    for (int dy = -4; dy <= 4; ++dy)
        if (dy) span(y + dy, x, x, kWhite);
    gc(graphics::kDataRotate, graphics::kFunctionReplace);
}

// --- retrace rate ------------------------------------------------------------------------

void wait_retrace(uint16_t status_port) {
    using pc::input_status::kVerticalRetrace;
    while (pc::inp(status_port) & kVerticalRetrace) {
    }
    while (!(pc::inp(status_port) & kVerticalRetrace)) {
    }
}

// Called once per retrace: counts retraces from the first BIOS tick edge on, so that the
// rate is retraces per tick times 18.2065 ticks per second.
void count_retrace() {
    const uint32_t t = bios::tick_count();
    if (!check.rate_started) {
        if (t != check.rate_last_tick) {
            check.rate_started = true;
            check.rate_tick0 = t;
            check.rate_frames = 0;
        }
    } else {
        ++check.rate_frames;
        if (t < check.rate_tick0) {  // midnight: start again
            check.rate_tick0 = t;
            check.rate_frames = 0;
        } else if (t != check.rate_last_tick) {
            // tenths of Hz = frames * 10 * (1193182 / 65536) / ticks, rounded
            const uint64_t ticks = t - check.rate_tick0;
            const uint64_t num = uint64_t(check.rate_frames) * 10 * 1193182;
            const uint64_t den = ticks * 65536;
            check.rate_tenths_hz = uint16_t((num + den / 2) / den);
        }
    }
    check.rate_last_tick = t;
}

// --- text fields ------------------------------------------------------------------------

// Copies at most kFieldChars bytes of s into a field.
void set_field(char* out, const char* s) {
    int i = 0;
    for (; s[i] && i < kFieldChars; ++i) out[i] = s[i];
    out[i] = 0;
}

// The tone field. Where nobody hears the speaker it says why.
const char* tone_text() {
    const bool on = check.tone_frames_left > 0;
    switch (setup.sound) {
        case SoundRoute::speaker:
            return tr(on ? "pccheck.tone_on" : "pccheck.tone_off");
        case SoundRoute::recorded:
            return tr(on ? "pccheck.tone_wav_on" : "pccheck.tone_wav_off");
        case SoundRoute::off:
            return tr("pccheck.tone_sound_off");
        case SoundRoute::no_device:
            break;
    }
    return tr("pccheck.tone_no_device");
}

// Yellow while the tone sounds; red (a fault) where nobody could hear it.
uint8_t tone_colour() {
    if (check.tone_frames_left) return kYellow;
    return setup.sound == SoundRoute::speaker ? kWhite : kLightRed;
}

void format_fields(char out[4][kFieldChars + 1]) {
    char line[128];
    // Key.
    if (!check.key_seen && !check.bios_seen) {
        set_field(out[0], tr("pccheck.no_key"));
    } else {
        char bios_part[16] = "";
        if (check.bios_seen)
            std::snprintf(bios_part, sizeof bios_part, "BIOS %04X", check.last_bios);
        char mods[32];
        modifier_prefix(check.last_shifts, mods, sizeof mods);
        std::snprintf(line, sizeof line, "make %s%02X  %-9s  %s%s", check.last_e0 ? "E0 " : "",
                      check.last_make, bios_part, mods, key_name(check.last_make, check.last_e0));
        set_field(out[0], line);
    }
    // Mouse.
    if (!check.mouse_present) {
        set_field(out[1], tr("pccheck.no_driver"));
    } else {
        std::snprintf(line, sizeof line, "x %3d  y %3d  %s%s%s", check.mouse_x, check.mouse_y,
                      check.mouse_buttons & 1 ? "left " : "",
                      check.mouse_buttons & 2 ? "right " : "",
                      check.mouse_buttons & 4 ? "middle" : "");
        set_field(out[1], line);
    }
    // Retrace rate.
    if (!check.rate_tenths_hz) {
        set_field(out[2], tr("pccheck.measuring"));
    } else {
        std::snprintf(line, sizeof line, "%u.%u Hz", check.rate_tenths_hz / 10u,
                      check.rate_tenths_hz % 10u);
        set_field(out[2], line);
    }
    set_field(out[3], tone_text());
}

void update_display() {
    char now[4][kFieldChars + 1];
    format_fields(now);
    bool changed = check.mouse_present && (!check.marker_shown || check.mouse_x != check.marker_x ||
                                           check.mouse_y != check.marker_y);
    for (int i = 0; i < 4; ++i) changed |= std::strcmp(now[i], check.shown[i]) != 0;
    if (!changed) return;
    // The marker comes off first: text drawn under it would be spoilt by taking it away.
    if (check.marker_shown) toggle_marker(check.marker_x, check.marker_y);
    check.marker_shown = false;
    for (int i = 0; i < 4; ++i) {
        if (std::strcmp(now[i], check.shown[i]) == 0) continue;
        put_text(kValueCol, kFieldY[i], now[i], i == 3 ? tone_colour() : kWhite, kBlack,
                 kFieldChars);
        std::memcpy(check.shown[i], now[i], sizeof now[i]);
    }
    if (check.mouse_present) {
        check.marker_x = check.mouse_x;
        check.marker_y = check.mouse_y;
        toggle_marker(check.marker_x, check.marker_y);
        check.marker_shown = true;
    }
}

}  // namespace

int pccheck_main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    check = {};

    bios::set_mode(0x10);
    pc::outpw(pc::sequencer::kIndex,
              uint16_t(pc::sequencer::kAllPlanes << 8 | pc::sequencer::kMapMask));
    gc(graphics::kMode, graphics::kWriteMode2);  // the written byte is the colour
    draw_static();
    // A coloured border shows where the picture area ends, for judging its shape.
    const uint16_t status_port =
        uint16_t(pc::peekw(bios::kDataSeg, bios::kCrtcBase) + pc::crtc::kInputStatus1Offset);
    (void)pc::inp(status_port);  // the attribute controller's flip-flop to "index"
    pc::outp(pc::attribute::kPort, kAcOverscan);
    pc::outp(pc::attribute::kPort, kBorderColour);
    mouse_start();

    check.old_int9 = dos::getvect(pc::vec::kKeyboard);
    dos::setvect(pc::vec::kKeyboard, keyboard_hook);

    check.rate_last_tick = bios::tick_count();
    bool running = true;
    while (running) {
        wait_retrace(status_port);
        count_retrace();
        if (check.tone_frames_left > 0 && --check.tone_frames_left == 0) tone_off();
        uint16_t code;
        while (running && bios::key_ready(&code)) {
            code = bios::read_key();
            check.bios_seen = true;
            check.last_bios = code;
            if (code == 0x011B)
                running = false;  // Esc
            else if ((code & 0xFF) == ' ' && tone_goes_somewhere())
                tone_on();
        }
        mouse_poll();
        update_display();
    }

    tone_off();
    dos::setvect(pc::vec::kKeyboard, check.old_int9);
    bios::set_mode(0x03);
    return 0;
}

const pc::Program program{"pccheck",
                          pccheck_main,
                          languages::use_choice,
                          {},
                          "",
                          "  (none) the check shows the display, the keyboard, the mouse and the "
                          "sound in turn\n",
                          languages::check_choice,
                          {},
                          languages::code_page_choice};

}  // namespace pccheck
