// The machine's code page follows the language: a name reaches results.lab as typed when
// the code page has its letters (850 under German), transliterated with one warning when
// it has not (866 under Russian), '?' for a character neither the code page nor the
// transliteration table has; --files-codepage writes the machine's code page byte for
// byte and refuses another.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/labyrinth/session.h"

namespace labyrinth_tests {
namespace {

namespace fs = std::filesystem;

constexpr const char* kWalk =
    "1 press Space\n+2 press Up\n+3 press Up\n+1 press Left\n"
    "+1 press Right\n+1 press Esc\n+3 press Esc\n+2 press Space\n";

size_t lines_in(const std::string& text) {
    size_t n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

TEST(LabyrinthCodePage, TheNameReachesResultsInTheLanguagesCodePage) {
    struct Case {
        const char* what;
        const char* language;
        uint16_t files_codepage;
        const char* name;
        std::string in_results;  // bytes of results.lab's name field
        const char* warning;     // the one line on standard error ("" for none)
    };
    const Case cases[] = {
        {"German: code page 850 has the letters", "de", 0, "Jörg Müller", "Jörg Müller", ""},
        {"Russian: transliterated", "", 0, "Jörg Müller", "Jorg Muller",
         "labyrinth: warning: argument 2: \"Jörg Müller\" is written \"Jorg Muller\" (letters "
         "outside code page 866)\n"},
        {"English: code page 866 as Russian", "en", 0, "Straße", "Strasse",
         "labyrinth: warning: argument 2: \"Straße\" is written \"Strasse\" (letters outside "
         "code page 866)\n"},
        {"a character neither has", "de", 0, "漢Jörg", "?Jörg",
         "labyrinth: warning: argument 2: characters outside code page 850 and its "
         "transliteration table became '?': \"漢Jörg\" is written \"?Jörg\"\n"},
        {"Cyrillic under code page 850", "de", 0, "Пётр", "????",
         "labyrinth: warning: argument 2: characters outside code page 850 and its "
         "transliteration table became '?': \"Пётр\" is written \"????\"\n"},
        {"--files-codepage 850 under German: the bytes", "de", 850, "Jörg Müller",
         "J\x94rg M\x81ller", ""},
        {"--files-codepage 866 under Russian: the bytes", "", 866, "Пётр", "\x8F\xF1\xE2\xE0", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Session s;
        pc::Options o = s.options();
        o.language = c.language;
        o.files_cp866 = c.files_codepage != 0;
        o.files_codepage = c.files_codepage;
        o.input_file = s.script("walk.txt", kWalk);
        const RunOutput r = s.run(o, {"5", c.name});
        ASSERT_TRUE(r.results_exist) << r.err;
        // Right-aligned in the name's 30 columns: one column a character (a byte when the
        // file is in the code page, else a UTF-8 character).
        size_t cols = 0;
        for (unsigned char b : c.in_results) cols += c.files_codepage != 0 || (b & 0xC0) != 0x80;
        ASSERT_LE(cols, 30u);
        EXPECT_EQ(r.results.rfind(std::string(30 - cols, ' ') + c.in_results + " ", 0), 0u)
            << r.results;
        EXPECT_EQ(r.err, c.warning);
        EXPECT_EQ(lines_in(r.results), 1u) << r.results;
    }
}

// Another code page than the language's is refused before the start, naming the one the
// language uses.
TEST(LabyrinthCodePage, FilesCodePageOtherThanTheLanguagesIsRefused) {
    struct Case {
        const char* language;
        uint16_t files_codepage;
        const char* line;
    };
    const Case cases[] = {
        {"", 850, "labyrinth: --files-codepage 850: the language ru uses code page 866\n"},
        {"en", 850, "labyrinth: --files-codepage 850: the language en uses code page 866\n"},
        {"de", 866, "labyrinth: --files-codepage 866: the language de uses code page 850\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Session s;
        pc::Options o = s.options();
        o.language = c.language;
        o.files_cp866 = true;
        o.files_codepage = c.files_codepage;
        o.input_file = s.script("walk.txt", kWalk);
        const RunOutput r = s.run(o, {"5", "Subject"});
        EXPECT_EQ(r.result.end, pc::RunEnd::failed);
        EXPECT_EQ(r.result.status, 2);
        EXPECT_FALSE(r.results_exist);
        EXPECT_EQ(r.err, c.line);
    }
}

// A German run with a name code page 850 holds replays identically: the replay runs with
// the session's language and so with its code page, and the session says which.
TEST(LabyrinthCodePage, AGermanRunReplaysWithItsCodePage) {
    Session s;
    const std::string bin = std::string(DT_BINARY_DIR) + "/bin/labyrinth";
    const std::string script = s.script("walk.txt", kWalk);
    const std::string run = bin + " --headless --no-sound --language de --dir " + s.dir().string() +
                            " --input " + script + " 5 'Jörg Müller' 2>/dev/null";
    ASSERT_EQ(std::system(run.c_str()), 0);
    fs::path session;
    for (const auto& e : fs::directory_iterator(s.dir() / "records" / "data"))
        if (e.path().string().find("_session.json") != std::string::npos) session = e.path();
    ASSERT_FALSE(session.empty());
    std::ifstream in(session);
    const std::string json((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(json.find("\"code_page\": 850"), std::string::npos) << json;
    EXPECT_NE(json.find("Jörg Müller"), std::string::npos) << json;
    const std::string replay =
        bin + " --dir " + s.dir().string() + " --replay " + session.string() + " >/dev/null 2>&1";
    EXPECT_EQ(std::system(replay.c_str()), 0);
}

}  // namespace
}  // namespace labyrinth_tests
