// The virtual PC under the ported programs: time, ports, memory, interrupts.
//
// Every call into the machine (port I/O, memory, BIOS, DOS, mouse) passes through
// pc::service(), which runs every device event that is due and delivers pending
// interrupts, so interrupts arrive at those points as they would between the
// guest's instructions on the hardware.
//
// The machine is touched by one thread only: the program's. Front ends feed host
// input in through pc/input.h and take frames and sound out through pc/output.h.
#pragma once

#include <cstdint>

namespace pc {

// Input clock of the 8253/8254 interval timer.
constexpr uint32_t kTimerHz = 1193182;

// Machine time: timer input clock ticks since boot.
using Ticks = uint64_t;

// Converts milliseconds to ticks (rounded to nearest).
constexpr Ticks ms_to_ticks(uint32_t ms) {
    return (Ticks(ms) * kTimerHz + 500) / 1000;
}

Ticks now();

// Runs every device event that is due and delivers pending interrupts.
void service();

// sti; hlt: enables interrupts and waits until the next interrupt has been delivered.
void hlt();

// Lets machine time pass up to `until`, as a busy loop of that length would: device
// events run meanwhile and, while interrupts are enabled, interrupts are delivered.
// A timed busy wait should use this rather than polling pc::now(): a loop of polls
// alone is moved on to the next device event, which may lie beyond its end.
void spin_until(Ticks until);

// The CPU's interrupt flag.
void cli();
void sti();
bool interrupts_enabled();

// pushf; cli ... popf: interrupts held off while the guard lives, the flag as it was after.
struct InterruptsOff {
    bool was_enabled = interrupts_enabled();
    InterruptsOff() { cli(); }
    ~InterruptsOff() {
        if (was_enabled) sti();
    }
    InterruptsOff(const InterruptsOff&) = delete;
    InterruptsOff& operator=(const InterruptsOff&) = delete;
};

// Port I/O. outpw writes the low byte to port and the high byte to port + 1
// (out dx, ax), as index/data register pairs are commonly written.
uint8_t inp(uint16_t port);
void outp(uint16_t port, uint8_t value);
void outpw(uint16_t port, uint16_t value);

// Real-mode memory by segment:offset. The first 64 KiB (vector table area, BIOS data
// area at 0040:0000, free low memory) is plain RAM; A000:0000-A000:FFFF is the EGA
// window (through the graphics controller, latches and write modes); other addresses
// read as FFh and ignore writes.
uint8_t peekb(uint16_t seg, uint16_t off);
uint16_t peekw(uint16_t seg, uint16_t off);
uint32_t peekd(uint16_t seg, uint16_t off);
void pokeb(uint16_t seg, uint16_t off, uint8_t value);
void pokew(uint16_t seg, uint16_t off, uint16_t value);

// The EGA window A000:off, the same as peekb/pokeb with segment A000h.
uint8_t vram_read(uint16_t off);
void vram_write(uint16_t off, uint8_t value);

// Interrupt vector table: 256 handlers, nullptr for an empty (zero) vector.
// A hardware interrupt handler is entered with interrupts disabled and must
// acknowledge the interrupt controller itself (out 20h, 20h) or pass on to a handler
// that does. DOS functions 25h/35h are dos::setvect/dos::getvect.
using Handler = void (*)();
Handler vector(uint8_t n);
void set_vector(uint8_t n, Handler handler);

// pushf; call far handler: runs a previous handler as if an interrupt had entered it
// (interrupts disabled on entry, the flag restored on return).
void call_as_interrupt(Handler handler);

// Registers for software interrupts (int 10h, 16h, 33h ...). Where a real call takes
// a far pointer (ES:DX to a palette table, ES:DX to a mouse event routine) the
// pointer travels in `ptr` or `routine`.
struct Regs {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0, ds = 0, es = 0;
    uint16_t flags = 0;  // kCarryFlag, kZeroFlag
    const void* ptr = nullptr;
    Handler routine = nullptr;

    static constexpr uint16_t kCarryFlag = 0x0001;  // bit 0
    static constexpr uint16_t kZeroFlag = 0x0040;   // bit 6

    uint8_t al() const { return uint8_t(ax); }
    uint8_t ah() const { return uint8_t(ax >> 8); }
    uint8_t bl() const { return uint8_t(bx); }
    uint8_t bh() const { return uint8_t(bx >> 8); }
    void set_al(uint8_t v) { ax = uint16_t((ax & 0xFF00) | v); }
    void set_ah(uint8_t v) { ax = uint16_t((ax & 0x00FF) | (v << 8)); }

    bool operator==(const Regs&) const = default;
};

// The register file as a software interrupt handler sees it while it runs; a handler
// reads its arguments here and leaves its results here.
Regs& regs();

// int n: loads regs() from r, calls vector n as an interrupt, copies regs() back to r.
// A call through an empty vector does nothing to r.
void int86(uint8_t n, Regs& r);

}  // namespace pc
