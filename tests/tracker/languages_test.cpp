// The tracker's prepared screen in every shipped language: the Russian one as it always
// was (a golden picture), every language's texts in their areas, apart and off the
// tracks, bars and watcher figure; a bad translation file refused before the test.
#include "languages/languages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "shell/tracker_screen.h"
#include "tests/labyrinth/page_layout.h"
#include "tests/tracker/run_helpers.h"

namespace tracker_tests {
namespace {

namespace fs = std::filesystem;
using page_layout::Picture;
using page_layout::Rect;

struct Rendered {
    RunOutput out;
    Picture screen;
    std::vector<languages::Drawn> drawn;
};

Rendered render(Session& s, const std::string& code) {
    const std::string png = (s.dir() / "tracker.png").string();
    pc::Options o = s.options();
    o.language = code == "ru" ? "" : code;
    o.input_file = s.script("look.txt", "0.5 screenshot " + png + "\n1 stop\n");
    Rendered r;
    r.out = s.run(o, {"3", "Subject"});
    r.drawn = languages::state.drawn;
    r.screen = page_layout::read_png(png);
    return r;
}

TEST(TrackerLanguages, RussianScreenIsTheGoldenOne) {
    Session s;
    const Rendered r = render(s, "ru");
    ASSERT_EQ(r.out.result.end, pc::RunEnd::interrupted) << r.out.err;
    const Picture want = page_layout::read_png(
        (fs::path(DT_SOURCE_DIR) / "tests/tracker/golden/ru-tracker.png").string());
    ASSERT_FALSE(want.rgb.empty());
    EXPECT_TRUE(r.screen.rgb == want.rgb) << "the screen differs from the golden picture";
}

TEST(TrackerLanguages, TextsStayInTheirAreasOffThePictures) {
    using namespace shell;
    for (const char* code : {"ru", "en", "de"}) {
        SCOPED_TRACE(code);
        Session s;
        const Rendered r = render(s, code);
        ASSERT_EQ(r.out.result.end, pc::RunEnd::interrupted) << r.out.err;
        const std::vector<Rect> pictures = {
            {kVerticalTrackLeft - 2, 0, kVerticalTrackRight + 3, 350},
            {kHorizontalTrackLeft - 2, kHorizontalTrackTop - 2, kHorizontalTrackRight + 3,
             kHorizontalTrackBottom + 3},
            // The bars' frames (their half-minute marks, dots a row above, fall in the labels'
            // last row of cells, which glyphs without descenders leave empty).
            {kBarLeft - 2, kTimeBarTop - 2, kBarLeft + 153, kTimeBarBottom + 4},
            {kBarLeft - 2, kOnTargetBarTop - 2, kBarLeft + 153, kOnTargetBarBottom + 4},
            {227, 227, 237, 237},
            {601, 227, 611, 237},  // the cursor area's corners
            // The watcher figure: whatever is not black right of the texts' areas.
            page_layout::bounds_of(r.screen, 0x000000, {400, 0, 640, 226}, true),
        };
        EXPECT_FALSE(pictures.back().empty());
        for (const char* key :
             {"tracker.title", "tracker.hint", "tracker.time", "tracker.on_target"}) {
            bool drawn = false;
            for (const languages::Drawn& d : r.drawn) drawn |= d.key == key;
            EXPECT_TRUE(drawn) << key;
        }
        for (const std::string& why : page_layout::problems(r.drawn, pictures))
            ADD_FAILURE() << why;
    }
}

TEST(TrackerLanguages, ABadTranslationFileIsRefusedBeforeTheTest) {
    Session s;
    std::string text = test_support::read_file(fs::path(DT_SOURCE_DIR) / "languages" / "en.txt");
    const std::string from = "tracker.title = TARGET TRACKING";
    text.replace(text.find(from), from.size(), "tracker.title = TRACKING OF A MOVING TARGET");
    test_support::write_fixture(s.dir() / "xx.txt", text);
    pc::Options o = s.options();
    o.language = "xx";
    const RunOutput out = s.run(o, {"3", "Subject"});
    EXPECT_EQ(out.result.status, 2);
    EXPECT_FALSE(out.results_exist);
    const int line =
        int(std::count(text.begin(), text.begin() + long(text.find("TRACKING OF")), '\n')) + 1;
    EXPECT_EQ(out.err, "tracker: " + (s.dir() / "xx.txt").string() + ":" + std::to_string(line) +
                           ": tracker.title: row 1 is 27 columns wide; its room is 22 x 1 "
                           "(columns x rows)\n");
}

}  // namespace
}  // namespace tracker_tests
