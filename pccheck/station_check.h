// pccheck, the station check: a small program that runs on the virtual PC as a DOS
// program would, for an operator to check display, keyboard, mouse and sound before a
// session. Mode 10h; colour swatches, shape check (a circle and a square), the last key,
// the mouse, the measured retrace rate; Space sounds a 1,000 Hz tone for 200 ms where
// someone can hear it, and the tone line says so where nobody can; Esc ends.
#pragma once

#include <cstdint>

#include "pc/machine.h"
#include "pc/program.h"

namespace pccheck {

// Screen layout, in pixels of the 640 x 350 mode.
constexpr int kSwatchWidth = 40;         // swatch i covers x 40i .. 40i+39
constexpr int kSwatchTop = 310;          // .. and y 310 .. 349
constexpr uint16_t kToneDivisor = 1193;  // 1,193,182 Hz / 1193 = 1,000 Hz
// 12 retraces at 60 Hz = 200 ms of the speaker toggling; the click as it stops then
// fades over some 10 ms more, which a silence-trimming measure counts as tone.
constexpr int kToneFrames = 12;

// The four text fields (key, mouse, retrace rate, tone): kFieldChars characters from
// character column kValueCol, top rows kFieldY.
constexpr int kFieldChars = 54;  // to the right edge of the 80-column screen
constexpr int kValueCol = 26;
constexpr int kFieldY[4] = {178, 196, 214, 232};

// Where the speaker's signal goes, as the program's main tells the check before it starts
// (a DOS program cannot ask the hardware whether anyone hears the speaker).
enum class SoundRoute : uint8_t {
    speaker,    // a sound device plays it
    recorded,   // no device, but the front end records it (a WAV file)
    off,        // sound turned off (--no-sound): the machine keeps the speaker silent
    no_device,  // no device and no recording: nobody can hear it
};

// The route for the platform's sound option, whether the front end plays to a sound
// device and whether it records the speaker.
SoundRoute sound_route(bool sound_option, bool device, bool recording);

// What the check is told before main; main leaves it as it is. A check that nobody tells
// takes the speaker to be heard, as a DOS program would.
struct CheckSetup {
    SoundRoute sound = SoundRoute::speaker;
};

extern CheckSetup setup;

struct CheckState {
    pc::Handler old_int9 = nullptr;
    // The keyboard as the keyboard interrupt saw it (make codes only).
    bool e0_pending = false;
    bool key_seen = false;
    uint8_t last_make = 0;
    bool last_e0 = false;
    // The BIOS shift flags (0040:0017h, Shift/Ctrl/Alt bits) held with that key, the
    // key's own flag left out.
    uint8_t last_shifts = 0;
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
