// Whole runs in the headless front end with tiny programs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <thread>

#include "frontend/media_files.h"
#include "frontend/platform.h"
#include "frontend/run_record.h"
#include "hostio/files.h"
#include "hostio/test_files.h"
#include "pc/bios.h"
#include "pc/devices.h"
#include "pc/dos.h"
#include "pc/host.h"
#include "pc/input.h"
#include "pc/input_watch.h"
#include "pc/ports.h"

namespace {

namespace fs = std::filesystem;

struct Seen {
    bool started = false;
    uint16_t key = 0;
    pc::Ticks key_at = 0;
    std::vector<std::string> args;
};
Seen seen;

int wait_for_key(int, char**) {
    seen.started = true;
    seen.key = bios::read_key();
    seen.key_at = pc::now();
    return seen.key >> 8;
}

int record_args(int argc, char** argv) {
    for (int i = 0; i < argc; ++i) seen.args.emplace_back(argv[i]);
    dos::exit(argc);
}

int spin_for_key(int, char**) {
    while (!bios::key_ready()) {
    }
    return bios::read_key() >> 8;
}

int poll_for_key(int, char**) {
    for (;;) {
        if (bios::key_ready()) return bios::read_key() >> 8;
        dos::delay(10);
    }
}

// Sixteen swatches along the bottom, then 200 ms of 1000 Hz on the speaker.
int swatches_and_tone(int, char**) {
    bios::set_mode(0x10);
    pc::outpw(pc::graphics::kIndex, pc::graphics::kWriteMode2 << 8 | pc::graphics::kMode);
    for (int x = 0; x < 640; ++x) {
        pc::outp(pc::graphics::kIndex, pc::graphics::kBitMask);
        pc::outp(pc::graphics::kData, uint8_t(0x80 >> (x % 8)));
        for (int y = 310; y < 350; ++y) {
            uint16_t off = uint16_t(y * 80 + x / 8);
            (void)pc::vram_read(off);
            pc::vram_write(off, uint8_t(x / 40));
        }
    }
    pc::outpw(pc::graphics::kIndex, pc::graphics::kWriteMode0 << 8 | pc::graphics::kMode);
    pc::outpw(pc::graphics::kIndex, pc::graphics::kAllBits << 8 | pc::graphics::kBitMask);
    pc::outp(pc::timer::kControl,
             pc::timer::kSelectChannel2 | pc::timer::kAccessLowHigh | pc::timer::kMode3);
    pc::outp(pc::timer::kChannel2, uint8_t(1193 & 0xFF));
    pc::outp(pc::timer::kChannel2, uint8_t(1193 >> 8));
    pc::outp(pc::system_port::kPort,
             pc::inp(pc::system_port::kPort) | pc::system_port::kSpeakerBits);
    dos::delay(200);
    pc::outp(pc::system_port::kPort,
             pc::inp(pc::system_port::kPort) & ~pc::system_port::kSpeakerBits);
    dos::delay(100);
    return 0;
}

class PcHeadless : public ::testing::Test {
  protected:
    void SetUp() override { seen = {}; }
    std::string script(const std::string& text) {
        std::string p = (dir / "input.txt").string();
        hostio::fixtures::write_fixture(p, text);
        return p;
    }
    hostio::fixtures::TestFolder dir{"pc_headless_"};
};

TEST_F(PcHeadless, WaitingForInputThatCannotComeStopsWith124) {
    pc::Program program{"waiter", wait_for_key};
    ::testing::internal::CaptureStderr();
    pc::RunResult r = pc::run_headless(program, pc::Options{}, {});
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(seen.started);
    EXPECT_EQ(r.end, pc::RunEnd::input_exhausted);
    EXPECT_EQ(r.status, 124);
    EXPECT_NE(err.find("waiting for input"), std::string::npos) << err;
}

TEST_F(PcHeadless, ScriptedKeyArrivesAtItsTime) {
    pc::Options o;
    o.input_file = script("# one key\n1.5 press Esc\n");
    pc::Program program{"waiter", wait_for_key};
    pc::RunResult r = pc::run_headless(program, o, {});
    EXPECT_EQ(r.end, pc::RunEnd::exited);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(seen.key, 0x011B);
    EXPECT_GE(seen.key_at, pc::ms_to_ticks(1500));
    EXPECT_LT(seen.key_at, pc::ms_to_ticks(1510));
}

// Reads keys and the mouse by polling, and notes at what machine time it saw what.
std::vector<std::pair<pc::Ticks, int>> noticed;
int poll_keys_and_mouse(int, char**) {
    int last_x = -1;
    for (;;) {
        uint16_t key = 0;
        if (bios::key_ready(&key)) {
            key = bios::read_key();
            noticed.emplace_back(pc::now(), key);
            if (key == 0x011B) return 0;
        }
        pc::Regs r;
        r.ax = 3;
        pc::int86(pc::vec::kMouse, r);
        if (int(r.cx) != last_x) noticed.emplace_back(pc::now(), -int(r.cx));
        last_x = int(r.cx);
        if (noticed.size() % 3 == 0) dos::delay(1);
    }
}

struct Watch : pc::InputWatcher {
    std::vector<pc::TakenInput> inputs;
    void taken(const pc::TakenInput& in) override { inputs.push_back(in); }
};

std::string moment_script(const std::vector<pc::TakenInput>& taken) {
    std::string s;
    for (const pc::TakenInput& in : taken) {
        s += "@" + std::to_string(in.at.tick) + "/" + std::to_string(in.at.call) + " ";
        switch (in.kind) {
            case pc::TakenInput::Kind::key_down:
                s += std::string("down ") + pc::key_info(in.key).name;
                break;
            case pc::TakenInput::Kind::key_up:
                s += std::string("up ") + pc::key_info(in.key).name;
                break;
            case pc::TakenInput::Kind::mouse_move:
                s += "mouse " + std::to_string(in.x) + " " + std::to_string(in.y);
                break;
            default:
                s += "button left down";
                break;
        }
        s += "\n";
    }
    return s;
}

// The machine counts its calls to the host within each tick; input given again at the
// moments it was taken gives the same run, whatever cost a poll has.
TEST_F(PcHeadless, InputGivenAtTheMomentsItWasTakenGivesTheSameRun) {
    for (uint32_t poll_ticks : {1u, 3u}) {
        Watch first, second;
        pc::Options o;
        o.poll_ticks = poll_ticks;
        o.input_file = script(
            "0.2 mouse 100 100\n0.2 press A\n+0.013 mouse 101 100\n"
            "0.4 press B\n0.4 mouse 300 7\n0.9 press Esc\n");
        pc::Program program{"poller", poll_keys_and_mouse};
        noticed.clear();
        pc::set_input_watcher(&first);
        pc::RunResult r = pc::run_headless(program, o, {});
        pc::set_input_watcher(nullptr);
        ASSERT_EQ(r.status, 0);
        const auto seen_first = noticed;
        ASSERT_EQ(first.inputs.size(), 8u);  // Esc's release comes after the program's end

        o.input_file = script(moment_script(first.inputs));
        noticed.clear();
        pc::set_input_watcher(&second);
        r = pc::run_headless(program, o, {});
        pc::set_input_watcher(nullptr);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(noticed, seen_first) << poll_ticks;
        ASSERT_EQ(second.inputs.size(), first.inputs.size());
        for (size_t i = 0; i < first.inputs.size(); ++i) {
            EXPECT_EQ(second.inputs[i].at.tick, first.inputs[i].at.tick) << i;
            EXPECT_EQ(second.inputs[i].at.call, first.inputs[i].at.call) << i;
        }
    }
}

// The window's rules on virtual time: the screen is taken at every retrace, a wait ends
// when input arrives, and the input is handed over at the host call that follows.
struct WindowRules final : pc::Host {
    std::vector<std::pair<pc::Ticks, pc::Key>> keys;   // at the tick given, down and up
    std::vector<std::pair<pc::Ticks, int16_t>> moves;  // the pointer to (x, 100)
    pc::Ticks poll_ticks = 2;

    pc::Ticks next_input() const {
        pc::Ticks t = ~pc::Ticks(0);
        if (k_ < keys.size()) t = std::min(t, keys[k_].first);
        if (m_ < moves.size()) t = std::min(t, moves[m_].first);
        return t;
    }
    pc::Ticks wait(pc::Ticks current, pc::Ticks deadline) override {
        return std::clamp(next_input(), current, deadline);
    }
    pc::Ticks wait_for_input(pc::Ticks current, pc::Ticks, pc::Ticks timely) override {
        return std::clamp(next_input(), current, timely);
    }
    pc::Ticks poll(pc::Ticks current) override { return current + poll_ticks; }
    void pump_input() override {
        const pc::Ticks t = pc::now();
        for (; m_ < moves.size() && moves[m_].first <= t; ++m_)
            pc::mouse_move(moves[m_].second, 100);
        for (; k_ < keys.size() && keys[k_].first <= t; ++k_) {
            pc::key_down(keys[k_].second);
            pc::key_up(keys[k_].second);
        }
    }
    bool input_can_come() override { return next_input() != ~pc::Ticks(0); }

  private:
    size_t k_ = 0, m_ = 0;
};

// A run taken by the window's rules and replayed headless from the moments its input was
// taken at: the program sees the same things at the same times. The input comes a few
// ticks after retraces, when nothing on the screen has changed: a front end that woke at
// every retrace would have been polling then and taken it at its next poll instead.
TEST_F(PcHeadless, InputTakenByTheWindowsRulesIsTakenAtTheSameMomentsHeadless) {
    for (pc::Ticks poll_ticks : {2u, 3u}) {
        WindowRules window;
        window.poll_ticks = poll_ticks;
        for (uint64_t k = 12; k < 60; k += 3)
            window.moves.push_back({pc::detail::frame_start(k) + 1 + k % 5, int16_t(k)});
        window.keys = {{pc::detail::frame_start(30) + 3, pc::Key::A},
                       {pc::detail::frame_start(62) + 1, pc::Key::Esc}};
        Watch first, second;
        noticed.clear();
        pc::set_host(&window);
        pc::boot(pc::Options{});
        pc::set_input_watcher(&first);
        EXPECT_EQ(poll_keys_and_mouse(0, nullptr), 0);
        pc::set_input_watcher(nullptr);
        pc::set_host(nullptr);
        const auto seen_first = noticed;
        ASSERT_EQ(first.inputs.size(), window.moves.size() + 2 * window.keys.size());

        pc::Options o;
        o.poll_ticks = poll_ticks;
        o.input_file = script(moment_script(first.inputs));
        noticed.clear();
        pc::set_input_watcher(&second);
        const pc::RunResult r = pc::run_headless(pc::Program{"poller", poll_keys_and_mouse}, o, {});
        pc::set_input_watcher(nullptr);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(noticed, seen_first) << poll_ticks;
        ASSERT_EQ(second.inputs.size(), first.inputs.size());
        for (size_t i = 0; i < first.inputs.size(); ++i) {
            EXPECT_EQ(second.inputs[i].at.tick, first.inputs[i].at.tick) << poll_ticks << " " << i;
            EXPECT_EQ(second.inputs[i].at.call, first.inputs[i].at.call) << poll_ticks << " " << i;
        }
    }
}

TEST_F(PcHeadless, AStopLineStopsTheProgramAtItsHostCall) {
    pc::Options o;
    o.input_file = script("0.2 press A\n@400000/2 stop\n0.9 press Esc\n");
    pc::Program program{"poller", poll_keys_and_mouse};
    noticed.clear();
    ::testing::internal::CaptureStderr();
    const pc::RunResult r = pc::run_headless(program, o, {});
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.end, pc::RunEnd::interrupted);
    EXPECT_EQ(r.status, 130);
    const pc::Moment at = pc::last_host_call();
    EXPECT_EQ(at.tick, 400000u);
    EXPECT_EQ(at.call, 2u);
    ASSERT_FALSE(noticed.empty());
    EXPECT_LT(noticed.back().first, 400000u);
}

TEST_F(PcHeadless, PollingAfterTheScriptEndedStopsWith124) {
    pc::Options o;
    o.input_file = script("0.5 press Up\n0.6 end\n");
    pc::Program program{"poller", [](int, char**) {
                            EXPECT_EQ(bios::read_key(), 0x4800);
                            return poll_for_key(0, nullptr);
                        }};
    ::testing::internal::CaptureStderr();
    pc::RunResult r = pc::run_headless(program, o, {});
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.status, 124);
    // It gives the program a minute of machine time to find a key.
    EXPECT_GE(pc::now(), pc::Ticks(60) * pc::kTimerHz);
    EXPECT_LT(pc::now(), pc::Ticks(62) * pc::kTimerHz);
}

TEST_F(PcHeadless, SpinningOnKeyReadyAfterTheScriptEndedStopsWith124) {
    pc::Options o;
    o.input_file = script("0.5 press Up\n");
    pc::Program program{"spinner", [](int, char**) {
                            EXPECT_EQ(spin_for_key(0, nullptr), 0x48);
                            return spin_for_key(0, nullptr);
                        }};
    ::testing::internal::CaptureStderr();
    pc::RunResult r = pc::run_headless(program, o, {});
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.status, 124);
    EXPECT_GE(pc::now(), pc::Ticks(60) * pc::kTimerHz);
    EXPECT_LT(pc::now(), pc::Ticks(62) * pc::kTimerHz);
}

TEST_F(PcHeadless, ScriptErrorStopsBeforeTheProgramStarts) {
    pc::Options o;
    o.input_file = script("1 press Up\n2 jump\n");
    pc::Program program{"waiter", wait_for_key};
    ::testing::internal::CaptureStderr();
    pc::RunResult r = pc::run_headless(program, o, {});
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(seen.started);
    EXPECT_EQ(r.end, pc::RunEnd::failed);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(err, "waiter: --input " + o.input_file + ":2: unknown verb 'jump'\n");
}

TEST_F(PcHeadless, ArgumentsArriveInCodePage866) {
    pc::Program program{"lab", record_args};
    ::testing::internal::CaptureStderr();
    pc::RunResult r =
        pc::run_headless(program, pc::Options{}, {"3", "Петров", "tab\there", "café"});
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.status, 5);
    ASSERT_EQ(seen.args.size(), 5u);
    EXPECT_EQ(seen.args[1], "3");
    EXPECT_EQ(seen.args[2], "\x8F\xA5\xE2\xE0\xAE\xA2");
    EXPECT_EQ(seen.args[3], "tab?here");
    EXPECT_EQ(seen.args[4], "cafe");  // é has no place in code page 866: transliterated
    EXPECT_NE(err.find("argument 3"), std::string::npos) << err;
    EXPECT_NE(err.find("argument 4"), std::string::npos) << err;
    EXPECT_EQ(err.find("argument 2"), std::string::npos) << err;
}

struct FrameDriver : pc::Driver {
    int frames = 0;
    pc::Ticks first = 0, last = 0;
    bool started = false;
    void on_start() override { started = true; }
    void on_frame(const pc::Frame& f) override {
        if (frames++ == 0) first = f.ticks;
        last = f.ticks;
        if (frames == 30) {
            pc::key_down(pc::Key::KPEnter);
            pc::key_up(pc::Key::KPEnter);
        }
    }
    bool input_ended() override { return frames > 30; }
};

TEST_F(PcHeadless, DriverSeesEveryFrameAndGivesInput) {
    FrameDriver driver;
    pc::Program program{"waiter", [](int, char**) {
                            dos::delay(1000);
                            int a = wait_for_key(0, nullptr);
                            bios::read_key();  // nothing more comes: 124
                            return a;
                        }};
    ::testing::internal::CaptureStderr();
    pc::RunResult r = pc::run_headless(program, pc::Options{}, {}, &driver);
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(driver.started);
    EXPECT_EQ(seen.key, 0x1C0D);
    EXPECT_EQ(r.status, 124);
    // 60 frames a second of machine time.
    EXPECT_GE(driver.frames, 60);
    EXPECT_NEAR(double(driver.last - driver.first) / (driver.frames - 1), pc::kTimerHz / 60.0, 1.0);
}

struct PixelWatcher : pc::Driver {
    std::vector<std::pair<pc::Ticks, uint8_t>> seen;  // frame time, colour of pixel (0, 0)
    void on_frame(const pc::Frame& f) override {
        seen.emplace_back(f.ticks, pc::frame_colour(f, 0, 0));
    }
};

TEST_F(PcHeadless, EveryFrameShowsTheScreenAsItIsThen) {
    PixelWatcher driver;
    pc::Program program{"painter", [](int, char**) {
                            bios::set_mode(0x10);
                            dos::delay(500);
                            pc::outpw(pc::sequencer::kIndex,
                                      1 << 8 | pc::sequencer::kMapMask);  // plane 0 only
                            pc::vram_write(0, 0x80);
                            dos::delay(500);
                            pc::inp(pc::input_status::kColourStatus1);
                            // Palette register 1 becomes 3Fh.
                            pc::outp(pc::attribute::kPort, 0x01);
                            pc::outp(pc::attribute::kPort, 0x3F);
                            pc::outp(pc::attribute::kPort, pc::attribute::kVideoEnable);
                            dos::delay(500);
                            return 0;
                        }};
    pc::run_headless(program, pc::Options{}, {}, &driver);
    ASSERT_GE(driver.seen.size(), 89u);
    for (size_t i = 1; i < driver.seen.size(); ++i) {
        auto [t, colour] = driver.seen[i];
        EXPECT_GT(t, driver.seen[i - 1].first);
        uint8_t want = t <= pc::ms_to_ticks(500) ? 0 : t <= pc::ms_to_ticks(1000) ? 0x01 : 0x3F;
        EXPECT_EQ(colour, want) << i;
    }
}

TEST_F(PcHeadless, ScreenshotEveryNFrames) {
    EXPECT_EQ(pc::numbered_frame_name("a/b.c/end.png", 60), "a/b.c/end-000060.png");
    EXPECT_EQ(pc::numbered_frame_name("a.b/end", 7), "a.b/end-000007");
    pc::Options o;
    o.screenshot_file = (dir / "f.png").string();
    o.screenshot_every = 6;
    pc::Program program{"swatches", swatches_and_tone};
    ASSERT_EQ(pc::run_headless(program, o, {}).status, 0);
    // The program runs about 300 ms: 18 retraces at 60 Hz, so frames 6 and 12 are in.
    std::vector<std::string> numbered;
    for (auto& e : fs::directory_iterator(dir)) {
        std::string n = e.path().filename().string();
        if (n.rfind("f-", 0) == 0) numbered.push_back(n);
    }
    std::sort(numbered.begin(), numbered.end());
    ASSERT_GE(numbered.size(), 2u);
    EXPECT_EQ(numbered[0], "f-000006.png");
    EXPECT_EQ(numbered[1], "f-000012.png");
    for (size_t i = 0; i < numbered.size(); ++i)
        EXPECT_EQ(std::stoi(numbered[i].substr(2, 6)), int(6 * (i + 1))) << numbered[i];
    std::vector<uint32_t> px;
    int w = 0, h = 0;
    ASSERT_TRUE(pc::read_png((dir / numbered[0]).string(), &px, &w, &h));
    EXPECT_EQ(w * h, 640 * 350);
    EXPECT_TRUE(fs::exists(dir / "f.png"));
}

TEST_F(PcHeadless, ScreenshotAndWavOfARun) {
    pc::Options o;
    o.screenshot_file = (dir / "end.png").string();
    hostio::fixtures::write_fixture(o.screenshot_file, "an older file of that name is replaced");
    o.wav_file = (dir / "sound.wav").string();
    o.input_file = script("0.1 screenshot " + (dir / "early.png").string() + "\n");
    pc::Program program{"swatches", swatches_and_tone};
    pc::RunResult r = pc::run_headless(program, o, {});
    EXPECT_EQ(r.status, 0);
    std::vector<uint32_t> px;
    int w = 0, h = 0;
    ASSERT_TRUE(pc::read_png(o.screenshot_file, &px, &w, &h));
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 350);
    const uint8_t kDefault[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                  0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(px[330 * 640 + 40 * i + 20], pc::ega_colour_argb(kDefault[i])) << i;
        EXPECT_EQ(px[310 * 640 + 40 * i], pc::ega_colour_argb(kDefault[i])) << i;
    }
    EXPECT_EQ(px[309 * 640 + 100], 0xFF000000u);
    ASSERT_TRUE(fs::exists(dir / "early.png"));

    std::vector<int16_t> samples;
    uint32_t rate = 0;
    ASSERT_TRUE(pc::read_wav(o.wav_file, &samples, &rate));
    EXPECT_EQ(rate, 48000u);
    // The run lasts about 300 ms: 200 ms of tone, 100 ms of silence.
    EXPECT_NEAR(double(samples.size()), 0.3 * 48000, 48000 * 0.02);
    int crossings = 0;
    size_t loud = 0;
    for (size_t i = 1; i < samples.size(); ++i) {
        if ((samples[i - 1] < 0) != (samples[i] < 0)) ++crossings;
        if (std::abs(samples[i]) > 2000) ++loud;
    }
    EXPECT_NEAR(crossings, 400, 8);  // 1000 Hz for 0.2 s
    EXPECT_NEAR(double(loud), 0.2 * 48000, 48000 * 0.01);
}

TEST_F(PcHeadless, ProgramHaltedForeverStopsAfterAnHourWithoutInput) {
    pc::Program program{"halter", [](int, char**) {
                            pc::outp(pc::pic::kData, 0xFF);  // every interrupt masked
                            pc::hlt();
                            return 0;
                        }};
    ::testing::internal::CaptureStderr();
    pc::RunResult r = pc::run_headless(program, pc::Options{}, {});
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.status, 124);
    EXPECT_NEAR(double(pc::now()) / pc::kTimerHz, 3600.0, 1.0);
}

TEST_F(PcHeadless, FileThatCannotBeCreatedIsTheProgramsProblem) {
    pc::Options o;
    o.dir = dir.str();
    pc::Program program{"writer", [](int, char**) {
                            dos::File* f = dos::fopen("missing\\results.lab", "a");
                            return f == nullptr ? 7 : 0;
                        }};
    EXPECT_EQ(pc::run_headless(program, o, {}).status, 7);
}

// What the platform options name is checked before the program starts: one line that
// names the problem, status 2, nothing written.
TEST_F(PcHeadless, PlatformInputsAndOutputsAreCheckedBeforeTheProgramStarts) {
    fs::create_directories(dir / "folder");
    hostio::fixtures::write_fixture(dir / "plain", "x");
    hostio::fixtures::write_fixture(dir / "empty.txt", "");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    const std::string d = dir.str();
    struct Case {
        const char* what;
        void (*change)(pc::Options& o, const std::string& d);
        const char* message;
    } cases[] = {
        {"--dir missing", [](pc::Options& o, const std::string& d) { o.dir = d + "/nowhere"; },
         "--dir "},
        {"--dir a file", [](pc::Options& o, const std::string& d) { o.dir = d + "/plain"; },
         "not a directory"},
        {"--input a directory",
         [](pc::Options& o, const std::string& d) { o.input_file = d + "/folder"; },
         "is a directory"},
        {"--input a FIFO", [](pc::Options& o, const std::string& d) { o.input_file = d + "/fifo"; },
         "is a FIFO"},
        {"--input empty",
         [](pc::Options& o, const std::string& d) { o.input_file = d + "/empty.txt"; },
         "the input script is empty"},
        {"--input missing",
         [](pc::Options& o, const std::string& d) { o.input_file = d + "/none.txt"; },
         "No such file"},
        {"--screenshot in a missing folder",
         [](pc::Options& o, const std::string& d) { o.screenshot_file = d + "/no/end.png"; },
         "end.png"},
        {"--screenshot a directory",
         [](pc::Options& o, const std::string& d) { o.screenshot_file = d + "/folder"; },
         "is a directory"},
        {"--wav in a missing folder",
         [](pc::Options& o, const std::string& d) { o.wav_file = d + "/no/s.wav"; }, "s.wav"},
        {"--record a file, its name with a control character",
         [](pc::Options& o, const std::string& d) {
             hostio::fixtures::write_fixture(d + "/rec\x1b[2J", "x");
             o.record_dir = d + "/rec\x1b[2J";
         },
         "rec\\x1b[2J is not a folder"},
        {"--record under a file",
         [](pc::Options& o, const std::string& d) { o.record_dir = d + "/plain/records/"; },
         "/plain is not a folder"},
        {"a script's screenshot in a missing folder",
         [](pc::Options& o, const std::string& d) {
             hostio::fixtures::write_fixture(d + "/shots.txt",
                                             std::string("1 screenshot ") + d + "/no/shot.png\n");
             o.input_file = d + "/shots.txt";
         },
         "shot.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        seen = {};
        pc::Options o;
        o.dir = d;
        c.change(o, d);
        pc::Program program{"waiter", wait_for_key};
        ::testing::internal::CaptureStderr();
        pc::RunResult r = pc::run_headless(program, o, {});
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(seen.started);
        EXPECT_EQ(r.end, pc::RunEnd::failed);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
    EXPECT_FALSE(fs::exists(dir / "no"));
    EXPECT_TRUE(fs::is_empty(dir / "folder"));
}

TEST_F(PcHeadless, MaxTimeStopsARunThatGoesOnWith124) {
    pc::Program pauser{"pauser", [](int, char**) {
                           for (;;) dos::delay(1000);
                           return 0;
                       }};
    pc::Options o;
    o.headless = true;
    o.max_time_ticks = 5 * pc::kTimerHz;
    ::testing::internal::CaptureStderr();
    pc::RunResult r = pc::run_headless(pauser, o, {});
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.end, pc::RunEnd::time_limit);
    EXPECT_EQ(r.status, 124);
    EXPECT_EQ(pc::now(), 5 * pc::kTimerHz);
    EXPECT_NE(err.find("--max-time (5.000 s"), std::string::npos) << err;
    // A run that ends before the limit is not touched by it.
    pc::Program swatches{"swatches", swatches_and_tone};
    EXPECT_EQ(pc::run_headless(swatches, o, {}).end, pc::RunEnd::exited);
}

// A host that presses Space at one machine time and counts how often the machine waits;
// with `quiet` it tells the machine that nothing comes before then.
struct KeyLaterHost final : pc::Host {
    pc::Ticks key_at;
    bool quiet;
    uint64_t waits = 0;
    bool pressed = false;
    KeyLaterHost(pc::Ticks at, bool q) : key_at(at), quiet(q) {}
    pc::Ticks wait(pc::Ticks current, pc::Ticks deadline) override {
        ++waits;
        return !pressed && key_at < deadline ? std::max(current, key_at) : deadline;
    }
    pc::Ticks poll(pc::Ticks current) override { return current + 1; }
    bool retrace() override { return false; }
    void pump_input() override {
        if (!pressed && pc::now() >= key_at) {
            pressed = true;
            pc::key_down(pc::Key::Space);
        }
    }
    pc::Ticks quiet_until(pc::Ticks current) override {
        return quiet && !pressed ? std::max(current, key_at) : current;
    }
};

struct AfterKey {
    uint16_t key;
    pc::Ticks at;
    uint32_t ticks;
    dos::Time time;
    dos::Date date;
};

AfterKey run_until_key(KeyLaterHost& host) {
    pc::set_host(&host);
    pc::Options o;
    pc::boot(o);
    AfterKey a{};
    a.key = bios::read_key();
    a.at = pc::now();
    a.ticks = bios::tick_count();
    a.time = dos::get_time();
    a.date = dos::get_date();
    pc::set_host(nullptr);
    return a;
}

// A key 30 hours ahead while the program waits at int 16h: the clock is moved on in one
// step, and everything the program then sees (the key's time, the tick count, the DOS time
// and the date after midnight) is what the timer ticks one by one give.
TEST(PcQuietStretch, AKeyFarAheadIsReachedInOneStepWithTheSameClock) {
    const pc::Ticks at = pc::Ticks(30 * 3600) * pc::kTimerHz + 12345;
    KeyLaterHost slow(at, false), fast(at, true);
    const AfterKey a = run_until_key(slow), b = run_until_key(fast);
    EXPECT_EQ(b.key, 0x3920);
    EXPECT_EQ(b.key, a.key);
    EXPECT_EQ(b.at, a.at);
    EXPECT_GE(b.at, at);
    EXPECT_EQ(b.ticks, a.ticks);
    EXPECT_EQ(b.time.hour, a.time.hour);
    EXPECT_EQ(b.time.minute, a.time.minute);
    EXPECT_EQ(b.time.second, a.time.second);
    EXPECT_EQ(b.time.hundredths, a.time.hundredths);
    EXPECT_EQ(b.date.day, a.date.day);
    EXPECT_EQ(b.date.day, 22);  // from 14:00 on 21 March, past one midnight
    EXPECT_GT(slow.waits, 1000000u);
    EXPECT_LT(fast.waits, 1000u) << "the cost follows the events, not the time between";
}

TEST_F(PcHeadless, ScriptLineFarInTheFutureIsReached) {
    pc::Options o;
    o.input_file = script("999999999 press Space\n");
    pc::Program program{"waiter", wait_for_key};
    const pc::RunResult r = pc::run_headless(program, o, {});
    EXPECT_EQ(r.status, 0x39);
    EXPECT_GE(seen.key_at, pc::Ticks(999999999) * pc::kTimerHz);
}

// A WAV holds at most (2^32 - 1 - 36) / 2 samples: the sizes are right up to there, and a
// stream of unknown length says so with the largest sizes.
TEST(PcWav, HeaderSizesUpToTheFormatsLimit) {
    auto u32 = [](const std::array<uint8_t, 44>& h, size_t at) {
        return uint32_t(h[at]) | uint32_t(h[at + 1]) << 8 | uint32_t(h[at + 2]) << 16 |
               uint32_t(h[at + 3]) << 24;
    };
    struct Case {
        uint64_t samples;
        uint32_t riff, data;
    } cases[] = {
        {0, 36, 0},
        {48000, 36 + 96000, 96000},
        {uint64_t(1) << 30, 0x80000024u, 0x80000000u},
        {pc::kWavMaxSamples, 0xFFFFFFFEu, 0xFFFFFFDAu},
        {pc::kWavMaxSamples + 1, 0xFFFFFFFFu, 0xFFFFFFFFu},  // past the limit: a stream
        {uint64_t(1) << 31, 0xFFFFFFFFu, 0xFFFFFFFFu},
        {pc::kWavStream, 0xFFFFFFFFu, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.samples);
        const auto h = pc::wav_header(c.samples, 48000);
        EXPECT_EQ(std::string(h.begin(), h.begin() + 4), "RIFF");
        EXPECT_EQ(u32(h, 4), c.riff);
        EXPECT_EQ(std::string(h.begin() + 36, h.begin() + 40), "data");
        EXPECT_EQ(u32(h, 40), c.data);
        EXPECT_EQ(u32(h, 24), 48000u);
        EXPECT_EQ(u32(h, 28), 96000u);
    }
    EXPECT_EQ(pc::kWavMaxSamples, 2147483629u);
}

class PcWavFile : public PcHeadless {};

TEST_F(PcWavFile, MoreSoundThanTheFormatHoldsIsAnErrorAndNoFile) {
    pc::WavWriter w;
    std::string error;
    const std::string path = (dir / "long.wav").string();
    ASSERT_TRUE(w.open(path, 48000, pc::kUserOutput, &error)) << error;
    w.set_limit(1000);
    std::vector<int16_t> samples(600, 7);
    EXPECT_TRUE(w.add(samples.data(), samples.size()));
    EXPECT_FALSE(w.add(samples.data(), samples.size()));
    EXPECT_FALSE(w.finish(&error));
    EXPECT_NE(error.find("longer than a WAV file holds"), std::string::npos) << error;
    EXPECT_TRUE(fs::is_empty(dir)) << "neither the WAV nor a temporary file is left";
}

// A FIFO cannot be written at an offset: it gets the header of a stream, then every sample.
TEST_F(PcWavFile, FifoGetsTheHeaderOfAStreamAndEverySample) {
    const std::string path = (dir / "sound.fifo").string();
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    pc::WavWriter w;
    std::string error;
    ASSERT_TRUE(w.open(path, 48000, pc::kUserOutput, &error)) << error;
    ::fcntl(reader, F_SETFL, ::fcntl(reader, F_GETFL) & ~O_NONBLOCK);
    std::string got;
    std::thread drain([&] {
        char buf[65536];
        ssize_t n;
        while ((n = ::read(reader, buf, sizeof buf)) > 0) got.append(buf, size_t(n));
    });
    std::vector<int16_t> samples(200000);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t(i * 7);
    EXPECT_TRUE(w.add(samples.data(), samples.size()));
    EXPECT_TRUE(w.finish(&error)) << error;
    drain.join();
    ::close(reader);
    const auto header = pc::wav_header(pc::kWavStream, 48000);
    ASSERT_EQ(got.size(), 44 + 2 * samples.size());
    EXPECT_EQ(got.substr(0, 44), std::string(header.begin(), header.end()));
    EXPECT_EQ(got.substr(44),
              std::string(reinterpret_cast<const char*>(samples.data()), 2 * samples.size()));
    EXPECT_TRUE(fs::is_fifo(path));
}

std::string read_bytes(const fs::path& path) {
    std::string bytes, error;
    if (!hostio::read_regular(path.string(), 1u << 20, &bytes, &error)) ADD_FAILURE() << error;
    return bytes;
}

// No output is written over the run's own files: its results file and archive (in --dir),
// its input script, the record folder, or another output of the run. Each is refused
// before the start, one line, status 2, every file as it was; names are compared as the
// file system sees them (a link, a hard link, "..", a name relative to --dir).
TEST_F(PcHeadless, OutputsOverTheRunsOwnFilesAreRefusedBeforeTheStart) {
    const std::string d = dir.str();
    fs::create_directories(dir / "sub");
    fs::create_directories(dir / "records" / "data");
    fs::create_directories(dir / "elsewhere");
    const std::map<std::string, std::string> files = {
        {"results.txt", "old results\r\n"},
        {"data.pak", "archive bytes"},
        {"input.txt", "1 press Esc\n"},
        {"records/data/run.csv", "a,b\n1,2\n"},
    };
    for (const auto& [name, bytes] : files) hostio::fixtures::write_fixture(dir / name, bytes);
    ASSERT_EQ(::symlink((dir / "results.txt").c_str(), (dir / "link.txt").c_str()), 0);
    ASSERT_EQ(::link((dir / "data.pak").c_str(), (dir / "hard.pak").c_str()), 0);
    struct Case {
        const char* what;
        std::vector<std::string> script;  // the input script's lines, when there is one
        void (*change)(pc::Options& o, const std::string& d);
        const char* message;
    } cases[] = {
        {"--wav the results file",
         {},
         [](pc::Options& o, const std::string& d) { o.wav_file = d + "/results.txt"; },
         "is the program's file results.txt"},
        {"--screenshot the archive through ..",
         {},
         [](pc::Options& o, const std::string& d) { o.screenshot_file = d + "/sub/../data.pak"; },
         "is the program's file data.pak"},
        {"--screenshot a link to the results file",
         {},
         [](pc::Options& o, const std::string& d) { o.screenshot_file = d + "/link.txt"; },
         "is the program's file results.txt"},
        {"--wav a hard link of the archive",
         {},
         [](pc::Options& o, const std::string& d) { o.wav_file = d + "/hard.pak"; },
         "is the program's file data.pak"},
        {"a script line over the results file",
         {"1 screenshot {}/results.txt", "2 press Esc"},
         nullptr,
         "is the program's file results.txt"},
        {"--screenshot the input script",
         {},
         [](pc::Options& o, const std::string& d) {
             o.input_file = d + "/input.txt";
             o.screenshot_file = d + "/input.txt";
         },
         "is the input script"},
        {"a script line over the script itself",
         {"1 screenshot {}/script.txt"},
         nullptr,
         "is the input script"},
        {"--wav a file of the record",
         {},
         [](pc::Options& o, const std::string& d) { o.wav_file = d + "/records/data/run.csv"; },
         "is in the record folder"},
        {"--screenshot a new file in the record folder",
         {},
         [](pc::Options& o, const std::string& d) { o.screenshot_file = d + "/records/end.png"; },
         "is in the record folder"},
        {"--screenshot in a --record folder named",
         {},
         [](pc::Options& o, const std::string& d) {
             o.record_dir = d + "/elsewhere/";
             o.screenshot_file = d + "/elsewhere/new/end.png";
         },
         "is in the record folder"},
        {"--wav and --screenshot one new file",
         {},
         [](pc::Options& o, const std::string& d) {
             o.wav_file = d + "/both";
             o.screenshot_file = d + "/sub/../both";
         },
         "is also --screenshot's file"},
        {"a script line over --wav",
         {"1 screenshot {}/sound.wav", "2 press Esc"},
         [](pc::Options& o, const std::string& d) { o.wav_file = d + "/sound.wav"; },
         "is also --wav's file"},
        {"--screenshot the picture a program's option names",
         {},
         [](pc::Options& o, const std::string& d) {
             o.extra["picture"] = d + "/data.pak";
             o.screenshot_file = d + "/sub/../data.pak";
         },
         "is the program's file data.pak"},
        {"--wav the picture a program's option names",
         {},
         [](pc::Options& o, const std::string& d) {
             o.extra["picture"] = d + "/input.txt";
             o.wav_file = d + "/input.txt";
         },
         "is the --picture file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        seen = {};
        pc::Options o;
        o.dir = d;
        if (!c.script.empty()) {
            std::string text;
            for (std::string line : c.script) {
                if (size_t at = line.find("{}"); at != std::string::npos) line.replace(at, 2, d);
                text += line + "\n";
            }
            o.input_file = d + "/script.txt";
            hostio::fixtures::write_fixture(o.input_file, text);
        }
        if (c.change) c.change(o, d);
        const std::string script_bytes = o.input_file.empty() ? "" : read_bytes(o.input_file);
        pc::Program program{"waiter", wait_for_key};
        program.files = {"results.txt", "data.pak"};
        program.options = {{"picture", "FILE.png", "a picture the program reads"}};
        ::testing::internal::CaptureStderr();
        const pc::RunResult r = pc::run_headless(program, o, {});
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(seen.started);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        for (const auto& [name, bytes] : files) EXPECT_EQ(read_bytes(dir / name), bytes) << name;
        if (!o.input_file.empty()) {
            EXPECT_EQ(read_bytes(o.input_file), script_bytes);
        }
        EXPECT_FALSE(fs::exists(dir / "both"));
        EXPECT_FALSE(fs::exists(dir / "sound.wav"));
        EXPECT_FALSE(fs::exists(dir / "records" / "end.png"));
    }
}

// What is no clash: a script that takes its screenshot under one name more than once, and
// two outputs into a device.
TEST_F(PcHeadless, RepeatedScriptScreenshotsAndOutputsIntoADeviceAreNoClash) {
    pc::Options o;
    o.dir = dir.str();
    o.input_file = script("0.1 screenshot " + dir.str() + "/shot.png\n0.2 screenshot " + dir.str() +
                          "/shot.png\n0.3 press Esc\n");
    o.wav_file = "/dev/null";
    o.screenshot_file = "/dev/null";
    pc::Program program{"waiter", wait_for_key};
    program.files = {"results.txt"};
    const pc::RunResult r = pc::run_headless(program, o, {});
    EXPECT_TRUE(seen.started);
    EXPECT_EQ(r.status, 1);  // Esc's scan code
    EXPECT_TRUE(fs::exists(dir / "shot.png"));
}

// Every line the front end writes starts with the program's name: the ends it brings about
// and the warning for an argument that code page 866 cannot hold.
TEST_F(PcHeadless, FrontEndLinesStartWithTheProgramsName) {
    struct Case {
        const char* what;
        std::string script;
        pc::Ticks max_time;
        std::vector<std::string> args;
        const char* line;
    };
    const Case cases[] = {
        {"input ended", "0.1 end\n", 0, {}, "waiter: the input has ended and the program is"},
        {"--max-time",
         "100 press Esc\n",
         pc::kTimerHz,
         {},
         "waiter: the run reached --max-time (1.000 s"},
        {"an argument outside code page 866",
         "0.1 press Esc\n",
         0,
         {"\xE5\x90\x8D"},
         "waiter: warning: argument 1: characters outside code page 866"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pc::Options o;
        if (!c.script.empty()) o.input_file = script(c.script);
        o.max_time_ticks = c.max_time;
        pc::Program program{"waiter", wait_for_key};
        ::testing::internal::CaptureStderr();
        pc::run_headless(program, o, c.args);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.rfind(c.line, 0), 0u) << err;
    }
}

// A record that writes what it hears, one line a call, to a descriptor (a pipe from a child).
int heard_fd = -1;
class HearingRecord final : public pc::RunRecord {
  public:
    void output_failed(const pc::OutputFailure& f) override {
        say("output_failed " + f.output + " " + f.file + " " + f.reason);
    }
    void ended(const pc::RunResult& r) override { say("ended " + std::to_string(r.status)); }

  private:
    static void say(const std::string& line) {
        const std::string text = line + "\n";
        (void)!::write(heard_fd, text.data(), text.size());
    }
};
bool open_hearing_record(const pc::RunInfo&, std::unique_ptr<pc::RunRecord>* record, std::string*) {
    *record = std::make_unique<HearingRecord>();
    return true;
}
const pc::RecordHooks kHearingHooks{open_hearing_record, nullptr};

std::string read_all(int fd) {
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, size_t(n));
    ::close(fd);
    return text;
}

// An output that fails during or after the run (under a file-size limit, or a device that
// is full, in a child process) leaves the program's status as it was: one line on standard
// error naming the output, the file and why; the record hears it before the end; no file
// under the name.
TEST_F(PcHeadless, OutputThatFailsLaterIsSaidAndRecordedAndKeepsTheStatus) {
    struct Case {
        const char* what;
        const char* output;  // as the record names it
        const char* option;  // as the message names it
        std::string file;
        const char* reason;
        int program_status;
    } cases[] = {
        {"WAV", "wav", "--wav", (dir / "sound.wav").string(), "File too large", 0},
        {"WAV on a full device", "wav", "--wav", "/dev/full", "No space left on device", 0},
        {"screenshot", "screenshot", "--screenshot", (dir / "end.png").string(), "File too large",
         0},
        {"screenshot, a program's own status", "screenshot", "--screenshot",
         (dir / "end.png").string(), "File too large", 3},
        {"a script's screenshot", "script_screenshot", "the input script's screenshot",
         (dir / "shot.png").string(), "File too large", 0},
    };
    // The script lives in a folder of its own: `dir` must stay empty.
    hostio::fixtures::TestFolder scripts{"pc_headless_script_"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pc::Options o;
        const std::string_view output = c.output;
        if (output == "script_screenshot") {
            o.input_file = (scripts.path() / "shoot.txt").string();
            hostio::fixtures::write_fixture(o.input_file, "0.1 screenshot " + c.file + "\n");
        } else {
            (output == "wav" ? o.wav_file : o.screenshot_file) = c.file;
        }
        int err_pipe[2], heard_pipe[2];
        ASSERT_EQ(::pipe(err_pipe), 0);
        ASSERT_EQ(::pipe(heard_pipe), 0);
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::dup2(err_pipe[1], STDERR_FILENO);
            heard_fd = heard_pipe[1];
            hostio::ignore_write_signals();
            rlimit limit{100, 100};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            pc::set_record_hooks(&kHearingHooks);
            static int program_status;
            program_status = c.program_status;
            pc::Program program{"swatches", [](int argc, char** argv) {
                                    swatches_and_tone(argc, argv);
                                    return program_status;
                                }};
            const int status = pc::run_headless(program, o, {}).status;
            std::fflush(nullptr);
            ::_exit(status);
        }
        ::close(err_pipe[1]);
        ::close(heard_pipe[1]);
        const std::string err = read_all(err_pipe[0]);
        const std::string heard = read_all(heard_pipe[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), c.program_status) << err;
        EXPECT_EQ(err.rfind("swatches: " + std::string(c.option) + " " + c.file + ": ", 0), 0u)
            << err;
        EXPECT_NE(err.find(c.reason), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        const std::string failed = "output_failed " + std::string(c.output) + " " + c.file + " ";
        EXPECT_EQ(heard.rfind(failed, 0), 0u) << heard;
        EXPECT_NE(heard.find(c.reason), std::string::npos) << heard;
        EXPECT_NE(heard.find("\nended " + std::to_string(c.program_status) + "\n"),
                  std::string::npos)
            << heard;
        EXPECT_TRUE(fs::is_empty(dir)) << "neither the file nor a temporary file is left";
    }
}

}  // namespace

// The program moves the pointer (int 33h function 4) at 1 s; the script's second line
// puts it back where its first line had put it: it must go there again.
int pointer_moved_by_program(int, char**) {
    pc::Regs r;
    r.ax = 0;
    pc::int86(pc::vec::kMouse, r);
    dos::delay(1000);
    r = {};
    r.ax = 4;
    r.cx = 100;
    r.dx = 50;
    pc::int86(pc::vec::kMouse, r);
    dos::delay(1000);
    r = {};
    r.ax = 3;
    pc::int86(pc::vec::kMouse, r);
    return r.cx == 400 && r.dx == 200 ? 0 : 1;
}

TEST_F(PcHeadless, ScriptedMouseMovesThePointerEvenToWhereItWasBefore) {
    pc::Options o;
    o.input_file = script("0.5 mouse 400 200\n1.5 mouse 400 200\n");
    pc::Program program{"pointer", pointer_moved_by_program};
    pc::RunResult r = pc::run_headless(program, o, {});
    EXPECT_EQ(r.end, pc::RunEnd::exited);
    EXPECT_EQ(r.status, 0);
}
