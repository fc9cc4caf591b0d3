// Whole runs of the station check in the headless front end: the picture it leaves
// and the tone it sounds.
#include "pccheck/station_check.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "font/font8x14.h"
#include "frontend/media_files.h"
#include "frontend/platform.h"
#include "hostio/test_files.h"
#include "pc/codepage.h"
#include "pc/input.h"
#include "tests/support/run_folder.h"

namespace {

namespace fs = std::filesystem;

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};

// The sixteen colours of the EGA's default palette in the 16-colour modes.
constexpr Rgb kDefaultColours[16] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

// A screenshot as the front end wrote it.
struct Image {
    int w = 0, h = 0;
    std::vector<uint32_t> argb;
    Rgb at(int x, int y) const {
        const uint32_t p = argb[size_t(y) * size_t(w) + size_t(x)];
        return {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)};
    }
};

bool read_png(const std::string& name, Image* out) {
    return pc::read_png(name, &out->argb, &out->w, &out->h);
}

struct Wav {
    int rate = 0, channels = 0, bits = 0;
    std::vector<int16_t> samples;
};

bool read_wav(const std::string& name, Wav* out) {
    std::ifstream f(name, std::ios::binary);
    std::vector<uint8_t> d((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    auto u32 = [&](size_t o) {
        return uint32_t(d[o] | d[o + 1] << 8 | d[o + 2] << 16 | d[o + 3] << 24);
    };
    auto u16 = [&](size_t o) { return uint16_t(d[o] | d[o + 1] << 8); };
    if (d.size() < 12 || std::memcmp(d.data(), "RIFF", 4) || std::memcmp(&d[8], "WAVE", 4))
        return false;
    bool have_fmt = false;
    for (size_t o = 12; o + 8 <= d.size();) {
        const uint32_t len = u32(o + 4);
        if (o + 8 + len > d.size()) return false;
        if (!std::memcmp(&d[o], "fmt ", 4) && len >= 16) {
            if (u16(o + 8) != 1) return false;  // PCM
            out->channels = u16(o + 10);
            out->rate = int(u32(o + 12));
            out->bits = u16(o + 22);
            have_fmt = true;
        } else if (!std::memcmp(&d[o], "data", 4)) {
            out->samples.resize(len / 2);
            for (size_t i = 0; i < len / 2; ++i) out->samples[i] = int16_t(u16(o + 8 + 2 * i));
        }
        o += 8 + len + (len & 1);
    }
    return have_fmt;
}

class StationCheckRun : public ::testing::Test {
  protected:
    void SetUp() override {}
    pc::RunResult run(const std::string& script) {
        const fs::path script_file = dir_ / "input.txt";
        test_support::write_fixture(script_file, script);
        pc::Options o;
        o.headless = true;
        o.max_time_ticks = pc::Ticks(120) * pc::kTimerHz;
        o.input_file = script_file.string();
        o.wav_file = (dir_ / "check.wav").string();
        o.dir = dir_.str();
        return pc::run_headless(pccheck::program, o, {});
    }

    hostio::fixtures::TestFolder dir_{"pccheck_"};
};

TEST_F(StationCheckRun, ShowsSwatchesAndShapesSoundsTheToneAndEndsOnEsc) {
    const std::string png = (dir_ / "check.png").string();
    const pc::RunResult r = run("0.5 screenshot " + png +
                                "\n"
                                "1.0 press Space\n"
                                "2.0 press Esc\n");
    EXPECT_EQ(r.end, pc::RunEnd::exited);
    EXPECT_EQ(r.status, 0);

    Image img;
    ASSERT_TRUE(read_png(png, &img));
    ASSERT_EQ(img.w, 640);
    ASSERT_EQ(img.h, 350);
    // Swatch i fills x 40i .. 40i+39, y 310 .. 349 in palette index i.
    for (int i = 0; i < 16; ++i) {
        int wrong = 0;
        for (int y = pccheck::kSwatchTop; y < 350; ++y)
            for (int x = 40 * i; x < 40 * i + 40; ++x)
                wrong += !(img.at(x, y) == kDefaultColours[i]);
        EXPECT_EQ(wrong, 0) << "swatch " << i;
    }

    // The shapes: the square (cyan) and the circle (green) have the same extent, which in
    // pixels is 1.37 times as wide as tall so that both look as wide as tall on a 4:3
    // monitor.
    for (const Rgb& colour : {kDefaultColours[11], kDefaultColours[10]}) {
        int x0 = 640, x1 = -1, y0 = 350, y1 = -1;
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 640; ++x)
                if (img.at(x, y) == colour) {
                    x0 = std::min(x0, x), x1 = std::max(x1, x);
                    y0 = std::min(y0, y), y1 = std::max(y1, y);
                }
        const int w = x1 - x0 + 1, h = y1 - y0 + 1;
        EXPECT_NEAR(w, 128, 1);
        EXPECT_NEAR(double(w) / h, 640.0 / 4 / (350.0 / 3), 0.03);
    }

    // The tone: 200 ms of 1,000 Hz, starting at the first retrace after the Space press.
    Wav wav;
    ASSERT_TRUE(read_wav((dir_ / "check.wav").string(), &wav));
    EXPECT_EQ(wav.rate, 48000);
    EXPECT_EQ(wav.channels, 1);
    EXPECT_EQ(wav.bits, 16);
    int peak = 0;
    for (int16_t s : wav.samples) peak = std::max(peak, std::abs(int(s)));
    ASSERT_GT(peak, 1000) << "no tone";
    // The speaker's DC-blocking filter keeps each high half-wave above zero and each low
    // one below, so the wave's crossings of zero (with a little hysteresis) give its
    // edges, however the rendering softens them.
    const int kHysteresis = 500;
    std::vector<size_t> rising, falling;
    bool high = false;
    for (size_t i = 0; i < wav.samples.size(); ++i) {
        const int v = wav.samples[i];
        if (!high && v > kHysteresis) high = true, rising.push_back(i);
        if (high && v < -kHysteresis) high = false, falling.push_back(i);
    }
    ASSERT_GE(rising.size(), 2u);
    ASSERT_GE(falling.size(), 1u);
    const double start_s = rising.front() / 48000.0;
    const double span_s =
        double(std::max(rising.back(), falling.back()) - rising.front()) / 48000.0;
    EXPECT_GE(start_s, 1.0);
    EXPECT_LT(start_s, 1.0 + 0.05);
    // 200 ms, less at most one period for where in its period the tone stops.
    EXPECT_GE(span_s, 0.200 - 0.0012);
    EXPECT_LE(span_s, 0.200 + 0.0005);
    // One rising edge a period: 1,193,182 Hz / 1193 = 1,000.15 Hz.
    const double hz = (rising.size() - 1) / (double(rising.back() - rising.front()) / 48000.0);
    EXPECT_NEAR(hz, 1000.15, 1.0);
    // And nothing before or after it.
    for (size_t i = 0; i < rising.front(); ++i)
        ASSERT_LT(std::abs(int(wav.samples[i])), kHysteresis);
    // When the speaker is switched off its level steps from the tone's mean to rest, and
    // the DC-blocking filter lets that step fade: no more periods (one sign to the end),
    // under 1 % of full scale within 15 ms. A measure that trims silence below a
    // threshold (sox's, at 0.1 to 2 % of full scale) counts this fade too and finds the
    // tone 205 to 218 ms long.
    const size_t last_edge = std::max(rising.back(), falling.back());
    const bool below = last_edge == falling.back();
    size_t loud_end = 0;  // the first sample under 1 % of full scale for good
    for (size_t i = last_edge; i < wav.samples.size(); ++i) {
        const int v = wav.samples[i];
        ASSERT_TRUE(v == 0 || (v < 0) == below) << "a period after the tone at " << i;
        if (std::abs(v) >= 328) loud_end = i + 1;
    }
    EXPECT_LT((loud_end - last_edge) / 48000.0, 0.015);
}

TEST_F(StationCheckRun, RunsWithoutAMouseDriver) {
    const fs::path script_file = dir_ / "input.txt";
    test_support::write_fixture(script_file, "0.3 press Esc\n");
    pc::Options o;
    o.headless = true;
    o.max_time_ticks = pc::Ticks(120) * pc::kTimerHz;
    o.input_file = script_file.string();
    o.mouse = false;
    o.dir = dir_.str();
    const pc::RunResult r = pc::run_headless(pccheck::program, o, {});
    EXPECT_EQ(r.end, pc::RunEnd::exited);
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(pccheck::check.mouse_present);
}

// Reads a text field off the screen: each 8 x 14 cell matched against the font (ASCII
// first, since some Cyrillic capitals share the Latin glyphs), trailing blanks dropped.
std::string read_field(const pc::Frame& f, int field) {
    std::string out;
    const int y0 = pccheck::kFieldY[field];
    for (int c = 0; c < pccheck::kFieldChars; ++c) {
        uint8_t rows[font8x14::kHeight];
        for (int r = 0; r < font8x14::kHeight; ++r) {
            rows[r] = 0;
            for (int b = 0; b < 8; ++b)
                if (f.index[y0 + r][(pccheck::kValueCol + c) * 8 + b])
                    rows[r] |= uint8_t(0x80 >> b);
        }
        int found = -1;
        for (int k = 0; k < 256 && found < 0; ++k) {
            const int ch = (k + 0x20) & 0xFF;  // 20h..FFh, then the control range
            if (!std::memcmp(font8x14::glyphs[ch], rows, sizeof rows)) found = ch;
        }
        out += found < 0 ? '#' : char(found);
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// Gives input and reads the screen at given retraces (60 a second).
struct Operator : pc::Driver {
    std::map<int, std::function<void(const pc::Frame&)>> at;
    int frame = 0;
    void on_frame(const pc::Frame& f) override {
        auto it = at.find(frame++);
        if (it != at.end()) it->second(f);
    }
};

TEST(StationCheckScreen, ShowsKeysMouseToneAndRetraceRate) {
    Operator op;
    std::map<std::string, std::string> seen;
    auto read = [&](const char* name, int field) {
        return [&, name, field](const pc::Frame& f) { seen[name] = read_field(f, field); };
    };
    op.at[10] = [](const pc::Frame&) { pc::mouse_move(600, 20); };
    op.at[12] = [](const pc::Frame&) { pc::mouse_button(pc::MouseButton::Left, true); };
    op.at[20] = [](const pc::Frame&) { pc::key_down(pc::Key::Up); };
    op.at[22] = [](const pc::Frame&) { pc::key_up(pc::Key::Up); };
    op.at[30] = [&](const pc::Frame& f) {
        seen["grey up"] = read_field(f, 0);
        seen["mouse"] = read_field(f, 1);
        pc::mouse_button(pc::MouseButton::Left, false);
        pc::key_down(pc::Key::KP2);
    };
    op.at[32] = [](const pc::Frame&) { pc::key_up(pc::Key::KP2); };
    op.at[40] = [&](const pc::Frame& f) {
        seen["keypad 2"] = read_field(f, 0);
        seen["mouse up"] = read_field(f, 1);
        pc::key_down(pc::Key::LShift);
    };
    op.at[42] = [](const pc::Frame&) { pc::key_up(pc::Key::LShift); };
    op.at[50] = [&](const pc::Frame& f) {
        seen["shift"] = read_field(f, 0);
        seen["tone before"] = read_field(f, 3);
        pc::key_down(pc::Key::Space);
    };
    op.at[52] = read("tone on", 3);
    op.at[53] = [](const pc::Frame&) { pc::key_up(pc::Key::Space); };
    op.at[80] = read("tone after", 3);
    op.at[300] = [&](const pc::Frame& f) {
        seen["rate"] = read_field(f, 2);
        pc::key_down(pc::Key::Esc);
    };
    op.at[302] = [](const pc::Frame&) { pc::key_up(pc::Key::Esc); };

    pc::Options o;
    o.headless = true;
    o.max_time_ticks = pc::Ticks(120) * pc::kTimerHz;
    o.dir = ::testing::TempDir();
    const pc::RunResult r = pc::run_headless(pccheck::program, o, {}, &op);
    EXPECT_EQ(r.end, pc::RunEnd::exited);
    EXPECT_EQ(r.status, 0);

    EXPECT_EQ(seen["grey up"], "make E0 48  BIOS 4800  Up");
    EXPECT_EQ(seen["keypad 2"], "make 50  BIOS 5000  KP2 Down");
    const std::string shift = seen["shift"];
    EXPECT_EQ(shift.rfind("make 2A ", 0), 0u) << shift;
    EXPECT_NE(shift.find("LShift"), std::string::npos) << shift;
    EXPECT_EQ(shift.find("BIOS"), std::string::npos) << shift;
    EXPECT_EQ(seen["mouse"], "x 600  y  20  left");
    EXPECT_EQ(seen["mouse up"], "x 600  y  20");
    constexpr auto kOn = pc::cp866::text("1000 Гц / Hz");
    constexpr auto kOff = pc::cp866::text("выкл / off");
    EXPECT_EQ(seen["tone before"], kOff.c_str());
    EXPECT_EQ(seen["tone on"], kOn.c_str());
    EXPECT_EQ(seen["tone after"], kOff.c_str());
    // About 5 s of retraces at 60 Hz, counted against the BIOS tick.
    double hz = 0;
    ASSERT_EQ(std::sscanf(seen["rate"].c_str(), "%lf Hz", &hz), 1) << seen["rate"];
    EXPECT_NEAR(hz, 60.0, 0.3);
}

}  // namespace

namespace {

// The colour of a text field's letters: the palette index most of its lit pixels have
// (0 when nothing is lit).
int field_colour(const pc::Frame& f, int field) {
    int count[16] = {};
    for (int r = 0; r < font8x14::kHeight; ++r)
        for (int x = pccheck::kValueCol * 8; x < (pccheck::kValueCol + pccheck::kFieldChars) * 8;
             ++x)
            ++count[f.index[pccheck::kFieldY[field] + r][x] & 15];
    int best = 0;
    for (int i = 1; i < 16; ++i)
        if (count[i] > count[best] || best == 0) best = count[i] ? i : best;
    return best;
}

// The loudest sample of a WAV file.
int wav_peak(const std::string& name) {
    Wav wav;
    if (!read_wav(name, &wav)) return -1;
    int peak = 0;
    for (int16_t s : wav.samples) peak = std::max(peak, std::abs(int(s)));
    return peak;
}

TEST(StationCheckSound, TheRouteFollowsTheSoundOptionTheDeviceAndTheRecording) {
    using pccheck::SoundRoute;
    struct Case {
        bool sound_option, device, recording;
        SoundRoute route;
    } cases[] = {
        {true, true, false, SoundRoute::speaker},  {true, true, true, SoundRoute::speaker},
        {true, false, true, SoundRoute::recorded}, {true, false, false, SoundRoute::no_device},
        {false, true, false, SoundRoute::off},     {false, true, true, SoundRoute::off},
        {false, false, true, SoundRoute::off},     {false, false, false, SoundRoute::off},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pccheck::sound_route(c.sound_option, c.device, c.recording), c.route)
            << c.sound_option << c.device << c.recording;
}

// The tone line before and while Space is held, per route: what it says, in which colour,
// and whether the speaker made a sound at all.
TEST(StationCheckSound, TheToneLineSaysWhetherAnyoneCanHearTheTone) {
    using pccheck::SoundRoute;
    // In English, whose texts read back from the screen letter for letter (Cyrillic letters
    // share their glyphs with Latin ones).
    const std::string kOn = "1000 Hz", kOff = "off";
    constexpr int kWhite = 15, kYellow = 14, kLightRed = 12;
    struct Case {
        SoundRoute route;
        std::string before, during;
        int before_colour, during_colour;
        bool sounds;
    } cases[] = {
        {SoundRoute::speaker, kOff, kOn, kWhite, kYellow, true},
        {SoundRoute::recorded, "no sound device: WAV only", "1000 Hz to WAV only: no sound device",
         kLightRed, kYellow, true},
        {SoundRoute::off, "sound off: no tone", "sound off: no tone", kLightRed, kLightRed, false},
        {SoundRoute::no_device, "no sound device: no tone", "no sound device: no tone", kLightRed,
         kLightRed, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.route));
        hostio::fixtures::TestFolder dir("pccheck_sound_");
        Operator op;
        std::string before, during;
        int before_colour = -1, during_colour = -1;
        op.at[20] = [&](const pc::Frame& f) {
            before = read_field(f, 3), before_colour = field_colour(f, 3);
            pc::key_down(pc::Key::Space);
        };
        op.at[24] = [&](const pc::Frame& f) {
            during = read_field(f, 3), during_colour = field_colour(f, 3);
            pc::key_up(pc::Key::Space);
        };
        op.at[60] = [](const pc::Frame&) { pc::key_down(pc::Key::Esc); };
        op.at[62] = [](const pc::Frame&) { pc::key_up(pc::Key::Esc); };
        pc::Options o;
        o.headless = true;
        o.max_time_ticks = pc::Ticks(60) * pc::kTimerHz;
        o.dir = dir.str();
        o.language = "en";
        o.sound = c.route != SoundRoute::off;
        o.wav_file = (dir / "tone.wav").string();
        pccheck::setup.sound = c.route;
        const pc::RunResult r = pc::run_headless(pccheck::program, o, {}, &op);
        pccheck::setup = {};
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(before, c.before);
        EXPECT_EQ(during, c.during);
        EXPECT_EQ(before_colour, c.before_colour);
        EXPECT_EQ(during_colour, c.during_colour);
        // Silent routes leave the speaker alone, so the WAV stays at zero throughout.
        const int peak = wav_peak(o.wav_file);
        if (c.sounds)
            EXPECT_GT(peak, 1000);
        else
            EXPECT_EQ(peak, 0);
    }
}

// The key line names the shift keys the BIOS's shift flags hold with the key, the key's
// own flag left out.
TEST(StationCheckKeys, TheKeyLineNamesTheShiftKeysHeld) {
    using pc::Key;
    struct Case {
        std::vector<Key> held;
        Key key;
        std::string line;
    } cases[] = {
        {{}, Key::F5, "make 3F  BIOS 3F00  F5"},
        {{Key::LShift}, Key::F5, "make 3F  BIOS 5800  LShift+F5"},
        {{Key::RShift}, Key::F5, "make 3F  BIOS 5800  RShift+F5"},
        {{Key::LShift, Key::RShift}, Key::F5, "make 3F  BIOS 5800  LShift+RShift+F5"},
        {{Key::Ctrl}, Key::F5, "make 3F  BIOS 6200  Ctrl+F5"},
        {{Key::Alt}, Key::F5, "make 3F  BIOS 6C00  Alt+F5"},
        {{Key::Ctrl, Key::LShift}, Key::A, "make 1E  BIOS 1E01  Ctrl+LShift+A"},
        {{Key::LShift}, Key::A, "make 1E  BIOS 1E41  LShift+A"},
        {{Key::Ctrl}, Key::LShift, "make 2A             Ctrl+LShift"},
        {{}, Key::RShift, "make 36             RShift"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Operator op;
        std::string line;
        // The pointer's marker starts at the centre, over the key line: out of the way.
        op.at[2] = [](const pc::Frame&) { pc::mouse_move(600, 20); };
        int t = 10;
        for (Key k : c.held) op.at[t++] = [k](const pc::Frame&) { pc::key_down(k); };
        op.at[t + 2] = [&c](const pc::Frame&) { pc::key_down(c.key); };
        op.at[t + 4] = [&c](const pc::Frame&) { pc::key_up(c.key); };
        op.at[t + 8] = [&](const pc::Frame& f) {
            line = read_field(f, 0);
            for (Key k : c.held) pc::key_up(k);
        };
        op.at[t + 12] = [](const pc::Frame&) { pc::key_down(pc::Key::Esc); };
        op.at[t + 14] = [](const pc::Frame&) { pc::key_up(pc::Key::Esc); };
        pc::Options o;
        o.headless = true;
        o.max_time_ticks = pc::Ticks(60) * pc::kTimerHz;
        o.dir = ::testing::TempDir();
        const pc::RunResult r = pc::run_headless(pccheck::program, o, {}, &op);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(line, c.line);
    }
}

}  // namespace

namespace {

// The colour most of the lit pixels of a field have in a screenshot (black when none).
Rgb png_field_colour(const Image& img, int field) {
    std::map<uint32_t, int> count;
    for (int y = pccheck::kFieldY[field]; y < pccheck::kFieldY[field] + font8x14::kHeight; ++y)
        for (int x = pccheck::kValueCol * 8; x < img.w; ++x) {
            const Rgb p = img.at(x, y);
            if (!(p == kDefaultColours[0])) ++count[uint32_t(p.r << 16 | p.g << 8 | p.b)];
        }
    uint32_t best = 0;
    int most = 0;
    for (const auto& [rgb, n] : count)
        if (n > most) best = rgb, most = n;
    return {uint8_t(best >> 16), uint8_t(best >> 8), uint8_t(best)};
}

// The shipped pccheck as a person starts it headless: its main tells the check where the
// sound goes, from --no-sound and --wav; the tone line, before and while the tone would
// sound, shows it in the screenshots.
TEST(StationCheckProgram, TheShippedMainTellsTheCheckWhereTheSoundGoes) {
    const Rgb kLightRed = kDefaultColours[12], kYellow = kDefaultColours[14];
    struct Case {
        std::vector<std::string> words;
        Rgb before, during;
    } cases[] = {
        {{}, kLightRed, kLightRed},
        {{"--no-sound"}, kLightRed, kLightRed},
        {{"--wav", "tone.wav"}, kLightRed, kYellow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words.empty() ? "" : c.words[0]);
        hostio::fixtures::TestFolder dir("pccheck_program_");
        const std::string before = (dir / "before.png").string();
        const std::string during = (dir / "during.png").string();
        const std::string script = (dir / "input.txt").string();
        test_support::write_fixture(script, "0.5 screenshot " + before +
                                                "\n1.0 press Space\n1.05 screenshot " + during +
                                                "\n2.0 press Esc\n");
        std::vector<std::string> words = {"--input", script};
        for (const std::string& w : c.words)
            words.push_back(w == "tone.wav" ? (dir / w).string() : w);
        const test_support::ChildEnd end =
            test_support::run_program(test_support::headless_command("pccheck", 60, words));
        EXPECT_EQ(end.status, 0) << end.err;
        Image a, b;
        ASSERT_TRUE(read_png(before, &a));
        ASSERT_TRUE(read_png(during, &b));
        EXPECT_TRUE(png_field_colour(a, 3) == c.before);
        EXPECT_TRUE(png_field_colour(b, 3) == c.during);
    }
}

}  // namespace
