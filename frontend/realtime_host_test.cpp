#include "frontend/realtime_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "frontend/platform.h"
#include "pc/devices.h"
#include "pc/machine.h"
#include "pc/ports.h"

namespace pc {
namespace {

// A frame numbered n whose rows in `rows` (spans of 8-pixel columns) hold n.
void paint(Frame& f, uint32_t n, const std::vector<std::array<int, 3>>& rows) {
    f.changes.clear();
    for (const auto& [y, b0, b1] : rows) {
        std::memset(&f.index[y][b0 * 8], int(n & 0xFF), size_t(b1 - b0) * 8);
        FrameChanges one;
        one.clear();
        one.any = true;
        one.begin[y] = uint8_t(b0);
        one.end[y] = uint8_t(b1);
        f.changes.merge(one);
    }
    f.palette[0] = uint8_t(n);
    f.ticks = n;
}

TEST(FrameExchange, ConsumerGetsNewestFrameAndWhatChangedSinceItsLast) {
    FrameExchange ex;
    auto made = std::make_unique<Frame>();
    EXPECT_EQ(ex.take(), nullptr);
    std::memset(made->index, 0, sizeof made->index);
    made->changes.set_all();
    made->ticks = 1;
    ex.publish(*made);
    paint(*made, 2, {{10, 1, 3}});
    ex.publish(*made);
    paint(*made, 3, {{20, 5, 6}});
    ex.publish(*made);
    // Three frames, one taken: the newest, with the first one's changes (everything).
    const Frame* f = ex.take();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->ticks, 3u);
    EXPECT_TRUE(f->changes.all);
    EXPECT_EQ(std::memcmp(f->index, made->index, sizeof made->index), 0);
    EXPECT_EQ(ex.take(), nullptr);
    paint(*made, 4, {{30, 0, 2}});
    ex.publish(*made);
    paint(*made, 5, {{31, 7, 9}});
    ex.publish(*made);
    f = ex.take();
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(f->changes.all);
    for (int y = 0; y < kScreenHeight; ++y)
        EXPECT_EQ(f->changes.begin[y] < f->changes.end[y], y == 30 || y == 31) << y;
    EXPECT_EQ(std::memcmp(f->index, made->index, sizeof made->index), 0);

    // Concurrently: every frame taken is one the producer finished, in order, and a copy
    // kept up to date from the changes alone stays equal to it.
    constexpr uint32_t kFrames = 3000;
    std::thread producer([&] {
        auto p = std::make_unique<Frame>(*made);
        uint32_t seed = 1;
        for (uint32_t n = 6; n < 6 + kFrames; ++n) {
            std::vector<std::array<int, 3>> rows;
            for (int k = 0; k < 3; ++k) {
                seed = seed * 1103515245u + 12345u;
                const int y = int(seed >> 8) % kScreenHeight;
                const int b0 = int(seed >> 20) % 80;
                rows.push_back({y, b0, std::min(80, b0 + 1 + int(seed % 5))});
            }
            paint(*p, n, rows);
            ex.publish(*p);
        }
    });
    auto copy = std::make_unique<Frame>(*f);
    uint64_t last = 5;
    int seen = 0;
    while (last < 5 + kFrames) {
        const Frame* g = ex.take();
        if (!g) continue;
        ASSERT_GT(g->ticks, last);
        for (int y = 0; y < kScreenHeight; ++y)
            if (g->changes.begin[y] < g->changes.end[y])
                std::memcpy(&copy->index[y][g->changes.begin[y] * 8],
                            &g->index[y][g->changes.begin[y] * 8],
                            size_t(g->changes.end[y] - g->changes.begin[y]) * 8);
        ASSERT_EQ(std::memcmp(copy->index, g->index, sizeof g->index), 0) << g->ticks;
        EXPECT_EQ(g->palette[0], uint8_t(g->ticks));
        last = g->ticks;
        ++seen;
    }
    producer.join();
    EXPECT_GT(seen, 0);
}

TEST(SampleRing, PrefillLimitAndUnderrun) {
    SampleRing ring(100, 40);
    std::vector<int16_t> in(150), out(30);
    for (size_t i = 0; i < in.size(); ++i) in[i] = int16_t(i + 1);

    // Below the prefill nothing plays: silence (the held value, 0 at start).
    ring.push(in.data(), 39);
    ring.pop(out.data(), 30);
    for (int16_t s : out) EXPECT_EQ(s, 0);
    EXPECT_EQ(ring.level(), 39u);

    // At the prefill it plays in order.
    ring.push(in.data() + 39, 1);
    ring.pop(out.data(), 30);
    for (size_t i = 0; i < 30; ++i) EXPECT_EQ(out[i], int16_t(i + 1));

    // Running dry: what is left, then the last sample fading towards silence; playing
    // starts again only at the prefill.
    ring.pop(out.data(), 30);
    for (size_t i = 0; i < 10; ++i) EXPECT_EQ(out[i], int16_t(31 + i));
    EXPECT_EQ(out[10], 40 - 40 / 32);
    for (size_t i = 11; i < 30; ++i) EXPECT_LE(out[i], out[i - 1]);
    EXPECT_EQ(ring.underruns(), 1u);
    ring.push(in.data(), 20);
    ring.pop(out.data(), 5);
    for (size_t i = 0; i < 5; ++i) EXPECT_LT(out[i], 40);  // still fading, not playing
    EXPECT_EQ(ring.level(), 20u);

    // Never more than the limit: the excess is dropped and counted.
    ring.push(in.data(), 150);
    EXPECT_EQ(ring.level(), 100u);
    EXPECT_EQ(ring.dropped(), 70u);
}

// Running dry where the producer went idle (silence it does not feed) is no gap; running
// dry after it has fed again is one.
TEST(SampleRing, RunningDryOnSilenceIsNoGap) {
    SampleRing ring(1000, 1);
    std::vector<int16_t> in(300, 0), out(300);
    ring.push(in.data(), 100);
    ring.set_idle();
    EXPECT_TRUE(ring.unfed());
    EXPECT_EQ(ring.take(out.data(), 150), 100u);
    EXPECT_TRUE(ring.dry_on_silence());
    EXPECT_EQ(ring.underruns(), 0u);

    // Idle again, but fed before the ring got there: the dry point is not the idle one.
    ring.push(in.data(), 100);
    ring.set_idle();
    ring.push(in.data(), 50);
    EXPECT_FALSE(ring.unfed());
    EXPECT_EQ(ring.take(out.data(), 200), 150u);
    EXPECT_FALSE(ring.dry_on_silence());
    EXPECT_EQ(ring.underruns(), 1u);
}

// The samples waiting that are due by a moment: what the producer marked as due then,
// less what lies ahead of that moment, plus what is due but not pushed yet.
TEST(SampleRing, DueLevelCountsOnlyWhatIsDue) {
    SampleRing ring(1000, 1);
    std::vector<int16_t> in(300, 0), out(50);
    ring.push(in.data(), 100);
    EXPECT_DOUBLE_EQ(ring.due_level(0, 48000), 100);  // no mark yet: the level
    const int64_t t = 1000000000;
    ring.mark_due(t);  // the 100th sample is due at t
    struct Case {
        int64_t at;
        double due;
    };
    for (const Case& c :
         {Case{t, 100}, Case{t - 1000000, 52}, Case{t + 1000000, 148}, Case{t - 3000000, -44}}) {
        SCOPED_TRACE(c.at);
        EXPECT_NEAR(ring.due_level(c.at, 48000), c.due, 1e-9);
    }
    ring.take(out.data(), 50);
    EXPECT_NEAR(ring.due_level(t, 48000), 50, 1e-9);
    ring.push(in.data(), 48);  // one more millisecond, due 1 ms later
    ring.mark_due(t + 1000000);
    EXPECT_NEAR(ring.due_level(t, 48000), 50, 1e-9);
}

TEST(RealtimeHost, ShortWaitsRunAheadOnlyWithinTheAllowance) {
    RealtimeConfig cfg;
    cfg.run_ahead_us = 5000;
    RealtimeHost host(nullptr, nullptr, cfg);
    const Ticks allowance = ms_to_ticks(5);
    // An interrupt every 54 ticks (about 18.6 kHz), for 40 ms of machine time.
    Ticks t = 1000;
    const int64_t start = monotonic_ns();
    Ticks max_ahead = 0;
    while (t < 1000 + ms_to_ticks(40)) {
        t = host.wait(t, t + 54);
        Ticks wall = host.wall_ticks();
        if (t > wall) max_ahead = std::max(max_ahead, t - wall);
    }
    const double elapsed_ms = double(monotonic_ns() - start) / 1e6;
    // Bursts: the machine was ahead of the wall clock, but never by more than allowed,
    // and 40 ms of machine time took at least 40 ms less the allowance.
    EXPECT_GT(max_ahead, 0u);
    EXPECT_LE(max_ahead, allowance + 54);
    EXPECT_GE(elapsed_ms, 40.0 - 5.0 - 0.5);
}

TEST(RealtimeHost, LongWaitEndsOnTheDeadlineOrEarlyOnInput) {
    RealtimeHost host(nullptr, nullptr);
    Ticks t = host.wait(0, ms_to_ticks(20));
    EXPECT_EQ(t, ms_to_ticks(20));
    EXPECT_GE(host.wall_ticks(), ms_to_ticks(20));

    std::thread poster([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        host.post(HostEvent{HostEvent::Type::MouseMove});
    });
    const Ticks deadline = t + ms_to_ticks(5000);
    Ticks woke = host.wait(t, deadline);
    poster.join();
    EXPECT_LT(woke, deadline);
    EXPECT_GE(woke, t);
}

TEST(RealtimeHost, ClosingStopsTheProgramAtItsNextCall) {
    RealtimeHost host(nullptr, nullptr);
    EXPECT_NO_THROW(host.wait(0, 100));
    EXPECT_NO_THROW(host.poll(100));
    host.close();
    EXPECT_THROW(host.wait(200, 300), WindowClosed);
    EXPECT_THROW(host.poll(300), WindowClosed);
    EXPECT_THROW(host.pump_input(), WindowClosed);

    // Also from inside a long wait.
    RealtimeHost other(nullptr, nullptr);
    std::thread closer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        other.close();
    });
    EXPECT_THROW(other.wait(0, ms_to_ticks(5000)), WindowClosed);
    closer.join();
}

// The samples of machine time up to t (48 kHz, as the speaker renders them).
size_t samples_to(Ticks t) {
    return size_t(t * 48000 / kTimerHz);
}

// Waiting for input with the speaker silent, the host neither feeds the ring (it lets it
// run dry as silence) nor wakes for it; the wait lasts to the event that must come on
// time. Once the speaker changes, its sound goes to the ring again. A recording of the
// session (on_sound) gets every sample all along, the silence not fed included, so that
// it keeps machine time.
TEST(RealtimeHost, SilenceIsNotFedWhileWaitingForInput) {
    SampleRing ring(8192, 320);  // no consumer here: room for all of it
    RealtimeHost host(nullptr, &ring);
    std::vector<int16_t> recorded;
    host.on_sound = [&recorded](const int16_t* s, size_t n) {
        recorded.insert(recorded.end(), s, s + n);
    };
    set_host(&host);
    boot(Options{});
    Ticks t = host.wait(now(), now() + ms_to_ticks(30));  // 30 ms of silence rendered
    const uint64_t pushed = ring.pushed();
    EXPECT_GE(pushed, 1400u);
    EXPECT_EQ(recorded.size(), pushed);
    const Ticks timely = t + ms_to_ticks(40);
    t = host.wait_for_input(t, t + ms_to_ticks(8), timely);
    EXPECT_EQ(t, timely);
    EXPECT_TRUE(ring.unfed());
    EXPECT_EQ(ring.pushed(), pushed);
    EXPECT_EQ(recorded.size(), samples_to(t));
    EXPECT_EQ(std::count(recorded.begin() + long(pushed), recorded.end(), int16_t(0)),
              long(recorded.size() - pushed));

    // 1,000 Hz on the speaker from here: fed again, from this moment on.
    detail::machine.now = t;
    outp(0x43, 0xB6);
    outp(0x42, 1193 & 0xFF);
    outp(0x42, 1193 >> 8);
    outp(0x61, uint8_t(inp(0x61) | 3));
    const Ticks end = host.wait(now(), now() + ms_to_ticks(10));
    EXPECT_GE(ring.pushed() - pushed, 400u);
    EXPECT_LE(ring.pushed() - pushed, 520u);
    EXPECT_EQ(recorded.size(), samples_to(end));
    outp(0x61, uint8_t(inp(0x61) & ~3));
    set_host(nullptr);
}

TEST(RealtimeHost, SoundKeepsFlowingWhileTheMachineSleeps) {
    SampleRing ring(700, 320);
    RealtimeHost host(nullptr, &ring);
    set_host(&host);
    boot(Options{});
    // 1,000 Hz on the speaker: channel 2 in mode 3, gated and connected.
    outp(pc::timer::kControl,
         pc::timer::kSelectChannel2 | pc::timer::kAccessLowHigh | pc::timer::kMode3);
    outp(pc::timer::kChannel2, 1193 & 0xFF);
    outp(pc::timer::kChannel2, 1193 >> 8);
    outp(pc::system_port::kPort,
         uint8_t(inp(pc::system_port::kPort) | pc::system_port::kSpeakerBits));

    // Watch the ring from another thread during one 50 ms wait: samples must arrive
    // while the wait is still going on, not only when it ends.
    std::atomic<bool> waiting{true};
    std::atomic<size_t> seen_during{0};
    std::thread watcher([&] {
        while (waiting.load()) {
            seen_during = std::max(seen_during.load(), ring.level());
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    const Ticks t = now();
    host.wait(t, t + ms_to_ticks(50));
    waiting = false;
    watcher.join();
    const size_t after = ring.level();
    EXPECT_GT(seen_during.load(), 0u);
    EXPECT_EQ(after, ring.limit());  // 50 ms is 2,400 samples: more than the ring holds

    // What was rendered is the tone: both half-waves present.
    std::vector<int16_t> out(400);
    ring.pop(out.data(), out.size());
    int pos = 0, neg = 0;
    for (int16_t v : out) pos += v > 2000, neg += v < -2000;
    EXPECT_GT(pos, 50);
    EXPECT_GT(neg, 50);
    outp(pc::system_port::kPort,
         uint8_t(inp(pc::system_port::kPort) & ~pc::system_port::kSpeakerBits));
    set_host(nullptr);
}

}  // namespace
}  // namespace pc
