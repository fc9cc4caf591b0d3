// The seam between the machine and a front end. The machine decides when the program
// is waiting (a pause, hlt, a key wait, a poll loop that finds nothing changing) and
// what the next scheduled event is; the host decides how machine time relates to the
// wall clock and carries frames, sound and input across.
#pragma once

#include <cstdint>
#include <string>

#include "pc/machine.h"
#include "pc/screen.h"

namespace pc {

struct Host {
    virtual ~Host() = default;

    // The program waits for something at or before machine time `deadline` (the next
    // scheduled device event). Returns the machine time to continue at, in
    // [current, deadline]: headless jumps straight to the deadline; the window sleeps
    // until the wall clock gets there, returning early when host input arrives.
    virtual Ticks wait(Ticks current, Ticks deadline) = 0;

    // The program is blocked until input comes: int 16h function 0 with nothing
    // waiting, or a loop that has polled only the keyboard's and the mouse's status for
    // a while. `deadline` is the next scheduled event, `timely` (>= deadline) the next
    // one that has to run on time: vertical retraces with nothing new to show are left
    // out, and run late, in order, when the wait ends. Machine time must still keep the
    // host's pace, but nothing here needs a precise moment. Returns the machine time to
    // continue at, in [current, timely]; by default the same as wait(current, deadline).
    virtual Ticks wait_for_input(Ticks current, Ticks deadline, Ticks timely) {
        (void)timely;
        return wait(current, deadline);
    }

    // The cost of one poll of a device (a port or BIOS data read, a key or mouse
    // status call): the machine time after it, from `current`.
    virtual Ticks poll(Ticks current) = 0;

    // Every emulated vertical retrace (60 Hz): returns whether frame() wants the
    // visible screen at this retrace (capturing it costs time). A host may also use
    // this call as its 60 Hz beat (the headless host renders sound here).
    virtual bool retrace() { return true; }

    // At a retrace for which retrace() returned true, with the visible screen.
    virtual void frame(const Frame& frame) { (void)frame; }

    // Inside service(): apply host input that has arrived (pc/input.h calls).
    virtual void pump_input() {}

    // Machine time up to which the host has nothing for the machine (no input, no end of
    // the run) and wants nothing from it at retraces (no frames, no files due). While the
    // program waits for a key with only the BIOS's own handlers installed, the machine
    // moves its clock on to shortly before that time in one step, with what the timer ticks
    // in between would have done, instead of one event at a time. `current` means: none.
    virtual Ticks quiet_until(Ticks current) { return current; }

    // The program blocks on input (int 16h function 0 with an empty buffer, or a
    // poll loop that has seen nothing change for a long while). Returns false when no
    // input can come any more: the machine then ends the run as input-exhausted.
    virtual bool input_can_come() { return true; }
};

// What counts as a poll (each costs Host::poll time): reads of ports (status ports such
// as 3DAh, 60h, 61h, timer counts), reads of the BIOS data area (0040:0000-00FF),
// int 16h function 1, mouse functions 3 and 0Bh, DOS time and date, and a bare
// pc::service() call from the program. After a few dozen polls in a row with no device
// event, interrupt or other machine call between them, the machine calls Host::wait up
// to the next scheduled event. A program that spins without any machine call at all
// never lets machine time move: busy waits must poll or hlt.
//
// Blocking for input: int 16h function 0 with an empty buffer waits through
// Host::wait_for_input; when Host::input_can_come() is false and the keyboard has nothing more
// to send, the machine throws InputExhausted. So does int 16h function 1 when it has
// found nothing for 60 s of machine time in a row after input_can_come() turned false.
// The headless host also throws it from wait() when the program has gone on waiting
// (hlt, pauses) for an hour of machine time with no input possible.
// The front end's runner catches it and ends the run as RunEnd::input_exhausted.
struct InputExhausted {};

// The host of the running machine (set by the front end before boot).
void set_host(Host* host);
Host* host();

// What the machine is booted with: the PC and its DOS. The front ends' platform options
// (frontend/platform.h) carry these with their own.
struct BootOptions {
    // DOS clock at boot in centiseconds since 1970-01-01T00:00:00 (DOS local time,
    // pc/clock.h); the default is 1994-03-21T14:00:00.00.
    int64_t start_time_cs = 76425840000;
    bool mouse = true;             // the mouse driver at int 33h; vector 33h zero without
    bool sound = true;             // false: the speaker stays silent
    uint32_t memory = 600 * 1024;  // free DOS memory at start, in bytes
    // The code page the programs see (pc/codepage.h): 866, or 850 for a Latin language.
    // The front end sets it from the program's choice before it converts the arguments.
    uint16_t code_page = 866;
    bool files_cp866 = false;  // text files byte for byte in that code page (else UTF-8)
    // --files-codepage N: the code page asked for (0 when none was); it must be code_page.
    uint16_t files_codepage = 0;
    std::string dir = ".";  // the current directory the program sees
    // The installed program's data folder ("" for none): a file opened for reading that is
    // not in the current directory is looked for there (only a plain name, never a write).
    std::string data_dir;
    // The period machine whose costs the guest's work takes (pc/cost.h); "native"
    // charges nothing.
    std::string machine = "native";
    // --wake-every-retrace: while the program waits for input, machine time stops at every
    // vertical retrace, also at those with nothing new to show (which otherwise run late,
    // in order, when the wait ends). Headless runs with a test driver, which may act at any
    // retrace, run so, and a record of such a run is replayed so.
    bool wake_every_retrace = false;
};

// Resets the machine to power-on state, then runs the BIOS start-up: vector table with
// the BIOS's own handlers (int 8, 9, 10h, 16h, 1Ch; the mouse driver at 33h when
// options.mouse), BIOS data area, timer channel 0 at divisor 65536, DOS clock from
// options.start_time_cs, memory budget, current directory.
void boot(const BootOptions& options);

// What DOS does with the files a program left open when it ends: their data is written
// out (they stay open until the next boot gives them back).
void flush_open_files();

// Async-signal-safe: asks the running program to stop at its next call into the machine,
// which then throws Interrupted. Stays set until clear_stop().
void request_stop(int signal);
void clear_stop();

// Thrown into the program by the machine after request_stop(), and by the headless front
// end at a `stop` line of its input script (signal 0).
struct Interrupted {
    int signal;
};

}  // namespace pc
