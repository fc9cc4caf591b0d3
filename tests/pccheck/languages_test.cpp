// The station check in every shipped language: the Russian screen as it always was (a
// golden picture), the English one in English, a bad translation file refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "frontend/media_files.h"
#include "frontend/platform.h"
#include "hostio/test_files.h"
#include "pccheck/station_check.h"
#include "tests/support/run_folder.h"

namespace {

namespace fs = std::filesystem;

struct Screen {
    pc::RunResult result;
    std::vector<uint32_t> argb;
    int w = 0, h = 0;
};

Screen render(const hostio::fixtures::TestFolder& dir, const std::string& code) {
    const std::string png = (dir.path() / (code + ".png")).string();
    test_support::write_fixture(dir.path() / "input.txt",
                                "0.5 screenshot " + png + "\n1 press Esc\n");
    pc::Options o;
    o.headless = true;
    o.max_time_ticks = pc::Ticks(60) * pc::kTimerHz;
    o.input_file = (dir.path() / "input.txt").string();
    o.dir = dir.path().string();
    o.language = code == "ru" ? "" : code;
    Screen s;
    std::string error;
    EXPECT_TRUE(pc::check_run(pccheck::program, o, &error)) << error;
    s.result = pc::run_headless(pccheck::program, o, {});
    EXPECT_TRUE(pc::read_png(png, &s.argb, &s.w, &s.h)) << png;
    return s;
}

TEST(StationCheckLanguages, RussianIsTheGoldenScreenAndEnglishDiffersInItsTexts) {
    hostio::fixtures::TestFolder dir("pccheck_languages_");
    const Screen ru = render(dir, "ru");
    const Screen en = render(dir, "en");
    EXPECT_EQ(ru.result.status, 0);
    EXPECT_EQ(en.result.status, 0);
    Screen golden;
    ASSERT_TRUE(
        pc::read_png((fs::path(DT_SOURCE_DIR) / "tests/pccheck/golden/ru-pccheck.png").string(),
                     &golden.argb, &golden.w, &golden.h));
    EXPECT_TRUE(ru.argb == golden.argb) << "the Russian screen differs from the golden picture";
    // The same screen but for its texts: the swatches (from row 310) are the same, the
    // title row (rows 6 to 19) is not.
    ASSERT_EQ(en.argb.size(), ru.argb.size());
    auto rows_equal = [&](int y0, int y1) {
        return std::equal(ru.argb.begin() + y0 * 640, ru.argb.begin() + y1 * 640,
                          en.argb.begin() + y0 * 640);
    };
    EXPECT_TRUE(rows_equal(310, 350));
    EXPECT_FALSE(rows_equal(6, 20));
}

TEST(StationCheckLanguages, ABadTranslationFileIsRefusedBeforeTheCheck) {
    hostio::fixtures::TestFolder dir("pccheck_languages_");
    std::string text = test_support::read_file(fs::path(DT_SOURCE_DIR) / "languages/en.txt");
    const std::string from = "pccheck.mouse = Mouse\n";
    text.erase(text.find(from), from.size());
    test_support::write_fixture(dir.path() / "xx.txt", text);
    pc::Options o;
    o.headless = true;
    o.dir = dir.path().string();
    o.language = "xx";
    std::string error;
    EXPECT_FALSE(pc::check_run(pccheck::program, o, &error));
    const int last_line = int(std::count(text.begin(), text.end(), '\n'));
    EXPECT_EQ(error, (dir.path() / "xx.txt").string() + ":" + std::to_string(last_line) +
                         ": pccheck.mouse: missing (every key must be given; see en.txt)");
}

}  // namespace
