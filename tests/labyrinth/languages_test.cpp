// The labyrinth's pages in every shipped language: the Russian pages as they always were
// (golden pictures), every language's texts in their areas, apart, off the pictures; bad
// translation files refused before the test starts.
#include "languages/languages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "frontend/media_files.h"
#include "report/collect.h"
#include "tests/labyrinth/page_layout.h"
#include "tests/labyrinth/session.h"
#include "tests/labyrinth/subject.h"

namespace labyrinth_tests {
namespace {

namespace fs = std::filesystem;
using page_layout::Picture;
using page_layout::Rect;

constexpr uint32_t kBrown = 0xAA5500;  // the labyrinths' floor in the standard palette

struct Rendered {
    RunOutput out;
    Picture intro, recall, final_page;
    std::vector<languages::Drawn> drawn;
};

// A walk of two rooms (the same as scripts/render-language's): the introduction, the
// entrance, a few steps, Esc, the recall page, Esc, the final page.
Rendered render(Session& s, const std::string& code, int level) {
    const std::string d = s.dir().string() + "/";
    const std::string script = "1 screenshot " + d + "intro.png\n+0.1 press Space\n+2 press Up\n" +
                               "+3 press Up\n+1 press Left\n+1 press Right\n+1 press Right\n" +
                               "+1 press Esc\n+3 screenshot " + d + "recall.png\n+0.1 press Esc\n" +
                               "+2 screenshot " + d + "final.png\n+0.1 press Space\n";
    pc::Options o = s.options();
    o.language = code == "ru" ? "" : code;
    o.input_file = s.script("walk.txt", script);
    Rendered r;
    r.out = s.run(o, {std::to_string(level), "Subject"});
    r.drawn = languages::state.drawn;
    r.intro = page_layout::read_png(d + "intro.png");
    r.recall = page_layout::read_png(d + "recall.png");
    r.final_page = page_layout::read_png(d + "final.png");
    return r;
}

// A labyrinth drawn on a page: its floor, on which its walls are drawn (the entrance's gap
// shows the floor to its edge).
Rect labyrinth_in(const Picture& p, int x0, int x1) {
    return page_layout::bounds_of(p, kBrown, {x0, 0, x1, 350});
}

std::vector<languages::Drawn> on_page(const std::vector<languages::Drawn>& drawn,
                                      const std::string& page) {
    std::vector<languages::Drawn> out;
    for (const languages::Drawn& d : drawn)
        // The recall page's heading stays on the final page.
        if (d.page == page || (page == "labyrinth.final" && d.key == "labyrinth.recall.title"))
            out.push_back(d);
    return out;
}

// The exit room as the subject saw it, for a look (build/tests/labyrinth/).
void save_exit_png(const pc::Frame& frame, const std::string& name) {
    std::vector<uint32_t> argb(size_t(pc::kScreenWidth * pc::kScreenHeight));
    pc::frame_to_argb(frame, argb.data());
    const fs::path dir = fs::path(DT_BINARY_DIR) / "tests" / "labyrinth";
    fs::create_directories(dir);
    pc::write_png((dir / name).string(), argb.data(), pc::kScreenWidth, pc::kScreenHeight);
}

bool drew(const std::vector<languages::Drawn>& drawn, const std::string& key) {
    for (const languages::Drawn& d : drawn)
        if (d.key == key) return true;
    return false;
}

TEST(LabyrinthLanguages, RussianPagesAreTheGoldenOnes) {
    Session s;
    const Rendered r = render(s, "ru", 5);
    ASSERT_EQ(r.out.result.status, 0) << r.out.err;
    const fs::path golden = fs::path(DT_SOURCE_DIR) / "tests/labyrinth/golden";
    const std::pair<const char*, const Picture*> pages[] = {
        {"ru-intro.png", &r.intro}, {"ru-recall.png", &r.recall}, {"ru-final.png", &r.final_page}};
    for (const auto& [name, picture] : pages) {
        const Picture want = page_layout::read_png((golden / name).string());
        ASSERT_FALSE(want.rgb.empty()) << name;
        EXPECT_EQ(picture->width, want.width) << name;
        EXPECT_TRUE(picture->rgb == want.rgb) << name << " differs from the golden picture";
    }
}

TEST(LabyrinthLanguages, EveryPageKeepsItsTextsInTheirAreas) {
    for (const char* code : {"ru", "en", "de"})
        for (int level : {1, 5, 17}) {
            SCOPED_TRACE(std::string(code) + " level " + std::to_string(level));
            Session s;
            const Rendered r = render(s, code, level);
            ASSERT_TRUE(r.out.results_exist) << r.out.err;  // the status is the score
            const struct {
                const char* page;
                std::vector<Rect> pictures;
                std::vector<const char*> keys;
            } pages[] = {
                {"labyrinth.intro",
                 {labyrinth_in(r.intro, 0, 640)},
                 {"labyrinth.intro.title", "labyrinth.attention", "labyrinth.intro"}},
                {"labyrinth.recall",
                 {labyrinth_in(r.recall, 0, 320)},
                 {"labyrinth.recall.title", "labyrinth.attention", "labyrinth.recall"}},
                {"labyrinth.final",
                 {labyrinth_in(r.final_page, 0, 320), labyrinth_in(r.final_page, 320, 640)},
                 {"labyrinth.truth.title", "labyrinth.entrance", "labyrinth.exit",
                  "labyrinth.press_key"}},
            };
            // The exit room's sign is drawn over the picture in every language but the
            // original, inside the board.
            const std::vector<languages::Drawn> sign = on_page(r.drawn, "labyrinth.exit_room");
            EXPECT_EQ(drew(sign, "labyrinth.exit_sign"), std::string(code) != "ru");
            for (const std::string& why : page_layout::problems(sign, {}))
                ADD_FAILURE() << "labyrinth.exit_room: " << why;
            for (const auto& page : pages) {
                const std::vector<languages::Drawn> drawn = on_page(r.drawn, page.page);
                for (const char* key : page.keys) EXPECT_TRUE(drew(drawn, key)) << key;
                for (const Rect& p : page.pictures) EXPECT_FALSE(p.empty()) << page.page;
                for (const std::string& why : page_layout::problems(drawn, page.pictures))
                    ADD_FAILURE() << page.page << ": " << why;
            }
        }
}

// Each problem of a file stops the run before the test, with one line: file, line, key.
TEST(LabyrinthLanguages, BadTranslationFilesAreRefusedBeforeTheTest) {
    const std::string en =
        test_support::read_file(fs::path(DT_SOURCE_DIR) / "languages" / "en.txt");
    struct Case {
        const char* from;
        const char* to;
        const char* key;
        const char* reason;
    };
    const Case cases[] = {
        {"labyrinth.exit = Exit:\n", "", "labyrinth.exit", "missing"},
        {"| pressing the ESC key.", "| pressing the ESC key on the keyboard now.",
         "labyrinth.intro", "row 16 is 41 columns wide"},
        {"labyrinth.entrance = Entrance:",
         "labyrinth.entrance = Entr\xC3\xA9"
         "e:",
         "labyrinth.entrance", "the font has no glyph for U+00E9"},
        {"labyrinth.entrance = Entrance:",
         "labyrinth.entrance = Entr\xFF"
         "ance:",
         "labyrinth.entrance", "invalid UTF-8"},
        {"labyrinth.entrance = Entrance:", "labyrinth.entry = Entrance:", "labyrinth.entry",
         "unknown key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        Session s;
        std::string text = en;
        text.replace(text.find(c.from), std::strlen(c.from), c.to);
        test_support::write_fixture(s.dir() / "xx.txt", text);
        pc::Options o = s.options();
        o.language = "xx";
        const RunOutput out = s.run(o, {"5", "Subject"});
        EXPECT_EQ(out.result.status, 2);
        EXPECT_FALSE(out.results_exist);
        const std::string head = "labyrinth: " + (s.dir() / "xx.txt").string() + ":";
        ASSERT_EQ(out.err.rfind(head, 0), 0u) << out.err;
        EXPECT_EQ(out.err.find('\n'), out.err.size() - 1) << out.err;  // one line
        const std::string rest = out.err.substr(head.size());
        const size_t colon = rest.find(": ");
        EXPECT_GT(std::stoi(rest.substr(0, colon)), 0) << out.err;
        EXPECT_EQ(rest.substr(colon + 2).rfind(std::string(c.key) + ": " + c.reason, 0), 0u)
            << out.err;
    }
}

TEST(LabyrinthLanguages, AnUnknownLanguageListsTheLanguagesFound) {
    Session s;
    pc::Options o = s.options();
    o.language = "xx";
    const RunOutput out = s.run(o, {"5", "Subject"});
    EXPECT_EQ(out.result.status, 2);
    EXPECT_EQ(
        out.err,
        "labyrinth: --language xx: no translation file xx.txt; languages found: de, en, ru\n");
}

// The session file keeps the code, and collect's runs table gives it (NA for a record
// made before it was kept).
TEST(LabyrinthLanguages, TheRecordKeepsTheLanguage) {
    for (const char* code : {"ru", "en"}) {
        SCOPED_TRACE(code);
        Session s;
        const Rendered r = render(s, code, 2);
        ASSERT_TRUE(r.out.results_exist) << r.out.err;
        fs::path session_path;
        for (const auto& e : fs::directory_iterator(s.dir() / "records" / "data"))
            if (e.path().string().find("_session.json") != std::string::npos)
                session_path = e.path();
        const std::string session = test_support::read_file(session_path);
        const std::string key = std::string("\"language\": \"") + code + "\"";
        ASSERT_NE(session.find(key), std::string::npos) << session;

        auto language_column = [&]() {
            report::StudyTables t;
            std::string error;
            EXPECT_TRUE(report::build_study_tables({(s.dir() / "records").string()}, "study.csv",
                                                   &t, &error, 1))
                << error;
            const std::vector<std::string> names = report::runs_columns();
            const size_t column =
                size_t(std::find(names.begin(), names.end(), "language") - names.begin());
            const std::string row = t.runs_csv.substr(t.runs_csv.find('\n') + 1);
            size_t at = 0;
            for (size_t i = 0; i < column; ++i) at = row.find(',', at) + 1;
            return row.substr(at, row.find_first_of(",\n", at) - at);
        };
        EXPECT_EQ(language_column(), code);
        // The same record without the key: its line (a member between others) goes whole.
        std::string older = session;
        const size_t line_start = older.rfind('\n', older.find(key)) + 1;
        older.erase(line_start, older.find('\n', line_start) + 1 - line_start);
        test_support::write_fixture(session_path, older);
        EXPECT_EQ(language_column(), "NA");
    }
}

// The subject walking to the exit, keeping the first frame of the lit exit room.
class ExitPhotographer : public BlindSubject {
  public:
    ExitPhotographer() : BlindSubject(config_for_built_sounds()) {}
    void on_frame(const pc::Frame& frame) override {
        BlindSubject::on_frame(frame);
        if (found_exit() && !exit) exit = std::make_unique<pc::Frame>(frame);
    }
    std::unique_ptr<pc::Frame> exit;
};

// The exit room shows the language's sign on the picture's board and the picture as it is
// everywhere else; the original's is the picture alone.
TEST(LabyrinthLanguages, TheExitRoomsSignIsInTheLanguage) {
    struct Walk {
        std::unique_ptr<pc::Frame> exit;
        size_t sign_length = 0;
    };
    auto walk = [](const std::string& code) {
        Session s;
        pc::Options o = s.options();
        o.language = code == "ru" ? "" : code;
        ExitPhotographer walker;
        const RunOutput out = s.run(o, {"2", "Subject"}, &walker);
        EXPECT_TRUE(out.results_exist) << out.err;
        return Walk{std::move(walker.exit), languages::text("labyrinth.exit_sign").size()};
    };
    const Walk ru = walk("ru");
    ASSERT_TRUE(ru.exit);
    const Rect board{238, 87, 402, 119};
    for (const char* code : {"en", "de"}) {
        SCOPED_TRACE(code);
        const Walk other = walk(code);
        ASSERT_TRUE(other.exit);
        int outside = 0, inside = 0;
        for (int y = 0; y < 350; ++y)
            for (int x = 0; x < 640; ++x) {
                const bool differs = ru.exit->index[y][x] != other.exit->index[y][x];
                const bool on_board =
                    x >= board.x0 && x < board.x1 && y >= board.y0 && y < board.y1;
                (on_board ? inside : outside) += differs;
            }
        EXPECT_EQ(outside, 0);
        EXPECT_GT(inside, 200);
        // The letters in white (the pictures' colour 0), twice the font's size, centred on
        // x 320.
        const int half = 8 * int(other.sign_length);
        EXPECT_GT(half, 0);
        for (int y = board.y0; y < board.y1; ++y)
            for (int x = board.x0; x < board.x1; ++x)
                if (other.exit->index[y][x] == 0) {
                    EXPECT_GE(x, 320 - half);
                    EXPECT_LT(x, 320 + half);
                }
        save_exit_png(*other.exit, std::string(code) + "-labyrinth-exit-room.png");
    }
    save_exit_png(*ru.exit, "ru-labyrinth-exit-room.png");
}

// A run in another language replays identically on the machine of today, where drawing
// texts takes no machine time (the replay shows the original's texts).
TEST(LabyrinthLanguages, ARunInAnotherLanguageReplays) {
    Session s;
    const std::string bin = std::string(DT_BINARY_DIR) + "/bin/labyrinth";
    const std::string script =
        s.script("walk.txt",
                 "1 press Space\n+2 press Up\n+3 press Up\n+1 press Left\n"
                 "+1 press Right\n+1 press Esc\n+3 press Esc\n+2 press Space\n");
    const std::string run = bin + " --headless --no-sound --language en --dir " + s.dir().string() +
                            " --input " + script + " 5 Subject 2>/dev/null";
    ASSERT_EQ(std::system(run.c_str()), 0);
    fs::path session;
    for (const auto& e : fs::directory_iterator(s.dir() / "records" / "data"))
        if (e.path().string().find("_session.json") != std::string::npos) session = e.path();
    const std::string replay =
        bin + " --dir " + s.dir().string() + " --replay " + session.string() + " >/dev/null 2>&1";
    EXPECT_EQ(std::system(replay.c_str()), 0);
}

}  // namespace
}  // namespace labyrinth_tests
