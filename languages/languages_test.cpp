/*
 * Checks how translation files are parsed, refused, measured and found, using the shipped Russian,
 * English and German files as input. source_file() supplies a file's text, which a test hands to
 * parse() whole or with a small edit, then compares the resulting rows or the error's wording. The
 * load() tests write edited copies into test folders and look at which folder's copy wins. The
 * edits search for exact phrases such as "tracker.time = Time", so rewording a shipped file can
 * mean changing a test here too. The Latin font test calls use(), which changes process-wide
 * state, and puts the original back before it goes on.
 */
#include "languages/languages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "font/font8x14.h"
#include "font/latin8x14.h"
#include "hostio/files.h"
#include "hostio/test_files.h"
#include "pc/codepage.h"

namespace {

using pc::cp866::text;

// Reads from the source tree, not from the build's copies. A failed read is recorded with EXPECT
// because gtest's ASSERT macros need a function returning void; the caller then goes on with
// whatever bytes were read.
std::string source_file(const char* name) {
    std::string bytes, error;
    EXPECT_TRUE(hostio::read_regular(std::string(DT_SOURCE_DIR) + "/languages/" + name, 1 << 20,
                                     &bytes, &error))
        << error;
    return bytes;
}

// The original's rows, byte for byte as the programs showed them before the tables.
TEST(Languages, OriginalKeepsTheRussianBytes) {
    struct Case {
        const char* key;
        size_t row;
        std::string bytes;
    };
    // The expected rows are what the table stores, before any drawing: {size} is still written out
    // in row 5 of the intro. The entrance and exit rows are spelled as raw bytes, so those two
    // comparisons do not depend on the text() conversion.
    const Case cases[] = {
        {"labyrinth.intro.title", 0, text("Вид лабиринта:").c_str()},
        {"labyrinth.attention", 0, text("В Н И М А Н И Е !").c_str()},
        {"labyrinth.intro", 0, text("Сейчас ты видишь лабиринт, по которо-").c_str()},
        {"labyrinth.intro", 4, text("вать  лабиринт и запомнить,  как рас-").c_str()},
        {"labyrinth.intro", 5, text("ставлены стенки. Размеры: {size} на {size}").c_str()},
        {"labyrinth.intro", 12, text("на юг. Вход в лабиринт всгда находит-").c_str()},
        {"labyrinth.intro", 16, text("из комнаты, где написано \"ВЫХОД\", ли-").c_str()},
        {"labyrinth.intro", 17, text("бо нажав клавишу ESC.").c_str()},
        {"labyrinth.recall.title", 0, text("Схема лабиринта:").c_str()},
        {"labyrinth.recall", 8, text("шу Enter,  то  синий  отрезок  станет").c_str()},
        {"labyrinth.recall", 14, text("ставь  стенки,  там,  где  они  были.").c_str()},
        {"labyrinth.recall", 17, text("дит лабиринт по которому Ты прошел.").c_str()},
        {"labyrinth.truth.title", 0, text("Истинная схема лабиринта:").c_str()},
        {"labyrinth.entrance", 0, "\x82\xE5\xAE\xA4:"},
        {"labyrinth.exit", 0, "\x82\xEB\xE5\xAE\xA4:"},
        {"labyrinth.press_key", 0,
         text("Для продолжения работы нажмите любую клавишу ...").c_str()},
        {"tracker.title", 0, text("СЛЕЖЕНИЕ ЗА ЦЕЛЬЮ").c_str()},
        {"tracker.hint", 3, text("стрелками.").c_str()},
        {"tracker.on_target", 0, text("На цели").c_str()},
        {"pccheck.help", 0, text("Пробел: тон 1000 Гц, 200 мс      Esc: выход").c_str()},
        {"pccheck.help", 1, "Space: 1000 Hz tone, 200 ms      Esc: end"},
        {"pccheck.tone_on", 0, text("1000 Гц / Hz").c_str()},
    };
    const languages::Table& ru = languages::original();
    for (const Case& c : cases) {
        const auto it = ru.rows.find(c.key);
        // This and the next check must be ASSERTs: the row is read through the iterator and the
        // index right after them.
        ASSERT_NE(it, ru.rows.end()) << c.key;
        ASSERT_LT(c.row, it->second.size()) << c.key;
        EXPECT_EQ(it->second[c.row], c.bytes) << c.key << " row " << c.row;
    }
    // The cases above sample some rows of these texts, so the row counts are pinned as well; a row
    // added at the end would otherwise go unnoticed.
    EXPECT_EQ(ru.rows.at("labyrinth.intro").size(), 18u);
    EXPECT_EQ(ru.rows.at("labyrinth.recall").size(), 18u);
    EXPECT_EQ(ru.rows.at("tracker.hint").size(), 4u);
}

TEST(Languages, ShippedFilesAreWhole) {
    for (const char* name : {"ru.txt", "en.txt", "de.txt"}) {
        languages::Table t;
        std::string error;
        EXPECT_TRUE(languages::parse(source_file(name), name, &t, &error)) << error;
        // parse() already refuses missing and unknown keys; equal counts confirm that the table it
        // filled has one entry for each key.
        EXPECT_EQ(t.rows.size(), languages::keys().size()) << name;
    }
}

// Each problem of a file is one line: file, line, key, reason.
TEST(Languages, BadFilesAreRefusedWithFileLineKeyAndReason) {
    const std::string en = source_file("en.txt");
    // Line numbers count from 1: the newlines before the match, plus one. A match that spans lines
    // gives the line it starts on, and text that is absent gives -1, which no expected error can
    // match.
    auto line_of = [&](const std::string& s, const std::string& what) {
        const size_t at = s.find(what);
        return at == std::string::npos ? -1
                                       : int(std::count(s.begin(), s.begin() + long(at), '\n')) + 1;
    };
    // Changes the first occurrence in a fresh copy of en.txt, so each case differs from a good
    // file in one place. If the phrase is gone from en.txt, the test fails here and the copy comes
    // back unedited.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string s = en;
        const size_t at = s.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) s.replace(at, from.size(), to);
        return s;
    };
    struct Case {
        const char* name;
        std::string file;
        std::string anchor;    // text on the line the error names ("" : the last line)
        std::string expected;  // the error after "xx.txt:LINE: "
    };
    // Rows and bytes in the messages count from 1: in "Ti\xC3(me" the bad byte is the third, since
    // '(' cannot continue the sequence 0xC3 opens. Widths are in columns: "TRACKING OF THE MOVING
    // TARGET" is 29, over a room of 22. The literal with \xBC is split before "ber" because a hex
    // escape takes in every hex digit after it, and b and e are hex digits.
    const Case cases[] = {
        {"missing key", replaced("tracker.time = Time\n", ""), "",
         "tracker.time: missing (every key must be given; see en.txt)"},
        {"unknown key", replaced("tracker.time = Time", "tracker.clock = Time"), "tracker.clock",
         "tracker.clock: unknown key"},
        {"row too long",
         replaced("| pressing the ESC key.", "| pressing the ESC key on the keyboard now."),
         "on the keyboard",
         "labyrinth.intro: row 16 is 41 columns wide; its room is 37 x 18 (columns x rows)"},
        {"title too long",
         replaced("tracker.title = TARGET TRACKING",
                  "tracker.title = TRACKING OF THE MOVING TARGET"),
         "TRACKING OF",
         "tracker.title: row 1 is 29 columns wide; its room is 22 x 1 (columns x rows)"},
        {"too many rows", replaced("| the arrow keys.\n", "| the arrow keys\n| on the keyboard.\n"),
         "| on the keyboard.",
         "tracker.hint: more than 4 rows; its room is 24 x 4 (columns x rows)"},
        {"letter outside the font",
         replaced("tracker.time = Time",
                  "tracker.time = Zeit \xC3\xBC"
                  "ber"),
         "Zeit",
         "tracker.time: the font has no glyph for U+00FC '\xC3\xBC' (code page 866; a file may say "
         "font = latin)"},
        {"invalid UTF-8", replaced("tracker.time = Time", "tracker.time = Ti\xC3(me"), "Ti\xC3",
         "tracker.time: invalid UTF-8 (byte 0xC3 at byte 3 of the text)"},
        {"overlong UTF-8", replaced("tracker.time = Time", "tracker.time = \xC0\xAF"), "\xC0\xAF",
         "tracker.time: invalid UTF-8 (byte 0xC0 at byte 1 of the text)"},
        {"a control character", replaced("tracker.time = Time", "tracker.time = Ti\tme"), "Ti\tme",
         "tracker.time: a control character (U+0009)"},
        {"key twice", replaced("tracker.time = Time", "tracker.time = Time\ntracker.time = Time"),
         "tracker.time = Time\ntracker.time", "tracker.time: given twice"},
        {"a row outside a text", replaced("tracker.time = Time", "tracker.time = Time\n| more"),
         "| more", "a row '|' outside a text (no KEY = before it)"},
        {"not a line of the format", replaced("tracker.time = Time", "tracker.time Time"),
         "tracker.time Time", "not a line KEY = TEXT, a row '| TEXT' or a comment '#'"},
    };
    for (const Case& c : cases) {
        languages::Table t;
        std::string error;
        EXPECT_FALSE(languages::parse(c.file, "xx.txt", &t, &error)) << c.name;
        // A missing key is known only once the whole file is read, so its error carries the last
        // line. With a newline ending the file, the newline count is that line's number: three
        // lines give 3, with no one to add.
        int line = c.anchor.empty() ? int(std::count(c.file.begin(), c.file.end(), '\n'))
                                    : line_of(c.file, c.anchor);
        // The anchor for this case covers both lines and line_of() gives the first, while parse()
        // reports the repeat. The std::string makes this a comparison of text, not of pointers.
        if (c.name == std::string("key twice")) ++line;  // the second of the two
        EXPECT_EQ(error, "xx.txt:" + std::to_string(line) + ": " + c.expected) << c.name;
        EXPECT_EQ(error.find('\n'), std::string::npos) << c.name;
    }
}

// A file that says "font = latin" is drawn with the Latin font: its bytes are that font's
// glyphs of its letters, and a letter that font lacks is refused.
TEST(Languages, TheLatinFontDrawsLettersBeyondCodePage866) {
    languages::Table de;
    std::string error;
    ASSERT_TRUE(languages::parse(source_file("de.txt"), "de.txt", &de, &error)) << error;
    EXPECT_EQ(de.font, languages::Font::latin);
    const std::string& row = de.rows.at("labyrinth.intro").at(3);  // "können überall ..."
    // Looks the letter up in the font's own map, so the test holds no glyph numbers of its own.
    // The -1 for a letter not in the map can never equal a byte of a row.
    auto glyph_of = [](char32_t cp) {
        for (size_t i = 0; i < font8x14::latin_map_size; ++i)
            if (font8x14::latin_map[i].code_point == cp) return int(font8x14::latin_map[i].glyph);
        return -1;
    };
    // Also stops the test if the letter is not in the map, as -1 is below 0x80.
    ASSERT_GE(glyph_of(U'ü'), 0x80);
    // The casts matter where char is signed: a byte of 0x80 or more would turn negative and never
    // equal the glyph number. The indexes show one byte per letter: ö is at 1 and ü at 7, where in
    // UTF-8 the two-byte ö would push ü to 8.
    EXPECT_EQ((unsigned char)row[1], glyph_of(U'ö'));
    EXPECT_EQ((unsigned char)row[7], glyph_of(U'ü'));
    EXPECT_EQ(row.substr(2, 4), "nnen");
    // The glyph is drawn from the Latin font once the table is in use.
    de.code = "de";
    // The code was set first because an empty code in the state stands for the original table.
    languages::use(de);
    EXPECT_EQ(languages::glyphs(), font8x14::latin_glyphs);
    // An empty table selects the original again. Without this, later tests in the same process
    // would still see the German table and the Latin font.
    languages::use({});
    EXPECT_EQ(languages::glyphs(), font8x14::glyphs);

    std::string cyrillic = source_file("de.txt");
    // The copy keeps its "font = latin" line, so the Cyrillic letter is looked up in the Latin
    // font, although the code page 866 font has it.
    cyrillic.replace(cyrillic.find("= Zeit"), 6, "= Ы");
    EXPECT_FALSE(languages::parse(cyrillic, "xx.txt", &de, &error));
    EXPECT_NE(
        error.find("tracker.time: the font has no glyph for U+042B '\xD0\xAB' (the Latin font)"),
        std::string::npos)
        << error;
    // The rows' bytes are glyph numbers of the chosen font, so the font has to be settled before a
    // text is read; a font line after the texts is refused.
    std::string late = source_file("en.txt") + "font = latin\n";
    EXPECT_FALSE(languages::parse(late, "xx.txt", &de, &error));
    EXPECT_NE(error.find("font: is latin or cp866, given before the first text"), std::string::npos)
        << error;
}

TEST(Languages, SizeFieldCountsItsTwoPlaces) {
    const languages::Key* intro = languages::find_key("labyrinth.intro");
    const languages::Key* title = languages::find_key("tracker.title");
    ASSERT_TRUE(intro && title);
    // "Size: " is 6 cells, " by " is 4 and each field 2, so 6 + 2 + 4 + 2 = 14; counted as written
    // it would be 22.
    EXPECT_EQ(languages::drawn_cols(*intro, "Size: {size} by {size}"), 14);
    EXPECT_EQ(languages::drawn_cols(*title, "{size}"), 6);  // no field there: as written
}

// A file is found in the current directory before the build's folder; an unknown code
// names the languages found.
TEST(Languages, FindsFilesAndListsThemForAnUnknownCode) {
    hostio::fixtures::TestFolder dir("languages");
    languages::Table t;
    std::string error;
    // The test folder is still empty here, so the search falls through to the build's folder, as
    // the file path below confirms.
    ASSERT_TRUE(languages::load("en", dir.path().string(), &t, &error)) << error;
    EXPECT_EQ(t.code, "en");
    EXPECT_EQ(t.file, std::string(DT_BINARY_DIR) + "/languages/en.txt");
    std::string mine = source_file("en.txt");
    // The changed word marks the copy, so that the text loaded later shows which folder it came
    // from.
    mine.replace(mine.find("= Time"), 6, "= Tid");
    hostio::fixtures::write_fixture(dir.path() / "sv.txt", mine);
    hostio::fixtures::write_fixture(dir.path() / "en.txt", mine);
    hostio::fixtures::write_fixture(dir.path() / "walk.txt", "1 press Space\n");  // no language
    ASSERT_TRUE(languages::load("en", dir.path().string(), &t, &error)) << error;
    EXPECT_EQ(t.rows.at("tracker.time").at(0), "Tid");
    EXPECT_FALSE(languages::load("xx", dir.path().string(), &t, &error));
    // The list merges both places: sv comes from the test folder, de and ru from the build's, and
    // en, present in both, appears once. walk.txt is left out although it also ends in .txt.
    EXPECT_EQ(error, "--language xx: no translation file xx.txt; languages found: de, en, ru, sv");
    // A code that holds a path is refused, not followed out of the folder.
    EXPECT_FALSE(languages::load("../en", dir.path().string(), &t, &error));
}

// An installed program's data folder: its languages/ after the current directory, before
// the build's folder.
TEST(Languages, AnInstalledDataFolderComesAfterTheCurrentDirectory) {
    hostio::fixtures::TestFolder dir("languages"), data("languages_data");
    // The data folder is searched in its languages subfolder, so the files have to be put there
    // and not at its top.
    std::filesystem::create_directories(data.path() / "languages");
    std::string mine = source_file("en.txt");
    mine.replace(mine.find("= Time"), 6, "= Zeit");
    hostio::fixtures::write_fixture(data.path() / "languages" / "en.txt", mine);
    hostio::fixtures::write_fixture(data.path() / "languages" / "sv.txt", mine);
    languages::Table t;
    std::string error;
    // The current directory has no files yet, so this shows the data folder winning over the
    // build's en.txt.
    ASSERT_TRUE(languages::load("en", dir.str(), &t, &error, data.str())) << error;
    EXPECT_EQ(t.file, (data.path() / "languages" / "en.txt").string());
    EXPECT_EQ(t.rows.at("tracker.time").at(0), "Zeit");
    EXPECT_EQ(languages::available(dir.str(), data.str()),
              (std::vector<std::string>{"de", "en", "ru", "sv"}));
    // Written only now, after the data folder's copy has been seen to load: all three places then
    // hold an en.txt, and the first in the search order must win.
    hostio::fixtures::write_fixture(dir.path() / "en.txt", source_file("en.txt"));
    ASSERT_TRUE(languages::load("en", dir.str(), &t, &error, data.str())) << error;
    EXPECT_EQ(t.file, (dir.path() / "en.txt").string()) << "the current directory's comes first";
}

}  // namespace
