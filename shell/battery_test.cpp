#include "shell/battery.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/media_files.h"
#include "frontend/options.h"
#include "hostio/test_files.h"
#include "languages/languages.h"
#include "pc/cost.h"

namespace shell {
namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class Battery : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* a : {"pics.dat", "lab.pak"}) dir_.add_built_asset(a);
        hostio::fixtures::write_fixture(dir_ / "lab.txt",
                                        "0.3 press Space\n+0.5 press Up\n+1.5 press Esc\n+1 end\n");
    }

    pc::Options options() const {
        pc::Options o;
        o.headless = true;
        o.sound = false;
        o.dir = dir_.str();
        o.input_file = (dir_ / "lab.txt").string();
        o.max_time_ticks = pc::Ticks(600) * pc::kTimerHz;
        return o;
    }

    hostio::fixtures::TestFolder dir_{"battery_test_"};
};

TEST_F(Battery, BothTestsInTurnEachWithItsLine) {
    pc::Options o = options();
    o.screenshot_file = (dir_ / "end.png").string();
    const pc::RunResult r = run_battery(o, {"2", "3", "Subject", "1"});
    // The labyrinth's status: Esc in the walk ends it through its failure path.
    EXPECT_EQ(r.end, pc::RunEnd::exited);
    EXPECT_EQ(r.status, 1);
    const std::string fnr = read_all(dir_ / "results.fnr");
    const std::string lab = read_all(dir_ / "results.lab");
    EXPECT_EQ(fnr.rfind(std::string(23, ' ') + "Subject 2 ", 0), 0u) << fnr;
    EXPECT_EQ(std::count(fnr.begin(), fnr.end(), '\n'), 1);
    EXPECT_EQ(lab.rfind(std::string(23, ' ') + "Subject ", 0), 0u) << lab;
    EXPECT_EQ(std::count(lab.begin(), lab.end(), '\n'), 1);
    EXPECT_TRUE(fs::exists(dir_ / "end-tracker.png"));
    EXPECT_TRUE(fs::exists(dir_ / "end-labyrinth.png"));
}

// Both tests show the language chosen, and a bad translation file stops the battery before
// its first test.
TEST_F(Battery, BothTestsInTheLanguageChosen) {
    pc::Options o = options();
    o.language = "en";
    o.screenshot_file = (dir_ / "end.png").string();
    const pc::RunResult r = run_battery(o, {"2", "3", "Subject", "1"});
    EXPECT_EQ(r.end, pc::RunEnd::exited);
    EXPECT_TRUE(fs::exists(dir_ / "results.lab"));
    // The tracker's title and hints as the English screen has them.
    std::vector<uint32_t> got, want;
    int w = 0, h = 0, ww = 0, wh = 0;
    ASSERT_TRUE(pc::read_png((dir_ / "end-tracker.png").string(), &got, &w, &h));
    ASSERT_TRUE(pc::read_png(std::string(DT_SOURCE_DIR) + "/docs/languages/en-tracker.png", &want,
                             &ww, &wh));
    ASSERT_EQ(got.size(), want.size());
    for (int y = 0; y < 140; ++y)
        ASSERT_TRUE(
            std::equal(got.begin() + y * w, got.begin() + y * w + 400, want.begin() + y * w))
            << "row " << y;
    // The labyrinth's texts were English.
    EXPECT_EQ(languages::state.table.code, "en");
    EXPECT_FALSE(languages::state.drawn.empty());

    hostio::fixtures::write_fixture(dir_ / "xx.txt", "tracker.title = X\n");
    o.language = "xx";
    fs::remove(dir_ / "results.fnr");
    testing::internal::CaptureStderr();
    const pc::RunResult bad = run_battery(o, {"2", "3", "Subject", "1"});
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(bad.status, 2);
    EXPECT_FALSE(fs::exists(dir_ / "results.fnr"));
    EXPECT_EQ(err,
              "battery: " + (dir_ / "xx.txt").string() +
                  ":1: labyrinth.intro.title: missing (every key must be given; see en.txt)\n");
}

// A name with letters code page 866 lacks reaches both results lines transliterated, with
// one warning, never as '?'.
TEST_F(Battery, ANameBeyondCodePage866IsTransliteratedOnce) {
    testing::internal::CaptureStderr();
    const pc::RunResult r = run_battery(options(), {"2", "3", "Müller_Weiß", "1"});
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.end, pc::RunEnd::exited);
    const std::string fnr = read_all(dir_ / "results.fnr");
    const std::string lab = read_all(dir_ / "results.lab");
    EXPECT_NE(fnr.find("Muller_Weiss"), std::string::npos) << fnr;
    EXPECT_NE(lab.find("Muller Weiss"), std::string::npos) << lab;
    EXPECT_EQ(fnr.find('?'), std::string::npos);
    EXPECT_EQ(lab.find('?'), std::string::npos);
    EXPECT_EQ(err,
              "battery: warning: the name has letters code page 866 lacks; it is written as "
              "Muller_Weiss\n");
}

TEST_F(Battery, LabyrinthIsNotStartedWhenTheTrackingTestFails) {
    fs::remove(dir_ / "pics.dat");
    testing::internal::CaptureStderr();
    const pc::RunResult r = run_battery(options(), {"2", "3", "Subject"});
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(fs::exists(dir_ / "results.fnr"));
    EXPECT_FALSE(fs::exists(dir_ / "results.lab"));
    EXPECT_NE(err.find("labyrinth test was not started"), std::string::npos) << err;
}

// A mistake in what either test is given is found before the first test starts.
TEST_F(Battery, EveryScriptAndOptionOfBothTestsIsCheckedFirst) {
    hostio::fixtures::write_fixture(dir_ / "bad.txt", "0.3 press Space\n+0.5 jump\n");
    hostio::fixtures::write_fixture(dir_ / "not.png", "not a picture");
    struct Case {
        const char* what;
        void (*change)(pc::Options& o, const fs::path& d);
        const char* message;
    } cases[] = {
        {"the labyrinth's script has an error",
         [](pc::Options& o, const fs::path& d) { o.input_file = (d / "bad.txt").string(); },
         "bad.txt:2: unknown verb 'jump'"},
        {"the tracking test's script is missing",
         [](pc::Options& o, const fs::path& d) {
             o.extra["tracker-input"] = (d / "missing.txt").string();
         },
         "missing.txt"},
        {"the labyrinth's screenshot folder is missing",
         [](pc::Options& o, const fs::path& d) {
             o.screenshot_file = (d / "no" / "end.png").string();
         },
         "end-tracker.png"},
        {"the tracking test's background is not a picture",
         [](pc::Options& o, const fs::path& d) {
             o.extra["background"] = (d / "not.png").string();
         },
         "--background"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pc::Options o = options();
        c.change(o, dir_);
        testing::internal::CaptureStderr();
        const pc::RunResult r = run_battery(o, {"2", "3", "Subject"});
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(r.end, pc::RunEnd::failed);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_FALSE(fs::exists(dir_ / "results.fnr")) << "the tracking test must not start";
    }
}

// --machine reaches both tests: on the period AT each starts up more slowly (its pictures
// and sounds decoded at the machine's pace), so each line's time of day comes later.
TEST_F(Battery, TheMachineOptionReachesBothTests) {
    const pc::Program& program = battery_program();
    std::vector<std::string> words = {"battery", "--machine", "at286-8", "2", "3", "Subject"};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    std::string error;
    const auto parsed = pc::parse_command_line(int(argv.size()), argv.data(), program, &error);
    ASSERT_TRUE(parsed) << error;
    ASSERT_EQ(parsed->options.machine, "at286-8");
    BatteryArgs args;
    ASSERT_TRUE(parse_battery_args(parsed->args, &args));

    pc::Options native = options();
    (void)run_battery(native, args);
    pc::Options period = options();
    period.machine = parsed->options.machine;
    (void)run_battery(period, args);
    EXPECT_STREQ(pc::machine_profile_name(), "at286-8");

    // The time of day of each line: "HH:MM:SS.cc" after the score.
    const auto times = [](const std::string& file) {
        std::vector<std::string> out;
        std::istringstream lines(file);
        for (std::string line; std::getline(lines, line);) {
            const size_t colon = line.find(':');
            if (colon != std::string::npos && colon >= 2) out.push_back(line.substr(colon - 2, 11));
        }
        return out;
    };
    const std::vector<std::string> fnr = times(read_all(dir_ / "results.fnr"));
    const std::vector<std::string> lab = times(read_all(dir_ / "results.lab"));
    ASSERT_EQ(fnr.size(), 2u);
    ASSERT_EQ(lab.size(), 2u);
    EXPECT_LT(fnr[0], fnr[1]);
    EXPECT_LT(lab[0], lab[1]);
}

TEST(BatteryArgs, ThreeOrFourWords) {
    BatteryArgs a;
    EXPECT_FALSE(parse_battery_args({"1", "2"}, &a));
    EXPECT_FALSE(parse_battery_args({"1", "2", "N", "1", "x"}, &a));
    ASSERT_TRUE(parse_battery_args({"1", "2", "N"}, &a));
    EXPECT_EQ(a.tracker_level, "1");
    EXPECT_EQ(a.labyrinth_level, "2");
    EXPECT_EQ(a.name, "N");
    EXPECT_EQ(a.mode, "1");
    ASSERT_TRUE(parse_battery_args({"1", "2", "N", "2"}, &a));
    EXPECT_EQ(a.mode, "2");
}

}  // namespace
}  // namespace shell
