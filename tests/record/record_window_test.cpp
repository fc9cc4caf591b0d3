// Runs in the window front end under a real X server (Xvfb), with keys and the mouse
// injected by XTest (xdotool) as a person would give them, then replayed headless from
// their records: the replay must give every row and the results line again, although the
// window's machine time followed the wall clock and the input came whenever it came.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "frontend/media_files.h"
#include "tests/record/record_files.h"
#include "tests/record/window_manager.h"
#include "tests/support/process_cpu.h"
#include "tests/support/run_folder.h"

namespace record_tests {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;

bool on_path(const char* tool) {
    const std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

pid_t spawn(const std::vector<std::string>& words, const fs::path& dir, const std::string& display,
            int out_fd = -1, int err_fd = -1) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    if (!dir.empty() && ::chdir(dir.c_str()) != 0) ::_exit(120);
    if (!display.empty()) ::setenv("DISPLAY", display.c_str(), 1);
    // Under the sanitizers, the window's system libraries (X11, D-Bus, the GL driver) keep
    // memory to the end that the leak checker would count against the program.
    ::setenv("ASAN_OPTIONS", "detect_leaks=0", 0);
    const int quiet = ::open("/dev/null", O_WRONLY);  // read-only use of the null device
    ::dup2(out_fd >= 0 ? out_fd : quiet, 1);
    if (err_fd >= 0)
        ::dup2(err_fd, 2);
    else if (out_fd < 0)
        ::dup2(quiet, 2);
    std::vector<std::string> copy = words;
    std::vector<char*> argv;
    for (std::string& w : copy) argv.push_back(w.data());
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(121);
}

int wait_status(pid_t pid, int seconds) {
    for (int i = 0; i < seconds * 20; ++i) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 200 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
}

// An X server of its own, on the first free display.
class XServer {
  public:
    XServer() {
        // A server that several others started at the same moment can lose its display
        // and go; another is started then.
        for (int attempt = 0; attempt < 3 && display_.empty(); ++attempt) {
            start();
            if (!display_.empty() && (!answers() || !owns_display())) stop();
        }
    }
    ~XServer() { stop(); }
    const std::string& display() const { return display_; }

  private:
    bool answers() {
        for (int i = 0; i < 50; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::setenv("DISPLAY", display_.c_str(), 1);
                const int quiet = ::open("/dev/null", O_WRONLY);
                ::dup2(quiet, 1);
                ::dup2(quiet, 2);
                ::execlp("xdotool", "xdotool", "getmouselocation", static_cast<char*>(nullptr));
                ::_exit(121);
            }
            int status = 0;
            ::waitpid(pid, &status, 0);
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    // Whether our own server is still there once the display answers: servers started at
    // the same moment can both be told one display, and the one that loses it ends; the
    // test would then use another test's server, which goes when that test ends.
    bool owns_display() {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == 0) return true;
        pid_ = -1;  // reaped: nothing left to stop
        return false;
    }

    void stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
        display_.clear();
    }

    void start() {
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            const int quiet = ::open("/dev/null", O_WRONLY);
            ::dup2(quiet, 2);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
                     "-nolisten", "tcp", static_cast<char*>(nullptr));
            ::_exit(121);
        }
        ::close(fds[1]);
        char buf[16] = {};
        const ssize_t n = ::read(fds[0], buf, sizeof buf - 1);
        ::close(fds[0]);
        if (n > 0) display_ = ":" + std::string(buf, size_t(n - (buf[n - 1] == '\n')));
    }

    pid_t pid_ = -1;
    std::string display_;
};

// xdotool on the server, to its end.
void xdo(const XServer& x, std::vector<std::string> words) {
    words.insert(words.begin(), "xdotool");
    wait_status(spawn(words, {}, x.display()), 30);
}

// Waits (up to 30 s) until the program sits waiting for a key: an idle program sleeps,
// so its CPU time stops growing. A key pressed while it still loads (slowly, under the
// sanitizers) could be taken by the load or flushed with the keyboard buffer.
void wait_until_idle(pid_t pid) {
    int64_t before = test_support::process_cpu_ns(pid);
    int quiet = 0;
    for (int i = 0; i < 120 && quiet < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        const int64_t now = test_support::process_cpu_ns(pid);
        // At most 30 ms in the 250: 12 % of a core.
        quiet = now >= 0 && now - before <= 30000000 ? quiet + 1 : 0;
        before = now;
    }
}

void pause_ms(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// A key held for 0.2 s, then a moment for the program to act on it.
void hold_key(const XServer& x, const std::string& key, int after_ms = 300) {
    xdo(x, {"keydown", key});
    pause_ms(200);
    xdo(x, {"keyup", key});
    pause_ms(after_ms);
}

void hold_button(const XServer& x, const std::string& button) {
    xdo(x, {"mousedown", button});
    pause_ms(200);
    xdo(x, {"mouseup", button});
    pause_ms(300);
}

// xdotool's answer on the server, as text.
std::string xdo_says(const XServer& x, const fs::path& dir, std::vector<std::string> words) {
    words.insert(words.begin(), "xdotool");
    const fs::path said = dir / "window.txt";  // the test's own file (left_in knows it)
    const int out = ::open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    wait_status(spawn(words, {}, x.display(), out), 30);
    ::close(out);
    return read_file(said);
}

struct WindowRun {
    fs::path dir = test_support::fresh_dir("record_window_");
    pid_t pid = -1;
    std::string window;
    ~WindowRun() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    // Starts the program in a window and waits until the window is there and has the focus.
    bool start(const XServer& x, const std::vector<std::string>& words, const char* title) {
        for (const char* a : {"pics.dat", "lab.pak"})
            fs::copy_file(fs::path(DT_BINARY_DIR) / "assets" / a, dir / a);
        std::vector<std::string> argv = {(fs::path(DT_BINARY_DIR) / "bin" / words[0]).string()};
        argv.insert(argv.end(), words.begin() + 1, words.end());
        const int err = ::open((dir / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid = spawn(argv, dir, x.display(), -1, err);
        ::close(err);
        window = xdo_says(x, dir, {"search", "--sync", "--name", title});
        window = window.substr(0, window.find('\n'));
        if (window.empty()) return false;
        xdo(x, {"windowfocus", "--sync", window});
        pause_ms(500);
        return true;
    }
    // The pointer to a place in the window, as a fraction of its width and height.
    void point(const XServer& x, double fx, double fy) {
        xdo(x, {"mousemove", "--window", window, std::to_string(int(960 * fx)),
                std::to_string(int(720 * fy))});
        pause_ms(150);
    }
};

class RecordWindow : public testing::Test {
  protected:
    void SetUp() override {
        if (!on_path("Xvfb") || !on_path("xdotool"))
            GTEST_SKIP() << "needs Xvfb and xdotool (scripts/install-deps installs them)";
        x_ = std::make_unique<XServer>();
        ASSERT_FALSE(x_->display().empty()) << "Xvfb did not start or does not answer";
    }
    std::unique_ptr<XServer> x_;
};

TEST_F(RecordWindow, ALabyrinthRunWithKeysAndTheMouseReplaysIdentically) {
    WindowRun w;
    ASSERT_TRUE(w.start(*x_, {"labyrinth", "--no-sound", "1", "Window_Subject"}, "labyrinth"));
    const XServer& x = *x_;
    wait_until_idle(w.pid);
    hold_key(x, "space");     // the introduction page
    hold_key(x, "Up", 1800);  // out of the entrance scene, past its melody
    for (const char* k : {"Up", "Left", "Right", "Up", "Down", "Right", "Left", "Up", "Left"})
        hold_key(x, k, 500);
    hold_key(x, "Escape", 800);  // the walk ends; the editor
    wait_until_idle(w.pid);
    w.point(x, 0.1, 0.2);
    w.point(x, 0.2, 0.3);
    hold_button(x, "1");
    hold_key(x, "Right");
    hold_key(x, "Return");
    w.point(x, 0.25, 0.35);
    hold_button(x, "3");  // the drawing is done
    pause_ms(500);
    hold_key(x, "space");  // past the true labyrinth
    const int status = wait_status(w.pid, 30);
    ASSERT_GE(status, 0) << "the labyrinth did not end";

    const std::vector<RecordedRun> runs = runs_in(w.dir / "records");
    ASSERT_EQ(runs.size(), 1u);
    const RecordedRun& r = runs[0];
    EXPECT_EQ(r.session.find("front_end")->text(), "window");
    EXPECT_EQ(r.session.find("end")->text(), "completed") << read_file(r.session_path());
    EXPECT_EQ(r.session.find("exit_status")->as_int(), status);
    EXPECT_GT(r.session.find("timing")->find("frames_presented")->as_int().value_or(0), 0);
    const std::string input = read_file(r.file("_input.txt"));
    EXPECT_NE(input.find(" button left down"), std::string::npos);
    EXPECT_NE(input.find(" mouse "), std::string::npos);
    EXPECT_GT(table(r, "moves").rows.size(), 5u);
    EXPECT_GE(table(r, "edits").count("input", "mouse_left"), 1u);
    const Replayed again = replay(r.session_path(), w.dir);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find("identical"), std::string::npos) << again.out;
}

TEST_F(RecordWindow, ATrackerRunFollowedWithTheMouseAndEndedByEscReplaysIdentically) {
    WindowRun w;
    ASSERT_TRUE(w.start(*x_, {"tracker", "--no-sound", "9", "Window_Subject"}, "tracker"));
    const XServer& x = *x_;
    for (int i = 0; i < 30; ++i) w.point(x, 0.55 + 0.01 * (i % 10), 0.8 + 0.005 * (i % 7));
    hold_key(x, "KP_Add");
    hold_key(x, "Right");
    hold_key(x, "Escape");
    const int status = wait_status(w.pid, 30);
    ASSERT_EQ(status, 0) << "the tracker did not end";

    const std::vector<RecordedRun> runs = runs_in(w.dir / "records");
    ASSERT_EQ(runs.size(), 1u);
    const RecordedRun& r = runs[0];
    EXPECT_EQ(r.session.find("front_end")->text(), "window");
    EXPECT_EQ(r.session.find("end")->text(), "esc");
    const Table samples = table(r, "samples");
    EXPECT_GT(samples.rows.size(), 1000u);
    const Replayed again = replay(r.session_path(), w.dir);
    EXPECT_EQ(again.status, 0) << again.err;

    // The operator is told where the run's report page is, and it is there.
    const std::string err = read_file(w.dir / "stderr.txt");
    const size_t at = err.find("report: ");
    ASSERT_NE(at, std::string::npos) << err;
    const std::string told = err.substr(at + 8, err.find('\n', at) - at - 8);
    const fs::path page = w.dir / "records" / "report" / (r.stem + ".html");
    EXPECT_EQ(fs::path(told), fs::absolute(page).lexically_normal()) << err;
    const std::string html = read_file(page);
    EXPECT_NE(html.find("<svg"), std::string::npos);
    EXPECT_TRUE(fs::exists(w.dir / "records" / "report" / "index.html"));
}

// On a bare X server (no window manager, as at a kiosk station) the window does what a
// window manager would: asked for full screen it covers the whole 1280 x 1024 screen, and
// F11 takes it back to a window and again to full screen.
TEST_F(RecordWindow, FullScreenOnABareServer) {
    const XServer& x = *x_;
    WindowRun w;
    for (const char* a : {"pics.dat", "lab.pak"})
        fs::copy_file(fs::path(DT_BINARY_DIR) / "assets" / a, w.dir / a);
    w.pid = spawn({(fs::path(DT_BINARY_DIR) / "bin" / "tracker").string(), "--no-sound",
                   "--no-record", "--fullscreen", "1", "Kiosk"},
                  w.dir, x.display());
    std::string window = xdo_says(x, w.dir, {"search", "--sync", "--name", "tracker"});
    window = window.substr(0, window.find('\n'));
    ASSERT_FALSE(window.empty());
    pause_ms(500);
    const auto geometry = [&] {
        const std::string g = xdo_says(x, w.dir, {"getwindowgeometry", window});
        return g.substr(g.find("Position:"));
    };
    const std::string full = geometry();
    EXPECT_NE(full.find("Position: 0,0"), std::string::npos) << full;
    EXPECT_NE(full.find("Geometry: 1280x1024"), std::string::npos) << full;
    hold_key(x, "F11");
    const std::string windowed = geometry();
    EXPECT_EQ(windowed.find("Geometry: 1280x1024"), std::string::npos) << windowed;
    hold_key(x, "F11");
    EXPECT_EQ(geometry(), full);
    ::kill(w.pid, SIGTERM);
    EXPECT_EQ(wait_status(w.pid, 30), 130);
}

// A signal stops the program where it is, on whichever machine time the wall clock had
// brought it to; the replay stops there too.
TEST_F(RecordWindow, ARunStoppedByASignalReplaysUpToWhereItStopped) {
    WindowRun w;
    ASSERT_TRUE(w.start(*x_, {"tracker", "--no-sound", "5", "Window_Subject"}, "tracker"));
    const XServer& x = *x_;
    for (int i = 0; i < 10; ++i) w.point(x, 0.5 + 0.02 * i, 0.85);
    ::kill(w.pid, SIGTERM);
    const int status = wait_status(w.pid, 30);
    EXPECT_EQ(status, 130);
    const RecordedRun r = runs_in(w.dir / "records").at(0);
    EXPECT_EQ(r.session.find("end")->text(), "signal");
    EXPECT_NE(read_file(r.file("_input.txt")).find(" stop "), std::string::npos);
    const Replayed again = replay(r.session_path(), w.dir);
    EXPECT_EQ(again.status, 0) << again.err;
}

// What a run leaves in its folder besides the archives it was given, the test's own files
// and the record.
std::set<std::string> left_in(const fs::path& dir) {
    const std::set<std::string> ours = {"pics.dat", "lab.pak", "stderr.txt", "window.txt",
                                        "records"};
    std::set<std::string> left;
    for (const fs::directory_entry& e : fs::directory_iterator(dir))
        if (!ours.count(e.path().filename().string())) left.insert(e.path().filename().string());
    return left;
}

// A window run with a screenshot and a WAV asked for, stopped from outside in each way a
// run can be stopped there: status 130, no results line, none of the outputs (nor a
// temporary file of one), a record that says how it ended and its report page.
struct StopCase {
    const char* what;
    const char* program;
    std::function<void(const XServer&, WindowRun&)> stop;
    const char* end;  // the session file's "end"
};

void stop_and_check(const XServer& x, const StopCase& c) {
    SCOPED_TRACE(c.what);
    WindowRun w;
    const std::vector<std::string> words = {c.program, "--wav", "out.wav",       "--screenshot",
                                            "out.png", "5",     "Window_Subject"};
    ASSERT_TRUE(w.start(x, words, c.program));
    if (std::string(c.program) == "labyrinth") wait_until_idle(w.pid);
    for (int i = 0; i < 5; ++i) w.point(x, 0.5 + 0.02 * i, 0.85);
    c.stop(x, w);
    EXPECT_EQ(wait_status(w.pid, 30), 130);
    const std::string err = read_file(w.dir / "stderr.txt");
    EXPECT_EQ(err.find("X Error"), std::string::npos) << err;
    EXPECT_TRUE(left_in(w.dir).empty()) << "left behind: " << *left_in(w.dir).begin();
    EXPECT_FALSE(fs::exists(w.dir / "results.fnr") || fs::exists(w.dir / "results.lab"));
    const std::vector<RecordedRun> runs = runs_in(w.dir / "records");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].session.find("end")->text(), c.end) << read_file(runs[0].session_path());
    EXPECT_TRUE(fs::exists(w.dir / "records" / "report" / (runs[0].stem + ".html"))) << err;
    EXPECT_NE(err.find("report: "), std::string::npos) << err;
}

void signal_interrupt(const XServer&, WindowRun& w) {
    ::kill(w.pid, SIGINT);
}

void close_button(const XServer& x, WindowRun& w) {
    EXPECT_TRUE(press_close_button(x.display(), w.window));
}

// Another client destroys the window (xdotool windowclose: XDestroyWindow).
void destroy_window(const XServer& x, WindowRun& w) {
    xdo(x, {"windowclose", w.window});
}

// Another client kills our connection to the server (xdotool windowkill: XKillClient).
void kill_connection(const XServer& x, WindowRun& w) {
    xdo(x, {"windowkill", w.window});
}

// The person or the operator stops the run: a signal, the window's close button.
TEST_F(RecordWindow, AStoppedRunLeavesNoOutputButItsRecord) {
    const StopCase cases[] = {
        {"SIGINT in the tracker", "tracker", signal_interrupt, "signal"},
        {"SIGINT in the labyrinth", "labyrinth", signal_interrupt, "signal"},
        {"close button in the tracker", "tracker", close_button, "window_closed"},
        {"close button in the labyrinth", "labyrinth", close_button, "window_closed"},
    };
    for (const StopCase& c : cases) stop_and_check(*x_, c);
}

// The window goes away under the program: destroyed by another client while the tracker
// draws and while the labyrinth waits for a key, or the whole connection killed. Each ends
// as a closed window does.
TEST_F(RecordWindow, AWindowDestroyedFromOutsideEndsAsAClosedWindow) {
    const StopCase cases[] = {
        {"destroyed in the tracker", "tracker", destroy_window, "window_closed"},
        {"destroyed in the labyrinth", "labyrinth", destroy_window, "window_closed"},
        {"connection killed", "tracker", kill_connection, "window_closed"},
    };
    for (const StopCase& c : cases) stop_and_check(*x_, c);
}

// A sound in a recording: where its first sample above a threshold comes after silence,
// and where its last one before the next silence, in seconds of the recording.
struct Heard {
    double onset_s, end_s;
};

// Sounds separated by at least 30 ms below `threshold`.
std::vector<Heard> sounds_in(const std::vector<int16_t>& samples, int threshold) {
    constexpr double kRate = 48000;
    constexpr size_t kQuiet = 30 * 48;
    std::vector<Heard> heard;
    size_t last = 0;
    bool any = false;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(int(samples[i])) <= threshold) continue;
        if (!any || i - last > kQuiet) {
            if (any) heard.back().end_s = double(last) / kRate;
            heard.push_back({double(i) / kRate, double(i) / kRate});
        }
        any = true;
        last = i;
    }
    if (any) heard.back().end_s = double(last) / kRate;
    return heard;
}

// The machine time of the last input line of a record's input file (@TICKS/N VERB ...).
double last_input_s(const std::string& input) {
    const size_t at = input.rfind("\n@", input.size() - 2);
    if (at == std::string::npos) return 0;
    return double(std::stoll(input.substr(at + 2))) / 1193182.0;
}

// The window's WAV keeps machine time as a headless one does: the silence while the
// labyrinth waits for a key is in it (the sound device is not fed then, and plays its
// silence by itself), so each step's and bump's sound is heard where the record says the
// key was taken, lasts what the record says it took, and the whole WAV is as long as the
// run. The headless run of the record's input gives the same samples.
TEST_F(RecordWindow, TheWindowsWavKeepsMachineTime) {
    // A sound device (SDL's dummy driver, at its own pace) that the window stops feeding
    // on silence, as it does a real one.
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    WindowRun w;
    const bool started =
        w.start(*x_, {"labyrinth", "--wav", "walk.wav", "1", "Window_Subject"}, "labyrinth");
    ::unsetenv("SDL_AUDIODRIVER");
    ASSERT_TRUE(started);
    const XServer& x = *x_;
    wait_until_idle(w.pid);
    hold_key(x, "space");
    hold_key(x, "Up", 1800);
    for (const char* k : {"Up", "Left", "Right", "Up", "Right", "Left", "Down", "Up"})
        hold_key(x, k, 500);
    hold_key(x, "Escape", 800);
    wait_until_idle(w.pid);
    hold_button(x, "3");  // the drawing is done
    pause_ms(500);
    hold_key(x, "space");
    ASSERT_GE(wait_status(w.pid, 30), 0) << "the labyrinth did not end";

    std::vector<int16_t> wav;
    uint32_t rate = 0;
    ASSERT_TRUE(pc::read_wav((w.dir / "walk.wav").string(), &wav, &rate));
    ASSERT_EQ(rate, 48000u);
    const RecordedRun r = runs_in(w.dir / "records").at(0);
    ASSERT_EQ(r.session.find("end")->text(), "completed");
    // The program ends right after the last key it took.
    const double last_s = last_input_s(read_file(r.file("_input.txt")));
    const double wav_s = double(wav.size()) / 48000;
    EXPECT_GE(wav_s, last_s);
    EXPECT_LT(wav_s, last_s + 0.1);

    const std::vector<Heard> heard = sounds_in(wav, 500);
    const Table moves = table(r, "moves");
    size_t checked = 0;
    for (size_t i = 0; i < moves.rows.size(); ++i) {
        const std::string sound = moves.at(i, "sound");
        if (sound != "step" && sound != "bump") continue;
        SCOPED_TRACE("step " + moves.at(i, "step") + " (" + sound + ")");
        const double key_s = std::stod(moves.at(i, "time_s"));
        const double took_s = std::stod(moves.at(i, "sound_s"));
        const Heard* h = nullptr;
        for (const Heard& e : heard)
            if (e.onset_s >= key_s - 0.002 && e.onset_s < key_s + 0.05) h = &e;
        ASSERT_NE(h, nullptr) << "no sound heard at " << key_s << " s";
        // A step's sound starts with the key (its picture is drawn in no machine time); a
        // bump's once the page it shows is on the screen, at the first or second retrace
        // (up to 33 ms). After the sound's last sample the speaker's filters take some
        // 12 ms to fall below the threshold.
        const double lead_s = h->onset_s - key_s;
        EXPECT_LT(std::fabs(lead_s - (sound == "step" ? 0.0 : 0.017)),
                  sound == "step" ? 0.002 : 0.018)
            << "heard " << lead_s << " s after the key";
        EXPECT_NEAR(h->end_s - h->onset_s - took_s, 0.0115, 0.003)
            << "heard for " << h->end_s - h->onset_s << " s";
        ++checked;
    }
    EXPECT_GE(checked, 5u);

    // The record's input, headless, with the window's platform options.
    std::vector<std::string> words = {(fs::path(DT_BINARY_DIR) / "bin" / "labyrinth").string(),
                                      "--headless",
                                      "--no-record",
                                      "--wav",
                                      "headless.wav",
                                      "--input",
                                      r.file("_input.txt").string()};
    for (const hostio::json::Value& o : r.session.find("platform_options")->items())
        words.push_back(o.text());
    words.insert(words.end(), {"1", "Window_Subject"});
    ASSERT_GE(wait_status(spawn(words, w.dir, ""), 60), 0);
    std::vector<int16_t> headless;
    ASSERT_TRUE(pc::read_wav((w.dir / "headless.wav").string(), &headless, &rate));
    EXPECT_EQ(headless.size(), wav.size());
    EXPECT_TRUE(headless == wav) << "the window's WAV differs from the headless run's";
}

}  // namespace
}  // namespace record_tests
