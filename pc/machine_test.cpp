// Boot: a booted machine is the same whatever ran on it before.
#include <gtest/gtest.h>

#include <tuple>
#include <utility>

#include "pc/bios.h"
#include "pc/cost.h"
#include "pc/devices.h"
#include "pc/dos.h"
#include "pc/input.h"
#include "pc/input_watch.h"
#include "pc/observe.h"
#include "pc/output.h"
#include "pc/test_support.h"

namespace {

using pc::detail::MachineState;

MachineState& state() {
    return pc::detail::machine;
}

// The parts of the machine's state, each compared whole; the state is compared whole as
// well, so that a field left out here is still checked.
struct Part {
    const char* name;
    bool (*same)(const MachineState& a, const MachineState& b);
};

const Part kParts[] = {
    {"clock and scheduler",
     [](const MachineState& a, const MachineState& b) {
         auto fields = [](const MachineState& s) {
             return std::tie(s.now, s.next_due, s.in_events, s.idle_polls, s.input_polls,
                             s.deliveries, s.call_tick, s.calls, s.in_pump);
         };
         return fields(a) == fields(b);
     }},
    {"interrupt flag, vectors, registers and memory",
     [](const MachineState& a, const MachineState& b) {
         auto fields = [](const MachineState& s) {
             return std::tie(s.if_flag, s.vectors, s.regs, s.ram);
         };
         return fields(a) == fields(b);
     }},
    {"interrupt controller",
     [](const MachineState& a, const MachineState& b) { return a.pic == b.pic; }},
    {"interval timer and port 61h",
     [](const MachineState& a, const MachineState& b) { return a.pit == b.pit; }},
    {"speaker",
     [](const MachineState& a, const MachineState& b) { return a.speaker == b.speaker; }},
    {"keyboard and its controller",
     [](const MachineState& a, const MachineState& b) { return a.kbd == b.kbd; }},
    {"EGA", [](const MachineState& a, const MachineState& b) { return a.ega == b.ega; }},
    {"mouse driver",
     [](const MachineState& a, const MachineState& b) { return a.mouse == b.mouse; }},
    {"DOS", [](const MachineState& a, const MachineState& b) { return a.dos == b.dos; }},
    {"screen capture",
     [](const MachineState& a, const MachineState& b) { return a.frame == b.frame; }},
};

// A front end that takes the screen at every retrace, so that the machine's capture holds
// pixels, and that stops the run at a frame when asked (as a stop line of a script does).
struct CapturingHost final : pc::Host {
    bool stop = false;
    pc::Ticks wait(pc::Ticks, pc::Ticks deadline) override { return deadline; }
    pc::Ticks poll(pc::Ticks current) override { return current + 1; }
    bool retrace() override { return true; }
    void frame(const pc::Frame&) override {
        if (stop) throw pc::Interrupted{0};
    }
};

// Handlers that take the interrupt and keep it in service (no end of interrupt); the
// keyboard's leaves its byte in the controller.
void hold_interrupt() {}

void mouse_routine() {}

uint16_t mouse_call(uint16_t ax, uint16_t cx, uint16_t dx, pc::Handler routine = nullptr) {
    pc::Regs r;
    r.ax = ax;
    r.cx = cx;
    r.dx = dx;
    r.routine = routine;
    pc::int86(pc::vec::kMouse, r);
    return r.ax;
}

// Leaves no device as a boot leaves it.
void dirty_every_device(CapturingHost& host) {
    // DOS: the date moved past midnight, memory held, a file open, a failed open.
    const uint32_t near_midnight = bios::kTicksPerDay - 1;
    pc::pokew(bios::kDataSeg, bios::kTickCount, uint16_t(near_midnight));
    pc::pokew(bios::kDataSeg, bios::kTickCount + 2, uint16_t(near_midnight >> 16));
    dos::delay(200);
    dos::get_date();
    ASSERT_NE(dos::alloc(5000), nullptr);
    dos::File* file = dos::fopen("held.txt", "w");
    ASSERT_NE(file, nullptr);
    dos::fputs("left open\n", file);
    ASSERT_EQ(dos::fopen("missing.dat", "r"), nullptr);

    // EGA: graphics mode, the planes, every register group, the latches, the attribute
    // flip-flop left at data, and retraces that capture the page.
    bios::set_mode(0x10);
    pc::fixtures::scramble_page(0, 11);
    pc::outpw(pc::graphics::kIndex, 0x0500 | pc::graphics::kSetReset);
    pc::outpw(pc::graphics::kIndex, 0x0F00 | pc::graphics::kEnableSetReset);
    pc::outpw(pc::graphics::kIndex, 0x3C00 | pc::graphics::kBitMask);
    pc::outpw(pc::graphics::kIndex, uint16_t(pc::graphics::kWriteMode2 << 8 | pc::graphics::kMode));
    pc::outpw(pc::sequencer::kIndex, 0x0500 | pc::sequencer::kMapMask);
    pc::outpw(pc::crtc::kColourBase, 0x1000 | pc::crtc::kStartLow);
    pc::inp(pc::input_status::kColourStatus1);
    pc::outp(pc::attribute::kPort, pc::attribute::kOverscan);
    pc::outp(pc::attribute::kPort, 0x2A);
    pc::outp(pc::attribute::kPort, pc::attribute::kPalette + 3);
    pc::outp(pc::misc_output::kPort, 0x23);
    pc::vram_read(0x1234);
    dos::delay(60);

    // Timer channel 2 sounding on the speaker, its count latched; samples rendered.
    pc::outp(pc::timer::kControl,
             pc::timer::kSelectChannel2 | pc::timer::kAccessLowHigh | pc::timer::kMode3);
    pc::outp(pc::timer::kChannel2, 0x34);
    pc::outp(pc::timer::kChannel2, 0x12);
    pc::outp(pc::system_port::kPort, pc::system_port::kSpeakerBits);
    dos::delay(30);
    pc::outp(pc::timer::kControl, pc::timer::kSelectChannel2 | pc::timer::kLatchCount);
    int16_t samples[480];
    pc::speaker_render(samples, std::size(samples), pc::now());

    // Mouse: ranges, a pointer put, an event routine.
    mouse_call(0x0007, 10, 300);
    mouse_call(0x0008, 20, 200);
    mouse_call(0x0004, 50, 60);
    mouse_call(0x000C, 0x0001, 0, mouse_routine);
    pc::mouse_button(pc::MouseButton::Right, true);

    // Keyboard: a key in the BIOS buffer; then one held down, its first byte taken by a
    // handler that neither reads it nor ends the interrupt, and the interface disabled.
    pc::key_down(pc::Key::B);
    pc::key_up(pc::Key::B);
    dos::delay(20);
    dos::setvect(pc::vec::kKeyboard, hold_interrupt);
    pc::key_down(pc::Key::Up);
    dos::delay(20);
    pc::outp(pc::kbc::kCommand, pc::kbc::kDisableKeyboard);

    // Interrupt controller: IRQ 1 in service and IRQ 0 nested above it, both held, more
    // timer requests waiting, a mask, the in-service register selected for reads. Timer
    // channel 0 at another rate and mode.
    dos::setvect(pc::vec::kTimer, hold_interrupt);
    pc::outp(pc::timer::kControl,
             pc::timer::kSelectChannel0 | pc::timer::kAccessLowHigh | pc::timer::kMode2);
    pc::outp(pc::timer::kChannel0, 0xE8);
    pc::outp(pc::timer::kChannel0, 0x03);
    dos::delay(10);
    pc::outp(pc::pic::kData, 0x04);
    pc::outp(pc::pic::kCommand,
             pc::pic::kOcw3 | pc::pic::kOcw3ReadRegister | pc::pic::kOcw3ReadIsr);

    // The CPU: a vector, registers, low memory, interrupts off; then a mouse motion that
    // waits for them.
    dos::setvect(0x60, hold_interrupt);
    pc::regs().ax = 0xBEEF;
    pc::pokeb(0x0050, 0x0000, 0xAA);
    pc::cli();
    pc::mouse_move(100, 100);

    // The run stopped inside a retrace (the scheduler left in its events), then polls.
    host.stop = true;
    EXPECT_THROW(dos::delay(20), pc::Interrupted);
    for (int i = 0; i < 3; ++i) bios::key_ready();
}

TEST(PcBoot, ABootMakesEveryDeviceNew) {
    pc::fixtures::TestFolder folder("pc_boot_");
    pc::BootOptions options;
    options.dir = folder.str();
    options.memory = 200 * 1024;
    options.start_time_cs = 76425840000 + 12345;

    // The machine as a boot leaves it, kept aside; the machine itself left at power-on.
    pc::boot(options);
    MachineState booted;
    std::swap(booted, state());

    pc::boot(options);
    CapturingHost host;
    pc::set_host(&host);
    dirty_every_device(host);
    pc::set_host(nullptr);
    ASSERT_FALSE(HasFatalFailure());
    for (const Part& part : kParts) EXPECT_FALSE(part.same(state(), booted)) << part.name;

    pc::boot(options);
    for (const Part& part : kParts)
        EXPECT_TRUE(part.same(state(), booted)) << part.name << " differs after a boot";
    EXPECT_TRUE(state() == booted);
}

struct CountingWatcher final : pc::InputWatcher {
    int taken_inputs = 0;
    void taken(const pc::TakenInput&) override { ++taken_inputs; }
};

TEST(PcBoot, ABootKeepsTheHostTheWatchersAndTheCostCounting) {
    CapturingHost host;
    CountingWatcher inputs;
    pc::observe::WaitWatcher waits;
    pc::set_host(&host);
    pc::set_input_watcher(&inputs);
    pc::observe::set_wait_watcher(&waits);
    pc::cost_counting(true);
    pc::boot(pc::BootOptions{});
    pc::boot(pc::BootOptions{});
    EXPECT_EQ(pc::host(), &host);
    EXPECT_EQ(pc::observe::wait_watcher(), &waits);
    pc::key_down(pc::Key::A);
    EXPECT_EQ(inputs.taken_inputs, 1);
    // Counting went on through the boots: the pause is counted.
    dos::delay(10);
    EXPECT_EQ(pc::cost_counts().pauses, 1u);
    pc::cost_counting(false);
    pc::observe::set_wait_watcher(nullptr);
    pc::set_input_watcher(nullptr);
    pc::set_host(nullptr);
}

}  // namespace
