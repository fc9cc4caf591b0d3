// Internal state of the virtual PC: one Machine holding every device. Only the
// machine's own sources include this header (and its tests, which inspect devices).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "pc/host.h"
#include "pc/input.h"
#include "pc/input_watch.h"
#include "pc/machine.h"
#include "pc/ports.h"
#include "pc/screen.h"

namespace dos {
struct File;
}

namespace pc::detail {

constexpr Ticks kNever = ~Ticks(0);

// A 60 Hz frame: 1193182 / 60 ticks, kept exact by computing frame k's start as
// k * kTimerHz / 60.
constexpr Ticks frame_start(uint64_t k) {
    return k * kTimerHz / 60;
}
// Vertical retrace lasts about 0.73 ms (16 of 366 line times) from the frame start.
constexpr Ticks kRetraceTicks = 870;
// One scan line at the EGA's 21.85 kHz line rate, in ticks; the last fifth of a line
// is horizontal blanking.
constexpr double kLineTicks = double(kTimerHz) / 21850.0;

// 8259A interrupt controller (the first one: IRQ 0-7 at vectors 8-15).
struct Pic {
    uint8_t irr = 0;        // request register
    uint8_t isr = 0;        // in-service register
    uint8_t imr = 0;        // mask register (port 21h)
    bool read_isr = false;  // OCW3: port 20h reads ISR instead of IRR
    int icw_left = 0;       // initialisation words still expected on port 21h

    bool operator==(const Pic&) const = default;
};

// One channel of the 8253/8254 interval timer.
struct PitChannel {
    uint8_t mode = 3;                        // 0..5 (6 and 7 read as 2 and 3)
    uint8_t access = timer::kAccessLowHigh;  // the control word's access bits
    uint32_t reload = 65536;
    uint32_t pending = 0;    // a new count for a running periodic channel, 0 = none
    bool high_next = false;  // the next data write is the high byte
    uint8_t low = 0;
    bool loaded = false;  // a count has been written since the control word
    Ticks start = 0;      // when the current count began
    // Modes 1, 4 and 5: a count run is going (started by the count write in mode 4, by a
    // rising gate in modes 1 and 5) over `remaining` ticks from `start`.
    bool running = false;
    uint32_t remaining = 0;
    bool latched = false;
    uint16_t latch = 0;
    bool latch_high_next = false;
    bool read_high_next = false;  // lo/hi access without a latch: the byte read next

    bool operator==(const PitChannel&) const = default;
};

struct Pit {
    std::array<PitChannel, 3> ch{};
    bool irq0_armed = false;
    Ticks next_irq0 = kNever;
    uint8_t port61 = 0;  // as written: system_port::kWritable and kKeyboardAck

    bool operator==(const Pit&) const = default;
};

// The speaker signal (port 61h bit 1 AND timer channel 2's output) as a sequence of
// segments in machine time; each segment lasts until the next one starts.
struct SpeakerSegment {
    Ticks start;
    bool square;  // false: constant `level`; true: square wave from `origin`
    uint8_t level;
    Ticks origin;  // square: a period begins here, high for `high` ticks first
    uint32_t period;
    uint32_t high;

    bool operator==(const SpeakerSegment&) const = default;
};

struct Speaker {
    std::vector<SpeakerSegment> segments{{0, false, 0, 0, 0, 0}};
    uint64_t sample = 0;            // next sample to render
    double lowpass[2][2] = {};      // two biquad sections, transposed direct form II
    double x_prev = 0, y_prev = 0;  // DC-blocking filter state
    uint32_t zero_run = 0;          // samples rendered as 0 in a row

    bool operator==(const Speaker&) const = default;
};

struct Keyboard {
    std::deque<uint8_t> queue;  // bytes the keyboard has still to send
    bool full = false;          // output buffer holds `data` (status bit 0 on port 64h)
    // The controller's keyboard interface is disabled (command ADh, until AEh): the
    // keyboard keeps its bytes.
    bool disabled = false;
    uint8_t data = 0;
    Ticks next_byte = 0;  // earliest time the next byte may arrive
    std::array<bool, size_t(Key::Count)> down{};
    bool repeating = false;
    Key repeat_key = Key::Esc;
    Ticks next_repeat = kNever;
    Ticks empty_polls_since = kNever;  // int 16h function 1 finding nothing since then

    bool operator==(const Keyboard&) const = default;
};

// The adapter's registers at power-on, which are also what the BIOS mode set loads (for
// mode 10h; a text mode differs in the attribute mode control register only): no
// set/reset, no rotation, replace, write mode 0, all planes and bits enabled, 80 bytes a
// row, the default palette.
constexpr std::array<uint8_t, sequencer::kCount> kSequencerPowerOn = {0x03, 0x01, 0x0F, 0x00, 0x06};
constexpr std::array<uint8_t, graphics::kCount> kGraphicsPowerOn = {0, 0,    0,    0,   0,
                                                                    0, 0x05, 0x0F, 0xFF};
constexpr std::array<uint8_t, crtc::kCount> kCrtcPowerOn = [] {
    std::array<uint8_t, crtc::kCount> r{};
    r[crtc::kOffset] = 40;  // words per row: 80 bytes
    return r;
}();
constexpr std::array<uint8_t, attribute::kCount> kAttributePowerOn = [] {
    std::array<uint8_t, attribute::kCount> r{};
    for (int i = 0; i < attribute::kPaletteCount; ++i)
        r[size_t(attribute::kPalette + i)] = kDefaultPalette[size_t(i)];
    r[attribute::kModeControl] = attribute::kModeGraphics;
    r[attribute::kOverscan] = 0;
    r[attribute::kColourPlaneEnable] = attribute::kAllPlanes;
    r[attribute::kHorizontalPanning] = 0;
    return r;
}();
constexpr uint8_t kMiscOutputPowerOn = 0xA7;

struct Ega {
    // The four planes interleaved: byte p of planes[off] is plane p's byte at off, so
    // that a read loads and a write stores all four planes at once.
    std::vector<uint32_t> planes = std::vector<uint32_t>(65536);  // cleared at power-on
    uint32_t latch = 0;  // the four latches, plane p in byte p
    uint8_t seq_index = 0;
    std::array<uint8_t, sequencer::kCount> seq = kSequencerPowerOn;
    uint8_t gc_index = 0;
    std::array<uint8_t, graphics::kCount> gc = kGraphicsPowerOn;
    uint8_t crtc_index = 0;
    std::array<uint8_t, crtc::kCount> crtc = kCrtcPowerOn;
    bool attr_data = false;  // attribute controller flip-flop: next write is data
    uint8_t attr_index = 0;
    bool video_enabled = true;  // attribute::kVideoEnable of the last index byte
    std::array<uint8_t, attribute::kCount> attr = kAttributePowerOn;
    uint8_t misc = kMiscOutputPowerOn;
    bool text_mode = true;
    // Anything shown may have changed (mode set, page select, first frame): the next
    // capture of machine.frame takes the whole page.
    bool frame_dirty = true;
    // Plane cells written since machine.frame was last captured, one flag per 8 cells
    // (64 pixels of a row); written_any when one is set.
    std::array<uint8_t, 8192> written{};
    bool written_any = false;
    uint16_t captured_start = 0;  // display start of the last capture
    // A retrace's picture was taken by nobody since machine.frame's pixels were last read:
    // the next capture reads the whole page.
    bool pixels_stale = false;
    // Vertical retrace state and the frame counter that times it: frame 0 starts at boot.
    bool in_retrace = false;
    uint64_t frame = 0;
    Ticks next_toggle = frame_start(0);

    bool operator==(const Ega&) const = default;
};

// The mouse driver's ranges and position after a reset (function 0): the whole 640 x 350
// screen, the pointer in its middle.
constexpr int16_t kMouseResetMinX = 0, kMouseResetMaxX = 639;
constexpr int16_t kMouseResetMinY = 0, kMouseResetMaxY = 349;
constexpr int16_t kMouseResetX = 320, kMouseResetY = 175;

struct MouseState {
    bool present = true;
    int16_t x = kMouseResetX, y = kMouseResetY;
    int16_t min_x = kMouseResetMinX, max_x = kMouseResetMaxX;
    int16_t min_y = kMouseResetMinY, max_y = kMouseResetMaxY;
    uint8_t buttons = 0;
    int16_t host_x = kMouseResetX, host_y = kMouseResetY;  // last host pointer position
    // The driver has put the pointer somewhere itself (function 4, a reset, a clamp to
    // its ranges): the host pointer is to follow (pc/output.h take_pointer_warp).
    bool warp_pending = false;
    int32_t mickeys_x = 0, mickeys_y = 0;
    uint16_t event_mask = 0;
    Handler routine = nullptr;
    uint16_t pending_condition = 0;  // events for the user routine not yet delivered

    bool operator==(const MouseState&) const = default;
};

struct DosState {
    uint16_t year = 1994;
    uint8_t month = 3, day = 21;
    uint32_t memory_budget = 600 * 1024;
    uint32_t memory_used = 0;
    std::string dir = ".";
    std::string data_dir;      // where a plain name opened for reading falls back to; "" none
    uint16_t code_page = 866;  // the code page the programs see (866 or 850)
    bool files_cp866 = false;  // text files byte for byte in that code page
    // What the program holds, given back when the next program starts (as DOS does when
    // a program ends).
    std::set<void*> blocks;
    std::set<dos::File*> files;
    std::string last_error;  // the reason of the last file operation that failed
    // Names found neither here nor in the data folder, said once a run on standard error.
    std::set<std::string> missing_said;

    bool operator==(const DosState&) const = default;
};

// machine.frame, the machine's own capture of the screen, made at the first retrace. Two are
// the same when they hold the same picture, or when neither is made.
struct FrameCapture : std::unique_ptr<Frame> {
    using std::unique_ptr<Frame>::unique_ptr;
    using std::unique_ptr<Frame>::operator=;

    bool operator==(const FrameCapture& other) const {
        return get() && other.get() ? *get() == *other : get() == other.get();
    }
};

// Everything in the machine that a boot makes new: each device in its own struct, whose
// default member initialisers are its power-on state, and the machine's own account of time
// and of its calls to the host. boot() assigns a fresh one, so a field added here is reset
// with the rest. Compared whole (and device by device) by the machine's boot test.
struct MachineState {
    // The clock and the scheduler.
    Ticks now = 0;
    Ticks next_due = 0;  // earliest scheduled device event
    bool in_events = false;
    uint32_t idle_polls = 0;
    // Polls in a row of the keyboard's and the mouse's status alone (int 16h function 1,
    // mouse functions 3 and 0Bh): a program polling only those waits for input.
    uint32_t input_polls = 0;
    uint64_t deliveries = 0;  // interrupts (and mouse events) delivered since boot
    // Calls to the host (poll, wait, input) at tick call_tick: how many so far, and whether
    // the host is handing over input right now (pc/input_watch.h).
    Ticks call_tick = kNever;
    uint32_t calls = 0;
    bool in_pump = false;

    // The CPU's side: the interrupt flag, the vector table, the registers of software
    // interrupts, and the first 64 KiB of memory (vector table area, BIOS data area, free
    // low memory), all zero at power-on.
    bool if_flag = true;
    std::array<Handler, 256> vectors{};
    Regs regs;
    std::vector<uint8_t> ram = std::vector<uint8_t>(65536);

    Pic pic;
    Pit pit;
    Speaker speaker;
    Keyboard kbd;
    Ega ega;
    MouseState mouse;
    DosState dos;

    // Boot options the machine keeps in itself (set again by every boot).
    bool sound = true;                // BootOptions::sound
    bool wake_every_retrace = false;  // BootOptions::wake_every_retrace

    FrameCapture frame;

    bool operator==(const MachineState&) const = default;
};

// The one machine. What a boot keeps lies outside its state, with the modules that own it:
// the host (set_host), the input and wait watchers, a stop that was asked for
// (request_stop), and the cost model's counting switch (cost_counting).
struct Machine : MachineState {
    Machine() = default;
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;
    // What the last program held goes back at process exit too.
    ~Machine();
};

extern Machine machine;

// After this many polls in a row with nothing happening, the program is taken to be
// waiting and time moves on to the next scheduled event.
constexpr uint32_t kIdlePolls = 32;

// Recomputes machine.next_due from the devices.
void reschedule();
void run_due_events();
void deliver_interrupts();
// Runs due events and delivers interrupts (the body of service() without poll cost).
inline void step() {
    Machine& m = machine;
    if (m.now >= m.next_due) run_due_events();
    if (m.if_flag && ((m.pic.irr & ~m.pic.imr) || m.mouse.pending_condition)) deliver_interrupts();
}
// A poll of a device: costs Host::poll time; moves on to the next event when idle.
// `input`: a poll of the keyboard's or the mouse's status (see input_polls).
void poll(bool input = false);
// The program is blocked until input comes (int 16h function 0 with nothing waiting):
// waits through Host::wait_for_input up to the next event that must come on time, then
// runs what is due.
void wait_for_input();
// The next scheduled event that has to run on time while the program waits for input:
// vertical retraces with nothing new to show are left out (they run late, in order, when
// the wait ends).
Ticks next_timely_event();
// Waits (through the host) until the next event or `limit`, whichever is first, then
// runs what is due.
void wait_until(Ticks limit);
// A machine call that is not a poll: the program is doing work.
inline void touch() {
    machine.idle_polls = 0;
    step();
}
void raise_irq(int irq);
// Tells the input watcher, if there is one, that the machine takes this input now.
void watch_input(TakenInput input);
// int 16h function 0's wait for a key: wait_for_input(), moving the clock on first when
// the host is quiet for long (Host::quiet_until).
void wait_for_key();

// Device hooks used across the machine's sources.
uint8_t pit_read(uint16_t port);
void pit_write(uint16_t port, uint8_t value);
void pit_event();
uint8_t port61_read();
void port61_write(uint8_t value);
uint8_t kbd_read_data();
uint8_t kbd_read_status();
void kbd_command(uint8_t command);
void kbd_event();
bool kbd_idle();
uint8_t ega_read(uint16_t port);
void ega_write(uint16_t port, uint8_t value);
void retrace_event();
// When the next retrace that has something to capture begins: the next retrace when
// anything visible may have changed since the last capture (plane cells written, a
// register, the mode), otherwise kNever.
Ticks next_capture();
// Brings `frame`, the machine's own capture at the retrace before, up to date: only rows
// written since then are read again, and frame.changes says what differs.
void capture_changes(Frame& frame);
// A retrace whose picture the host does not take: what it shows is marked as seen all the
// same (machine.frame's state, not its pixels; machine.frame is there), so that which
// retraces have something new to show, and so which of them end a wait for input, does
// not depend on the front end.
void pass_capture();
void mouse_deliver();
void mode_set(uint8_t mode);

// DOS: gives back every memory block and closes every file still held.
void dos_release_all();

// The BIOS keyboard interrupt's key code for a make code (without its E0 prefix; e0
// tells whether one came first) under the shift flags of 0040:0017: scan code high,
// character low; 0 for a key that gives none. Keypad keys always act as cursor keys:
// Num Lock does not turn them into digits.
uint16_t translate(uint8_t make, bool e0, uint8_t flags);

// BIOS handlers and their installation.
void install_bios(const BootOptions& options);
// Whether the timer interrupt reaches only the BIOS's own tick handler (int 8, and its
// empty int 1Ch hook).
bool bios_owns_timer();
// What `n` timer interrupts do to the BIOS data area: the tick count moves on, returning to
// 0 past midnight with the midnight flag set.
void bios_count_ticks(uint64_t n);
void install_mouse_driver();

}  // namespace pc::detail
