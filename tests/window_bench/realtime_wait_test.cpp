// The real-time host's choice between sleeping a short wait and running it in a burst:
// the end of a pause that comes a moment after an interrupt is slept to its time, while
// a train of short waits (a sampled-sound player) still runs ahead in bursts.
#include <gtest/gtest.h>

#include <algorithm>

#include "frontend/realtime_host.h"
#include "pc/machine.h"

namespace pc {
namespace {

TEST(RealtimeWait, ShortWaitRightAfterASleptOneIsNotRunAhead) {
    RealtimeHost host(nullptr, nullptr);
    Ticks t = host.wait(0, ms_to_ticks(5));  // an interrupt some way off: slept
    ASSERT_EQ(t, ms_to_ticks(5));
    // The pause ends 100 µs after the interrupt.
    const Ticks end = t + 119;
    t = host.wait(t, end);
    EXPECT_EQ(t, end);
    EXPECT_GE(host.wall_ticks(), end);
}

TEST(RealtimeWait, ShortWaitsInARowStillRunInBursts) {
    RealtimeConfig cfg;
    cfg.run_ahead_us = 5000;
    RealtimeHost host(nullptr, nullptr, cfg);
    Ticks t = host.wait(0, ms_to_ticks(2));  // slept: the train below starts in step
    Ticks max_ahead = 0;
    const Ticks stop = t + ms_to_ticks(30);
    while (t < stop) {
        t = host.wait(t, t + 54);  // 18.6 kHz
        const Ticks wall = host.wall_ticks();
        if (t > wall) max_ahead = std::max(max_ahead, t - wall);
    }
    EXPECT_GT(max_ahead, ms_to_ticks(1));
    EXPECT_LE(max_ahead, ms_to_ticks(5) + 54);
}

}  // namespace
}  // namespace pc
