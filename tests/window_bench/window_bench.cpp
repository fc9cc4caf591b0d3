// window-bench: the tracker and the labyrinth in the window front end, timed on the
// wall clock. Prints one figure a line as "name value unit"; measures, asserts nothing.
//
// Both programs run through pc::run_window with SDL's offscreen video and dummy audio
// drivers (unless SDL_VIDEODRIVER / SDL_AUDIODRIVER are set), so no display is needed.
// Input goes in as SDL events, the way the window receives a person's keys and mouse.
//
// tracker (a whole test, or --tracker-seconds N then Esc; a mouse sweeping meanwhile):
//   tracker_pause_error_median / _p99 / _max   how far from its due wall time each pass's
//                                              pause of Mcs ms ends, in µs
//   tracker_pause_early_share / _early_max     pauses ending before their due time
//   tracker_pass_work_median / _p99 / _max     wall time from a pause's end to the next
//                                              pause's start: the pass's own work
//   tracker_waits_outside_pauses               machine waits between pauses (a pass that
//                                              waits for the screen or anything else),
//                                              passes that moved the watcher's eyes apart
//   tracker_eye_pass_*                         those passes: each eye movement busy-waits
//                                              one to three system ticks
//   tracker_test_wall / _machine               the test from start to its end
//   tracker_test_wall_minus_150s               the test's wall time less 150 s
// labyrinth (a random walk of --presses arrow keys, never into the end of the walk):
//   labyrinth_key_to_sound_median / _max       from the key event entering the window's
//                                              input queue to the first speaker change of
//                                              its step or bump sound, that change taken
//                                              at its due time on the wall clock
//   labyrinth_key_to_step_* / _bump_*          the same, steps and bumps apart
//   labyrinth_{step,bump}_program_time_*       machine time the program takes from the key
//                                              to the sound (the bump first reloads the
//                                              palette twice, each load waiting for a
//                                              vertical retrace)
//   labyrinth_key_to_machine_median / _max     the key event entering the queue to the
//                                              machine taking it
//   labyrinth_key_to_sound_heard_median / _max when it is heard: the sound device's
//                                              callback that takes the change's sample from
//                                              the ring, plus its place in that buffer and
//                                              one device buffer more
//   labyrinth_walk_seconds                     the walk over which the sound figures below
//                                              are counted (from the first step on)
//   labyrinth_sound_gaps                       times the sound ring ran dry meanwhile
//   labyrinth_sound_dropped / _trimmed         samples the full ring refused / the device's
//                                              side cut away meanwhile
//   labyrinth_device_rate_ppm                  the device's measured rate against 48 kHz
//                                              at the end (SDL's disk and dummy drivers
//                                              run percent fast)
//   labyrinth_fill_correction_max_ppm          the largest fill correction seen at a press
//   labyrinth_ring_level_median / _max         the ring's average level at a press, in ms
//
// Targets: pause error median <= 20 µs, p99 <= 100 µs; tracker_test_wall within one
// system tick (55 ms) of 150 s; no wait outside the pauses; key to sound <= 20 ms.

#include <SDL.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "frontend/platform.h"
#include "frontend/realtime_host.h"
#include "frontend/sound_pacer.h"
#include "frontend/window.h"
#include "hostio/figures.h"
#include "labyrinth/model.h"
#include "labyrinth/program.h"
#include "pc/cost.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "pc/observe.h"
#include "pc/output.h"
#include "shell/tracker_screen.h"
#include "tracker/watcher.h"

namespace fs = std::filesystem;

// Each pass's pause is seen whole (pc/observe.h WaitWatcher): where it began, where it
// ends, when it really ended.
namespace {

constexpr int64_t kNsPerSecond = 1000000000;

using hostio::figure;
using hostio::maximum;
using hostio::percentile;

int64_t process_cpu_ns() {
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return (int64_t(u.ru_utime.tv_sec) + u.ru_stime.tv_sec) * kNsPerSecond +
           (int64_t(u.ru_utime.tv_usec) + u.ru_stime.tv_usec) * 1000;
}

pc::RealtimeHost* realtime_host() {
    return dynamic_cast<pc::RealtimeHost*>(pc::host());
}

// A folder of its own for each run, holding the program's archive; removed afterwards.
struct RunDir {
    fs::path path;
    explicit RunDir(const fs::path& archive) {
        char tmpl[] = "/tmp/window-bench-XXXXXX";
        if (!mkdtemp(tmpl)) {
            std::perror("window-bench: mkdtemp");
            std::exit(1);
        }
        path = tmpl;
        std::error_code ec;
        fs::copy_file(archive, path / archive.filename(), ec);
        if (ec) {
            std::fprintf(stderr, "window-bench: cannot copy %s: %s\n", archive.c_str(),
                         ec.message().c_str());
            std::exit(1);
        }
    }
    ~RunDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string read(const char* name) const {
        std::ifstream in(path / name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

// SDL events as the window gets them from a person.
void push_key(SDL_Scancode code, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = 0;
    e.key.keysym.scancode = code;
    e.key.keysym.sym = SDL_GetKeyFromScancode(code);
    SDL_PushEvent(&e);
}

void push_mouse(int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    SDL_PushEvent(&e);
}

void push_quit() {
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
}

void sleep_ms(double ms) {
    std::this_thread::sleep_for(std::chrono::microseconds(int64_t(ms * 1000)));
}

// What the wrapped program's main tells the bench.
struct MainWatch {
    int (*real_main)(int, char**) = nullptr;
    std::atomic<bool> started{false}, done{false};
    int64_t start_ns = 0, end_ns = 0;  // program thread; read after the run
    pc::Ticks start_ticks = 0, end_ticks = 0;
};
MainWatch watch;

int watched_main(int argc, char** argv) {
    watch.start_ns = pc::monotonic_ns();
    watch.start_ticks = pc::now();
    watch.started.store(true, std::memory_order_release);
    auto finish = [] {
        watch.end_ns = pc::monotonic_ns();
        watch.end_ticks = pc::now();
        watch.done.store(true, std::memory_order_release);
    };
    try {
        int status = watch.real_main(argc, argv);
        finish();
        return status;
    } catch (...) {
        finish();
        throw;
    }
}

pc::Program watched(const pc::Program& program) {
    watch.real_main = program.main;
    watch.started = false;
    watch.done = false;
    pc::Program p = program;
    p.main = watched_main;
    return p;
}

std::string end_name(pc::RunEnd end) {
    switch (end) {
        case pc::RunEnd::exited:
            return "exited";
        case pc::RunEnd::input_exhausted:
            return "input exhausted";
        case pc::RunEnd::window_closed:
            return "window closed";
        case pc::RunEnd::failed:
            return "failed";
        case pc::RunEnd::time_limit:
            return "time limit";
        case pc::RunEnd::interrupted:
            return "interrupted";
    }
    return "?";
}

// ---------------------------------------------------------------------------------------
// tracker

// Program thread only. The passes in which the watcher moved its eyes are counted apart:
// each eye movement busy-waits one to three system ticks for the tick count, by design.
struct TrackerPauses {
    bool active = false;
    bool in_pause = false;
    std::vector<double> error_us;  // signed: negative when the pause ended early
    std::vector<double> work_us, eye_work_us;
    int64_t last_end_ns = 0;
    uint64_t pass_waits = 0;  // machine waits since the last pause ended
    pc::Ticks pass_longest = 0;
    uint64_t waits_outside = 0, eye_waits = 0;
    pc::Ticks longest_outside = 0;
    int16_t eye_beg = 0, eye_pause = 0;  // the watcher's schedule at the last pause's end
};
TrackerPauses pauses;

struct TrackerProbe final : pc::RealtimeProbe {
    void waiting(pc::Ticks current, pc::Ticks deadline) override {
        if (!pauses.active || pauses.in_pause || pauses.last_end_ns == 0) return;
        ++pauses.pass_waits;
        pauses.pass_longest = std::max(pauses.pass_longest, deadline - current);
    }
};

// Each pause of the program is observed whole: the work before it, and how late it ended.
struct PauseWatcher final : pc::observe::WaitWatcher {
    pc::RealtimeHost* host = nullptr;  // while a pause of a watched run goes on
    pc::Ticks target = 0;

    void pause_begins(uint16_t ms) override {
        host = pauses.active ? realtime_host() : nullptr;
        if (!host) return;
        const int64_t begin_ns = pc::monotonic_ns();
        if (pauses.last_end_ns) {
            const double work = double(begin_ns - pauses.last_end_ns) / 1e3;
            if (tracker::watcher.Beg != pauses.eye_beg ||
                tracker::watcher.eye_pause != pauses.eye_pause) {
                pauses.eye_work_us.push_back(work);
                pauses.eye_waits += pauses.pass_waits;
            } else {
                pauses.work_us.push_back(work);
                pauses.waits_outside += pauses.pass_waits;
                pauses.longest_outside = std::max(pauses.longest_outside, pauses.pass_longest);
            }
        }
        target = pc::now() + pc::ms_to_ticks(ms);
        pauses.in_pause = true;
    }

    void pause_ended() override {
        if (!host) return;
        pauses.in_pause = false;
        const int64_t end_ns = pc::monotonic_ns();
        pauses.error_us.push_back(double(end_ns - host->wall_time_ns(target)) / 1e3);
        pauses.last_end_ns = pc::monotonic_ns();
        pauses.pass_waits = 0;
        pauses.pass_longest = 0;
        pauses.eye_beg = tracker::watcher.Beg;
        pauses.eye_pause = tracker::watcher.eye_pause;
        host = nullptr;
    }
};

struct Settings {
    fs::path assets = DT_BINARY_DIR "/assets";
    bool tracker = true, labyrinth = true;
    int tracker_level = 1;
    double tracker_seconds = 0;  // 0: the whole test
    int labyrinth_level = 17;
    int presses = 50;
    unsigned seed = 1;
    std::string machine = "native";  // --machine: the period machine both programs run on
};

int bench_tracker(const Settings& s) {
    RunDir dir(s.assets / "pics.dat");
    pauses = {};
    pauses.active = true;
    TrackerProbe probe;
    pc::set_realtime_probe(&probe);
    PauseWatcher pause_watcher;
    pc::observe::set_wait_watcher(&pause_watcher);

    // A subject sweeping the mouse to and fro; Esc after the given time.
    std::atomic<bool> stop{false};
    std::thread subject([&] {
        while (!watch.started.load(std::memory_order_acquire) && !stop) sleep_ms(1);
        const int64_t t0 = pc::monotonic_ns();
        bool esc_sent = false;
        while (!watch.done.load(std::memory_order_acquire) && !stop) {
            const double t = double(pc::monotonic_ns() - t0) / 1e9;
            push_mouse(int(480 + 380 * std::sin(t * 1.7)), int(380 + 150 * std::sin(t * 0.9)));
            if (s.tracker_seconds > 0 && t >= s.tracker_seconds && !esc_sent) {
                push_key(SDL_SCANCODE_ESCAPE, true);
                sleep_ms(50);
                push_key(SDL_SCANCODE_ESCAPE, false);
                esc_sent = true;
            }
            sleep_ms(1000.0 / 60);
        }
    });

    pc::Options options;
    options.dir = dir.path.string();
    options.machine = s.machine;
    const std::vector<std::string> args = {std::to_string(s.tracker_level), "Bench", "1"};
    const pc::Program program = watched(shell::tracker_program());
    const int64_t cpu0 = process_cpu_ns();
    pc::RunResult r = pc::run_window(program, options, args);
    const int64_t cpu = process_cpu_ns() - cpu0;
    stop = true;
    subject.join();
    pc::observe::set_wait_watcher(nullptr);
    pc::set_realtime_probe(nullptr);
    pauses.active = false;

    if (r.end != pc::RunEnd::exited) {
        std::fprintf(stderr, "window-bench: the tracker run ended: %s (status %d)\n",
                     end_name(r.end).c_str(), r.status);
        return 1;
    }
    std::vector<double> abs_error, early;
    for (double e : pauses.error_us) {
        abs_error.push_back(std::abs(e));
        if (e < 0) early.push_back(-e);
    }
    const double wall_s = double(watch.end_ns - watch.start_ns) / 1e9;
    const double machine_s = double(watch.end_ticks - watch.start_ticks) / pc::kTimerHz;
    figure("tracker_pauses", double(pauses.error_us.size()), "count");
    figure("tracker_pause_error_median", percentile(abs_error, 0.5), "us");
    figure("tracker_pause_error_p90", percentile(abs_error, 0.9), "us");
    figure("tracker_pause_error_p95", percentile(abs_error, 0.95), "us");
    figure("tracker_pause_error_p99", percentile(abs_error, 0.99), "us");
    figure("tracker_pause_error_max", maximum(abs_error), "us");
    figure("tracker_pause_early_share",
           100.0 * double(early.size()) / double(std::max<size_t>(1, abs_error.size())), "%");
    figure("tracker_pause_early_max", maximum(early), "us");
    figure("tracker_pass_work_median", percentile(pauses.work_us, 0.5), "us");
    figure("tracker_pass_work_p99", percentile(pauses.work_us, 0.99), "us");
    figure("tracker_pass_work_max", maximum(pauses.work_us), "us");
    figure("tracker_waits_outside_pauses", double(pauses.waits_outside), "count");
    figure("tracker_wait_outside_longest", double(pauses.longest_outside) * 1e6 / pc::kTimerHz,
           "us");
    figure("tracker_eye_passes", double(pauses.eye_work_us.size()), "count");
    figure("tracker_eye_pass_work_max", maximum(pauses.eye_work_us) / 1e3, "ms");
    figure("tracker_eye_pass_waits", double(pauses.eye_waits), "count");
    figure("tracker_test_wall", wall_s, "s");
    figure("tracker_test_machine", machine_s, "s");
    if (s.tracker_seconds <= 0) figure("tracker_test_wall_minus_150s", (wall_s - 150) * 1e3, "ms");
    figure("tracker_test_wall_minus_machine", (wall_s - machine_s) * 1e3, "ms");
    figure("tracker_cpu", 100.0 * double(cpu) / (wall_s * 1e9), "%");
    const std::string line = dir.read("results.fnr");
    std::fprintf(stderr, "window-bench: tracker status %d, results.fnr: %s", r.status,
                 line.empty() ? "(none)\n" : line.c_str());
    return 0;
}

// ---------------------------------------------------------------------------------------
// labyrinth

// One key press and what became of it.
struct Press {
    int64_t posted_ns = 0;   // window thread
    int64_t applied_ns = 0;  // program thread from here on
    pc::Ticks applied_ticks = 0;
    bool edge = false;
    pc::Ticks edge_ticks = 0;
    int64_t edge_due_ns = 0;
    // The change's sample in the sound ring (numbered from 1; 0 until it is pushed), and
    // when the sound device took it (0 until then).
    std::atomic<uint64_t> edge_sample{0};
    int64_t heard_ns = 0;  // the sound watcher's from here on
    bool step = false;     // the walker moved (else bumped)
    int16_t x = 0, y = 0;  // room before the key
};

// A sound push: when, up to where, how full the ring was then, and how many samples it
// had taken in all.
struct Push {
    int64_t ns;
    pc::Ticks until;
    size_t level;
    uint64_t pushed;
};

struct LabyrinthProbe final : pc::RealtimeProbe {
    static constexpr size_t kMaxPresses = 4096;
    std::vector<Press> presses = std::vector<Press>(kMaxPresses);
    // The press the bench is making now (set by the bench before it pushes the key).
    std::atomic<int> current{-1};
    // Program thread -> bench: the last press whose sound has begun, and the last one
    // after which the program was seen waiting for the next key.
    std::atomic<int> sounded{-1}, idle_after{-1};
    std::atomic<bool> idle_seen{false};
    // Which arrows are safe: Up leaves through the exit, Down in the entrance replays
    // the introduction; both would end the measured walk.
    std::atomic<bool> up_ok{false}, down_ok{false};
    std::atomic<int64_t> posted_ns{0};
    std::vector<Push> pushes = std::vector<Push>(64);
    size_t push_count = 0;
    int pending = -1;  // program thread: applied, no change seen yet
    std::atomic<const pc::SoundPacer*> pacer{nullptr};

    void sound_device(const pc::SoundPacer* p) override {
        pacer.store(p, std::memory_order_release);
    }

    bool arrow(const pc::HostEvent& e) const {
        return e.type == pc::HostEvent::Type::KeyDown &&
               (e.key == pc::Key::Up || e.key == pc::Key::Down || e.key == pc::Key::Left ||
                e.key == pc::Key::Right);
    }

    void posted(const pc::HostEvent& e, int64_t ns) override {
        if (arrow(e)) posted_ns.store(ns, std::memory_order_release);
    }

    void applied(const pc::HostEvent& e) override {
        const int k = current.load(std::memory_order_acquire);
        if (!arrow(e) || k < 0 || k >= int(kMaxPresses)) return;
        Press& p = presses[size_t(k)];
        p.posted_ns = posted_ns.load(std::memory_order_acquire);
        p.applied_ns = pc::monotonic_ns();
        p.applied_ticks = pc::now();
        p.x = labyrinth::lab.PosX;
        p.y = labyrinth::lab.PosY;
        pending = k;
    }

    void rendered(pc::Ticks until, size_t level) override {
        const pc::SoundPacer* sp = pacer.load(std::memory_order_acquire);
        pushes[push_count++ % pushes.size()] = {pc::monotonic_ns(), until, level,
                                                sp ? sp->ring().pushed() : 0};
        if (pending < 0) return;
        Press& p = presses[size_t(pending)];
        if (p.edge && !p.heard_ns) heard(p);
    }

    // The change's sample has been pushed: where it lies in the ring (the sound watcher
    // then sees when the device takes it).
    void heard(Press& p) {
        for (size_t i = push_count > pushes.size() ? push_count - pushes.size() : 0; i < push_count;
             ++i) {
            const Push& u = pushes[i % pushes.size()];
            // A push up to the change's time does not hold its sample yet.
            if (u.until <= p.edge_ticks) continue;
            // Samples in that push after the one the change falls in.
            const double per_tick = double(pc::kSampleRate) / pc::kTimerHz;
            const auto after = uint64_t(std::floor(double(u.until) * per_tick)) -
                               uint64_t(std::floor(double(p.edge_ticks) * per_tick)) - 1;
            if (u.pushed > after) p.edge_sample.store(u.pushed - after, std::memory_order_release);
            pending = -1;
            sounded.store(int(&p - presses.data()), std::memory_order_release);
            return;
        }
    }

    void waiting(pc::Ticks current_ticks, pc::Ticks deadline) override {
        if (pending >= 0) {
            Press& p = presses[size_t(pending)];
            if (!p.edge) {
                // The first change of the speaker's course since the key arrived.
                if (const auto change = pc::observe::speaker_change(p.applied_ticks)) {
                    p.edge = true;
                    p.edge_ticks = *change;
                    p.edge_due_ns = realtime_host()->wall_time_ns(*change);
                    p.step = labyrinth::lab.PosX != p.x || labyrinth::lab.PosY != p.y;
                }
            }
            if (p.edge && !p.heard_ns) heard(p);
        }
        // A wait of a millisecond or more: no sound plays (its player waits ~54 µs at a
        // time), the program waits for a key.
        if (deadline - current_ticks >= pc::ms_to_ticks(1) && pending < 0) {
            up_ok.store(!labyrinth::Exit(), std::memory_order_release);
            down_ok.store(!labyrinth::Input(), std::memory_order_release);
            idle_after.store(sounded.load(std::memory_order_acquire), std::memory_order_release);
            idle_seen.store(true, std::memory_order_release);
        }
    }
};

bool wait_for(const std::atomic<int>& value, int want, double seconds) {
    const int64_t until = pc::monotonic_ns() + int64_t(seconds * 1e9);
    while (value.load(std::memory_order_acquire) < want) {
        if (pc::monotonic_ns() > until || watch.done.load(std::memory_order_acquire)) return false;
        sleep_ms(0.5);
    }
    return true;
}

int bench_labyrinth(const Settings& s) {
    RunDir dir(s.assets / "lab.pak");
    LabyrinthProbe probe;
    pc::set_realtime_probe(&probe);

    std::atomic<bool> failed{false};
    std::atomic<int> made{0};
    // The sound device over the walk (subject thread; read after it has joined).
    struct Sound {
        bool seen = false;
        uint64_t gaps = 0, dropped = 0, trimmed = 0;
        double seconds = 0, rate_ppm = 0, correction_max = 0;
        std::vector<double> level_ms;
    } sound;
    std::thread subject([&] {
        std::mt19937 rng(s.seed);
        std::uniform_real_distribution<double> pause_ms(150, 400);
        auto press = [&](int k, SDL_Scancode code) {
            probe.current.store(k, std::memory_order_release);
            push_key(code, true);
            sleep_ms(60);
            push_key(code, false);
        };
        while (!watch.started.load(std::memory_order_acquire)) sleep_ms(1);
        // The introduction page takes any key; then the entrance, where Up opens the
        // walk with its melody.
        while (!probe.idle_seen.load(std::memory_order_acquire)) sleep_ms(1);
        sleep_ms(500);
        push_key(SDL_SCANCODE_RETURN, true);
        sleep_ms(60);
        push_key(SDL_SCANCODE_RETURN, false);
        sleep_ms(1000);
        press(0, SDL_SCANCODE_UP);
        if (!wait_for(probe.sounded, 0, 10) || !wait_for(probe.idle_after, 0, 30)) {
            failed = true;
        }
        const pc::SoundPacer* pacer = probe.pacer.load(std::memory_order_acquire);
        const int64_t walk0 = pc::monotonic_ns();
        uint64_t gaps0 = 0, dropped0 = 0, trimmed0 = 0;
        if (pacer) {
            gaps0 = pacer->ring().underruns();
            dropped0 = pacer->ring().dropped();
            trimmed0 = pacer->stats().trimmed;
        }
        for (int k = 1; k <= s.presses && !failed; ++k) {
            if (pacer) {
                const pc::SoundPacer::Stats st = pacer->stats();
                sound.correction_max = std::max(sound.correction_max, std::abs(st.correction_ppm));
                sound.level_ms.push_back(st.level * 1e3 / pc::kSampleRate);
            }
            sleep_ms(pause_ms(rng));
            std::vector<SDL_Scancode> keys = {SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT};
            if (probe.up_ok.load()) keys.push_back(SDL_SCANCODE_UP);
            if (probe.down_ok.load()) keys.push_back(SDL_SCANCODE_DOWN);
            press(k, keys[rng() % keys.size()]);
            if (!wait_for(probe.sounded, k, 10) || !wait_for(probe.idle_after, k, 30)) {
                failed = true;
                break;
            }
            made = k;
        }
        if (pacer) {
            sound.seen = true;
            sound.seconds = double(pc::monotonic_ns() - walk0) / 1e9;
            sound.gaps = pacer->ring().underruns() - gaps0;
            sound.dropped = pacer->ring().dropped() - dropped0;
            sound.trimmed = pacer->stats().trimmed - trimmed0;
            sound.rate_ppm = (pacer->stats().device_rate / pc::kSampleRate - 1) * 1e6;
        }
        probe.current.store(-1);
        sleep_ms(200);
        push_quit();
    });

    // The sound watcher: when the device takes each press's changed sample, seen at the
    // callback that takes it; heard a device buffer later (at the device's rate), plus
    // its place in that buffer.
    std::atomic<bool> watching{true};
    std::thread sound_watcher([&] {
        int next = 1;
        while (watching.load(std::memory_order_acquire)) {
            sleep_ms(0.2);
            const pc::SoundPacer* sp = probe.pacer.load(std::memory_order_acquire);
            if (!sp || next >= int(LabyrinthProbe::kMaxPresses)) continue;
            Press& p = probe.presses[size_t(next)];
            const uint64_t edge = p.edge_sample.load(std::memory_order_acquire);
            if (!edge) continue;
            const pc::SoundPacer::Stats st = sp->stats();
            if (st.taken_after < edge) continue;
            const double rate = st.device_rate;
            const double place = std::max(0.0, double(edge) - 1 - double(st.taken_before));
            p.heard_ns = st.at_ns + int64_t((place + 256) * 1e9 / rate);
            ++next;
        }
    });

    pc::Options options;
    options.dir = dir.path.string();
    options.machine = s.machine;
    const std::vector<std::string> args = {std::to_string(s.labyrinth_level), "Bench"};
    const pc::Program program = watched(labyrinth::program());
    pc::RunResult r = pc::run_window(program, options, args);
    subject.join();
    watching = false;
    sound_watcher.join();
    pc::set_realtime_probe(nullptr);

    if (failed || r.end != pc::RunEnd::window_closed) {
        std::fprintf(stderr,
                     "window-bench: the labyrinth walk stopped after %d presses (run ended: %s, "
                     "status %d)\n",
                     made.load(), end_name(r.end).c_str(), r.status);
        if (made == 0) return 1;
    }
    std::vector<double> all, steps, bumps, to_machine, heard, heard_steps, heard_bumps,
        program_steps, program_bumps;
    for (int k = 1; k <= made; ++k) {
        const Press& p = probe.presses[size_t(k)];
        const double ms = double(p.edge_due_ns - p.posted_ns) / 1e6;
        all.push_back(ms);
        (p.step ? steps : bumps).push_back(ms);
        to_machine.push_back(double(p.applied_ns - p.posted_ns) / 1e6);
        if (p.heard_ns) {
            const double h = double(p.heard_ns - p.posted_ns) / 1e6;
            heard.push_back(h);
            (p.step ? heard_steps : heard_bumps).push_back(h);
        }
        // Machine time the program itself took from the key to the sound.
        (p.step ? program_steps : program_bumps)
            .push_back(double(p.edge_ticks - p.applied_ticks) * 1e3 / pc::kTimerHz);
    }
    figure("labyrinth_presses", double(all.size()), "count");
    figure("labyrinth_steps", double(steps.size()), "count");
    figure("labyrinth_bumps", double(bumps.size()), "count");
    figure("labyrinth_key_to_sound_median", percentile(all, 0.5), "ms");
    figure("labyrinth_key_to_sound_max", maximum(all), "ms");
    figure("labyrinth_key_to_step_median", percentile(steps, 0.5), "ms");
    figure("labyrinth_key_to_step_max", maximum(steps), "ms");
    figure("labyrinth_key_to_bump_median", percentile(bumps, 0.5), "ms");
    figure("labyrinth_key_to_bump_max", maximum(bumps), "ms");
    figure("labyrinth_step_program_time_max", maximum(program_steps), "ms");
    figure("labyrinth_bump_program_time_median", percentile(program_bumps, 0.5), "ms");
    figure("labyrinth_bump_program_time_max", maximum(program_bumps), "ms");
    figure("labyrinth_key_to_machine_median", percentile(to_machine, 0.5), "ms");
    figure("labyrinth_key_to_machine_max", maximum(to_machine), "ms");
    figure("labyrinth_key_to_sound_heard_median", percentile(heard, 0.5), "ms");
    figure("labyrinth_key_to_sound_heard_max", maximum(heard), "ms");
    figure("labyrinth_key_to_step_heard_median", percentile(heard_steps, 0.5), "ms");
    figure("labyrinth_key_to_step_heard_max", maximum(heard_steps), "ms");
    figure("labyrinth_key_to_bump_heard_max", maximum(heard_bumps), "ms");
    if (sound.seen) {
        figure("labyrinth_walk_seconds", sound.seconds, "s");
        figure("labyrinth_sound_gaps", double(sound.gaps), "count");
        figure("labyrinth_sound_dropped", double(sound.dropped), "samples");
        figure("labyrinth_sound_trimmed", double(sound.trimmed), "samples");
        figure("labyrinth_device_rate_ppm", sound.rate_ppm, "ppm");
        figure("labyrinth_fill_correction_max_ppm", sound.correction_max, "ppm");
        figure("labyrinth_ring_level_median", percentile(sound.level_ms, 0.5), "ms");
        figure("labyrinth_ring_level_max", maximum(sound.level_ms), "ms");
    }
    return 0;
}

void usage() {
    std::fprintf(stderr,
                 "usage: window-bench [--only tracker|labyrinth] [--tracker-level N]\n"
                 "                    [--tracker-seconds S] [--labyrinth-level N] [--presses N]\n"
                 "                    [--seed N] [--assets DIR] [--machine NAME]\n"
                 "  --tracker-seconds S: end the tracker with Esc after S s (default: the\n"
                 "                       whole 150-second test)\n");
}

}  // namespace

int main(int argc, char** argv) {
    Settings s;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        if (a == "--only" && has_value) {
            const std::string v = argv[++i];
            s.tracker = v == "tracker";
            s.labyrinth = v == "labyrinth";
            if (!s.tracker && !s.labyrinth) {
                usage();
                return 2;
            }
        } else if (a == "--tracker-level" && has_value) {
            s.tracker_level = std::atoi(argv[++i]);
        } else if (a == "--tracker-seconds" && has_value) {
            s.tracker_seconds = std::atof(argv[++i]);
        } else if (a == "--labyrinth-level" && has_value) {
            s.labyrinth_level = std::atoi(argv[++i]);
        } else if (a == "--presses" && has_value) {
            s.presses = std::clamp(std::atoi(argv[++i]), 1, int(LabyrinthProbe::kMaxPresses) - 1);
        } else if (a == "--seed" && has_value) {
            s.seed = unsigned(std::strtoul(argv[++i], nullptr, 10));
        } else if (a == "--assets" && has_value) {
            s.assets = argv[++i];
        } else if (a == "--machine" && has_value) {
            s.machine = argv[++i];
            if (!pc::find_profile(s.machine)) {
                std::fprintf(stderr, "window-bench: no machine %s (%s)\n", s.machine.c_str(),
                             pc::profile_names().c_str());
                return 2;
            }
        } else {
            usage();
            return 2;
        }
    }
    // No display needed: SDL's drivers that show and play nothing, unless asked otherwise.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    // SDL's disk driver writes what it plays to sdlaudio.raw in the current directory
    // unless told where: into a folder of the bench's own, removed at the end.
    std::string audio_dir;
    if (!std::getenv("SDL_DISKAUDIOFILE")) {
        char tmpl[] = "/tmp/window-bench-audio-XXXXXX";
        if (!mkdtemp(tmpl)) {
            std::perror("window-bench: mkdtemp");
            return 1;
        }
        audio_dir = tmpl;
        setenv("SDL_DISKAUDIOFILE", (audio_dir + "/audio.raw").c_str(), 1);
    }
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3) figure("load_average_1min", load[0], "load");
    int status = 0;
    if (s.tracker) status |= bench_tracker(s);
    if (s.labyrinth) status |= bench_labyrinth(s);
    if (getloadavg(load, 3) == 3) figure("load_average_1min_after", load[0], "load");
    if (!audio_dir.empty()) {
        std::error_code ec;
        fs::remove_all(audio_dir, ec);
    }
    return status;
}
