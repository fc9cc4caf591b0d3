// Interrupt controller, interval timer and the BIOS tick count.
#include <gtest/gtest.h>

#include "pc/bios.h"
#include "pc/dos.h"
#include "pc/host.h"
#include "pc/input.h"
#include "pc/machine.h"
#include "pc/ports.h"

namespace {

struct Counters {
    int ticks = 0;
    bool acknowledge = true;
    int pass_every = 0;  // pass every n-th tick on to the previous handler
    pc::Handler previous = nullptr;
    pc::Ticks last = 0;
    pc::Ticks first = 0;
    bool if_inside = true;
};
Counters counters;

void counting_handler() {
    if (counters.ticks == 0) counters.first = pc::now();
    ++counters.ticks;
    counters.last = pc::now();
    counters.if_inside = pc::interrupts_enabled();
    if (counters.pass_every && counters.ticks % counters.pass_every == 0) {
        pc::call_as_interrupt(counters.previous);  // acknowledges the controller itself
    } else if (counters.acknowledge) {
        pc::outp(pc::pic::kCommand, pc::pic::kEoi);
    }
}

void program_channel0(uint32_t divisor) {
    pc::outp(pc::timer::kControl,
             pc::timer::kSelectChannel0 | pc::timer::kAccessLowHigh | pc::timer::kMode3);
    pc::outp(pc::timer::kChannel0, uint8_t(divisor));
    pc::outp(pc::timer::kChannel0, uint8_t(divisor >> 8));
}

class PcInterrupts : public ::testing::Test {
  protected:
    void SetUp() override {
        counters = {};
        pc::boot(pc::BootOptions{});
        counters.previous = dos::getvect(pc::vec::kTimer);
    }
    void install() { dos::setvect(pc::vec::kTimer, counting_handler); }
};

TEST_F(PcInterrupts, Irq0NotDeliveredWhileInService) {
    counters.acknowledge = false;
    install();
    dos::delay(1000);
    EXPECT_EQ(counters.ticks, 1);
    EXPECT_FALSE(counters.if_inside);            // handlers are entered with interrupts disabled
    pc::outp(pc::pic::kCommand, pc::pic::kEoi);  // end of interrupt: the pending request comes in
    EXPECT_EQ(counters.ticks, 2);
    dos::delay(1000);
    EXPECT_EQ(counters.ticks, 2);
}

void hold_in_service() {}  // takes the interrupt and never ends it

// The in-service register as port 20h reads it after OCW3 "read ISR".
uint8_t in_service() {
    pc::outp(pc::pic::kCommand,
             pc::pic::kOcw3 | pc::pic::kOcw3ReadRegister | pc::pic::kOcw3ReadIsr);
    return pc::inp(pc::pic::kCommand);
}

struct EoiCase {
    const char* what;
    uint8_t before;  // in service: IRQ 1 taken first, IRQ 0 nested above it
    uint8_t ocw2;
    uint8_t after;
};

TEST_F(PcInterrupts, EndOfInterruptClearsOneInServiceBit) {
    // 8259A OCW2 on port 20h. A non-specific EOI (001b in bits 7-5) resets the highest-
    // priority in-service bit, IRQ 0 before IRQ 1 in fully nested mode: the interrupt
    // served last. A specific EOI (011b) resets the level in bits 2-0, whatever is in
    // service above or below it, and a level not in service is left as it is.
    using pc::pic::kEoi;
    using pc::pic::kSpecificEoi;
    const EoiCase cases[] = {
        {"non-specific, IRQ 0 nested in IRQ 1", 0x03, kEoi, 0x02},
        {"non-specific, IRQ 1 alone", 0x02, kEoi, 0x00},
        {"non-specific, IRQ 0 alone", 0x01, kEoi, 0x00},
        {"specific level 1 under IRQ 0", 0x03, kSpecificEoi | 1, 0x01},
        {"specific level 0 over IRQ 1", 0x03, kSpecificEoi | 0, 0x02},
        {"specific level 0, only IRQ 1 in service", 0x02, kSpecificEoi | 0, 0x02},
        {"specific level 5, not in service", 0x03, kSpecificEoi | 5, 0x03},
    };
    for (const EoiCase& c : cases) {
        SCOPED_TRACE(c.what);
        pc::boot(pc::BootOptions{});
        dos::setvect(pc::vec::kTimer, hold_in_service);
        dos::setvect(pc::vec::kKeyboard, hold_in_service);
        pc::outp(pc::pic::kData, 1 << pc::pic::kTimerIrq);
        if (c.before & (1 << pc::pic::kKeyboardIrq)) {
            pc::key_down(pc::Key::A);
            dos::delay(10);
        }
        if (c.before & (1 << pc::pic::kTimerIrq)) {
            pc::outp(pc::pic::kData, 0x00);
            dos::delay(60);  // the first tick comes 65536 ticks after boot
        }
        pc::cli();  // the requests still waiting stay out
        ASSERT_EQ(int(in_service()), int(c.before));
        pc::outp(pc::pic::kCommand, c.ocw2);
        EXPECT_EQ(int(in_service()), int(c.after));
    }
}

TEST_F(PcInterrupts, NothingWhileInterruptsAreDisabledThenOneMergedRequest) {
    install();
    pc::cli();
    dos::delay(2000);  // about 36 timer periods
    EXPECT_EQ(counters.ticks, 0);
    pc::sti();
    EXPECT_EQ(counters.ticks, 1);
    // Then the timer runs on at its rate.
    dos::delay(1000);
    EXPECT_GE(counters.ticks, 18);
    EXPECT_LE(counters.ticks, 20);
}

TEST_F(PcInterrupts, MaskedIrqWaitsInTheRequestRegister) {
    install();
    pc::outp(pc::pic::kData, 1 << pc::pic::kTimerIrq);  // IRQ 0 masked
    dos::delay(500);
    EXPECT_EQ(counters.ticks, 0);
    pc::outp(pc::pic::kCommand, pc::pic::kOcw3 | pc::pic::kOcw3ReadRegister);  // read IRR
    EXPECT_EQ(pc::inp(pc::pic::kCommand) & (1 << pc::pic::kTimerIrq), 1 << pc::pic::kTimerIrq);
    pc::outp(pc::pic::kData, 0x00);
    EXPECT_EQ(counters.ticks, 1);
}

TEST_F(PcInterrupts, HltWaitsForTheNextInterrupt) {
    install();
    pc::cli();
    pc::Ticks before = pc::now();
    pc::hlt();
    EXPECT_EQ(counters.ticks, 1);
    EXPECT_TRUE(pc::interrupts_enabled());
    EXPECT_LE(pc::now() - before, pc::Ticks(65536));
    pc::hlt();
    EXPECT_EQ(counters.ticks, 2);
    EXPECT_EQ(counters.last - counters.first, pc::Ticks(65536));
}

struct RateCase {
    const char* what;
    uint8_t control;
    std::vector<uint8_t> bytes;
    uint32_t period;
};

TEST_F(PcInterrupts, TimerDivisorsAndRates) {
    namespace timer = pc::timer;
    constexpr uint8_t kLowHigh3 = timer::kSelectChannel0 | timer::kAccessLowHigh | timer::kMode3;
    const RateCase cases[] = {
        {"divisor 0 is 65536", kLowHigh3, {0x00, 0x00}, 65536},
        {"low then high byte", kLowHigh3, {0x00, 0x10}, 4096},
        {"low byte only", timer::kSelectChannel0 | timer::kAccessLow | timer::kMode3, {0x40}, 64},
        {"high byte only",
         timer::kSelectChannel0 | timer::kAccessHigh | timer::kMode3,
         {0x02},
         512},
        {"mode 2 rate generator",
         timer::kSelectChannel0 | timer::kAccessLowHigh | timer::kMode2,
         {0x9C, 0x2E},
         11932},
        {"binary divisor 65536/3 rounded", kLowHigh3, {0x55, 0x55}, 21845},
    };
    install();
    for (const RateCase& c : cases) {
        SCOPED_TRACE(c.what);
        pc::outp(pc::timer::kControl, c.control);
        for (uint8_t b : c.bytes) pc::outp(pc::timer::kChannel0, b);
        pc::hlt();  // the first interrupt of the new rate
        counters.ticks = 0;
        pc::hlt();
        pc::Ticks t0 = counters.last;
        for (int i = 0; i < 9; ++i) pc::hlt();
        EXPECT_EQ(counters.ticks, 10);
        EXPECT_EQ(counters.last - t0, pc::Ticks(9) * c.period);
    }
    // The normal rate: 18.2065 Hz, counted over 100 s of machine time.
    program_channel0(0);
    counters.ticks = 0;
    dos::delay(50000);
    dos::delay(50000);
    EXPECT_NEAR(counters.ticks, 1820.65, 1.0);
}

TEST_F(PcInterrupts, SpinUntilEndsOnTimeAndServesInterrupts) {
    install();
    pc::Ticks end = pc::now() + 70000;  // past one timer period, short of the next
    pc::spin_until(end);
    EXPECT_EQ(pc::now(), end);
    EXPECT_EQ(counters.ticks, 1);
    pc::cli();
    pc::spin_until(end + 70000);
    EXPECT_EQ(pc::now(), end + 70000);
    EXPECT_EQ(counters.ticks, 1);
    pc::sti();
    EXPECT_EQ(counters.ticks, 2);
}

TEST_F(PcInterrupts, Mode0InterruptsOnceAtTerminalCount) {
    install();
    pc::outp(pc::timer::kControl,
             pc::timer::kSelectChannel0 | pc::timer::kAccessLowHigh | pc::timer::kMode0);
    pc::Ticks start = pc::now();
    pc::outp(pc::timer::kChannel0, 0x00);
    pc::outp(pc::timer::kChannel0, 0x01);  // 256
    dos::delay(100);
    EXPECT_EQ(counters.ticks, 1);
    EXPECT_EQ(counters.first - start, pc::Ticks(256));
}

TEST_F(PcInterrupts, CounterLatchReadsTheCount) {
    // Mode 2: counts down by one.
    pc::outp(pc::timer::kControl,
             pc::timer::kSelectChannel0 | pc::timer::kAccessLowHigh | pc::timer::kMode2);
    pc::outp(pc::timer::kChannel0, 0xE8);
    pc::outp(pc::timer::kChannel0, 0x03);  // 1000
    auto read = [] {
        pc::outp(pc::timer::kControl, pc::timer::kSelectChannel0 | pc::timer::kLatchCount);
        uint8_t lo = pc::inp(pc::timer::kChannel0);
        uint8_t hi = pc::inp(pc::timer::kChannel0);
        return uint16_t(lo | hi << 8);
    };
    uint16_t first = read();
    for (int i = 0; i < 20; ++i) pc::inp(pc::system_port::kPort);
    uint16_t second = read();
    EXPECT_LE(first, 1000);
    EXPECT_LT(second, first);
    EXPECT_GE(second, first - 30);
    // Without a latch the bytes come low, high, low, high ...
    uint8_t lo = pc::inp(pc::timer::kChannel0), hi = pc::inp(pc::timer::kChannel0);
    uint16_t third = uint16_t(lo | hi << 8);
    EXPECT_LE(third, second);
    EXPECT_GE(third, second - 10);
}

TEST_F(PcInterrupts, BiosTickCountOverAPassOnChain) {
    counters.pass_every = 16;
    install();
    program_channel0(4096);  // 16 times the normal rate
    uint32_t before = bios::tick_count();
    dos::delay(10000);
    uint32_t after = bios::tick_count();
    EXPECT_EQ(int(after - before), counters.ticks / 16);
    // The system clock keeps real time: 10 s is 182 ticks.
    EXPECT_NEAR(double(after - before), 182.065, 1.5);
}

TEST_F(PcInterrupts, Int1CIsCalledOnEveryBiosTick) {
    dos::setvect(pc::vec::kUserTick, [] { ++counters.ticks; });
    dos::delay(1000);
    EXPECT_EQ(counters.ticks, 18);
}

TEST_F(PcInterrupts, TickCountRollsOverAtMidnight) {
    uint32_t near = bios::kTicksPerDay - 2;
    pc::pokew(bios::kDataSeg, bios::kTickCount, uint16_t(near));
    pc::pokew(bios::kDataSeg, bios::kTickCount + 2, uint16_t(near >> 16));
    dos::delay(200);  // 3 or 4 ticks
    uint32_t t = bios::tick_count();
    EXPECT_LE(t, 2u);
    EXPECT_EQ(pc::peekb(bios::kDataSeg, bios::kMidnightFlag), 1);
}

TEST_F(PcInterrupts, EmptySoftwareVectorLeavesRegistersAlone) {
    pc::Regs r;
    r.ax = 0x1234;
    pc::int86(0x60, r);
    EXPECT_EQ(r.ax, 0x1234);
    EXPECT_EQ(pc::peekd(0, 0x60 * 4), 0u);
    EXPECT_NE(pc::peekd(0, pc::vec::kTimer * 4), 0u);
}

}  // namespace
