// The interval timer's counter latch and its one-shot and strobe modes, in the sequences
// the 8254 data sheet describes them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "pc/dos.h"
#include "pc/host.h"
#include "pc/machine.h"
#include "pc/output.h"
#include "pc/ports.h"

namespace {

namespace timer = pc::timer;
using pc::system_port::kSpeakerData;
using pc::system_port::kTimer2Gate;
using timer::kControl;

// A control word for the channel in the mode, low then high byte, binary.
constexpr uint8_t control(int channel, uint8_t mode) {
    return uint8_t(timer::select_channel(channel) | timer::kAccessLowHigh | mode);
}

std::vector<pc::Ticks> irq0_times;

void record_irq0() {
    irq0_times.push_back(pc::now());
    pc::outp(pc::pic::kCommand, pc::pic::kEoi);
}

class PcTimer : public ::testing::Test {
  protected:
    void SetUp() override {
        pc::boot(pc::BootOptions{});
        irq0_times.clear();
    }
    // Lets machine time run on to `t` ticks after `from`.
    static void at(pc::Ticks from, pc::Ticks t) { pc::spin_until(from + t); }
    static void latch(int channel) {
        pc::outp(kControl, timer::select_channel(channel) | timer::kLatchCount);
    }
    static uint16_t read16(int channel) {
        const uint8_t lo = pc::inp(timer::channel_port(channel));
        const uint8_t hi = pc::inp(timer::channel_port(channel));
        return uint16_t(lo | hi << 8);
    }
    static void write16(int channel, uint16_t count) {
        pc::outp(timer::channel_port(channel), uint8_t(count));
        pc::outp(timer::channel_port(channel), uint8_t(count >> 8));
    }
    // Channel 2's output as port 61h shows it.
    static bool out2() { return pc::inp(pc::system_port::kPort) & pc::system_port::kTimer2Output; }
    // The ticks after t0 at which channel 2's output reads low, reading port 61h over
    // [t0 + from, t0 + to) (each read costs one tick).
    static std::vector<pc::Ticks> low_ticks(pc::Ticks t0, pc::Ticks from, pc::Ticks to) {
        at(t0, from);
        std::vector<pc::Ticks> low;
        while (pc::now() < t0 + to)
            if (!out2()) low.push_back(pc::now() - t0);
        return low;
    }
};

TEST_F(PcTimer, ASecondLatchBeforeTheReadIsIgnored) {
    // Channel 0 in mode 2 counts down by one a tick from 50000: at t ticks it shows
    // 50000 - t.
    pc::outp(kControl, control(0, timer::kMode2));
    write16(0, 50000);
    const pc::Ticks t0 = pc::now();

    at(t0, 100);
    latch(0);  // 49900
    at(t0, 1000);
    latch(0);  // ignored: the first latched count has not been read
    EXPECT_EQ(read16(0), 49900);

    // Read whole, the latch is free again: the next latch takes the count of its time.
    at(t0, 2000);
    latch(0);
    EXPECT_EQ(read16(0), 48000);

    // A latch after the low byte only, before the high byte: still the first count.
    at(t0, 3000);
    latch(0);  // 47000 = B798h
    const uint8_t lo = pc::inp(timer::kChannel0);
    at(t0, 3500);
    latch(0);  // ignored: 46500 = B5A4h would give another high byte
    const uint8_t hi = pc::inp(timer::kChannel0);
    EXPECT_EQ(uint16_t(lo | hi << 8), 47000);

    // A control word lets a latched count go: the counter is read as it runs.
    at(t0, 4000);
    latch(0);
    pc::outp(kControl, control(0, timer::kMode2));
    write16(0, 30000);
    const pc::Ticks t1 = pc::now();
    at(t1, 700);
    const uint16_t running = read16(0);
    EXPECT_LE(running, 30000 - 700);
    EXPECT_GE(running, 30000 - 702);
}

struct LatchCase {
    const char* what;
    int channel;
    uint8_t mode;
    uint16_t count;
    pc::Ticks at;  // ticks after the count is written
    uint16_t latched;
};

TEST_F(PcTimer, ALatchCatchesTheCountAsEachModeCountsIt) {
    // Modes 0 and 2 count down by one each input clock. Mode 3 (square wave) with an even
    // count N counts down by two, from N to 0 in N / 2 clocks, and loads N again for the
    // second half of the period (8254 data sheet, mode 3): the count read is N - 2t within
    // each half. Channel 2's gate is held high, so that it counts.
    const LatchCase cases[] = {
        {"mode 2, channel 0", 0, timer::kMode2, 1000, 100, 900},
        {"mode 0, channel 0", 0, timer::kMode0, 5000, 1234, 3766},
        {"mode 3, channel 0, first half", 0, timer::kMode3, 1000, 100, 800},
        {"mode 3, channel 0, second half", 0, timer::kMode3, 1000, 700, 600},
        {"mode 3, channel 0, the third half", 0, timer::kMode3, 1000, 1499, 2},
        {"mode 3, channel 2", 2, timer::kMode3, 2000, 250, 1500},
        {"mode 3, channel 2, second half", 2, timer::kMode3, 2000, 1999, 2},
    };
    pc::outp(pc::system_port::kPort, kTimer2Gate);
    for (const LatchCase& c : cases) {
        SCOPED_TRACE(c.what);
        pc::outp(kControl, control(c.channel, c.mode));
        write16(c.channel, c.count);
        at(pc::now(), c.at);
        latch(c.channel);
        EXPECT_EQ(read16(c.channel), c.latched);
    }
}

TEST_F(PcTimer, ALatchOfASingleByteCountIsFreeAfterOneRead) {
    pc::outp(kControl, timer::kSelectChannel0 | timer::kAccessHigh | timer::kMode2);
    pc::outp(timer::kChannel0, 0x80);  // 8000h
    const pc::Ticks t0 = pc::now();
    at(t0, 0x300);
    latch(0);  // 7D00h: high byte 7Dh
    at(t0, 0x900);
    latch(0);  // ignored
    EXPECT_EQ(pc::inp(timer::kChannel0), 0x7D);
    at(t0, 0xA00);
    latch(0);  // 7600h
    EXPECT_EQ(pc::inp(timer::kChannel0), 0x76);
}

TEST_F(PcTimer, ReadsAndWritesOfOneCounterMayInterleave) {
    // The data sheet's sequence: read the low byte, write a new low byte, read the high
    // byte, write the new high byte. The read gives the latched count whole, the write
    // the new count whole.
    pc::outp(kControl, control(0, timer::kMode2));
    write16(0, 40000);
    const pc::Ticks t0 = pc::now();
    at(t0, 500);
    latch(0);  // 39500
    const uint8_t lo = pc::inp(timer::kChannel0);
    pc::outp(timer::kChannel0, uint8_t(1000));
    const uint8_t hi = pc::inp(timer::kChannel0);
    pc::outp(timer::kChannel0, uint8_t(1000 >> 8));
    EXPECT_EQ(uint16_t(lo | hi << 8), 39500);
    // A running rate generator takes the new count when its period ends: interrupts at
    // 40000 ticks after the start, then every 1000.
    dos::setvect(pc::vec::kTimer, record_irq0);
    at(t0, 43500);
    ASSERT_GE(irq0_times.size(), 4u);
    EXPECT_EQ(irq0_times[0] - t0, 40000u);
    EXPECT_EQ(irq0_times[1] - irq0_times[0], 1000u);
    EXPECT_EQ(irq0_times[3] - irq0_times[2], 1000u);
}

TEST_F(PcTimer, OneShotsAndStrobesOnChannel2FollowTheGate) {
    // Port 61h has channel 2's gate and shows its output.
    struct Probe {
        pc::Ticks at;  // ticks after the start of the case
        bool out;
    };
    struct Case {
        const char* what;
        uint8_t control;
        uint16_t count;
        pc::Ticks gate_rises;  // ticks after the start (after the count is written)
        std::vector<Probe> probes;
    };
    const Case cases[] = {
        // Mode 1: high until a trigger, then low for the count, then high again.
        {"one-shot",
         control(2, timer::kMode1),
         1000,
         200,
         {{100, true}, {210, false}, {1190, false}, {1210, true}, {5000, true}}},
        // Mode 4: counting from the count write while the gate is high: one clock low when
        // the count runs out. The gate rises at once.
        {"software strobe",
         control(2, timer::kMode4),
         800,
         0,
         {{100, true}, {790, true}, {810, true}, {5000, true}}},
        // Mode 5: as mode 4, counting from the trigger.
        {"hardware strobe",
         control(2, timer::kMode5),
         600,
         300,
         {{100, true}, {850, true}, {910, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pc::outp(pc::system_port::kPort, 0);
        pc::outp(kControl, c.control);
        write16(2, c.count);
        const pc::Ticks t0 = pc::now();
        bool gate = false;
        for (const Probe& p : c.probes) {
            if (!gate && p.at > c.gate_rises) {
                at(t0, c.gate_rises);
                pc::outp(pc::system_port::kPort, kTimer2Gate);
                gate = true;
            }
            at(t0, p.at);
            EXPECT_EQ(out2(), p.out) << p.at;
        }
    }
}

TEST_F(PcTimer, AStrobeIsLowForOneClockWhenItsCountRunsOut) {
    // Mode 4 on channel 2 with the gate high: the output's one low clock.
    pc::outp(pc::system_port::kPort, kTimer2Gate);
    pc::outp(kControl, control(2, timer::kMode4));
    write16(2, 500);
    const pc::Ticks t0 = pc::now();
    EXPECT_EQ(low_ticks(t0, 490, 510), std::vector<pc::Ticks>{500});
}

TEST_F(PcTimer, ALowGateHoldsAStrobeAndARisingGateRetriggersAOneShot) {
    // Mode 4: 1000 ticks of count, the gate low from 300 to 2300: the strobe comes at
    // 1000 + 2000.
    pc::outp(pc::system_port::kPort, kTimer2Gate);
    pc::outp(kControl, control(2, timer::kMode4));
    write16(2, 1000);
    pc::Ticks t0 = pc::now();
    at(t0, 300);
    pc::outp(pc::system_port::kPort, 0);
    at(t0, 1100);
    EXPECT_TRUE(out2());
    at(t0, 2300);
    pc::outp(pc::system_port::kPort, kTimer2Gate);
    EXPECT_EQ(low_ticks(t0, 2990, 3010), std::vector<pc::Ticks>{3000});

    // Mode 1: a trigger during the pulse starts the count again; a count written during
    // the pulse waits for the next trigger.
    pc::outp(pc::system_port::kPort, 0);
    pc::outp(kControl, control(2, timer::kMode1));
    write16(2, 1000);
    t0 = pc::now();
    pc::outp(pc::system_port::kPort, kTimer2Gate);  // trigger at 0
    at(t0, 600);
    write16(2, 100);  // the running pulse keeps its 1000
    pc::outp(pc::system_port::kPort, 0);
    pc::outp(pc::system_port::kPort,
             kTimer2Gate);  // retrigger at 600 with the count now written: low to 700
    at(t0, 690);
    EXPECT_FALSE(out2());
    at(t0, 710);
    EXPECT_TRUE(out2());
}

TEST_F(PcTimer, AOneShotIsHeardAsAPulseOnTheSpeaker) {
    // Speaker connected, gate low: a mode 1 count of 20 ms waits; the trigger 50 ms in
    // gives a 20 ms low pulse: a click down and back up, and silence before it.
    pc::outp(pc::system_port::kPort, kSpeakerData);
    pc::outp(kControl, control(2, timer::kMode1));
    write16(2, 23864);
    dos::delay(50);
    pc::outp(pc::system_port::kPort, kTimer2Gate | kSpeakerData);
    dos::delay(100);
    std::vector<int16_t> s(size_t(pc::kSampleRate) / 5);
    s.resize(pc::speaker_render(s.data(), s.size(), pc::now()));
    ASSERT_GT(s.size(), 6000u);
    auto loudest = [&](size_t from, size_t to) {
        int m = 0;
        for (size_t i = from; i < to; ++i) m = std::max(m, std::abs(int(s[i])));
        return m;
    };
    EXPECT_LT(loudest(1200, 2350), 100);   // the connection's own step has died away
    EXPECT_GT(loudest(2400, 2600), 3000);  // down at 50 ms
    EXPECT_GT(loudest(3360, 3560), 3000);  // up at 70 ms
}

TEST_F(PcTimer, Channel0InterruptsOnceInMode4AndNeverInTheGateTriggeredModes) {
    // Its gate is tied high: modes 1 and 5 never see a trigger. Mode 4 interrupts on the
    // rising edge after its strobe.
    struct Case {
        uint8_t control;
        size_t interrupts;
    };
    for (const Case& c : {Case{control(0, timer::kMode4), 1}, Case{control(0, timer::kMode1), 0},
                          Case{control(0, timer::kMode5), 0}}) {
        SCOPED_TRACE(int(c.control));
        irq0_times.clear();
        dos::setvect(pc::vec::kTimer, record_irq0);
        pc::outp(kControl, c.control);
        write16(0, 5000);
        const pc::Ticks t0 = pc::now();
        dos::delay(100);
        ASSERT_EQ(irq0_times.size(), c.interrupts);
        if (c.interrupts) {
            EXPECT_EQ(irq0_times[0] - t0, 5001u);
        }
    }
}

}  // namespace
