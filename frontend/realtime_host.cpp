#include "frontend/realtime_host.h"

#include <time.h>

#include <algorithm>
#include <cstring>

#include "hostio/system.h"
#include "pc/output.h"

namespace pc {

int64_t monotonic_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

namespace {

constexpr int64_t kNsPerSecond = 1000000000;
// Sleep in slices of at most 2 ms: the sound ring is fed between them. Host input ends a
// slice at once.
constexpr int64_t kMaxSliceNs = 2000000;

Ticks us_to_ticks(uint32_t us) {
    return (Ticks(us) * kTimerHz + 500000) / 1000000;
}

// The probe new hosts take (benchmarks only).
std::atomic<RealtimeProbe*> next_probe{nullptr};

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

}  // namespace

// ---------------------------------------------------------------------------------------
// FrameExchange

FrameExchange::FrameExchange() {
    for (auto& s : slots_) s = std::make_unique<Frame>();
    for (FrameChanges& c : stale_) c.set_all();
}

void FrameExchange::publish(const Frame& f) {
    Frame& b = *slots_[back_];
    FrameChanges& lack = stale_[back_];
    lack.merge(f.changes);
    if (lack.all) {
        std::memcpy(b.index, f.index, sizeof b.index);
    } else if (lack.any) {
        for (int y = 0; y < kScreenHeight; ++y)
            if (lack.begin[y] < lack.end[y])
                std::memcpy(&b.index[y][lack.begin[y] * 8], &f.index[y][lack.begin[y] * 8],
                            size_t(lack.end[y] - lack.begin[y]) * 8);
    }
    std::memcpy(b.palette, f.palette, sizeof b.palette);
    b.overscan = f.overscan;
    b.video_enabled = f.video_enabled;
    b.text_mode = f.text_mode;
    b.ticks = f.ticks;
    b.changes = f.changes;
    // A frame published before and not taken yet is dropped for this one: what it
    // changed goes with it. (Taken meanwhile, its changes come twice: harmless.) Only
    // the producer writes a slot's changes, so reading them here is safe.
    const uint8_t waiting = middle_.load(std::memory_order_acquire);
    if (waiting & kFresh) b.changes.merge(slots_[waiting & 3]->changes);
    for (int i = 0; i < 3; ++i)
        if (i != back_) stale_[i].merge(f.changes);
    lack.clear();
    const uint8_t old = middle_.exchange(uint8_t(back_ | kFresh), std::memory_order_acq_rel);
    back_ = old & 3;
}

const Frame* FrameExchange::take() {
    if (!(middle_.load(std::memory_order_acquire) & kFresh)) return nullptr;
    uint8_t old = middle_.exchange(front_, std::memory_order_acq_rel);
    front_ = old & 3;
    return slots_[front_].get();
}

// ---------------------------------------------------------------------------------------
// SampleRing

SampleRing::SampleRing(size_t limit, size_t prefill) : limit_(limit), prefill_(prefill) {
    size_t cap = 1;
    while (cap < limit) cap <<= 1;
    buf_.assign(cap, 0);
    mask_ = cap - 1;
    if (prefill_ > limit_) prefill_ = limit_;
}

size_t SampleRing::level() const {
    return size_t(head_.load(std::memory_order_acquire) - tail_.load(std::memory_order_acquire));
}

void SampleRing::push(const int16_t* samples, size_t n) {
    uint64_t head = head_.load(std::memory_order_relaxed);
    uint64_t tail = tail_.load(std::memory_order_acquire);
    size_t room = limit_ - size_t(head - tail);
    size_t take = std::min(n, room);
    if (take < n) dropped_.fetch_add(n - take, std::memory_order_relaxed);
    for (size_t i = 0; i < take; ++i) buf_[(head + i) & mask_] = samples[i];
    head_.store(head + take, std::memory_order_release);
}

void SampleRing::mark_due(int64_t ns) {
    const uint32_t seq = mark_seq_.load(std::memory_order_relaxed);
    mark_seq_.store(seq + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    mark_head_.store(head_.load(std::memory_order_relaxed), std::memory_order_relaxed);
    mark_ns_.store(ns, std::memory_order_relaxed);
    mark_seq_.store(seq + 2, std::memory_order_release);
}

double SampleRing::due_level(int64_t now_ns, double rate) const {
    uint64_t head;
    int64_t ns;
    for (;;) {
        const uint32_t seq = mark_seq_.load(std::memory_order_acquire);
        if (seq == 0) return double(level());
        if (seq & 1) continue;  // a write under way: a few instructions long
        head = mark_head_.load(std::memory_order_relaxed);
        ns = mark_ns_.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (mark_seq_.load(std::memory_order_relaxed) == seq) break;
    }
    const uint64_t tail = tail_.load(std::memory_order_acquire);
    return (double(head) - double(tail)) - double(ns - now_ns) * rate / 1e9;
}

size_t SampleRing::take(int16_t* out, size_t n) {
    uint64_t tail = tail_.load(std::memory_order_relaxed);
    uint64_t head = head_.load(std::memory_order_acquire);
    size_t avail = size_t(head - tail);
    if (!playing_ && avail >= prefill_ && avail > 0) playing_ = true;
    if (!playing_) return 0;
    size_t got = std::min(n, avail);
    for (size_t i = 0; i < got; ++i) out[i] = buf_[(tail + i) & mask_];
    tail_.store(tail + got, std::memory_order_release);
    if (got < n) {
        playing_ = false;
        dry_on_silence_ = tail + got == idle_at_.load(std::memory_order_acquire);
        if (!dry_on_silence_) underruns_.fetch_add(1, std::memory_order_relaxed);
    }
    return got;
}

void SampleRing::pop(int16_t* out, size_t n) {
    size_t i = take(out, n);
    if (i) last_ = out[i - 1];
    // While dry, the last sample fades out (about 0.7 ms to a third) rather than stop
    // dead: a step there would click.
    for (; i < n; ++i) {
        int step = last_ / 32;
        if (!step && last_) step = last_ > 0 ? 1 : -1;
        last_ = int16_t(last_ - step);
        out[i] = last_;
    }
}

// ---------------------------------------------------------------------------------------
// RealtimeHost

void set_realtime_probe(RealtimeProbe* probe) {
    next_probe.store(probe, std::memory_order_release);
}

RealtimeHost::RealtimeHost(FrameExchange* frames, SampleRing* sound, RealtimeConfig config)
    : frames_(frames),
      sound_(sound),
      config_(config),
      probe_(next_probe.load(std::memory_order_acquire)) {
    run_ahead_ = us_to_ticks(config_.run_ahead_us);
    burst_wait_ = us_to_ticks(config_.burst_wait_us);
    max_lag_ = us_to_ticks(config_.max_lag_us);
    spin_ns_ = int64_t(config_.min_spin_us + config_.max_spin_us) * 500;
}

void RealtimeHost::start(Ticks current) {
    // Per thread: the program's thread sleeps, so its sleeps are made fine here.
    hostio::fine_sleeps();
    origin_ns_ = monotonic_ns();
    origin_ticks_ = current;
    share_origin();
    rendered_ = current;
    started_ = true;
}

Ticks RealtimeHost::wall_ticks() const {
    int64_t elapsed = monotonic_ns() - origin_ns_;
    if (elapsed <= 0) return origin_ticks_;
    return origin_ticks_ + Ticks((__int128)elapsed * kTimerHz / kNsPerSecond);
}

int64_t RealtimeHost::ticks_to_ns(Ticks t) const {
    __int128 d = (__int128)t - (__int128)origin_ticks_;
    return origin_ns_ + int64_t(d * kNsPerSecond / kTimerHz);
}

void RealtimeHost::check_closed() const {
    if (closed_.load(std::memory_order_acquire)) throw WindowClosed{};
}

void RealtimeHost::render_sound(Ticks until) {
    if (until <= rendered_) return;
    if (feeding_paused_) {
        if (speaker_silent()) {
            // The sound device plays this silence from its dry ring by itself; a recording
            // of the session still gets its samples, so that it keeps machine time.
            if (on_sound)
                render_samples(until, false);
            else
                speaker_skip(until);
            rendered_ = until;
            return;
        }
        feeding_paused_ = false;  // the speaker changed: its sound goes to the ring again
    }
    // Rendered even without a ring: the machine keeps the speaker's course until then.
    render_samples(until, true);
    rendered_ = until;
    if (sound_) sound_->mark_due(ticks_to_ns(until));
    if (probe_) probe_->rendered(until, sound_ ? sound_->level() : 0);
}

void RealtimeHost::render_samples(Ticks until, bool to_ring) {
    int16_t buf[512];
    for (;;) {
        const size_t n = speaker_render(buf, sizeof buf / sizeof buf[0], until);
        if (to_ring && sound_) sound_->push(buf, n);
        if (on_sound && n > 0) on_sound(buf, n);
        if (n < sizeof buf / sizeof buf[0]) break;
    }
}

bool RealtimeHost::ahead_too_far(Ticks t) const {
    const Ticks wall = wall_ticks();
    if (t <= wall) return false;  // never held back behind the wall clock
    if (t > wall + run_ahead_) return true;
    // Within the allowance, but the sound device has not taken enough: running on would
    // only drop samples.
    return sound_ && sound_->level() + kSampleRate / 1000 > sound_->limit();
}

bool RealtimeHost::hold_back(Ticks t, Ticks render_limit) {
    while (ahead_too_far(t)) {
        if (input_pending_.load(std::memory_order_acquire)) return false;
        check_closed();
        render_sound(render_limit);
        // Sleep until half the allowance is used, or a moment for the device to play.
        const int64_t half = ticks_to_ns(t - run_ahead_ / 2) - monotonic_ns();
        sleep_slice(std::clamp<int64_t>(half, 200000, kMaxSliceNs));
    }
    return true;
}

void RealtimeHost::sleep_slice(int64_t ns) {
    const int64_t before = monotonic_ns();
    // Sleeps on the input word: post() changes it and wakes this thread.
    const uint32_t seen = wake_.load(std::memory_order_acquire);
    if (input_pending_.load(std::memory_order_acquire)) return;
    hostio::wait_on(wake_, seen, before + ns);
    if (input_pending_.load(std::memory_order_acquire)) return;
    const int64_t over = monotonic_ns() - before - ns;
    oversleep_[oversleeps_++ % oversleep_.size()] = int32_t(std::clamp<int64_t>(over, 0, 1 << 30));
    if (oversleeps_ % 16 == 0 && oversleeps_ >= oversleep_.size()) {
        std::array<int32_t, 64> sorted = oversleep_;
        std::nth_element(sorted.begin(), sorted.begin() + 57, sorted.end());
        spin_ns_ = std::clamp<int64_t>(sorted[57] + 20000, int64_t(config_.min_spin_us) * 1000,
                                       int64_t(config_.max_spin_us) * 1000);
    }
}

bool RealtimeHost::sleep_until(Ticks target, bool precise, Ticks render_limit) {
    const int64_t target_ns = ticks_to_ns(target);
    for (;;) {
        if (input_pending_.load(std::memory_order_acquire)) return false;
        check_closed();
        int64_t left = target_ns - monotonic_ns();
        if (left <= 0) return true;
        if (precise && left <= spin_ns_) {
            while (monotonic_ns() < target_ns) {
                if (input_pending_.load(std::memory_order_relaxed)) return false;
                cpu_relax();
            }
            return true;
        }
        // Keep the sound flowing while the machine sleeps: the signal up to the wait's
        // deadline is already decided. A wait for input with nothing to feed (no sound
        // device, or silence) sleeps in one piece; an exact wait keeps its slices, whose
        // oversleeps set its closing spin.
        render_sound(std::min(render_limit, wall_ticks()));
        const int64_t slice = precise ? left - spin_ns_ : left;
        const bool feeding = sound_ && !feeding_paused_;
        sleep_slice(precise || feeding ? std::min(kMaxSliceNs, slice) : slice);
    }
}

Ticks RealtimeHost::wait(Ticks current, Ticks deadline) {
    if (probe_) probe_->waiting(current, deadline);
    return unobserved_wait(current, deadline);
}

Ticks RealtimeHost::unobserved_wait(Ticks current, Ticks deadline) {
    check_closed();
    if (!started_) start(current);
    render_sound(current);
    if (deadline <= current) return current;

    const Ticks wall = wall_ticks();
    if (wall >= deadline) {
        // Behind the wall clock: catch up at full speed, unless so far behind that the
        // host must have stopped us; then that time is given up.
        if (wall - deadline > max_lag_) {
            origin_ns_ = monotonic_ns();
            origin_ticks_ = deadline;
            share_origin();
        }
        slept_last_ = false;
        return deadline;
    }
    if (deadline - current < burst_wait_) {
        // Right after a wait that was slept (an interrupt, and the end of a pause a moment
        // later), with the machine not ahead of the wall clock, a short wait is slept
        // too: run ahead, the program would see that moment early. Short waits in a row
        // (a sampled-sound player's interrupts) still go in bursts.
        if (slept_last_ && current <= wall) {
            slept_last_ = false;
            if (!sleep_until(deadline, true, deadline))
                return std::clamp(wall_ticks(), current, deadline);
            render_sound(deadline);
            return deadline;
        }
        slept_last_ = false;
        // A short wait: run ahead in a burst while within the allowance; past it, let
        // the wall clock catch up half of it.
        if (!hold_back(deadline, current)) return current;
        return deadline;
    }
    slept_last_ = true;
    if (!sleep_until(deadline, true, deadline)) return std::clamp(wall_ticks(), current, deadline);
    note_lateness(deadline);
    render_sound(deadline);
    return deadline;
}

void RealtimeHost::note_lateness(Ticks deadline) {
    const int64_t late = std::max<int64_t>(0, monotonic_ns() - ticks_to_ns(deadline));
    ++late_us_[std::min<size_t>(size_t(late / 1000), kLateBuckets - 1)];
    ++lates_;
}

double RealtimeHost::pause_error_us(double fraction) const {
    if (lates_ == 0) return 0;
    const uint64_t rank = uint64_t(fraction * double(lates_ - 1));
    uint64_t seen = 0;
    for (size_t us = 0; us < kLateBuckets; ++us) {
        seen += late_us_[us];
        if (seen > rank) return double(us);
    }
    return double(kLateBuckets - 1);
}

void RealtimeHost::share_origin() {
    shared_origin_ticks_.store(origin_ticks_, std::memory_order_relaxed);
    shared_origin_ns_.store(origin_ns_, std::memory_order_release);
}

int64_t RealtimeHost::due_ns(Ticks t) const {
    const int64_t ns = shared_origin_ns_.load(std::memory_order_acquire);
    const Ticks ticks = shared_origin_ticks_.load(std::memory_order_relaxed);
    const __int128 d = (__int128)t - (__int128)ticks;
    return ns + int64_t(d * 1000000000 / kTimerHz);
}

Ticks RealtimeHost::wait_for_input(Ticks current, Ticks deadline, Ticks timely) {
    (void)deadline;
    // With nothing due for long (no timer running), machine time still moves on, a
    // second at a time.
    const Ticks limit = std::max(current, wall_ticks()) + kTimerHz;
    const Ticks until = std::min(timely, limit);
    if (probe_) probe_->waiting(current, until);
    check_closed();
    if (!started_) start(current);
    render_sound(current);
    // Silence needs no feeding: the sound device plays it from a dry ring by itself.
    if (sound_ && !feeding_paused_ && speaker_silent()) {
        feeding_paused_ = true;
        sound_->set_idle();
    }
    if (until <= current) return current;
    const Ticks wall = wall_ticks();
    slept_last_ = false;
    if (wall >= until) {
        if (wall - until > max_lag_) {
            origin_ns_ = monotonic_ns();
            origin_ticks_ = until;
            share_origin();
        }
        return until;
    }
    if (!sleep_until(until, false, until)) return std::clamp(wall_ticks(), current, until);
    render_sound(until);
    return until;
}

Ticks RealtimeHost::poll(Ticks current) {
    check_closed();
    if (!started_) start(current);
    const Ticks next = current + config_.poll_cost;
    // A program polling in a loop runs ahead of the wall clock by at most the allowance,
    // like the bursts of short waits.
    if (next > wall_ticks() + run_ahead_) hold_back(next, current);
    return next;
}

void RealtimeHost::frame(const Frame& f) {
    render_sound(f.ticks);
    // An unchanged screen is not handed over: the window keeps showing the last one.
    if (!frames_ || !f.changes.any) return;
    frames_->publish(f);
    if (on_frame) on_frame();
}

void RealtimeHost::pump_input() {
    check_closed();
    PointerWarp w;
    if (take_pointer_warp(&w)) {
        warp_.store(0x80000000u | uint32_t(uint16_t(w.y) & 0x7FFF) << 16 | uint16_t(w.x),
                    std::memory_order_release);
        if (on_warp) on_warp();
    }
    if (!input_pending_.load(std::memory_order_acquire)) return;
    {
        // The flag is cleared with the queue it stands for, so that it is never seen set
        // over an empty queue: a wait cut short by input always has input to take.
        std::lock_guard<std::mutex> lock(queue_mutex_);
        queue_.swap(draining_);
        input_pending_.store(false, std::memory_order_release);
    }
    for (const HostEvent& e : draining_) {
        switch (e.type) {
            case HostEvent::Type::KeyDown:
                key_down(e.key);
                break;
            case HostEvent::Type::KeyUp:
                key_up(e.key);
                break;
            case HostEvent::Type::MouseMove:
                mouse_move(e.x, e.y);
                break;
            case HostEvent::Type::MouseButton:
                mouse_button(e.button, e.down);
                break;
        }
        if (probe_) probe_->applied(e);
    }
    draining_.clear();
}

bool RealtimeHost::take_warp(int16_t* x, int16_t* y) {
    const uint32_t w = warp_.exchange(0, std::memory_order_acq_rel);
    if (!(w & 0x80000000u)) return false;
    *x = int16_t(w & 0xFFFF);
    *y = int16_t((w >> 16) & 0x7FFF);
    return true;
}

void RealtimeHost::post(const HostEvent& event) {
    // Reported first, so that it comes before the machine can have applied the event.
    if (probe_) probe_->posted(event, monotonic_ns());
    {
        std::lock_guard<std::mutex> lock(queue_mutex_);
        queue_.push_back(event);
        input_pending_.store(true, std::memory_order_release);
    }
    wake_.fetch_add(1, std::memory_order_acq_rel);
    hostio::wake_one(wake_);
}

void RealtimeHost::close() {
    closed_.store(true, std::memory_order_release);
    wake_.fetch_add(1, std::memory_order_acq_rel);
    hostio::wake_one(wake_);
}

}  // namespace pc
