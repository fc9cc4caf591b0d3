// The window front end's host: machine time on the wall clock, with frames, sound and
// input carried between the program's thread and the window's thread.
//
// Nothing else is shared between the two threads: frames go through a triple buffer,
// sound through a single-producer single-consumer ring, host input through a queue.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "pc/host.h"
#include "pc/input.h"
#include "pc/screen.h"

namespace pc {

class SoundPacer;

// Thrown into the program's thread by the host once the window has been closed; the
// window front end's runner catches it and ends the run without the program's results.
struct WindowClosed {};

// Triple buffer of frames: the producer always has a slot to write, the consumer always
// reads the newest complete frame, and neither ever waits for the other. A frame taken
// says in its `changes` what differs from the frame taken before it (the changes of
// frames published meanwhile and never taken are merged in), so the consumer redraws
// only that; the producer copies into its slot only what that slot lacks.
class FrameExchange {
  public:
    FrameExchange();

    // Producer: hands over a copy of `frame`, whose `changes` say what differs from the
    // frame published before it.
    void publish(const Frame& frame);

    // Consumer: the newest frame published since the last call, or nullptr when there
    // is none. The frame stays valid until the next call.
    const Frame* take();

  private:
    static constexpr uint8_t kFresh = 4;  // flag bit beside the slot number in middle_
    std::unique_ptr<Frame> slots_[3];
    FrameChanges stale_[3];  // producer: what each slot lacks of the newest frame
    uint8_t back_ = 0, front_ = 1;
    std::atomic<uint8_t> middle_{2};
};

// Sound samples from the program's thread to the audio callback. The level is held
// between `prefill` and `limit` samples: playback starts (and restarts after running
// dry) once `prefill` are waiting, and samples beyond `limit` are dropped, so the
// buffering never exceeds `limit`.
class SampleRing {
  public:
    SampleRing(size_t limit, size_t prefill);

    // Producer side.
    void push(const int16_t* samples, size_t n);
    // Producer side: the last sample pushed so far is due at wall clock `ns`
    // (monotonic_ns). The consumer then tells the samples it holds for moments already
    // past from those rendered ahead of the wall clock.
    void mark_due(int64_t ns);
    // Consumer side: always fills n samples; while dry, the last sample fades out.
    void pop(int16_t* out, size_t n);
    // Consumer side: up to n samples while playing (none before the prefill is reached);
    // fewer than n means the ring ran dry (an underrun) and waits for the prefill again.
    size_t take(int16_t* out, size_t n);

    // Producer side: the stream stops here for silence; the producer feeds nothing until
    // the sound changes. Running dry at this point is not a gap (the device plays
    // silence, which is what it would have been given).
    void set_idle() {
        idle_at_.store(head_.load(std::memory_order_relaxed), std::memory_order_release);
    }
    // Consumer side: nothing has been pushed since the producer went idle.
    bool unfed() const {
        return idle_at_.load(std::memory_order_acquire) == head_.load(std::memory_order_acquire);
    }
    // Consumer side: whether the ring last ran dry where the producer had gone idle.
    bool dry_on_silence() const { return dry_on_silence_; }

    size_t level() const;
    // Samples pushed (and kept) since the start.
    uint64_t pushed() const { return head_.load(std::memory_order_acquire); }
    // Consumer side: the samples waiting that are due by wall clock now_ns, at `rate` a
    // second: the level less what was rendered ahead, plus what is due but not pushed
    // yet (negative when everything waiting lies ahead). The level before any mark.
    double due_level(int64_t now_ns, double rate) const;
    size_t limit() const { return limit_; }
    uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }
    // Times the ring ran dry while playing, but where the producer had gone idle.
    uint64_t underruns() const { return underruns_.load(std::memory_order_relaxed); }

  private:
    std::vector<int16_t> buf_;
    size_t mask_, limit_, prefill_;
    std::atomic<uint64_t> head_{0}, tail_{0};  // samples written / read since start
    bool playing_ = false;                     // consumer only
    int16_t last_ = 0;                         // consumer only (pop)
    std::atomic<uint64_t> dropped_{0}, underruns_{0};
    std::atomic<uint64_t> idle_at_{~uint64_t(0)};  // head when the producer went idle
    bool dry_on_silence_ = false;                  // consumer only
    // The last mark_due: samples pushed then, and when the last of them is due. Written
    // under a sequence count (odd while a write is under way).
    std::atomic<uint32_t> mark_seq_{0};
    std::atomic<uint64_t> mark_head_{0};
    std::atomic<int64_t> mark_ns_{0};
};

// Host input as the window thread records it.
struct HostEvent {
    enum class Type : uint8_t { KeyDown, KeyUp, MouseMove, MouseButton } type;
    Key key = Key::Esc;
    MouseButton button = MouseButton::Left;
    bool down = false;
    int16_t x = 0, y = 0;
};

// Observation points for timing benchmarks: when input enters and reaches the machine,
// every wait the machine asks for, and every push of sound. A host takes the probe set
// by set_realtime_probe() when it is made; without one it only tests a null pointer at
// these points. Calls come on the program's thread unless noted; a probe may read the
// host's and the machine's state but must change neither.
struct RealtimeProbe {
    virtual ~RealtimeProbe() = default;
    // Window thread: `event` enters the input queue now, at wall clock `ns`
    // (monotonic_ns()); called just before, so before the machine can apply it.
    virtual void posted(const HostEvent& event, int64_t ns) { (void)event, (void)ns; }
    // The machine has just taken `event` from the queue (pc::now() is the machine time).
    virtual void applied(const HostEvent& event) { (void)event; }
    // Host::wait was entered, before any sound is rendered or time slept.
    virtual void waiting(Ticks current, Ticks deadline) { (void)current, (void)deadline; }
    // Sound up to machine time `until` has just been handed to the sound ring, which now
    // holds `ring_level` samples (0 without a ring).
    virtual void rendered(Ticks until, size_t ring_level) { (void)until, (void)ring_level; }
    // Window thread, once the sound device plays: what feeds it (its stats() and ring()
    // may be read from any thread until the front end returns).
    virtual void sound_device(const SoundPacer* pacer) { (void)pacer; }
};

// The probe hosts made from now on report to (nullptr: none). Set it before the front
// end makes its host; it must outlive that host.
void set_realtime_probe(RealtimeProbe* probe);

struct RealtimeConfig {
    // How far machine time may run ahead of the wall clock: short waits (an interrupt
    // every few dozen µs) are then run in bursts instead of being slept one by one.
    uint32_t run_ahead_us = 8000;
    // Waits shorter than this are taken in bursts; longer ones are slept exactly.
    uint32_t burst_wait_us = 250;
    // The last part of an exact wait is spun rather than slept: as long as the host's
    // sleeps have recently overslept (90th percentile of the last 64, plus a margin),
    // within these bounds.
    uint32_t min_spin_us = 60;
    uint32_t max_spin_us = 400;
    // Machine time further behind the wall clock than this is given up (the host was
    // suspended or the program computed for long), rather than caught up at full speed.
    uint32_t max_lag_us = 250000;
    // The machine time one poll of a device costs.
    Ticks poll_cost = 2;
};

class RealtimeHost final : public Host {
  public:
    // frames and sound may be null (no picture wanted; no sound device: the speaker is
    // rendered and dropped). A ring given here must have a consumer: the machine does
    // not run ahead of what it has taken.
    RealtimeHost(FrameExchange* frames, SampleRing* sound, RealtimeConfig config = {});

    // Program thread (Host).
    Ticks wait(Ticks current, Ticks deadline) override;
    // Slept without the closing spin, up to `timely`: no vertical retrace wakes the
    // program for nothing, and the 18.2 Hz timer still comes on time (to the host's
    // sleep); the sound keeps flowing meanwhile.
    Ticks wait_for_input(Ticks current, Ticks deadline, Ticks timely) override;
    Ticks poll(Ticks current) override;
    void frame(const Frame& frame) override;
    void pump_input() override;

    // Window thread.
    void post(const HostEvent& event);
    // The window is gone: the program's next call into the host throws WindowClosed.
    void close();
    bool closed() const { return closed_.load(std::memory_order_acquire); }
    // Called on the program's thread after each published frame (wakes the window).
    std::function<void()> on_frame;
    // Called on the program's thread when the mouse driver has put the pointer where
    // the host pointer should follow (take_warp then says where).
    std::function<void()> on_warp;
    // Window thread: the screen pixel the host pointer is to be moved to, once.
    bool take_warp(int16_t* x, int16_t* y);
    // Called on the program's thread with the speaker's samples as they are rendered, in
    // order (a recording of the session): every sample of machine time, also the silence
    // that the sound ring is not fed while the program waits for input.
    std::function<void(const int16_t*, size_t)> on_sound;

    // Machine time that corresponds to the wall clock now, and the wall clock
    // (monotonic_ns) at which machine time t is due (after the first call).
    Ticks wall_ticks() const;
    int64_t wall_time_ns(Ticks t) const { return ticks_to_ns(t); }
    const RealtimeConfig& config() const { return config_; }
    RealtimeProbe* probe() const { return probe_; }

    // How late the waits that were slept to their deadline woke, in µs: the given
    // fraction (0.5 median, 0.99) of them; 0 before any. Program thread, or after it.
    double pause_error_us(double fraction) const;
    // Any thread: the wall clock at which machine time t was due, as the program's thread
    // last set the clock's origin (for the window's frame lag).
    int64_t due_ns(Ticks t) const;

  private:
    Ticks unobserved_wait(Ticks current, Ticks deadline);
    void start(Ticks current);
    void check_closed() const;
    void render_sound(Ticks until);
    // The speaker's samples up to `until` to the recording (on_sound) and, when to_ring,
    // to the sound ring.
    void render_samples(Ticks until, bool to_ring);
    // Whether machine time t is further ahead of the wall clock than allowed, or than
    // the sound device has room for; hold_back sleeps until it is not (false: host
    // input arrived first).
    bool ahead_too_far(Ticks t) const;
    bool hold_back(Ticks t, Ticks render_limit);
    // Sleeps until the wall clock reaches machine time `target`: precise ends with a
    // spin. Returns false when host input arrived first.
    bool sleep_until(Ticks target, bool precise, Ticks render_limit);
    int64_t ticks_to_ns(Ticks t) const;
    void sleep_slice(int64_t ns);

    FrameExchange* frames_;
    SampleRing* sound_;
    RealtimeConfig config_;
    RealtimeProbe* probe_;
    Ticks run_ahead_, burst_wait_, max_lag_;
    // Recent oversleeps of the host's sleep call (ns), and the spin they call for.
    std::array<int32_t, 64> oversleep_{};
    size_t oversleeps_ = 0;
    int64_t spin_ns_;
    // Lateness of exact waits: microseconds 0..kLateBuckets - 1 (the last holds the rest).
    static constexpr size_t kLateBuckets = 4096;
    std::vector<uint32_t> late_us_ = std::vector<uint32_t>(kLateBuckets);
    uint64_t lates_ = 0;
    void note_lateness(Ticks deadline);
    // The clock's origin for other threads (due_ns), set with origin_ns_ and origin_ticks_.
    std::atomic<int64_t> shared_origin_ns_{0};
    std::atomic<Ticks> shared_origin_ticks_{0};
    void share_origin();

    bool started_ = false;
    bool slept_last_ = false;  // the last wait was slept to its deadline (not a burst)
    int64_t origin_ns_ = 0;    // wall clock (CLOCK_MONOTONIC, ns) at machine time origin_ticks_
    Ticks origin_ticks_ = 0;
    Ticks rendered_ = 0;  // machine time up to which sound has been rendered
    // The program waits for input with the speaker silent: its samples are not pushed
    // (the ring is idle) until the speaker changes; nor is the machine woken to feed it.
    bool feeding_paused_ = false;

    std::mutex queue_mutex_;
    std::vector<HostEvent> queue_;
    std::vector<HostEvent> draining_;
    std::atomic<bool> input_pending_{false};
    std::atomic<bool> closed_{false};
    // A pointer warp for the window: bit 31 set, y in bits 16-30, x in bits 0-15.
    std::atomic<uint32_t> warp_{0};
    // Changed by post() and close() to wake the program's thread from its sleep.
    std::atomic<uint32_t> wake_{0};
    static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
};

// CLOCK_MONOTONIC in nanoseconds.
int64_t monotonic_ns();

}  // namespace pc
