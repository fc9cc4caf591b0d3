// live-bench: the tracker and the labyrinth in their real window, under an X server the
// bench starts and stops itself (Xvfb, no GPU), measured from outside the process as a
// user would see them. Prints one figure a line as "name value unit"; asserts nothing.
// Keys are pressed with XTest and held --hold seconds (0.2 s), as a person presses them.
//
//   tracker_lN_cpu                   whole-process CPU (all threads, /proc/PID/stat) of
//                                    an idle tracker at level N over --seconds, in % of
//                                    one core
//   tracker_lN_frames_per_second     frames presented meanwhile (Damage events on its
//                                    window, timestamped on arrival; damage within 3 ms of
//                                    a frame's first belongs to that frame)
//   tracker_lN_frame_interval_*      intervals between them: median, p99, max; count and
//                                    share of intervals over 25 ms; of those, the ones
//                                    that end with the watcher's eyes changed (an eye
//                                    movement holds the program's pass, by design), and
//                                    the share of the others
//   labyrinth_intro_cpu, _frames     the same for the labyrinth's introduction page
//   labyrinth_key_to_frame_*         XTest key down to the first presented frame whose
//                                    picture (read back from the server) differs from the
//                                    one before the key, arrows in the recall editor
//   tracker_key_to_frame_*           the same in the tracker with --no-mouse: the first
//                                    frame in which the cursor (its red pixels) has moved;
//                                    _eyes_still_* the presses during which the watcher's
//                                    eyes did not move, _eyes_moving_* those during which
//                                    they did (an eye movement holds the program's pass up
//                                    to about 165 ms, by design)
//   tracker_l9_key_to_frame_*        the same at level 9, whose passes are 8 times shorter:
//                                    what the window adds when the program reacts at once
//   tracker_pause_* and the rest     window-bench's figures for the tracker, run in the
//                                    same X server (pause accuracy, test length)
//
// Targets: tracker level 1 <= 10 %, level 9 <= 30 %, introduction page <= 3 %; 60 frames
// a second with <= 0.5 % of intervals over 25 ms; key to frame median <= 12 ms, p99 <=
// 25 ms.

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "hostio/figures.h"
#include "tests/live_bench/live_session.h"

namespace {

using hostio::figure;
using hostio::maximum;
using hostio::percentile;

struct Settings {
    std::string bin = DT_BINARY_DIR "/bin";
    std::string assets = DT_BINARY_DIR "/assets";
    double seconds = 20;  // CPU and frame windows
    int presses = 40;
    bool idle = true, labyrinth = true, tracker_keys = true, pauses = true;
    bool whole_test = false;  // window-bench over the whole 150-second test
    std::string audio = "disk";
    std::vector<std::string> extra;  // platform options for every program
    std::string picture;             // --picture: the tracker's window as PPM, then stop
    unsigned seed = 1;
    double hold_s = 0.2;  // how long a key is held down, as a person presses it
    // --no-focus: nobody gives the window the input focus, as on an X server with no window
    // manager (a kiosk), where keys go to the window under the pointer.
    bool no_focus = false;
};

// One program in the bench's X server, in a folder of its own with its archive.
struct Session {
    live::TempDir dir{"live-bench"};
    live::Process process;
    live::Observer observer;
    std::string name;
    double hold_s = 0.2;
    bool no_focus = false;

    // The keyboard's way to the window: the focus set on it, or only the pointer over it.
    void aim_keys() {
        if (no_focus)
            observer.pointer_to(20, 20);
        else
            observer.focus();
    }

    bool start(const Settings& s, const std::string& display, const std::string& program,
               const std::string& archive, std::vector<std::string> args) {
        name = program;
        hold_s = s.hold_s;
        no_focus = s.no_focus;
        std::string error;
        if (!dir.ok() || !live::copy_into(s.assets + "/" + archive, dir.path())) {
            std::fprintf(stderr, "live-bench: cannot prepare a folder for %s\n", program.c_str());
            return false;
        }
        live::Launch l;
        l.program = s.bin + "/" + program;
        l.dir = dir.path();
        l.args = s.extra;
        l.args.insert(l.args.end(), args.begin(), args.end());
        if (s.audio == "disk") {
            l.env.push_back({"SDL_AUDIODRIVER", "disk"});
            l.env.push_back({"SDL_DISKAUDIOFILE", dir.path() + "/audio.raw"});
        } else if (!s.audio.empty()) {
            l.env.push_back({"SDL_AUDIODRIVER", s.audio});
        }
        if (!observer.connect(display, &error) || !process.start(l, display, &error)) {
            std::fprintf(stderr, "live-bench: %s: %s\n", program.c_str(), error.c_str());
            return false;
        }
        if (!observer.find_window(process.pid(), 15)) {
            process.kill_now();
            std::fprintf(stderr, "live-bench: %s showed no window; it said:\n%s", program.c_str(),
                         process.errors().c_str());
            return false;
        }
        aim_keys();
        return true;
    }

    void press(const char* key) { press(key, hold_s); }
    void press(const char* key, double s) {
        observer.key(key, true);
        observer.frames_until(live::monotonic_ns() + int64_t(s * 1e9));
        observer.key(key, false);
    }

    // Lets time pass while the server's events are handled.
    void idle(double s) { observer.frames_until(live::monotonic_ns() + int64_t(s * 1e9)); }

    void finish(const char* key) {
        if (key && !process.ended()) {
            aim_keys();
            press(key, 0.1);
        }
        if (!process.wait_end(5)) process.kill_now();
    }
};

// Where the watcher's eyes (screen pixels 504-567 x 86-111, the eye pictures' place)
// are in a window of w x h: the picture is 4:3 inside a border of 1/40 of the window, as
// the window draws it.
struct Box {
    int x, y, w, h;
};
Box eye_box(int w_win, int h_win) {
    const int aw = w_win - 2 * (w_win / 40), ah = h_win - 2 * (h_win / 40);
    int w = aw, h = aw * 3 / 4;
    if (h > ah) {
        h = ah;
        w = ah * 4 / 3;
    }
    const int x0 = (w_win - w) / 2, y0 = (h_win - h) / 2;
    const int x = x0 + 504 * w / 640, y = y0 + 86 * h / 350;
    return {x, y, x0 + 568 * w / 640 - x, y0 + 112 * h / 350 - y};
}

// Whether the watcher's eyes look different in the two pictures of the window.
bool eyes_differ(const live::Image& a, const live::Image& b) {
    if (a.width != b.width || a.height != b.height) return true;
    const Box e = eye_box(a.width, a.height);
    for (int y = e.y; y < e.y + e.h; ++y)
        for (int x = e.x; x < e.x + e.w; ++x)
            if (a.at(x, y) != b.at(x, y)) return true;
    return false;
}

// CPU and presented frames over a window of s.seconds. With `eyes`, the watcher's eyes
// are read back at each frame, and the long intervals that end with the eyes changed are
// counted apart: an eye movement holds the tracker's pass for one to three system ticks,
// by design, and the picture does not change meanwhile but for the eyes, once a tick.
void idle_figures(Session& session, const Settings& s, const std::string& prefix,
                  bool eyes = false) {
    session.idle(3);  // past the start-up
    session.observer.clear_frames();
    const int64_t cpu0 = session.process.cpu_ns();
    const int64_t t0 = live::monotonic_ns();
    const int64_t end = t0 + int64_t(s.seconds * 1e9);
    std::vector<bool> eye_frame;  // frame i showed the eyes changed
    if (!eyes) {
        session.observer.frames_until(end);
    } else {
        live::Observer& o = session.observer;
        const Box e = eye_box(o.width(), o.height());
        live::Image last, now;
        o.grab_area(last, e.x, e.y, e.w, e.h);
        while (live::monotonic_ns() < end && !o.window_gone()) {
            if (o.frames_until(end, true).empty()) continue;
            const bool changed = o.grab_area(now, e.x, e.y, e.w, e.h) && now.pixels != last.pixels;
            eye_frame.resize(o.all_frames().size(), false);
            eye_frame.back() = changed;
            if (changed) last = now;
        }
    }
    const int64_t cpu1 = session.process.cpu_ns();
    const double wall = double(live::monotonic_ns() - t0);
    const std::vector<int64_t>& frames = session.observer.all_frames();
    if (cpu0 < 0 || cpu1 < 0) {
        std::fprintf(stderr, "live-bench: %s ended during the measurement:\n%s",
                     session.name.c_str(), session.process.errors().c_str());
        return;
    }
    figure(prefix + "_cpu", 100.0 * double(cpu1 - cpu0) / wall, "%");
    figure(prefix + "_frames_per_second", double(frames.size()) * 1e9 / wall, "Hz");
    std::vector<double> intervals;
    for (size_t i = 1; i < frames.size(); ++i)
        intervals.push_back(double(frames[i] - frames[i - 1]) / 1e6);
    const double over = double(
        std::count_if(intervals.begin(), intervals.end(), [](double ms) { return ms > 25; }));
    figure(prefix + "_frame_interval_median", percentile(intervals, 0.5), "ms");
    figure(prefix + "_frame_interval_p99", percentile(intervals, 0.99), "ms");
    figure(prefix + "_frame_interval_max", maximum(intervals), "ms");
    figure(prefix + "_intervals_over_25ms", over, "count");
    figure(prefix + "_intervals_over_25ms_share",
           intervals.empty() ? 0 : 100.0 * over / double(intervals.size()), "%");
    if (eyes) {
        double eye_over = 0;
        for (size_t i = 1; i < frames.size() && i < eye_frame.size(); ++i)
            if (intervals[i - 1] > 25 && eye_frame[i]) ++eye_over;
        figure(prefix + "_intervals_over_25ms_eyes_moving", eye_over, "count");
        figure(prefix + "_intervals_over_25ms_share_eyes_still",
               intervals.empty() ? 0 : 100.0 * (over - eye_over) / double(intervals.size()), "%");
    }
}

int bench_idle_tracker(const Settings& s, const std::string& display) {
    int status = 0;
    for (int level : {1, 5, 9}) {
        Session session;
        if (!session.start(s, display, "tracker", "pics.dat", {std::to_string(level), "Bench"})) {
            status = 1;
            continue;
        }
        idle_figures(session, s, "tracker_l" + std::to_string(level), true);
        session.finish("Escape");
    }
    return status;
}

// Key down to the first presented frame for which `changed` says the picture shows the
// key's effect; `before` is the picture just before the key.
using Changed = std::function<bool(const live::Image& before, const live::Image& now)>;

struct KeyFigures {
    std::vector<double> ms;
    int missed = 0;
};

// Called with the picture before the key and each picture grabbed after it, up to the
// one that shows the key's effect.
using Seen = std::function<void(const live::Image& before, const live::Image& now)>;

// With `settle`, the picture must first have been still for 150 ms (up to 2 s). Returns
// the latency (ms), or a negative value when the effect was not seen.
double timed_press(Session& session, const char* key, const Changed& changed, bool settle,
                   KeyFigures& out, const Seen& seen = nullptr) {
    live::Observer& o = session.observer;
    const int64_t give_up = live::monotonic_ns() + 2000000000;
    while (settle && live::monotonic_ns() < give_up) {
        if (o.frames_until(live::monotonic_ns() + 150000000, true).empty()) break;
    }
    live::Image before, now;
    if (!o.grab(before)) {
        ++out.missed;
        return -1;
    }
    const int64_t t0 = live::monotonic_ns();
    o.key(key, true);
    const int64_t until = t0 + 300000000;
    double ms = -1;
    while (ms < 0 && live::monotonic_ns() < until) {
        const std::vector<int64_t> f = o.frames_until(until, true);
        if (f.empty()) break;
        if (!o.grab(now)) continue;
        if (seen) seen(before, now);
        if (changed(before, now)) {
            ms = double(f.back() - t0) / 1e6;
            out.ms.push_back(ms);
        }
    }
    if (ms < 0) ++out.missed;
    const int64_t hold_until = t0 + int64_t(session.hold_s * 1e9);
    if (live::monotonic_ns() < hold_until) o.frames_until(hold_until);
    o.key(key, false);
    return ms;
}

void key_figures(const std::string& prefix, const KeyFigures& k) {
    figure(prefix + "_presses", double(k.ms.size()), "count");
    figure(prefix + "_missed", double(k.missed), "count");
    figure(prefix + "_min", percentile(k.ms, 0), "ms");
    figure(prefix + "_median", percentile(k.ms, 0.5), "ms");
    figure(prefix + "_p99", percentile(k.ms, 0.99), "ms");
    figure(prefix + "_max", maximum(k.ms), "ms");
}

bool any_difference(const live::Image& a, const live::Image& b) {
    return a.width != b.width || a.height != b.height || a.pixels != b.pixels;
}

int bench_labyrinth(const Settings& s, const std::string& display) {
    Session session;
    if (!session.start(s, display, "labyrinth", "lab.pak", {"5", "Bench"})) return 1;
    if (s.idle) idle_figures(session, s, "labyrinth_intro");
    if (!s.labyrinth) {
        session.finish(nullptr);
        return 0;
    }
    // Past the introduction page, into the entrance, a few steps (or bumps) of the walk,
    // then Esc ends the walk and the recall editor opens. The editor opens only for a walk
    // that left the entrance room, and the labyrinth is drawn anew from the clock each
    // run: Up, Left and Right from there, one of which always leads out (the entrance
    // room's fourth side is the way in).
    session.press("Return");
    session.idle(1.5);
    session.press("Up");
    session.idle(6);  // the entrance melody
    for (const char* k : {"Up", "Left", "Right", "Up", "Left", "Right"}) {
        session.press(k);
        session.idle(0.8);
    }
    session.press("Escape");
    session.idle(2);
    KeyFigures k;
    for (int i = 0; i < s.presses && !session.process.ended(); ++i)
        timed_press(session, i % 2 ? "Left" : "Right", any_difference, true, k);
    key_figures("labyrinth_key_to_frame", k);
    // Esc leaves the editor; whatever follows, the run is ended.
    session.finish(nullptr);
    return 0;
}

// The horizontal centre of the cursor's red pixels in the lower half of the picture
// (the track area), or nothing when none show.
std::optional<double> cursor_x(const live::Image& im) {
    double sum = 0;
    long n = 0;
    for (int y = im.height / 2; y < im.height; ++y)
        for (int x = 0; x < im.width; ++x) {
            const uint32_t p = im.at(x, y);
            const int r = int(p >> 16) & 255, g = int(p >> 8) & 255, b = int(p) & 255;
            if (r > 0x60 && g < 0x30 && b < 0x30) {
                sum += x;
                ++n;
            }
        }
    if (!n) return std::nullopt;
    return sum / double(n);
}

// The tracker acts on the key held at its poll, once a pass: at level 1 a pass takes about
// 9.6 ms (its pause), at level 9 about 1.2 ms. The figures of level 1 (the target's) carry
// half a pass on average before the program sees the key; level 9's show what the window
// adds to a program that reacts at once.
int bench_tracker_keys(const Settings& s, const std::string& display, int level,
                       const std::string& name) {
    Session session;
    Settings no_mouse = s;
    no_mouse.extra.push_back("--no-mouse");
    if (!session.start(no_mouse, display, "tracker", "pics.dat", {std::to_string(level), "Bench"}))
        return 1;
    session.idle(2);
    std::mt19937 rng(s.seed);
    std::uniform_real_distribution<double> gap(0.1, 0.3);
    const Changed moved = [](const live::Image& a, const live::Image& b) {
        const auto xa = cursor_x(a), xb = cursor_x(b);
        return xa && xb && std::abs(*xa - *xb) >= 0.5;
    };
    // Presses apart whose wait saw the watcher's eyes move: each eye movement busy-waits
    // for one to three system ticks (up to about 165 ms), by design, and a key pressed
    // meanwhile waits for the pass to end.
    KeyFigures k, calm, eyes;
    for (int i = 0; i < s.presses && !session.process.ended(); ++i) {
        session.idle(gap(rng));
        bool eyes_moved = false;
        const Seen watch = [&](const live::Image& before, const live::Image& now) {
            if (eyes_differ(before, now)) eyes_moved = true;
        };
        const double ms = timed_press(session, i % 2 ? "Left" : "Right", moved, false, k, watch);
        if (ms >= 0) (eyes_moved ? eyes : calm).ms.push_back(ms);
    }
    key_figures(name, k);
    key_figures(name + "_eyes_still", calm);
    figure(name + "_eyes_moving_presses", double(eyes.ms.size()), "count");
    figure(name + "_eyes_moving_median", percentile(eyes.ms, 0.5), "ms");
    figure(name + "_eyes_moving_max", maximum(eyes.ms), "ms");
    session.finish("Escape");
    return 0;
}

// window-bench's tracker figures, its window in the bench's X server.
int bench_pauses(const Settings& s, const std::string& display) {
    live::TempDir dir("live-bench");
    const std::string out = dir.path() + "/out.txt";
    const std::string seconds =
        s.whole_test ? "" : " --tracker-seconds " + std::to_string(s.seconds);
    std::string cmd = "cd '" + dir.path() + "' && DISPLAY='" + display +
                      "' SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE='" +
                      dir.path() + "/audio.raw' '" + s.bin + "/window-bench' --only tracker" +
                      seconds + " --assets '" + s.assets + "' > '" + out + "' 2> '" + dir.path() +
                      "/err.txt'";
    const int rc = std::system(cmd.c_str());
    FILE* f = std::fopen(out.c_str(), "r");
    if (f) {
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            if (!std::strncmp(line, "load_average", 12)) continue;
            std::fputs(line, stdout);
        }
        std::fclose(f);
        std::fflush(stdout);
    }
    return rc == 0 ? 0 : 1;
}

// The tracker's window a few seconds in, as a PPM file (to look at what is shown).
int write_picture(const Settings& s, const std::string& display) {
    Session session;
    if (!session.start(s, display, "tracker", "pics.dat", {"1", "Bench"})) return 1;
    session.idle(3);
    live::Image im;
    if (!session.observer.grab(im)) return 1;
    FILE* f = std::fopen(s.picture.c_str(), "wb");
    if (!f) return 1;
    std::fprintf(f, "P6\n%d %d\n255\n", im.width, im.height);
    for (uint32_t p : im.pixels) {
        const unsigned char rgb[3] = {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)};
        std::fwrite(rgb, 1, 3, f);
    }
    std::fclose(f);
    session.finish("Escape");
    return 0;
}

void usage() {
    std::fprintf(stderr,
                 "usage: live-bench [--only idle|labyrinth|tracker-keys|pauses] [--seconds S]\n"
                 "                  [--presses N] [--whole-test] [--audio disk|dummy|DRIVER|'']\n"
                 "                  [--option OPT]... [--bin DIR] [--assets DIR] [--seed N]\n"
                 "                  [--picture FILE.ppm] [--hold S] [--no-focus]\n"
                 "  --seconds S    length of the CPU and frame windows (default 20)\n"
                 "  --whole-test   window-bench's tracker run over the whole 150-second test\n"
                 "  --option OPT   a platform option for every program (e.g. --square-pixels)\n"
                 "  --picture F    only write the tracker's window, 3 s in, to F (PPM)\n"
                 "  --hold S       how long each key is held down (default 0.2 s)\n"
                 "  --no-focus     give the window no input focus (keys reach it under the\n"
                 "                 pointer, as on an X server with no window manager)\n");
}

}  // namespace

int main(int argc, char** argv) {
    Settings s;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        if (a == "--only" && has_value) {
            const std::string v = argv[++i];
            s.idle = v == "idle";
            s.labyrinth = v == "labyrinth";
            s.tracker_keys = v == "tracker-keys";
            s.pauses = v == "pauses";
            if (!s.idle && !s.labyrinth && !s.tracker_keys && !s.pauses) {
                usage();
                return 2;
            }
        } else if (a == "--hold" && has_value) {
            s.hold_s = std::clamp(std::atof(argv[++i]), 0.02, 2.0);
        } else if (a == "--seconds" && has_value) {
            s.seconds = std::max(1.0, std::atof(argv[++i]));
        } else if (a == "--presses" && has_value) {
            s.presses = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--no-focus") {
            s.no_focus = true;
        } else if (a == "--whole-test") {
            s.whole_test = true;
        } else if (a == "--audio" && has_value) {
            s.audio = argv[++i];
        } else if (a == "--option" && has_value) {
            s.extra.push_back(argv[++i]);
        } else if (a == "--picture" && has_value) {
            s.picture = argv[++i];
        } else if (a == "--bin" && has_value) {
            s.bin = argv[++i];
        } else if (a == "--assets" && has_value) {
            s.assets = argv[++i];
        } else if (a == "--seed" && has_value) {
            s.seed = unsigned(std::strtoul(argv[++i], nullptr, 10));
        } else {
            usage();
            return 2;
        }
    }
    // The programs run in folders of their own: relative paths would not reach them.
    for (std::string* dir : {&s.bin, &s.assets}) {
        std::error_code ec;
        const std::filesystem::path abs = std::filesystem::absolute(*dir, ec);
        if (!ec) *dir = abs.string();
    }
    for (const char* program : {"tracker", "labyrinth"}) {
        const std::string path = s.bin + "/" + program;
        if (access(path.c_str(), X_OK) != 0) {
            std::fprintf(stderr, "live-bench: cannot run %s: %s\n", path.c_str(),
                         std::strerror(errno));
            return 2;
        }
    }
    live::XServer server;
    std::string error;
    if (!server.start(1280, 1024, &error)) {
        std::fprintf(stderr, "live-bench: %s\n", error.c_str());
        return 1;
    }
    if (!s.picture.empty()) return write_picture(s, server.display());
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3) figure("load_average_1min", load[0], "load");
    int status = 0;
    if (s.idle) status |= bench_idle_tracker(s, server.display());
    if (s.labyrinth || s.idle) status |= bench_labyrinth(s, server.display());
    if (s.tracker_keys) {
        status |= bench_tracker_keys(s, server.display(), 1, "tracker_key_to_frame");
        status |= bench_tracker_keys(s, server.display(), 9, "tracker_l9_key_to_frame");
    }
    if (s.pauses) status |= bench_pauses(s, server.display());
    if (getloadavg(load, 3) == 3) figure("load_average_1min_after", load[0], "load");
    return status;
}
