// Whole runs of `tracker` in the headless front end.
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>

#include "archive/writer.h"
#include "frontend/media_files.h"
#include "hostio/test_files.h"
#include "pc/input.h"
#include "pc/machine.h"
#include "pc/output.h"
#include "pc/ports.h"
#include "pc/screen.h"
#include "tests/support/sound_analysis.h"
#include "tests/tracker/run_helpers.h"
#include "tests/tracker/subject.h"
#include "timer_keyboard/timer_keyboard.h"
#include "tracker/display.h"
#include "tracker/game.h"
#include "tracker/operator_keys.h"
#include "tracker/scoring.h"

namespace tracker_tests {
namespace {

// One results line taken apart.
struct Line {
    std::string name;  // the 30-character field, blanks included
    int level = 0;
    double score = -1;
    std::string time, date;
};

std::optional<Line> parse_single_line(const std::string& file) {
    if (file.size() < 32 || file.compare(file.size() - 2, 2, "\r\n") != 0) return std::nullopt;
    if (std::count(file.begin(), file.end(), '\n') != 1) return std::nullopt;
    Line line;
    line.name = file.substr(0, 30);
    char time[16] = {}, date[16] = {};
    if (std::sscanf(file.c_str() + 30, " %d %lf %15s %15s", &line.level, &line.score, time, date) !=
        4)
        return std::nullopt;
    line.time = time;
    line.date = date;
    return line;
}

// After every run: the program's timer and keyboard handlers are gone and the timer is
// back at its normal rate.
void expect_machine_given_back(const char* what) {
    EXPECT_NE(pc::vector(pc::vec::kTimer), timer_keyboard::tick_handler) << what;
    EXPECT_NE(pc::vector(pc::vec::kKeyboard), timer_keyboard::keyboard_handler) << what;
    EXPECT_EQ(timer_keyboard::pl.rate, 1) << what;
    EXPECT_FALSE(timer_keyboard::pl.key_mode) << what;
}

std::string padded(const std::string& name) {
    return std::string(30 - name.size(), ' ') + name;
}

SubjectSettings attentive(uint32_t seed = 7) {
    SubjectSettings s;
    s.hand = SubjectSettings::Hand::mouse;
    s.reaction_frames = 12;
    s.aim_noise = 1.5;
    s.lead = 1.0;
    s.seed = seed;
    return s;
}

SubjectSettings idle() {
    SubjectSettings s;
    s.hand = SubjectSettings::Hand::idle;
    return s;
}

std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The golden run: level 3, a fixed subject, the headless default start time. Its line is
// kept in golden/attentive_level3.fnr; to make it anew after an intended change, run
//   TRACKER_UPDATE_GOLDEN=1 ctest --test-dir build -R TrackerRun.GoldenLine
// and review the difference.
TEST(TrackerRun, GoldenLine) {
    Session s;
    Subject subject(attentive());
    const RunOutput r = s.run({"3", "Golden Subject"}, &subject);
    ASSERT_EQ(r.result.end, pc::RunEnd::exited) << r.err;
    EXPECT_EQ(r.result.status, 0);
    const std::filesystem::path golden =
        std::filesystem::path(DT_SOURCE_DIR) / "tests/tracker/golden/attentive_level3.fnr";
    if (std::getenv("TRACKER_UPDATE_GOLDEN") != nullptr) {
        test_support::write_fixture(golden, r.results);
        GTEST_SKIP() << "wrote " << golden;
    }
    EXPECT_EQ(r.results, read_file(golden));
    const std::optional<Line> line = parse_single_line(r.results);
    ASSERT_TRUE(line) << r.results;
    EXPECT_GT(line->score, 0.0);
}

TEST(TrackerRun, NoArgumentsIsLevelOneNoNameModeOne) {
    Session s;
    Subject subject(idle());
    const RunOutput r = s.run({}, &subject);
    ASSERT_EQ(r.result.end, pc::RunEnd::exited) << r.err;
    EXPECT_EQ(r.result.status, 0);
    const std::optional<Line> line = parse_single_line(r.results);
    ASSERT_TRUE(line) << r.results;
    EXPECT_EQ(line->name, padded("No Name"));
    EXPECT_EQ(line->level, 1);
    EXPECT_EQ(line->score, 0.0);
    EXPECT_NE(r.results.find("     0.000 "), std::string::npos) << r.results;
    // 150 seconds of test time from 14:00:00.
    EXPECT_GE(line->time, "14:02:29.90");  // 2730 ticks of 54.925 ms
    EXPECT_LT(line->time, "14:02:32.00");
    EXPECT_EQ(line->date, "21.03.1994");
    EXPECT_EQ(r.err, "");
    EXPECT_GT(subject.frames_seen(), 150 * 59);
    EXPECT_GT(subject.frames_with_target(), subject.frames_seen() * 9 / 10);
    expect_machine_given_back("completed test");
}

TEST(TrackerRun, LevelArgumentsAreReadAsNumbersAndClamped) {
    struct Case {
        const char* arg;
        int level;
    };
    for (const Case& c : {Case{"0", 1}, Case{"-3", 1}, Case{"x", 1}, Case{"12", 9},
                          Case{"65545", 9}, Case{"7abc", 7}}) {
        Session s;
        const RunOutput r = s.run({c.arg, "Level"});
        ASSERT_EQ(r.result.end, pc::RunEnd::exited) << r.err;
        const std::optional<Line> line = parse_single_line(r.results);
        ASSERT_TRUE(line) << c.arg << ": " << r.results;
        EXPECT_EQ(line->level, c.level) << c.arg;
        EXPECT_EQ(line->score, 0.0) << c.arg;
        EXPECT_EQ(tracker::game.Mcs, 10 - c.level) << c.arg;
    }
}

TEST(TrackerRun, AttentiveSubjectScoresWellAboveZeroAndWithinTheLevelsRange) {
    for (int level : {1, 5, 9}) {
        Session s;
        Subject subject(attentive(uint32_t(level)));
        const RunOutput r = s.run({std::to_string(level), "Attentive"}, &subject);
        ASSERT_EQ(r.result.end, pc::RunEnd::exited) << r.err;
        const std::optional<Line> line = parse_single_line(r.results);
        ASSERT_TRUE(line) << r.results;
        EXPECT_GE(line->score, 0.0);
        EXPECT_LE(line->score, 25.0 * level);
        EXPECT_GT(line->score, level == 1 ? 5.0 : 0.0) << "an attentive subject at level " << level;
        std::printf("attentive subject, level %d: %s", level, r.results.c_str());
    }
}

// Counts the frames that show the target on each track.
struct TrackWatcher : Subject {
    using Subject::Subject;
    int horizontal = 0, vertical = 0;
    void on_frame(const pc::Frame& f) override {
        horizontal += target_on_horizontal_track(f).has_value();
        vertical += target_on_vertical_track(f).has_value();
        Subject::on_frame(f);
    }
};

TEST(TrackerRun, ModeTwoShowsTheTargetOnTheVerticalTrack) {
    Session s;
    TrackWatcher watcher(idle());
    const RunOutput r = s.run({"2", "Two Tracks", "2"}, &watcher);
    ASSERT_EQ(r.result.end, pc::RunEnd::exited) << r.err;
    const std::optional<Line> line = parse_single_line(r.results);
    ASSERT_TRUE(line) << r.results;
    EXPECT_EQ(line->level, 2);
    EXPECT_GE(line->score, 0.0);
    EXPECT_LE(line->score, 50.0);
    // The one target sprite ends each pass on the vertical track.
    EXPECT_GT(watcher.vertical, watcher.frames_seen() * 9 / 10);
    EXPECT_LT(watcher.horizontal, watcher.frames_seen() / 10);
    EXPECT_EQ(tracker::game.Xcur[1], 14);
    EXPECT_EQ(r.out, "");
}

TEST(TrackerRun, ModeThreeBeepsEveryPassAndScoresZero) {
    // In any other mode than 1 and 2 every pass writes a bell to standard output: the
    // console beeps the BIOS's bell, 1193182 / 1331 = 896.5 Hz for 31/64 s, and goes on
    // after a further 1/64 s. The test still ends after its 150 seconds.
    Session s;
    pc::Options o = s.options();
    o.sound = true;
    o.wav_file = (s.dir() / "bells.wav").string();
    Subject subject(attentive());
    const RunOutput r = s.run(o, {"1", "Three", "3"}, &subject);
    ASSERT_EQ(r.result.end, pc::RunEnd::exited) << r.err;
    const std::optional<Line> line = parse_single_line(r.results);
    ASSERT_TRUE(line) << r.results;
    EXPECT_EQ(line->score, 0.0);
    EXPECT_GE(line->time, "14:02:29.90");
    EXPECT_LT(line->time, "14:02:32.00");
    EXPECT_EQ(r.out, "");  // no bell, nor anything else, reaches the host's terminal

    std::vector<int16_t> wav;
    uint32_t rate = 0;
    ASSERT_TRUE(pc::read_wav(o.wav_file, &wav, &rate));
    ASSERT_EQ(rate, pc::kSampleRate);
    const std::vector<test_support::Span> beeps = test_support::loud_spans(wav, 2000);
    // A pass takes the beep's 32/64 s and the level's 9 ms pause: about 294 in 150 s.
    EXPECT_GT(beeps.size(), 280u);
    EXPECT_LT(beeps.size(), 300u);
    // 31/64 s of 896.5 Hz: 433.9 periods.
    const double periods = 31.0 * 1035 * 18 / 1331;
    for (const test_support::Span& b : beeps) {
        SCOPED_TRACE(double(b.from) / pc::kSampleRate);
        const test_support::Crossings c = test_support::rising_crossings(wav, b.from, b.to);
        EXPECT_NEAR(double(c.count), periods, 1.0);
        EXPECT_NEAR(c.frequency, 896.5, 0.5);
    }
    std::printf("mode 3, level 1: %zu beeps in %.1f s of sound\n", beeps.size(),
                double(wav.size()) / pc::kSampleRate);
}

// Presses keys at given frames.
struct KeyScript : pc::Driver {
    struct Step {
        int frame;
        pc::Key key;
        bool down;
    };
    std::vector<Step> steps;
    int frame = 0;
    std::vector<int16_t> xcur;  // the cursor's x at each frame
    void press(int at, pc::Key key, int frames = 3) {
        steps.push_back({at, key, true});
        steps.push_back({at + frames, key, false});
    }
    void on_frame(const pc::Frame&) override {
        xcur.push_back(tracker::game.Xcur[0]);
        for (const Step& s : steps)
            if (s.frame == frame) s.down ? pc::key_down(s.key) : pc::key_up(s.key);
        ++frame;
    }
};

TEST(TrackerRun, EscEndsAtOnceWithoutAResultsLine) {
    Session s;
    KeyScript keys;
    keys.press(120, pc::Key::Esc);
    const RunOutput r = s.run({"4", "Escaper"}, &keys);
    EXPECT_EQ(r.result.end, pc::RunEnd::exited) << r.err;
    EXPECT_EQ(r.result.status, 0);
    EXPECT_FALSE(r.results_exist);
    EXPECT_LT(keys.frame, 130);
    EXPECT_EQ(r.err, "");
    expect_machine_given_back("Esc");
}

// Holds Right for one second after the operator keys given, then Esc; returns how far
// the cursor went in that second.
int cursor_travel_in_one_second(const std::vector<pc::Key>& operator_keys) {
    Session s;
    pc::Options o = s.options();
    o.mouse = false;  // with a mouse each pass puts the cursor back where the mouse is
    KeyScript keys;
    int at = 30;
    for (pc::Key k : operator_keys) {
        keys.press(at, k, 1);  // released before the first repeat
        at += 10;
    }
    keys.steps.push_back({at, pc::Key::Right, true});
    keys.steps.push_back({at + 60, pc::Key::Right, false});
    keys.press(at + 70, pc::Key::Esc);
    const RunOutput r = s.run(o, {"1", "Operator"}, &keys);
    EXPECT_EQ(r.result.status, 0) << r.err;
    EXPECT_FALSE(r.results_exist);
    if (int(keys.xcur.size()) <= at + 62) return -1;
    return keys.xcur[size_t(at + 62)] - keys.xcur[size_t(at)];
}

TEST(TrackerRun, OperatorKeysChangeStepRateAndRepeatTiming) {
    // Defaults: an event at once, the next 10 fast ticks later, then one every 5, at 16
    // times 18.2 ticks a second: about 58 a second.
    const int plain = cursor_travel_in_one_second({});
    EXPECT_GT(plain, 45);
    EXPECT_LT(plain, 70);

    const int step4 =
        cursor_travel_in_one_second({pc::Key::KPPlus, pc::Key::KPPlus, pc::Key::KPPlus});
    EXPECT_EQ(tracker::keys.incr, 4);
    EXPECT_NEAR(step4, 4 * plain, 12);

    const int faster = cursor_travel_in_one_second({pc::Key::PgUp});
    EXPECT_EQ(tracker::game.FrqDiv, 32);
    EXPECT_NEAR(faster, 2 * plain, 12);

    const int slower = cursor_travel_in_one_second({pc::Key::PgDn, pc::Key::PgDn});
    EXPECT_EQ(tracker::game.FrqDiv, 4);
    EXPECT_NEAR(slower, plain / 4, 4);

    // Del five times: first delay and period 10 ticks, half the events.
    const int repeat10 = cursor_travel_in_one_second(
        {pc::Key::Del, pc::Key::Del, pc::Key::Del, pc::Key::Del, pc::Key::Del});
    EXPECT_EQ(tracker::game.SobDlFKey, 10);
    EXPECT_EQ(tracker::game.SobDlRep, 10);
    EXPECT_NEAR(repeat10, plain / 2, 5);

    const int repeat1 = cursor_travel_in_one_second(
        std::vector<pc::Key>(6, pc::Key::Ins));  // 5 -> 1 and stays there
    EXPECT_EQ(tracker::game.SobDlFKey, 1);
    EXPECT_EQ(tracker::game.SobDlRep, 1);
    EXPECT_GT(repeat1, plain * 3 / 2);  // an event every fast tick, one per pass taken
}

TEST(TrackerRun, TheDosClockKeepsRealTimeAtEveryTimerRate) {
    // Whatever the fast timer's rate, every FrqDiv-th tick reaches the BIOS tick count, so
    // the test ends after 2,730 of its 54.9 ms ticks and the line is written at 149.98 s
    // past the start (14:00:00.00 headless).
    struct Case {
        pc::Key key;  // pressed three times in the first second
        int presses;
        uint16_t frq_div;
    };
    for (const Case& c :
         {Case{pc::Key::PgDn, 3, 2}, Case{pc::Key::PgUp, 0, 16}, Case{pc::Key::PgUp, 3, 128}}) {
        SCOPED_TRACE(c.frq_div);
        Session s;
        pc::Options o = s.options();
        o.mouse = false;
        KeyScript keys;
        for (int i = 0; i < c.presses; ++i) keys.press(20 + 10 * i, c.key, 1);
        const RunOutput r = s.run(o, {"1", "Clock"}, &keys);
        ASSERT_EQ(r.result.end, pc::RunEnd::exited) << r.err;
        EXPECT_EQ(tracker::game.FrqDiv, c.frq_div);
        const std::optional<Line> line = parse_single_line(r.results);
        ASSERT_TRUE(line) << r.results;
        EXPECT_EQ(line->time, "14:02:29.98");
        EXPECT_EQ(line->date, "21.03.1994");
        // And the DOS clock kept to the machine's own time: the line was written within one
        // system tick of 149.98 s of machine time (the clock counts whole ticks, and its
        // reading at boot is rounded up to the next one).
        const double seconds = double(pc::now()) / pc::kTimerHz;
        std::printf("FrqDiv %u: results line written at %.4f s of machine time\n",
                    unsigned(c.frq_div), seconds);
        EXPECT_NEAR(seconds, 149.98, 65536.0 / pc::kTimerHz);
    }
}

TEST(TrackerRun, KeyboardSubjectBringsTheCursorOntoTheTrack) {
    Session s;
    pc::Options o = s.options();
    o.mouse = false;
    SubjectSettings k = attentive();
    k.hand = SubjectSettings::Hand::keys;
    Subject subject(k);
    const RunOutput r = s.run(o, {"1", "Keys"}, &subject);
    ASSERT_EQ(r.result.end, pc::RunEnd::exited) << r.err;
    const std::optional<Line> line = parse_single_line(r.results);
    ASSERT_TRUE(line) << r.results;
    EXPECT_EQ(tracker::game.Ycur[0], 330);
    EXPECT_GE(line->score, 0.0);
    EXPECT_LE(line->score, 25.0);
    std::printf("keyboard subject, level 1: %s", r.results.c_str());
}

// The screen at the end as a PNG, read back as colour indexes of the default palette.
std::vector<uint8_t> read_screenshot(const std::filesystem::path& path) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
    if (image.width != 640 || image.height != 350) return {};
    const uint8_t defaults[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                  0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
    std::vector<uint8_t> index(640 * 350, 0xFF);
    for (size_t i = 0; i < index.size(); ++i) {
        const uint32_t rgb_px = uint32_t(rgb[i * 3] << 16 | rgb[i * 3 + 1] << 8 | rgb[i * 3 + 2]);
        for (uint8_t c = 0; c < 16; ++c)
            if ((pc::ega_colour_argb(defaults[c]) & 0xFFFFFF) == rgb_px) index[i] = c;
    }
    return index;
}

TEST(TrackerRun, ScreenAtTheEndShowsBothBarsAndBothSprites) {
    Session s;
    pc::Options o = s.options();
    o.screenshot_file = (s.dir() / "end.png").string();
    Subject subject(attentive(3));
    const RunOutput r = s.run(o, {"1", "Screenshot"}, &subject);
    ASSERT_EQ(r.result.end, pc::RunEnd::exited) << r.err;
    if (const char* keep = std::getenv("TRACKER_KEEP_SCREENSHOT"))
        std::filesystem::copy_file(o.screenshot_file, keep,
                                   std::filesystem::copy_options::overwrite_existing);
    const std::vector<uint8_t> px = read_screenshot(o.screenshot_file);
    ASSERT_EQ(px.size(), 640u * 350u);
    auto at = [&](int x, int y) { return px[size_t(y) * 640 + size_t(x)]; };

    // Time bar: every column drawn from the first pass's second to 205, rows 200..204.
    const tracker::Score& score = tracker::score;
    EXPECT_GE(score.XTsc, 205);
    int first = 56;
    while (first < 205 && at(first, 202) != 10) ++first;
    EXPECT_LT(first, 60);  // set-up takes a few seconds at most
    // A column is drawn whole or, for a second spent wholly in a transition, not at all.
    int drawn = 0;
    for (int x = first; x <= score.XTsc; ++x) {
        const bool column = at(x, 200) == 10;
        drawn += column;
        for (int y = 199; y <= 205; ++y)
            EXPECT_EQ(at(x, y), (column && y >= 200 && y <= 204) ? 10 : 0) << x << "," << y;
    }
    EXPECT_GT(drawn, 140);
    EXPECT_EQ(at(score.XTsc, 202), 10);  // the last second's column
    EXPECT_NE(at(score.XTsc + 1, 202), 10);
    // On-target bar: one column per credited second from 56.
    const int credited = score.XOKsc - 55;
    EXPECT_GT(credited, 10);
    for (int x = 56; x < 56 + credited; ++x)
        for (int y = 224; y <= 230; ++y)
            EXPECT_EQ(at(x, y), (y >= 225 && y <= 229) ? 9 : 0) << x << "," << y;
    EXPECT_NE(at(56 + credited, 227), 9);

    // The sprites: the target at (Xsc, 330), the cursor on top of it where they meet.
    std::vector<int> expect(640 * 350, -1);
    auto paint = [&](int x0, int y0, const uint8_t* shape, int colour) {
        for (int row = 0; row < 14; ++row)
            for (int bit = 0; bit < 8; ++bit)
                if (shape[row] & (0x80 >> bit))
                    expect[size_t(y0 + row) * 640 + size_t(x0 + bit)] = colour;
    };
    paint(tracker::game.Xsc, 330, tracker::Object, 8);
    paint(tracker::game.Xsc, 330, tracker::ObjShd, 7);
    paint(tracker::game.Xcur[0], tracker::game.Ycur[0], tracker::Cursor, 4);
    paint(tracker::game.Xcur[0], tracker::game.Ycur[0], tracker::CurShd, 11);
    int checked = 0;
    for (int y = 0; y < 350; ++y)
        for (int x = 0; x < 640; ++x)
            if (expect[size_t(y) * 640 + size_t(x)] >= 0) {
                EXPECT_EQ(at(x, y), expect[size_t(y) * 640 + size_t(x)]) << x << "," << y;
                ++checked;
            }
    EXPECT_GT(checked, 80);
    // Nothing else on the screen has the cursor's colours.
    int cursor_pixels = 0;
    for (int i = 0; i < 640 * 350; ++i) cursor_pixels += (px[size_t(i)] == 11);
    int expected_cursor = 0;
    for (int v : expect) expected_cursor += (v == 11);
    EXPECT_EQ(cursor_pixels, expected_cursor);
}

TEST(TrackerRun, MissingArchiveStopsBeforeTheTest) {
    Session s(false);
    const RunOutput r = s.run({"1", "Nobody"});
    EXPECT_EQ(r.result.end, pc::RunEnd::exited);
    EXPECT_EQ(r.result.status, 1);
    EXPECT_FALSE(r.results_exist);
    EXPECT_NE(r.err.find("pics.dat"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    expect_machine_given_back("no archive");
    // Back in text mode for the message.
    EXPECT_EQ(pc::peekb(pc::bda::kDataSeg, pc::bda::kVideoMode), 0x03);
}

// pics.dat rebuilt with one member changed (nullopt: left out).
void write_changed_archive(const Session& s, const std::string& member,
                           std::optional<std::vector<uint8_t>> content) {
    const std::string original = read_file(built_archive());
    std::vector<archive::EncodedMember> members = archive::split_archive(std::span<const uint8_t>(
        reinterpret_cast<const uint8_t*>(original.data()), original.size()));
    std::erase_if(members, [&](const archive::EncodedMember& m) { return m.name == member; });
    if (content) {
        archive::WriteOptions w;
        w.method = archive::MethodChoice::stored;
        members.push_back(archive::encode_member(member, *content, w));
    }
    const std::vector<uint8_t> file = archive::build_archive(members);
    test_support::write_fixture(
        s.dir() / "pics.dat",
        std::string_view(reinterpret_cast<const char*>(file.data()), file.size()));
}

TEST(TrackerRun, MissingOrDamagedMembersStopBeforeTheTest) {
    struct Case {
        const char* member;
        std::optional<std::vector<uint8_t>> content;
        const char* says;
    };
    const Case cases[] = {
        {"TURN_C", std::nullopt, "TURN_C is missing"},
        {"NINJA", std::vector<uint8_t>{0x10, 0x00, 0x05, 0x02, 0x85}, "NINJA is not"},
        {"TURN_E", std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0x7F, 0x00}, "TURN_E is not"},
    };
    for (const Case& c : cases) {
        Session s;
        write_changed_archive(s, c.member, c.content);
        const RunOutput r = s.run({"1", "Damaged"});
        EXPECT_EQ(r.result.status, 1) << c.member;
        EXPECT_FALSE(r.results_exist) << c.member;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

TEST(TrackerRun, ShortMemoryStopsBeforeTheTest) {
    for (uint32_t memory : {2000u, 9000u, 16000u}) {
        Session s;
        pc::Options o = s.options();
        o.memory = memory;
        const RunOutput r = s.run(o, {"1", "Small"});
        EXPECT_EQ(r.result.status, 1) << memory;
        EXPECT_FALSE(r.results_exist) << memory;
        EXPECT_NE(r.err.find("memory"), std::string::npos) << memory << ": " << r.err;
    }
}

TEST(TrackerRun, NamesAreStoredWholeUpTo29CharactersAndCutBeyond) {
    struct Case {
        std::string name;    // as given (UTF-8)
        std::string stored;  // as the line shows it
        bool warned;
    };
    const Case cases[] = {
        {"Konstantin Konstantinopolskiy-Junior", "Konstantin Konstantinopolskiy", true},
        {"abcdefghijklmnopqrstuvwxyz012", "abcdefghijklmnopqrstuvwxyz012", false},
        // Cyrillic: one code page 866 byte a letter, so the column stays 30 wide in the
        // UTF-8 file.
        {"Иванов", "Иванов", false},
        {"Александр Александрович Петров-Водкин", "Александр Александрович Петро", true},
    };
    for (const Case& c : cases) {
        Session s;
        const RunOutput r = s.run({"2", c.name});
        ASSERT_EQ(r.result.end, pc::RunEnd::exited) << r.err;
        const size_t letters = size_t(std::count_if(c.stored.begin(), c.stored.end(), [](char ch) {
            return (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
        }));
        const std::string field = std::string(30 - letters, ' ') + c.stored + " 2 ";
        EXPECT_EQ(r.results.substr(0, field.size()), field) << c.name;
        EXPECT_EQ(r.err.find("29") != std::string::npos, c.warned) << c.name << ": " << r.err;
    }
}

TEST(TrackerRun, UnwritableResultsFileStillEndsNormallyAndShowsTheLine) {
    Session s;
    std::filesystem::create_directory(s.dir() / "results.fnr");
    Subject subject(idle());
    const RunOutput r = s.run({"3", "Unwritten"}, &subject);
    EXPECT_EQ(r.result.end, pc::RunEnd::exited);
    EXPECT_EQ(r.result.status, 0);
    EXPECT_NE(r.err.find("results.fnr"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(padded("Unwritten") + " 3      0.000 14:02:"), std::string::npos) << r.err;
}

// The built program: a results line that cannot be put in the file is on standard error
// with the reason, the file is left as it was, and the test still ends with status 0.
// Under a file-size limit the program is not killed (SIGXFSZ) and leaves no fragment.
TEST(TrackerRun, ResultsLineThatCannotBeWrittenIsOnStandardErrorAndTheFileIsAsItWas) {
    namespace fs = std::filesystem;
    std::string old_lines;
    for (int i = 0; i < 100; ++i)
        old_lines += padded("Older") + " 3     50.000 13:00:00.00 21.03.1994\r\n";
    struct Case {
        const char* what;
        fs::file_type kept;
        // Puts the fixture in place of results.fnr; returns the file-size limit (0: none).
        uint64_t (*make)(const fs::path& file, const std::string& old_lines);
    };
    const Case cases[] = {
        {"nothing wrong", fs::file_type::regular,
         [](const fs::path& file, const std::string& old_lines) {
             hostio::fixtures::write_fixture(file, old_lines);
             return uint64_t(0);
         }},
        {"a symbolic link to /dev/full", fs::file_type::symlink,
         [](const fs::path& file, const std::string&) {
             fs::create_symlink("/dev/full", file);
             return uint64_t(0);
         }},
        {"a FIFO", fs::file_type::fifo,
         [](const fs::path& file, const std::string&) {
             ::mkfifo(file.c_str(), 0600);
             return uint64_t(0);
         }},
        {"a file at the file-size limit", fs::file_type::regular,
         [](const fs::path& file, const std::string& old_lines) {
             hostio::fixtures::write_fixture(file, old_lines);
             return uint64_t(old_lines.size());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Session s;
        const fs::path file = s.dir() / "results.fnr";
        const uint64_t limit = c.make(file, old_lines);
        // Without its research record, whose own files the limit would stop too (and say so).
        const test_support::ChildEnd end = test_support::run_program(
            test_support::headless_command(
                "tracker", test_support::kTrackerRunSeconds,
                {"--no-record", "--dir", s.dir().string(), "3", "Unwritten"}),
            limit);
        EXPECT_EQ(end.signal, 0);
        EXPECT_EQ(end.status, 0) << end.err;
        EXPECT_EQ(fs::symlink_status(file).type(), c.kept);
        const std::string line_start = padded("Unwritten") + " 3      0.000 14:02:";
        if (std::string(c.what) == "nothing wrong") {
            EXPECT_EQ(end.err, "");
            EXPECT_EQ(read_file(file).substr(0, old_lines.size()), old_lines);
            EXPECT_EQ(read_file(file).substr(old_lines.size(), line_start.size()), line_start);
            continue;
        }
        EXPECT_EQ(std::count(end.err.begin(), end.err.end(), '\n'), 1) << end.err;
        EXPECT_NE(end.err.find("results.fnr"), std::string::npos) << end.err;
        EXPECT_NE(end.err.find("; the results line was: " + line_start), std::string::npos)
            << end.err;
        if (c.kept == fs::file_type::regular) {
            EXPECT_EQ(read_file(file), old_lines);
        }
    }
}

// Standard error is a pipe nobody reads any more: the warning about the name is lost, the
// run is not (no SIGPIPE).
TEST(TrackerRun, ClosedStandardErrorLosesMessagesNotTheRun) {
    Session s;
    const test_support::ChildEnd end = test_support::run_in_child([&] {
        int fds[2];
        if (::pipe(fds) != 0) return 90;
        ::close(fds[0]);
        ::dup2(fds[1], STDERR_FILENO);
        const std::string bin = test_support::built_program("tracker").string();
        const std::string dir = s.dir().string();
        const std::string max_time = std::to_string(test_support::kTrackerRunSeconds);
        ::execl(bin.c_str(), bin.c_str(), "--headless", "--max-time", max_time.c_str(), "--dir",
                dir.c_str(), "3", "Ωmega", static_cast<char*>(nullptr));
        return 91;
    });
    EXPECT_EQ(end.signal, 0);
    EXPECT_EQ(end.status, 0);
    const std::optional<Line> line = parse_single_line(read_file(s.dir() / "results.fnr"));
    ASSERT_TRUE(line);
    EXPECT_EQ(line->name, padded("?mega"));
}

// A run stopped by a signal while it writes a frame every retrace: every file under a real
// name is a whole PNG. SIGTERM stops the run in order (status 130, no results line, no
// temporary file left); SIGKILL cannot be caught, yet no real name holds half a file.
TEST(TrackerRun, RunStoppedBySignalLeavesOnlyWholeFiles) {
    namespace fs = std::filesystem;
    for (int sig : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(sig);
        Session s;
        const std::string base = (s.dir() / "f.png").string();
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            std::freopen((s.dir() / "err.txt").c_str(), "w", stderr);
            const std::string bin = test_support::built_program("tracker").string();
            const std::string dir = s.dir().string();
            const std::string max_time = std::to_string(test_support::kTrackerRunSeconds);
            ::execl(bin.c_str(), bin.c_str(), "--headless", "--max-time", max_time.c_str(), "--dir",
                    dir.c_str(), "--screenshot-every", "1", "--screenshot", base.c_str(), "3",
                    "Stopped", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        auto frames = [&] {
            std::vector<fs::path> out;
            for (const auto& e : fs::directory_iterator(s.dir()))
                if (e.path().filename().string().rfind("f-", 0) == 0) out.push_back(e.path());
            return out;
        };
        // Until some frames are there (or the run has ended by itself, which fails below).
        int status = 0;
        bool ended = false;
        for (int i = 0; i < 3000 && frames().size() < 20; ++i) {
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                ended = true;
                break;
            }
            ::usleep(10000);
        }
        ASSERT_FALSE(ended) << "the run ended before it was stopped";
        ASSERT_EQ(::kill(pid, sig), 0);
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        const std::vector<fs::path> written = frames();
        EXPECT_GE(written.size(), 20u);
        for (const fs::path& f : written) {
            std::vector<uint32_t> px;
            int w = 0, h = 0;
            std::string error;
            EXPECT_TRUE(pc::read_png(f.string(), &px, &w, &h, &error)) << error;
        }
        if (sig == SIGTERM) {
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 130);
            EXPECT_FALSE(fs::exists(s.dir() / "results.fnr"));
            EXPECT_FALSE(fs::exists(base)) << "the screen at exit is not written after a stop";
            for (const auto& e : fs::directory_iterator(s.dir()))
                EXPECT_NE(e.path().filename().string()[0], '.')
                    << e.path() << ": a temporary file is left behind";
            EXPECT_NE(read_file(s.dir() / "err.txt").find("stopped by signal"), std::string::npos);
        } else {
            EXPECT_TRUE(WIFSIGNALED(status));
        }
    }
}

}  // namespace
}  // namespace tracker_tests
