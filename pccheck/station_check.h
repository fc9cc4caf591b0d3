// pccheck, the station check: a small program that runs on the virtual PC as a DOS
// program would, for an operator to check display, keyboard, mouse and sound before a
// session. Mode 10h; colour swatches, shape check (a circle and a square), the last key,
// the mouse, the measured retrace rate; Space sounds a 1,000 Hz tone for 200 ms; Esc ends.
#pragma once

#include <cstdint>

#include "pc/machine.h"
#include "pc/program.h"

namespace pccheck {

// Screen layout, in pixels of the 640 x 350 mode.
constexpr int kSwatchWidth = 40;         // swatch i covers x 40i .. 40i+39
constexpr int kSwatchTop = 310;          // .. and y 310 .. 349
constexpr uint16_t kToneDivisor = 1193;  // 1,193,182 Hz / 1193 = 1,000 Hz
constexpr int kToneFrames = 12;          // 12 retraces at 60 Hz = 200 ms

// The four text fields (key, mouse, retrace rate, tone): kFieldChars characters from
// character column kValueCol, top rows kFieldY.
constexpr int kFieldChars = 40;
constexpr int kValueCol = 26;
constexpr int kFieldY[4] = {178, 196, 214, 232};

struct CheckState {
    pc::Handler old_int9 = nullptr;
    // The keyboard as the keyboard interrupt saw it (make codes only).
    bool e0_pending = false;
    bool key_seen = false;
    uint8_t last_make = 0;
    bool last_e0 = false;
    // The last BIOS key code (int 16h).
    bool bios_seen = false;
    uint16_t last_bios = 0;
    // Mouse driver (int 33h).
    bool mouse_present = false;
    int16_t mouse_x = 0, mouse_y = 0;
    uint16_t mouse_buttons = 0;
    bool marker_shown = false;
    int16_t marker_x = 0, marker_y = 0;
    // Retrace rate: retraces counted against BIOS ticks since the first tick edge.
    bool rate_started = false;
    uint32_t rate_tick0 = 0, rate_last_tick = 0;
    uint32_t rate_frames = 0;
    uint16_t rate_tenths_hz = 0;  // 0: not measured yet
    // Tone: retraces left until the speaker goes off; 0 when silent.
    int16_t tone_frames_left = 0;
    // What each text field shows now, so that only changes are drawn.
    char shown[4][kFieldChars + 1] = {};
};

extern CheckState check;

int pccheck_main(int argc, char** argv);

extern const pc::Program program;

}  // namespace pccheck
