// Sound on the sound card's clock. The machine makes 48,000 samples per second of machine
// time, and machine time follows the wall clock; a sound card takes samples at its own
// crystal's pace, which is never exactly 48 kHz of the wall clock (a few hundred parts per
// million off is common; a driver that paces itself by timer sleeps may be percent off).
// Played 1:1, the ring between the two would slowly run dry (gaps) or fill up (growing
// latency, then dropped samples).
//
// The device's side of the ring therefore measures the rate at which the device really
// takes samples (samples per wall second, over seconds of its callbacks), resamples the
// machine's stream to that rate, so that the pitch stays right against the wall clock,
// and on top holds the ring's fill near its target with a small correction.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pc {

class SampleRing;

// The rate at which a device takes samples, in samples per second of the wall clock: the
// least-squares line through (callback time, samples taken before it) over the last
// `window_s` seconds. Callbacks come at the device's pace, but each is timestamped with
// the jitter of the thread that runs it; a fit over a few seconds of them averages that
// out.
class DeviceRate {
  public:
    struct Config {
        double nominal = 48000;   // what the device claims, samples per second
        double window_s = 4;      // the fit's span once that much has been seen
        double warmup_s = 0.25;   // callbacks this soon after the first are not used: a
                                  // device often asks for several buffers at once at start
        double min_span_s = 0.5;  // no estimate (nominal) before this much has been seen
        // The estimate is held within nominal * (1 +- max_deviation): a device further
        // off is taken to be that far off (its ring then runs dry or overflows).
        double max_deviation = 0.05;
        // A callback this much later than the one before (the device or the whole host
        // stopped): what came before says nothing about the rate now.
        double stall_s = 0.25;
        double refit_s = 0.05;  // the line is fitted again at most this often
        // A device whose pace changes (a driver that paces itself by timer sleeps runs
        // faster once the host is busy: SDL's disk and dummy drivers by 1-1.5 %): when
        // its callbacks over the last `recent_s` drift from the rate in force by more
        // than `change` of the nominal rate, the rate is taken from them and the line
        // starts afresh.
        double recent_s = 0.3;
        double change = 0.004;
    };

    DeviceRate() : DeviceRate(Config{}) {}
    explicit DeviceRate(const Config& config);

    // A callback at wall clock `ns` (CLOCK_MONOTONIC) that takes n samples.
    void callback(int64_t ns, size_t n);

    // Samples per wall second, within the clamp; the nominal rate until enough is known.
    double rate() const { return rate_; }
    // Whether rate() is an estimate yet (not the nominal rate).
    bool estimated() const { return estimated_; }

  private:
    struct Point {
        int64_t ns;
        uint64_t taken;  // samples taken before this callback
    };
    void fit();
    double within_limits(double rate) const;  // held within nominal * (1 +- max_deviation)
    // Whether the device's recent callbacks show a new pace; if so the rate is set to it
    // and only the newest points are kept.
    bool pace_changed();

    Config config_;
    std::vector<Point> points_;  // a ring of the recent callbacks
    size_t first_ = 0, count_ = 0;
    int64_t start_ns_ = 0, last_ns_ = 0, fitted_ns_ = 0;
    uint64_t taken_ = 0;
    bool started_ = false, estimated_ = false;
    double rate_;
};

// The consumer of a SampleRing for a sound device: fills each device buffer with the
// ring's 48 kHz samples resampled (4-point cubic interpolation) to the device's measured
// rate, with a fill correction of at most `max_correction_ppm` on top that holds the
// ring's level near the target. The level is what the ring holds for moments already
// due when a callback comes (SampleRing::due_level), averaged: the producer's bursts
// ahead of the wall clock and its lateness do not move it, only the device's pace does.
//
// The correction is proportional to the level's distance from the target and clamped:
// it only takes up what the rate estimate leaves over, so it never bends the pitch by
// more than that. The target starts at `target_level`; each time the ring runs dry
// anyway (the callbacks or the producer jitter more than it covers) it rises by
// `target_step`, up to `max_target`, and comes back down slowly while no gap comes.
// After running dry, playing starts again at the target; after a gap the oldest samples
// beyond it are cut away (the gap is there anyway), so the level is at once where it
// should be, and a ring far fuller than the target while playing (the device stopped a
// while, or started late) is cut back the same way rather than drained over minutes.
// While the producer lets the ring run dry on silence (SampleRing::set_idle) that is no
// gap, and the sound that follows starts whole. While dry, the last sample fades out as
// SampleRing::pop does.
class SoundPacer {
  public:
    struct Config {
        double input_rate = 48000;  // the ring's samples per second
        // Ring samples due when a callback comes: 12 ms. The machine's sound can be 1-2 ms
        // behind the wall clock when the device asks (the program thread late), on top of
        // the device's own jitter; with 8.7 ms, SDL's disk and dummy drivers (percent fast,
        // their pace wandering) found the ring short 2-4 times in a 22-s labyrinth walk.
        double target_level = 576;
        double max_target = 672;           // the most the target rises to after gaps
        double target_step = 32;           // its rise at each gap
        double target_decay_per_s = 0.25;  // and its fall meanwhile
        double max_correction_ppm = 300;
        double ppm_per_sample = 3;        // correction per sample of level error
        double trim_excess = 200;         // a level this far above the target is cut back
        double level_smoothing_s = 0.25;  // time constant of the level's average
        DeviceRate::Config rate;          // rate.nominal: the device's own claimed rate
    };

    // What the pacer is doing, readable from any thread.
    struct Stats {
        double device_rate;     // samples per wall second (estimate or nominal)
        double correction_ppm;  // fill correction in force
        double level;           // average level (due samples) at callbacks
        double target;          // the level held to now
        uint64_t callbacks;
        uint64_t trimmed;  // ring samples cut away
        // The last callback: when it came (wall clock) and the ring samples taken in all
        // (cut ones included) before and after it.
        int64_t at_ns;
        uint64_t taken_before, taken_after;
    };

    SoundPacer(SampleRing& ring, const Config& config);
    explicit SoundPacer(SampleRing& ring) : SoundPacer(ring, Config{}) {}

    // Device callback at wall clock now_ns: fills out[0, n).
    void fill(int16_t* out, size_t n, int64_t now_ns);

    // Ring samples consumed per device sample now: input_rate / device rate, times the
    // fill correction.
    double step() const { return step_; }
    Stats stats() const;
    const SampleRing& ring() const { return ring_; }

  private:
    // The steps of a callback. The target and fill correction for this callback (dt
    // seconds after the last), and the step they give; returns the correction.
    double set_step(double dt);
    // The `need` ring samples this callback plays into in_ (fewer when the ring is dry, or
    // none while it stays so), with a restart or a cut back to the target first; the
    // level's average updated.
    void take_input(size_t need, int64_t now_ns, double dt);
    // The oldest ring samples beyond the target cut away; returns the due level after.
    double cut_to_target(double due, size_t level_now, size_t need);
    // out[0, n) interpolated from the input; returns how many before the ring ran dry.
    size_t resample(int16_t* out, size_t n);
    // out[0, n) fading out from the last sample played.
    void fade_out(int16_t* out, size_t n);
    void publish_stats(double correction, int64_t now_ns, uint64_t taken_before);
    // The next input sample into the interpolation history; false when the ring is dry.
    bool advance();

    SampleRing& ring_;
    Config config_;
    DeviceRate rate_;
    std::vector<int16_t> in_;  // input taken for the callback under way
    size_t in_pos_ = 0, in_len_ = 0;
    float hist_[4] = {0, 0, 0, 0};  // x[-1], x[0], x[1], x[2] around the position
    double frac_ = 0;               // position between x[0] and x[1], [0, 1)
    double step_;
    double level_ = -1;  // average level; negative until the first playing callback
    double target_;
    int64_t last_ns_ = 0;
    bool called_ = false;
    bool dry_ = true;
    int16_t last_out_ = 0;
    uint64_t trimmed_ = 0, taken_ = 0;
    std::atomic<double> stat_rate_, stat_correction_{0}, stat_level_{0}, stat_target_;
    std::atomic<uint64_t> stat_callbacks_{0}, stat_trimmed_{0}, stat_before_{0}, stat_after_{0};
    std::atomic<int64_t> stat_at_{0};
};

}  // namespace pc
