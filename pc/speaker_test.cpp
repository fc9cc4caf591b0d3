// The speaker signal as 48 kHz samples.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "pc/dos.h"
#include "pc/host.h"
#include "pc/output.h"
#include "pc/ports.h"

namespace {

// Magnitude of the frequency f in the samples (Goertzel), scaled to the amplitude of
// a sine.
double magnitude(const std::vector<int16_t>& s, double f) {
    double w = 2 * M_PI * f / pc::kSampleRate, c = 2 * std::cos(w);
    double a = 0, b = 0;
    for (int16_t x : s) {
        double y = x + c * a - b;
        b = a;
        a = y;
    }
    double re = a - b * std::cos(w), im = b * std::sin(w);
    return 2 * std::sqrt(re * re + im * im) / double(s.size());
}

std::vector<int16_t> render_all() {
    std::vector<int16_t> out(size_t(pc::kSampleRate) * 4);
    out.resize(pc::speaker_render(out.data(), out.size(), pc::now()));
    return out;
}

class PcSpeaker : public ::testing::Test {
  protected:
    void SetUp() override { pc::boot(pc::BootOptions{}); }
};

TEST_F(PcSpeaker, SquareToneFromChannel2) {
    pc::outp(pc::timer::kControl,
             pc::timer::kSelectChannel2 | pc::timer::kAccessLowHigh | pc::timer::kMode3);
    pc::outp(pc::timer::kChannel2, 1193 & 0xFF);
    pc::outp(pc::timer::kChannel2, 1193 >> 8);
    dos::delay(100);  // programmed but not connected: silence
    pc::outp(pc::system_port::kPort, pc::system_port::kSpeakerBits);
    dos::delay(500);
    pc::outp(pc::system_port::kPort, 0);
    dos::delay(100);
    std::vector<int16_t> s = render_all();
    EXPECT_NEAR(double(s.size()), 0.7 * pc::kSampleRate, 1.0);
    std::vector<int16_t> silent(s.begin(), s.begin() + 4700);
    std::vector<int16_t> tone(s.begin() + 6000, s.begin() + 28000);
    for (int16_t x : silent) ASSERT_EQ(x, 0);
    double fundamental = magnitude(tone, 1000.2);
    EXPECT_GT(fundamental, 6000);
    EXPECT_LT(magnitude(tone, 1500), fundamental / 50);
    // A square wave's third harmonic, a third of the fundamental.
    EXPECT_NEAR(magnitude(tone, 3000.6) / fundamental, 1.0 / 3, 0.05);
    // After the speaker is switched off the output decays to rest.
    EXPECT_LT(std::abs(s.back()), 50);
}

struct PortBitsCase {
    const char* what;
    uint8_t bits;  // port 61h
    bool output_toggles;
    bool tone;
};

TEST_F(PcSpeaker, Port61GatesTheTimerAndConnectsTheSpeaker) {
    // Port 61h bit 0 is timer channel 2's gate, bit 1 the speaker data enable, which ANDs
    // the channel's output onto the speaker. In mode 3 a low gate holds the output high
    // (8253/8254: GATE low forces OUT high), so the speaker connected alone hears one
    // step, no tone; the gate alone runs the square wave (bit 5 shows it) unheard, from
    // the moment it rises.
    using pc::system_port::kSpeakerData;
    using pc::system_port::kTimer2Gate;
    const PortBitsCase cases[] = {
        {"neither bit", 0, false, false},
        {"gate only", kTimer2Gate, true, false},
        {"speaker data only", kSpeakerData, false, false},
        {"both", uint8_t(kTimer2Gate | kSpeakerData), true, true},
    };
    for (const PortBitsCase& c : cases) {
        SCOPED_TRACE(c.what);
        pc::boot(pc::BootOptions{});
        pc::outp(pc::timer::kControl,
                 pc::timer::kSelectChannel2 | pc::timer::kAccessLowHigh | pc::timer::kMode3);
        pc::outp(pc::timer::kChannel2, 1193 & 0xFF);  // 1000.2 Hz
        pc::outp(pc::timer::kChannel2, 1193 >> 8);
        // The gate rises 300 ticks after the count is written: mode 3 starts counting then,
        // high for the first (N + 1) / 2 clocks of each period of an odd count N.
        pc::spin_until(pc::now() + 300);
        pc::outp(pc::system_port::kPort, c.bits);
        const pc::Ticks gate_at = pc::now();
        // Channel 2's output over more than a period (each read of port 61h is a tick).
        bool high = false;
        pc::Ticks first_low = 0;
        for (int i = 0; i < 3000; ++i) {
            const bool out = pc::inp(pc::system_port::kPort) & pc::system_port::kTimer2Output;
            high = high || out;
            if (!out && !first_low) first_low = pc::now() - gate_at;
        }
        EXPECT_TRUE(high);
        EXPECT_EQ(first_low, c.output_toggles ? pc::Ticks(597) : 0);
        dos::delay(200);
        // The speaker from 100 to 200 ms, after the connection's step has died away.
        std::vector<int16_t> s = render_all();
        ASSERT_GE(s.size(), 9600u);
        const double tone =
            magnitude(std::vector<int16_t>(s.begin() + 4800, s.begin() + 9600), 1000.2);
        if (c.tone)
            EXPECT_GT(tone, 6000);
        else
            EXPECT_LT(tone, 10);
    }
}

TEST_F(PcSpeaker, PulseWidthSoundKeepsTheCarrierOut) {
    // 18,643 Hz sample periods (channel 0 divisor 64); each pulls the speaker low for
    // 64 or 1 ticks, switching every 18 periods: a 518 Hz square wave underneath.
    dos::setvect(pc::vec::kTimer, [] { pc::outp(pc::pic::kCommand, pc::pic::kEoi); });
    pc::outp(pc::system_port::kPort, pc::system_port::kSpeakerBits);
    pc::outp(pc::timer::kControl,
             pc::timer::kSelectChannel2 | pc::timer::kAccessLow | pc::timer::kMode0);
    pc::outp(pc::timer::kControl,
             pc::timer::kSelectChannel0 | pc::timer::kAccessLowHigh | pc::timer::kMode3);
    pc::outp(pc::timer::kChannel0, 64);
    pc::outp(pc::timer::kChannel0, 0);
    for (int period = 0; period < 18643; ++period) {
        pc::hlt();
        pc::outp(pc::timer::kChannel2, (period / 18) % 2 ? 64 : 1);
    }
    pc::outp(pc::system_port::kPort, 0);
    std::vector<int16_t> s = render_all();
    std::vector<int16_t> body(s.begin() + 2000, s.end() - 2000);
    double tone = magnitude(body, 18643.0 / 36);
    EXPECT_GT(tone, 4000);
    for (double alias : {18643.0, 48000 - 2 * 18643.0, 3 * 18643.0 - 48000, 4 * 18643.0 - 48000})
        EXPECT_LT(magnitude(body, alias), tone / 100) << alias;
}

TEST_F(PcSpeaker, Mode0PulseLengthSetsTheLevel) {
    // A steady pulse width is a steady level: after the DC blocker settles, silence.
    dos::setvect(pc::vec::kTimer, [] { pc::outp(pc::pic::kCommand, pc::pic::kEoi); });
    pc::outp(pc::system_port::kPort, pc::system_port::kSpeakerBits);
    pc::outp(pc::timer::kControl,
             pc::timer::kSelectChannel2 | pc::timer::kAccessLow | pc::timer::kMode0);
    pc::outp(pc::timer::kControl,
             pc::timer::kSelectChannel0 | pc::timer::kAccessLowHigh | pc::timer::kMode3);
    pc::outp(pc::timer::kChannel0, 64);
    pc::outp(pc::timer::kChannel0, 0);
    for (int period = 0; period < 18643; ++period) {
        pc::hlt();
        pc::outp(pc::timer::kChannel2, 32);
    }
    std::vector<int16_t> s = render_all();
    int worst = 0;
    for (size_t i = s.size() / 2; i < s.size(); ++i) worst = std::max(worst, std::abs(int(s[i])));
    EXPECT_LT(worst, 200);
    // The level's step at the start was heard as a click.
    int first = 0;
    for (size_t i = 0; i < 2000; ++i) first = std::max(first, std::abs(int(s[i])));
    EXPECT_GT(first, 3000);
}

TEST_F(PcSpeaker, RenderingComesOutInOrderAcrossCalls) {
    pc::outp(pc::timer::kControl,
             pc::timer::kSelectChannel2 | pc::timer::kAccessLowHigh | pc::timer::kMode3);
    pc::outp(pc::timer::kChannel2, 0x00);
    pc::outp(pc::timer::kChannel2, 0x10);
    pc::outp(pc::system_port::kPort, pc::system_port::kSpeakerBits);
    dos::delay(100);
    int16_t a[1000], b[10000];
    size_t n1 = pc::speaker_render(a, 1000, pc::now());
    size_t n2 = pc::speaker_render(b, 10000, pc::now());
    EXPECT_EQ(n1, 1000u);
    EXPECT_NEAR(double(n1 + n2), 4800, 1.0);
    dos::delay(100);
    EXPECT_NEAR(double(pc::speaker_render(b, 10000, pc::now())), 4800, 1.0);
}

}  // namespace
