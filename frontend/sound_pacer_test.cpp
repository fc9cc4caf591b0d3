#include "frontend/sound_pacer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "frontend/realtime_host.h"

namespace pc {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr size_t kRingLimit = 1024, kRingPrefill = 320;
constexpr size_t kBuffer = 256;

// A 1 kHz tone at 48 kHz, sample j.
int16_t tone(uint64_t j) {
    return int16_t(std::lrint(12000 * std::sin(2 * kPi * 1000 * double(j) / 48000)));
}

// A sound device whose crystal runs `ppm` off, taking kBuffer samples a callback, each
// callback run a little late by the thread that serves it and one in ten up to
// `jitter_ms` late; and the machine's
// side pushing 48 kHz of wall time every 0.5-2 ms (the host's sleep slices), sometimes
// late by up to `producer_late_ms` (the program computing). Virtual time, in ns.
// The level the pacer holds when nothing has gone wrong.
const size_t kTarget = size_t(SoundPacer::Config{}.target_level);

struct DeviceCase {
    std::string name;
    double ppm;
    double jitter_ms;
    double producer_late_ms = 0;
    double stall_at_s = 0;            // the device stops taking for half a second there
    size_t level_max = kTarget + 64;  // bound on the level a callback finds (latency)
    double settle_s = 10;             // gaps may come before: the level it needs is learnt
    double rate_error = 150;          // ppm: the estimate's noise grows with the jitter
    double pace_step_at_s = 0;        // from here the device runs pace_step_ppm faster
    double pace_step_ppm = 0;
};

struct Outcome {
    uint64_t underruns = 0, dropped = 0;  // after settling
    size_t level_min = SIZE_MAX, level_max = 0;
    double rate_error_ppm = 0;  // estimate against the truth, worst after settling
    double pitch_ppm = 0;       // ring samples consumed per wall second against 48 kHz
    double tone_ppm = 0;        // the tone's frequency in what the device played
};

Outcome simulate(const DeviceCase& c, double seconds, double settle_s) {
    SampleRing ring(kRingLimit, kRingPrefill);
    SoundPacer pacer(ring);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> unit(0, 1);

    const double rate_before = 48000 * (1 + c.ppm * 1e-6);
    const double rate_after = 48000 * (1 + (c.ppm + c.pace_step_ppm) * 1e-6);
    double device_rate = rate_before;
    const int64_t end_ns = int64_t(seconds * 1e9), settle_ns = int64_t(settle_s * 1e9);
    uint64_t pushed = 0;  // samples offered to the ring
    const int64_t device_start_ns = 50000000;
    const int64_t stall_ns = int64_t(c.stall_at_s * 1e9);
    const int64_t step_ns = int64_t(c.pace_step_at_s * 1e9);
    // The device's own schedule: a buffer's time at its rate from the one before.
    double schedule_ns = double(device_start_ns);
    bool stalled = false;
    auto next_scheduled = [&]() {
        if (step_ns && schedule_ns >= double(step_ns)) device_rate = rate_after;
        schedule_ns += double(kBuffer) / device_rate * 1e9;
        if (stall_ns && !stalled && schedule_ns >= double(stall_ns)) {
            stalled = true;
            schedule_ns += 5e8;
        }
        return int64_t(schedule_ns);
    };
    // The device is opened first; the program's thread starts feeding a moment later.
    int64_t next_push_ns = device_start_ns + 10000000;
    int64_t next_callback_ns = device_start_ns;
    std::vector<int16_t> buf(kBuffer), in;

    Outcome r;
    uint64_t underruns0 = 0, dropped0 = 0, accepted0 = 0, level0 = 0;
    int64_t settled_at = -1;
    // Zero crossings of the played tone after settling, and device samples meanwhile.
    uint64_t rising = 0;
    double played_s = 0;  // device time of what it played
    int16_t prev = 0;
    while (true) {
        const int64_t t = std::min(next_push_ns, next_callback_ns);
        if (t >= end_ns) break;
        if (settled_at < 0 && t >= settle_ns) {
            settled_at = t;
            underruns0 = ring.underruns();
            dropped0 = ring.dropped();
            accepted0 = pushed - ring.dropped();
            level0 = ring.level();
        }
        if (next_push_ns <= next_callback_ns) {
            const uint64_t due = uint64_t(double(t - device_start_ns - 10000000) * 48000 / 1e9);
            in.clear();
            for (; pushed < due; ++pushed) in.push_back(tone(pushed));
            ring.push(in.data(), in.size());
            ring.mark_due(device_start_ns + 10000000 + int64_t(double(pushed) * 1e9 / 48000));
            double gap_ms = 0.5 + 1.5 * unit(rng);
            if (c.producer_late_ms > 0 && unit(rng) < 0.02) gap_ms += c.producer_late_ms;
            next_push_ns = t + int64_t(gap_ms * 1e6);
        } else {
            if (settled_at >= 0) {
                r.level_min = std::min(r.level_min, ring.level());
                r.level_max = std::max(r.level_max, ring.level());
            }
            pacer.fill(buf.data(), buf.size(), t);
            // (The estimate is given a second to follow a change of pace.)
            const bool following = step_ns && t >= step_ns && t < step_ns + 1000000000;
            if (settled_at >= 0) {
                const SoundPacer::Stats s = pacer.stats();
                if (!following)
                    r.rate_error_ppm =
                        std::max(r.rate_error_ppm, std::abs(s.device_rate / device_rate - 1) * 1e6);
                for (int16_t v : buf) {
                    if (prev < 0 && v >= 0) ++rising;
                    prev = v;
                }
                played_s += double(buf.size()) / device_rate;
            }
            // Each callback a little late, one in ten by up to the jitter.
            double late = std::min(0.3, c.jitter_ms) * unit(rng);
            if (unit(rng) < 0.1) late = c.jitter_ms * unit(rng);
            next_callback_ns = next_scheduled() + int64_t(late * 1e6);
        }
    }
    r.underruns = ring.underruns() - underruns0;
    r.dropped = ring.dropped() - dropped0;
    // Ring samples the device moved past per wall second: the pitch against the wall
    // clock, as a person hears it.
    const uint64_t consumed = (pushed - ring.dropped() - ring.level()) - (accepted0 - level0);
    const double wall_s = double(end_ns - settled_at) / 1e9;
    r.pitch_ppm = (double(consumed) / wall_s / 48000 - 1) * 1e6;
    const double tone_hz = double(rising) / played_s;
    r.tone_ppm = (tone_hz / 1000 - 1) * 1e6;
    return r;
}

// After settling (10 s; 20-30 s where the level that jitter calls for is learnt from the
// few gaps it causes) and over 40 s more: no gaps, nothing dropped, the level a callback
// finds bounded (the target and 64 samples, more with jitter), the pitch within 200 ppm (a third
// of a cent) of the wall clock, the device's rate known to 150 ppm (400 with jitter).
TEST(SoundPacer, FollowsTheDeviceClock) {
    const DeviceCase cases[] = {
        {"slow by 300 ppm", -300, 0.1},
        {"fast by 300 ppm", 300, 0.1},
        {"fast by 3.5 %, as the disk driver", 35000, 0.2},
        {"slow by 2 %", -20000, 0.2},
        {"jittery callbacks (one in ten up to 4 ms late)", 120, 4, 0, 0, kTarget + 244, 20, 400},
        {"a producer late by 2 ms now and then", -150, 1, 2, 0, kTarget + 244, 30},
        {"a device that stops for half a second", 200, 0.2, 0, 4},
        // SDL's dummy driver once the host gets busy: its sleeps overshoot less.
        {"a device 2.5 % fast that goes 1.3 % faster still", 25000, 0.2, 0, 0, kTarget + 64, 10,
         150, 20, 13000},
        {"the same with jittery callbacks", 25000, 1, 0, 0, kTarget + 244, 20, 400, 30, 13000},
    };
    for (const DeviceCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome r = simulate(c, c.settle_s + 40, c.settle_s);
        EXPECT_EQ(r.underruns, 0u);
        EXPECT_EQ(r.dropped, 0u);
        EXPECT_GT(r.level_min, kBuffer);
        EXPECT_LE(r.level_max, c.level_max);
        EXPECT_LT(std::abs(r.pitch_ppm), 200);
        EXPECT_LT(std::abs(r.tone_ppm), 200);  // counted in whole cycles: coarser
        EXPECT_LT(r.rate_error_ppm, c.rate_error);
    }
}

// A device more than 5 % off is taken to be 5 % off: the pitch is then off by the rest,
// and the ring runs dry again and again, with gaps (the same happens to a device that
// far slow: the ring fills up and the samples it has no room for are dropped).
TEST(SoundPacer, ADeviceBeyondTheClampRunsDry) {
    const Outcome r = simulate({"fast by 8 %", 80000, 0.2}, 30, 10);
    EXPECT_GT(r.underruns, 10u);
}

// At a fixed rate (no estimate: the device's claimed 44.1 kHz) the output is the input
// tone sampled at the device's rate, three input samples behind (the interpolation's
// history), within the rounding of its cubic.
TEST(SoundPacer, ResamplesWithoutDistortion) {
    SampleRing ring(8192, 1);
    SoundPacer::Config cfg;
    cfg.rate.nominal = 44100;
    cfg.rate.min_span_s = 1e9;  // never estimated
    cfg.max_correction_ppm = 0;
    cfg.target_level = 6000;  // playing starts with all of it, none cut away
    SoundPacer pacer(ring, cfg);
    std::vector<int16_t> in(6000);
    for (size_t j = 0; j < in.size(); ++j) in[j] = tone(j);
    ring.push(in.data(), in.size());
    std::vector<int16_t> out(5000);
    pacer.fill(out.data(), out.size(), 0);
    const double step = 48000.0 / 44100;
    EXPECT_DOUBLE_EQ(pacer.step(), step);
    double worst = 0;
    for (size_t k = 10; k < out.size(); ++k) {
        const double want = 12000 * std::sin(2 * kPi * 1000 * (double(k) * step - 3) / 48000);
        worst = std::max(worst, std::abs(double(out[k]) - want));
    }
    EXPECT_LT(worst, 6.0);  // 0.05 % of the amplitude
}

// The fill correction: proportional to the level's distance from the target, within
// its clamp, and acted on from the callback after the one that saw the level.
TEST(SoundPacer, FillCorrectionLeansTowardsTheTarget) {
    struct Case {
        size_t level;
        double ppm;
    };
    for (const Case& c :
         {Case{700, 300}, Case{420, 60}, Case{400, 0}, Case{330, -210}, Case{150, -300}}) {
        SCOPED_TRACE(c.level);
        SampleRing ring(4096, 1);
        SoundPacer::Config cfg;
        cfg.rate.min_span_s = 1e9;
        cfg.target_level = 400;
        cfg.ppm_per_sample = 3;
        cfg.max_correction_ppm = 300;
        cfg.trim_excess = 1e9;
        SoundPacer pacer(ring, cfg);
        std::vector<int16_t> in(4096, 0), out(2);
        ring.push(in.data(), 400);
        pacer.fill(out.data(), 2, 0);  // starts playing at the target
        // The level set to c.level for a callback long after (its average is then that
        // level alone), whose successor acts on it.
        if (ring.level() < c.level) ring.push(in.data(), c.level - ring.level());
        if (ring.level() > c.level) ring.take(in.data(), ring.level() - c.level);
        pacer.fill(out.data(), 2, 100000000000);
        ring.push(in.data(), 8);
        pacer.fill(out.data(), 2, 100001000000);
        const double ppm = pacer.stats().correction_ppm;
        EXPECT_NEAR(ppm, c.ppm, 1e-6);
        EXPECT_NEAR(pacer.step(), 1 + ppm * 1e-6, 1e-12);
    }
}

// The producer letting the ring run dry on silence (idle) is no gap: not counted, no
// rise of the target; and the sound that follows is played whole, none of it cut.
TEST(SoundPacer, SilenceLeftUnfedIsNoGap) {
    SampleRing ring(4096, 320);
    SoundPacer::Config cfg;
    cfg.rate.min_span_s = 1e9;
    SoundPacer pacer(ring, cfg);
    std::vector<int16_t> out(kBuffer), in(4096, 0);
    const int64_t period = int64_t(kBuffer * 1e9 / 48000);
    int64_t t = 0;
    uint64_t pushed = 0;
    auto feed_to = [&](int64_t until, int16_t value) {
        const auto due = uint64_t(double(until) * 48000 / 1e9);
        std::fill(in.begin(), in.end(), value);
        ring.push(in.data(), size_t(due - pushed));
        pushed = due;
        ring.mark_due(until);
    };
    for (int k = 0; k < 200; ++k, t += period) {  // a second of silence, fed
        feed_to(t, 0);
        pacer.fill(out.data(), out.size(), t);
    }
    const double target = pacer.stats().target;
    ring.set_idle();
    for (int k = 0; k < 100; ++k, t += period) pacer.fill(out.data(), out.size(), t);
    EXPECT_EQ(ring.level(), 0u);
    EXPECT_EQ(ring.underruns(), 0u);
    EXPECT_EQ(pacer.stats().target, target);
    // A sound from now on: the producer skips the silence it did not feed.
    pushed = uint64_t(double(t) * 48000 / 1e9);
    const uint64_t trimmed = pacer.stats().trimmed;
    int loud = 0;
    for (int k = 0; k < 20; ++k, t += period) {
        feed_to(t + 2000000, 8000);  // 2 ms ahead, as the machine runs in bursts
        pacer.fill(out.data(), out.size(), t);
        for (int16_t v : out) loud += v == 8000;
    }
    EXPECT_FALSE(ring.unfed());
    EXPECT_EQ(pacer.stats().trimmed, trimmed);
    EXPECT_EQ(ring.underruns(), 0u);
    EXPECT_GT(loud, 2000);
}

// The rate estimate: a device that stops for a second (its thread or the whole host
// held up) and goes on at the same rate is not taken to have slowed down; its first
// callbacks, which often come in a burst, are not taken for its rate either.
TEST(DeviceRate, IgnoresTheStartingBurstAndStalls) {
    DeviceRate rate;
    const double truth = 48000 * (1 + 250e-6);
    int64_t t = 0;
    // Four buffers at once at start.
    for (int i = 0; i < 4; ++i) rate.callback(t, kBuffer);
    EXPECT_FALSE(rate.estimated());
    double worst = 0;
    for (int k = 1; k < 4000; ++k) {
        t = int64_t(double(k) * kBuffer / truth * 1e9);
        if (k >= 2000) t += 1000000000;  // one second without callbacks from here
        rate.callback(t, kBuffer);
        if (rate.estimated()) worst = std::max(worst, std::abs(rate.rate() / truth - 1) * 1e6);
    }
    EXPECT_TRUE(rate.estimated());
    EXPECT_LT(worst, 50);
}

}  // namespace
}  // namespace pc
