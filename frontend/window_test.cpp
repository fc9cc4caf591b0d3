// Whole runs in the window front end, on SDL's offscreen video driver and dummy sound
// driver, with host events pushed into SDL's queue as a person's keys would arrive.
#include "frontend/window.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include "frontend/media_files.h"
#include "frontend/realtime_host.h"
#include "frontend/run_record.h"
#include "hostio/test_files.h"
#include "pc/bios.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "pc/ports.h"

// SDL loads its display and sound back ends with dlopen and unloads them in SDL_Quit;
// what those libraries keep for the life of the process is then reported as leaked from
// an unknown module, with nothing of ours on the stack. Leak checking is off for this
// test program only.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PC_WINDOW_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(PC_WINDOW_TEST_ASAN)
extern "C" const char* __asan_default_options() {
    return "detect_leaks=0";
}
#endif

namespace pc {
namespace {

void use_offscreen_drivers() {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
}

// Pushes a host event into SDL's queue every 50 ms while the run lasts (the window may
// not be open yet when the first ones are tried).
class EventPusher {
  public:
    explicit EventPusher(SDL_Event event) : event_(event), thread_([this] { loop(); }) {}
    ~EventPusher() {
        stop_ = true;
        thread_.join();
    }

  private:
    void loop() {
        while (!stop_) {
            if (SDL_WasInit(SDL_INIT_VIDEO)) {
                SDL_Event e = event_;
                SDL_PushEvent(&e);
                if (e.type == SDL_KEYDOWN) {
                    e.type = SDL_KEYUP;
                    e.key.state = SDL_RELEASED;
                    SDL_PushEvent(&e);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    SDL_Event event_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

SDL_Event key_event(SDL_Scancode sc) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.scancode = sc;
    return e;
}

int pause_then_seven(int, char**) {
    bios::set_mode(0x10);
    dos::delay(300);
    return 7;
}

TEST(WindowRun, MachineTimeFollowsTheWallClockAndTheStatusComesBack) {
    use_offscreen_drivers();
    const Program program{"pause", pause_then_seven};
    const auto t0 = std::chrono::steady_clock::now();
    RunResult r = run_window(program, Options{}, {});
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(r.end, RunEnd::exited);
    EXPECT_EQ(r.status, 7);
    EXPECT_GE(s, 0.29);  // a 300 ms pause of machine time takes 300 ms
}

int key_scan_code(int, char**) {
    return bios::read_key() >> 8;
}

TEST(WindowRun, HostKeyReachesTheBiosAsItsKeyCode) {
    use_offscreen_drivers();
    EventPusher keypad_up(key_event(SDL_SCANCODE_KP_8));
    const Program program{"key", key_scan_code};
    RunResult r = run_window(program, Options{}, {});
    EXPECT_EQ(r.end, RunEnd::exited);
    EXPECT_EQ(r.status, 0x48);  // keypad 8 is an arrow: 4800h
}

int wait_forever(int, char**) {
    for (;;) (void)bios::read_key();
}

TEST(WindowRun, ClosingTheWindowStopsTheProgram) {
    use_offscreen_drivers();
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    EventPusher closer(quit);
    const Program program{"forever", wait_forever};
    RunResult r = run_window(program, Options{}, {});
    EXPECT_EQ(r.end, RunEnd::window_closed);
    EXPECT_NE(r.status, 0);
}

// A folder of its own for a test's files.
class Folder {
  public:
    std::string at(const std::string& leaf) const { return (folder_ / leaf).string(); }

  private:
    hostio::fixtures::TestFolder folder_{"pc_window_test_"};
};

// Colour 9 over the screen, then 200 ms of 1000 Hz on the speaker and 100 ms of silence.
int blue_and_tone(int, char**) {
    bios::set_mode(0x10);
    pc::outpw(0x3CE, 0x0205);  // write mode 2
    for (uint16_t off = 0; off < 28000; ++off) {
        (void)pc::vram_read(off);
        pc::vram_write(off, 9);
    }
    pc::outpw(0x3CE, 0x0005);
    pc::outp(0x43, 0xB6);
    pc::outp(0x42, uint8_t(1193 & 0xFF));
    pc::outp(0x42, uint8_t(1193 >> 8));
    pc::outp(0x61, pc::inp(0x61) | 3);
    dos::delay(200);
    pc::outp(0x61, pc::inp(0x61) & ~3);
    dos::delay(100);
    return 0;
}

// The screen at exit and the sound of the whole session, as a headless run writes them.
TEST(WindowRun, ScreenshotAndWavOfTheSession) {
    use_offscreen_drivers();
    Folder folder;
    Options o;
    o.screenshot_file = folder.at("end.png");
    o.wav_file = folder.at("session.wav");
    RunResult r = run_window(Program{"blue", blue_and_tone}, o, {});
    EXPECT_EQ(r.end, RunEnd::exited);
    EXPECT_EQ(r.status, 0);
    std::vector<uint32_t> px;
    int w = 0, h = 0;
    ASSERT_TRUE(read_png(o.screenshot_file, &px, &w, &h));
    ASSERT_EQ(w * h, 640 * 350);
    EXPECT_EQ(px[175 * 640 + 320], ega_colour_argb(0x39));  // colour 9 of the default palette
    std::vector<int16_t> samples;
    uint32_t rate = 0;
    ASSERT_TRUE(read_wav(o.wav_file, &samples, &rate));
    EXPECT_EQ(rate, 48000u);
    EXPECT_GE(samples.size(), size_t(0.29 * 48000));
    int crossings = 0;
    for (size_t i = 1; i < samples.size(); ++i)
        if ((samples[i - 1] < 0) != (samples[i] < 0)) ++crossings;
    EXPECT_NEAR(crossings, 400, 8);  // 1000 Hz for 0.2 s
}

// The picture and the tone of blue_and_tone, then a stop signal to the process, and a key
// wait that the stop ends.
int blue_tone_then_signal(int argc, char** argv) {
    blue_and_tone(argc, argv);
    ::raise(SIGINT);
    return wait_forever(argc, argv);
}

// A run that was stopped, by a closed window or a signal, leaves no output behind (as a
// headless run stopped by a signal does): not the screen, not the sound, and no temporary
// file of either.
TEST(WindowRun, AStoppedRunLeavesNoOutputBehind) {
    use_offscreen_drivers();
    struct Case {
        const char* what;
        bool close_window;
        Program program;
        RunEnd end;
    };
    const Case cases[] = {
        {"closed", true, {"forever", wait_forever}, RunEnd::window_closed},
        {"signal", false, {"signalled", blue_tone_then_signal}, RunEnd::interrupted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Folder folder;
        Options o;
        o.screenshot_file = folder.at("end.png");
        o.wav_file = folder.at("session.wav");
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        std::optional<EventPusher> closer;
        if (c.close_window) closer.emplace(quit);
        const RunResult r = run_window(c.program, o, {});
        closer.reset();
        EXPECT_EQ(r.end, c.end);
        EXPECT_EQ(r.status, 130);
        EXPECT_TRUE(std::filesystem::is_empty(folder.at(""))) << "an output was left behind";
    }
}

// A record that keeps what it hears, in order.
std::vector<std::string> heard;
class HearingRecord final : public RunRecord {
  public:
    void output_failed(const OutputFailure& f) override {
        heard.push_back("output_failed " + f.output + " " + f.file);
    }
    void ended(const RunResult& r) override {
        heard.push_back("ended " + std::to_string(r.status));
    }
};
bool open_hearing_record(const RunInfo&, std::unique_ptr<RunRecord>* record, std::string*) {
    *record = std::make_unique<HearingRecord>();
    return true;
}
const RecordHooks kHearingHooks{open_hearing_record, nullptr};

// A WAV that fails as the run goes (a full device) is the record's to hear before the run's
// end, so that the session file names it; the status stays the program's.
TEST(WindowRun, AnOutputThatFailsIsHeardByTheRecordBeforeTheEnd) {
    use_offscreen_drivers();
    heard.clear();
    set_record_hooks(&kHearingHooks);
    Options o;
    o.wav_file = "/dev/full";
    ::testing::internal::CaptureStderr();
    const RunResult r = run_window(Program{"blue", blue_and_tone}, o, {});
    const std::string err = ::testing::internal::GetCapturedStderr();
    set_record_hooks(nullptr);
    EXPECT_EQ(r.end, RunEnd::exited);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(err.find("blue: --wav /dev/full: "), std::string::npos) << err;
    const std::vector<std::string> expected = {"output_failed wav /dev/full", "ended 0"};
    EXPECT_EQ(heard, expected);
}

// What the program's preparation was told of the sound card.
bool told_sound_device = true;
void note_sound_device(const Options& o) {
    told_sound_device = o.sound_device;
}

// The program is told whether a sound card plays the speaker: only when the window could
// open one (SDL's dummy driver opens; an unknown driver does not; --no-sound opens none).
TEST(WindowRun, TheProgramIsToldWhetherASoundCardPlays) {
    use_offscreen_drivers();
    const struct {
        const char* driver;
        bool sound;
        bool device;
    } cases[] = {{"dummy", true, true}, {"no-such-driver", true, false}, {"dummy", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.driver) + (c.sound ? "" : " --no-sound"));
        setenv("SDL_AUDIODRIVER", c.driver, 1);
        told_sound_device = !c.device;
        Options o;
        o.sound = c.sound;
        Program program{"blue", blue_and_tone};
        program.prepare = note_sound_device;
        ::testing::internal::CaptureStderr();
        const RunResult r = run_window(program, o, {});
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(told_sound_device, c.device);
    }
    setenv("SDL_AUDIODRIVER", "dummy", 1);
}

TEST(WindowRun, OutputThatCannotBeWrittenStopsBeforeTheWindowOpens) {
    use_offscreen_drivers();
    Folder folder;
    for (const char* leaf : {"no/end.png", "no/session.wav"}) {
        SCOPED_TRACE(leaf);
        Options o;
        (std::string(leaf).find(".wav") != std::string::npos ? o.wav_file : o.screenshot_file) =
            folder.at(leaf);
        static bool started;
        started = false;
        ::testing::internal::CaptureStderr();
        RunResult r = run_window(Program{"starter",
                                         [](int, char**) {
                                             started = true;
                                             return 0;
                                         }},
                                 o, {});
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(r.end, RunEnd::failed);
        EXPECT_EQ(r.status, 2);
        EXPECT_FALSE(started);
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
}

TEST(WindowRun, WithoutADisplayItFailsWithStatus2) {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    setenv("SDL_VIDEODRIVER", "x11", 1);
    const Program program{"never", wait_forever};
    RunResult r = run_window(program, Options{}, {});
    EXPECT_EQ(r.end, RunEnd::failed);
    EXPECT_EQ(r.status, 2);
}

}  // namespace
}  // namespace pc

namespace pc {
namespace {

// The run's keyboard interrupt notes each byte from the keyboard for 300 ms: a release
// delivered to this run would be its break code.
struct KeyboardBytes {
    pc::Handler old = nullptr;
    int seen = 0;
};
KeyboardBytes keyboard_bytes;

void note_keyboard_byte() {
    keyboard_bytes.seen = pc::inp(pc::kbc::kData);
    pc::call_as_interrupt(keyboard_bytes.old);
}

int keyboard_byte_seen(int, char**) {
    keyboard_bytes = {};
    keyboard_bytes.old = dos::getvect(pc::vec::kKeyboard);
    dos::setvect(pc::vec::kKeyboard, note_keyboard_byte);
    dos::delay(300);
    dos::setvect(pc::vec::kKeyboard, keyboard_bytes.old);
    return keyboard_bytes.seen;
}

// A window kept open serves the next run of the process: the key that ended the first run
// (held down as it ended) has its release dropped instead of reaching the second.
TEST(WindowRun, AWindowKeptOpenServesTheNextRunWithoutTheLastRunsKey) {
    use_offscreen_drivers();
    keep_window_open();
    SDL_Event down = key_event(SDL_SCANCODE_A);
    std::thread presser([&] {
        while (!SDL_WasInit(SDL_INIT_VIDEO))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        SDL_PushEvent(&down);
    });
    const Program first{"first", key_scan_code};
    RunResult r = run_window(first, Options{}, {});
    presser.join();
    EXPECT_EQ(r.status, 0x1E);                 // A
    ASSERT_TRUE(SDL_WasInit(SDL_INIT_VIDEO));  // the window and its display stayed
    SDL_Event up = down;
    up.type = SDL_KEYUP;
    up.key.state = SDL_RELEASED;
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        SDL_PushEvent(&up);
    });
    const Program second{"second", keyboard_byte_seen};
    r = run_window(second, Options{}, {});
    releaser.join();
    EXPECT_EQ(r.end, RunEnd::exited);
    EXPECT_EQ(r.status, 0);  // no byte, not A's break code 9Eh
    close_window();
    EXPECT_FALSE(SDL_WasInit(SDL_INIT_VIDEO));
}

}  // namespace
}  // namespace pc
