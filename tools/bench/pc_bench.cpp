// pc-bench: prints one figure a line as "name value unit".
//
//   pause_<N>ms_error_median / _p99   how late (or early) an N ms pause of the window's
//                                     real-time clock ends, in µs, over 2,000 pauses
//   pause_<N>ms_cpu                   share of one core used meanwhile
//   host_sleep_500us_late_*           how late the host's own sleep wakes (context for
//                                     the pause figures: a busy host wakes late)
//   frame_argb                        capture_frame + frame_to_argb of the visible page
//                                     (and each of the two alone)
//   headless_virtual_second           wall time of one second of headless machine time
//                                     for a program that only pauses and polls
//   player_18643hz_*                  a program halting for each of 18,643 timer
//                                     interrupts a second on the real-time host: wall
//                                     time per second, sound device underruns, samples
//                                     dropped, CPU share
//
// Targets: pause error median <= 20 µs and p99 <= 100 µs; CPU <= 30 % at 1 ms and
// <= 10 % from 5 ms; frame_argb <= 0.2 ms; headless_virtual_second <= 5 ms.

#include <sys/prctl.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "frontend/platform.h"
#include "frontend/realtime_host.h"
#include "hostio/figures.h"
#include "hostio/files.h"
#include "pc/bios.h"
#include "pc/dos.h"
#include "pc/host.h"
#include "pc/machine.h"
#include "pc/ports.h"
#include "pc/screen.h"

namespace {

using hostio::figure;
using hostio::percentile;

int64_t thread_cpu_ns() {
    rusage u;
    getrusage(RUSAGE_THREAD, &u);
    return (int64_t(u.ru_utime.tv_sec) + u.ru_stime.tv_sec) * 1000000000 +
           (int64_t(u.ru_utime.tv_usec) + u.ru_stime.tv_usec) * 1000;
}

// What the host's sleep itself gives: how late a plain 500 µs sleep wakes up (with the
// timer slack lowered as the real-time host has it). The pause figures cannot be better
// than this allows without spinning longer.
void bench_host_sleep(int count) {
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    std::vector<double> late;
    for (int i = 0; i < count; ++i) {
        const int64_t t0 = pc::monotonic_ns();
        timespec ts{0, 500000};
        clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, nullptr);
        late.push_back(double(pc::monotonic_ns() - t0 - 500000) / 1000.0);
    }
    figure("host_sleep_500us_late_median", percentile(late, 0.5), "us");
    figure("host_sleep_500us_late_p99", percentile(late, 0.99), "us");
}

void bench_pauses(int count) {
    for (uint32_t ms : {1u, 5u, 9u}) {
        // No sound device: the speaker is rendered and dropped, as in the window then.
        pc::RealtimeHost host(nullptr, nullptr);
        pc::Ticks t = host.wait(pc::now(), pc::now() + pc::ms_to_ticks(1));
        std::vector<double> errors;
        errors.reserve(size_t(count));
        const int64_t wall0 = pc::monotonic_ns(), cpu0 = thread_cpu_ns();
        for (int i = 0; i < count; ++i) {
            // Each pause starts in step with the wall clock, so one late wake-up of the
            // host is counted once and not again in the catching up after it.
            t = std::max(t, host.wall_ticks());
            const pc::Ticks deadline = t + pc::ms_to_ticks(ms);
            t = host.wait(t, deadline);
            const int64_t late = pc::monotonic_ns() - host.wall_time_ns(deadline);
            errors.push_back(std::abs(double(late)) / 1000.0);
        }
        const double wall = double(pc::monotonic_ns() - wall0);
        const double cpu = double(thread_cpu_ns() - cpu0);
        const std::string base = "pause_" + std::to_string(ms) + "ms_";
        figure(base + "error_median", percentile(errors, 0.5), "us");
        figure(base + "error_p90", percentile(errors, 0.90), "us");
        figure(base + "error_p99", percentile(errors, 0.99), "us");
        figure(base + "cpu", 100.0 * cpu / wall, "%");
    }
}

void bench_frames(int count) {
    bios::set_mode(0x10);
    // Something on every plane, so no shortcut for an empty page applies.
    for (uint16_t off = 0; off < 28000; ++off) {
        pc::outpw(pc::sequencer::kIndex, uint16_t(((off & 15) | 1) << 8 | pc::sequencer::kMapMask));
        pc::vram_write(off, uint8_t(off * 37));
    }
    pc::outpw(pc::sequencer::kIndex, pc::sequencer::kAllPlanes << 8 | pc::sequencer::kMapMask);
    static pc::Frame frame;
    static uint32_t argb[pc::kScreenHeight * pc::kScreenWidth];
    std::vector<double> times, capture, convert;
    for (int i = 0; i < count; ++i) {
        const int64_t t0 = pc::monotonic_ns();
        pc::capture_frame(frame);
        const int64_t t1 = pc::monotonic_ns();
        pc::frame_to_argb(frame, argb);
        const int64_t t2 = pc::monotonic_ns();
        times.push_back(double(t2 - t0) / 1e6);
        capture.push_back(double(t1 - t0) / 1e6);
        convert.push_back(double(t2 - t1) / 1e6);
    }
    figure("frame_argb_median", percentile(times, 0.5), "ms");
    figure("frame_argb_p99", percentile(times, 0.99), "ms");
    figure("frame_capture_median", percentile(capture, 0.5), "ms");
    figure("frame_to_argb_median", percentile(convert, 0.5), "ms");
}

// The pause-and-poll program: 10 s of machine time, then it ends.
constexpr uint32_t kVirtualSeconds = 10;

int pause_and_poll_main(int, char**) {
    const uint32_t start = bios::tick_count();
    const uint32_t ticks = uint32_t(kVirtualSeconds * 1193182ull / 65536);
    while (bios::tick_count() - start < ticks) {
        dos::delay(1);
        (void)bios::key_ready();
        (void)pc::inp(pc::input_status::kColourStatus1);
    }
    return 0;
}

void bench_headless(int runs) {
    const pc::Program program{"pause-and-poll", pause_and_poll_main};
    pc::Options options;
    options.headless = true;
    std::vector<double> per_second;
    for (int i = 0; i < runs; ++i) {
        const int64_t t0 = pc::monotonic_ns();
        pc::RunResult r = pc::run_headless(program, options, {});
        const double ms = double(pc::monotonic_ns() - t0) / 1e6;
        if (r.end != pc::RunEnd::exited) {
            std::fprintf(stderr, "pc-bench: the pause-and-poll run did not end normally\n");
            std::exit(1);
        }
        per_second.push_back(ms / kVirtualSeconds);
    }
    figure("headless_virtual_second", percentile(per_second, 0.5), "ms");
}

// A sampled-sound player as the labyrinth has one: timer channel 0 at divisor 64
// (18,643 interrupts a second), one hlt per interrupt, the speaker bit flipped in the
// handler. Through the real-time host, with a consumer taking 256 samples every 5.33 ms
// as a sound device does: the run must lose no sample.
struct PlayerState {
    uint32_t interrupts = 0;
    pc::Handler old_int8 = nullptr;
};
PlayerState player;

void player_int8() {
    ++player.interrupts;
    // The speaker data bit follows the interrupt count; the gate stays on.
    using pc::system_port::kSpeakerData, pc::system_port::kTimer2Gate;
    const uint8_t data = (player.interrupts & 1) ? kSpeakerData : 0;
    pc::outp(pc::system_port::kPort,
             uint8_t((pc::inp(pc::system_port::kPort) & ~kSpeakerData) | data | kTimer2Gate));
    pc::outp(pc::pic::kCommand, pc::pic::kEoi);
}

void bench_player(double seconds) {
    pc::SampleRing ring(700, 320);
    pc::RealtimeConfig config;
    config.run_ahead_us = 6000;
    pc::RealtimeHost host(nullptr, &ring, config);
    pc::set_host(&host);
    pc::Options options;
    pc::boot(options);

    std::atomic<bool> run{true};
    std::thread device([&] {
        int16_t buf[256];
        int64_t next = pc::monotonic_ns();
        while (run.load()) {
            next += 256 * 1000000000LL / 48000;
            timespec ts{time_t(next / 1000000000), long(next % 1000000000)};
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
            ring.pop(buf, 256);
        }
    });

    player = {};
    player.old_int8 = dos::getvect(pc::vec::kTimer);
    dos::setvect(pc::vec::kTimer, player_int8);
    pc::outp(pc::timer::kControl,
             pc::timer::kSelectChannel0 | pc::timer::kAccessLowHigh | pc::timer::kMode3);
    pc::outp(pc::timer::kChannel0, 64);
    pc::outp(pc::timer::kChannel0, 0);
    const int64_t wall0 = pc::monotonic_ns(), cpu0 = thread_cpu_ns();
    const uint32_t target = uint32_t(seconds * 1193182 / 64);
    bool counting = false;
    uint64_t underruns_at_start = 0, dropped_at_start = 0;
    while (player.interrupts < target) {
        pc::hlt();
        if (!counting && pc::monotonic_ns() - wall0 > 50000000) {
            // The device starts dry; count from when playback has settled.
            counting = true;
            underruns_at_start = ring.underruns();
            dropped_at_start = ring.dropped();
        }
    }
    const double wall = double(pc::monotonic_ns() - wall0);
    const double cpu = double(thread_cpu_ns() - cpu0);
    pc::outp(pc::timer::kControl,
             pc::timer::kSelectChannel0 | pc::timer::kAccessLowHigh | pc::timer::kMode3);
    pc::outp(pc::timer::kChannel0, 0);
    pc::outp(pc::timer::kChannel0, 0);
    dos::setvect(pc::vec::kTimer, player.old_int8);
    run = false;
    device.join();
    figure("player_18643hz_wall_per_second", wall / 1e6 / seconds, "ms");
    figure("player_18643hz_underruns", double(ring.underruns() - underruns_at_start), "count");
    figure("player_18643hz_dropped", double(ring.dropped() - dropped_at_start), "samples");
    figure("player_18643hz_cpu", 100.0 * cpu / wall, "%");
    pc::set_host(nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    hostio::ignore_write_signals();
    int pauses = 2000;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--pauses") && i + 1 < argc) {
            pauses = std::max(10, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: pc-bench [--pauses N]  (default 2000 a length)\n");
            return 2;
        }
    }
    pc::Options options;
    options.headless = true;
    pc::set_host(nullptr);
    pc::boot(options);
    bench_frames(2000);
    bench_headless(5);
    pc::boot(options);
    bench_host_sleep(pauses);
    bench_pauses(pauses);
    bench_player(3.0);
    return 0;
}
