#include "frontend/sound_pacer.h"

#include <algorithm>
#include <cmath>

#include "frontend/realtime_host.h"

namespace pc {

namespace {

constexpr double kNsPerSecond = 1e9;
// Enough for the fit's window at a callback every 1.3 ms (64-sample buffers at 48 kHz);
// with smaller buffers the window is simply shorter.
constexpr size_t kMaxPoints = 8192;

}  // namespace

// ---------------------------------------------------------------------------------------
// DeviceRate

DeviceRate::DeviceRate(const Config& config)
    : config_(config), points_(kMaxPoints), rate_(config.nominal) {}

void DeviceRate::callback(int64_t ns, size_t n) {
    const uint64_t before = taken_;
    taken_ += n;
    if (!started_ || double(ns - last_ns_) > config_.stall_s * kNsPerSecond) {
        // The first callback, or the first after a stall: the line starts afresh after
        // a warm-up; the estimate so far stays in force until then.
        started_ = true;
        start_ns_ = ns;
        count_ = 0;
        first_ = 0;
    }
    last_ns_ = ns;
    if (double(ns - start_ns_) < config_.warmup_s * kNsPerSecond) return;

    if (count_ == points_.size()) {
        first_ = (first_ + 1) % points_.size();
        --count_;
    }
    points_[(first_ + count_) % points_.size()] = {ns, before};
    ++count_;
    const int64_t window_ns = int64_t(config_.window_s * kNsPerSecond);
    while (count_ > 2 && ns - points_[first_].ns > window_ns) {
        first_ = (first_ + 1) % points_.size();
        --count_;
    }
    const double span = double(ns - points_[first_].ns) / kNsPerSecond;
    if (estimated_ && double(ns - fitted_ns_) < config_.refit_s * kNsPerSecond) return;
    if (estimated_ && span >= config_.recent_s && pace_changed()) {
        fitted_ns_ = ns;
        return;
    }
    if (span < config_.min_span_s) return;
    fitted_ns_ = ns;
    fit();
}

bool DeviceRate::pace_changed() {
    // A device's callbacks come late, never early: the earliest of them in a stretch of
    // time lie on its own schedule, whatever the thread that serves it adds. How far
    // each callback is from the line of the rate in force, in seconds (later: positive);
    // the earliest in each third of the last recent_s. A pace that changed makes them
    // drift (a faster device's callbacks come ever earlier); a callback held up now and
    // then moves none of them.
    constexpr int kBlocks = 3;
    const int64_t recent_ns = int64_t(config_.recent_s * kNsPerSecond);
    const Point& last = points_[(first_ + count_ - 1) % points_.size()];
    double least[kBlocks], at[kBlocks];
    int seen[kBlocks] = {0, 0, 0};
    for (size_t i = count_; i-- > 0;) {
        const Point& p = points_[(first_ + i) % points_.size()];
        const int64_t age = last.ns - p.ns;
        if (age >= recent_ns) break;
        const int b = int(age * kBlocks / recent_ns);  // 0: the newest third
        const double t = double(p.ns - last.ns) / kNsPerSecond;
        const double e = t + double(last.taken - p.taken) / rate_;
        if (!seen[b]++ || e < least[b]) least[b] = e, at[b] = t;
    }
    for (int b = 0; b < kBlocks; ++b)
        if (seen[b] < 3) return false;
    // Seconds of drift per second: the rate in force is off by as much.
    const double drift = (least[0] - least[2]) / (at[0] - at[2]);
    if (std::fabs(drift) * rate_ <= config_.change * config_.nominal) return false;
    // The newest two thirds give the new pace (the change may have come within the
    // span); only the newest third is kept for the line that follows, and until that
    // spans min_span_s this is the rate.
    const double newest = (least[0] - least[1]) / (at[0] - at[1]);
    rate_ = within_limits(rate_ * (1 - newest));
    size_t drop = 0;
    while (drop + 3 < count_ &&
           last.ns - points_[(first_ + drop) % points_.size()].ns >= recent_ns / kBlocks)
        ++drop;
    first_ = (first_ + drop) % points_.size();
    count_ -= drop;
    return true;
}

void DeviceRate::fit() {
    // Times in seconds and counts relative to the oldest point: small numbers, so the
    // centred sums lose nothing to cancellation.
    const Point& o = points_[first_];
    double mx = 0, my = 0;
    for (size_t i = 0; i < count_; ++i) {
        const Point& p = points_[(first_ + i) % points_.size()];
        mx += double(p.ns - o.ns) / kNsPerSecond;
        my += double(p.taken - o.taken);
    }
    mx /= double(count_);
    my /= double(count_);
    double sxx = 0, sxy = 0;
    for (size_t i = 0; i < count_; ++i) {
        const Point& p = points_[(first_ + i) % points_.size()];
        const double dx = double(p.ns - o.ns) / kNsPerSecond - mx;
        sxx += dx * dx;
        sxy += dx * (double(p.taken - o.taken) - my);
    }
    if (sxx <= 0) return;
    rate_ = within_limits(sxy / sxx);
    estimated_ = true;
}

double DeviceRate::within_limits(double rate) const {
    return std::clamp(rate, config_.nominal * (1 - config_.max_deviation),
                      config_.nominal * (1 + config_.max_deviation));
}

// ---------------------------------------------------------------------------------------
// SoundPacer

SoundPacer::SoundPacer(SampleRing& ring, const Config& config)
    : ring_(ring),
      config_(config),
      rate_(config.rate),
      step_(config.input_rate / config.rate.nominal),
      target_(config.target_level),
      stat_rate_(config.rate.nominal),
      stat_target_(config.target_level) {}

SoundPacer::Stats SoundPacer::stats() const {
    return {stat_rate_.load(std::memory_order_relaxed),
            stat_correction_.load(std::memory_order_relaxed),
            stat_level_.load(std::memory_order_relaxed),
            stat_target_.load(std::memory_order_relaxed),
            stat_callbacks_.load(std::memory_order_relaxed),
            stat_trimmed_.load(std::memory_order_relaxed),
            stat_at_.load(std::memory_order_relaxed),
            stat_before_.load(std::memory_order_relaxed),
            stat_after_.load(std::memory_order_relaxed)};
}

bool SoundPacer::advance() {
    if (in_pos_ >= in_len_) {
        // Rounding asked for one more than the callback's share: take it on its own.
        if (in_.empty()) in_.resize(1);
        if (ring_.take(in_.data(), 1) != 1) return false;
        ++taken_;
        in_pos_ = 0;
        in_len_ = 1;
    }
    hist_[0] = hist_[1];
    hist_[1] = hist_[2];
    hist_[2] = hist_[3];
    hist_[3] = float(in_[in_pos_++]);
    return true;
}

void SoundPacer::fill(int16_t* out, size_t n, int64_t now_ns) {
    rate_.callback(now_ns, n);
    const uint64_t taken_before = taken_;
    const double dt = called_ ? double(now_ns - last_ns_) / kNsPerSecond : 0;
    last_ns_ = now_ns;
    called_ = true;
    const double correction = set_step(dt);
    // Input samples this callback moves past: one each time the position crosses a whole
    // sample, before each output.
    const size_t need = size_t(std::floor(frac_ + double(n ? n - 1 : 0) * step_));
    take_input(need, now_ns, dt);
    const size_t played = dry_ ? 0 : resample(out, n);
    fade_out(out + played, n - played);
    publish_stats(correction, now_ns, taken_before);
}

double SoundPacer::set_step(double dt) {
    // The target comes back down slowly while the ring does not run dry.
    target_ = std::max(config_.target_level, target_ - config_.target_decay_per_s * dt);
    // The fill correction from the level as it has been while playing.
    double correction = 0;
    if (level_ >= 0)
        correction = std::clamp(config_.ppm_per_sample * (level_ - target_),
                                -config_.max_correction_ppm, config_.max_correction_ppm);
    step_ = config_.input_rate / rate_.rate() * (1 + correction * 1e-6);
    return correction;
}

void SoundPacer::take_input(size_t need, int64_t now_ns, double dt) {
    if (in_.size() < need + 1) in_.resize(need + 1);
    // The level that is held: the samples waiting that are due by now. What the machine
    // rendered ahead of the wall clock (in bursts, while a sound plays) is not latency
    // and would otherwise swing the level by the machine's allowance.
    const size_t level_now = ring_.level();
    double due = ring_.due_level(now_ns, config_.input_rate);
    // After running dry, playing starts again at the target. After a gap (the gap is
    // there anyway), and when the device stopped a while or started late (more than the
    // target due for a quarter second or so, on average), the oldest samples beyond the
    // target are cut away, so that the level is where it should be at once rather than
    // after minutes at the correction's pace. After silence the producer did not feed
    // (an idle ring) nothing is cut: what comes is the start of a sound; playing starts
    // half a callback early there, as the level then lands on the target on average.
    const bool idle = dry_ && ring_.dry_on_silence();
    const double start_at = idle ? target_ - double(need) / 2 : target_;
    const bool restart = dry_ && due >= start_at && level_now >= need;
    const bool overfull = !dry_ && level_ > target_ + config_.trim_excess;
    if (((restart && !idle) || overfull) && due > target_ && level_now > need) {
        due = cut_to_target(due, level_now, need);
        if (overfull) level_ = target_;
    }
    const bool may_take = !dry_ || restart;
    in_len_ = need && may_take ? ring_.take(in_.data(), need) : 0;
    taken_ += in_len_;
    in_pos_ = 0;
    const bool playing = in_len_ > 0 || (need == 0 && !dry_);
    if (playing && dry_) {
        // Playing again: the interpolation starts from where the fade has got to, not
        // from the samples before the gap.
        for (float& h : hist_) h = float(last_out_);
        dry_ = false;
    }
    // (While the producer lets the ring run down on silence, its level says nothing.)
    if (playing && !ring_.unfed()) {
        const double alpha = level_ < 0 ? 1 : 1 - std::exp(-dt / config_.level_smoothing_s);
        level_ = level_ < 0 ? due : level_ + alpha * (due - level_);
    }
}

double SoundPacer::cut_to_target(double due, size_t level_now, size_t need) {
    size_t cut = std::min(size_t(due - target_), level_now - need);
    while (cut) {
        const size_t got = ring_.take(in_.data(), std::min(cut, in_.size()));
        trimmed_ += got;
        taken_ += got;
        due -= double(got);
        if (!got) break;
        cut -= got;
    }
    return due;
}

size_t SoundPacer::resample(int16_t* out, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        while (frac_ >= 1) {
            if (!advance()) {
                // A gap: the callbacks' or the producer's jitter is more than the level
                // covers. More is kept from now on (and given back slowly). (Not before
                // the rate is known: until then a gap says nothing of jitter; nor while
                // the producer lets the ring run dry on silence.)
                dry_ = true;
                frac_ = 0;
                if (rate_.estimated() && !ring_.dry_on_silence())
                    target_ = std::min(config_.max_target, target_ + config_.target_step);
                return i;
            }
            frac_ -= 1;
        }
        // Catmull-Rom through x[-1] .. x[2], at frac_ between x[0] and x[1].
        const float f = float(frac_);
        const float a = hist_[0], b = hist_[1], c = hist_[2], d = hist_[3];
        const float c1 = 0.5f * (c - a);
        const float c2 = a - 2.5f * b + 2 * c - 0.5f * d;
        const float c3 = 0.5f * (d - a) + 1.5f * (b - c);
        const float y = ((c3 * f + c2) * f + c1) * f + b;
        out[i] = int16_t(std::lrint(std::clamp(y, -32768.0f, 32767.0f)));
        last_out_ = out[i];
        frac_ += step_;
    }
    return n;
}

void SoundPacer::fade_out(int16_t* out, size_t n) {
    // While dry the last sample fades out (about 0.7 ms to a third), as the ring's own
    // pop does: a step to silence would click.
    for (size_t i = 0; i < n; ++i) {
        int s = last_out_ / 32;
        if (!s && last_out_) s = last_out_ > 0 ? 1 : -1;
        last_out_ = int16_t(last_out_ - s);
        out[i] = last_out_;
    }
}

void SoundPacer::publish_stats(double correction, int64_t now_ns, uint64_t taken_before) {
    stat_rate_.store(rate_.rate(), std::memory_order_relaxed);
    stat_correction_.store(correction, std::memory_order_relaxed);
    stat_level_.store(std::max(level_, 0.0), std::memory_order_relaxed);
    stat_target_.store(target_, std::memory_order_relaxed);
    stat_trimmed_.store(trimmed_, std::memory_order_relaxed);
    stat_at_.store(now_ns, std::memory_order_relaxed);
    stat_before_.store(taken_before, std::memory_order_relaxed);
    stat_after_.store(taken_, std::memory_order_relaxed);
    stat_callbacks_.fetch_add(1, std::memory_order_release);
}

}  // namespace pc
