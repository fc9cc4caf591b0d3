#include "pc/transliterate.h"

#include <gtest/gtest.h>

#include <string>

#include "pc/codepage.h"

namespace {

// An argument as the program sees it in each code page, and the warning the front end
// gives (none when it arrives as typed).
TEST(PcTransliterate, ArgumentsInTheMachinesCodePage) {
    struct Case {
        uint16_t code_page;
        const char* in;
        const char* bytes;
        const char* warning;
    };
    const Case cases[] = {
        {866, "Jörg Müller", "Jorg Muller",
         "\"Jörg Müller\" is written \"Jorg Muller\" (letters outside code page 866)"},
        {850, "Jörg Müller", "J\x94rg M\x81ller", ""},
        {850, "Łukasz Żółć", "Lukasz Z\xA2lc",
         "\"Łukasz Żółć\" is written \"Lukasz Zólc\" (letters outside code page 850)"},
        {866, "Петров", "\x8F\xA5\xE2\xE0\xAE\xA2", ""},
        {850, "Петров", "??????",
         "characters outside code page 850 and its transliteration table became '?': "
         "\"Петров\" is written \"??????\""},
        {866, "漢 Ærø", "? AEro",
         "characters outside code page 866 and its transliteration table became '?': "
         "\"漢 Ærø\" is written \"? AEro\""},
        {866, "tab\there", "tab?here",
         "characters outside code page 866 and its transliteration table (or control "
         "characters) became '?'"},
        {850, "a\xFF", "a?",
         "characters outside code page 850 and its transliteration table became '?': "
         "\"a\xFF\" is written \"a?\""},
        {866, "Ivanov_2", "Ivanov_2", ""},
    };
    for (const Case& c : cases) {
        std::string warning = "stale";
        EXPECT_EQ(pc::argument_in_code_page(c.in, c.code_page, &warning), c.bytes) << c.in;
        EXPECT_EQ(warning, c.warning) << c.in;
    }
}

// A name keeps what code page 866 has and gets plain letters for what it lacks.
TEST(PcTransliterate, NamesAreTransliteratedNeverQuestionMarks) {
    struct Case {
        const char* name;
        const char* want;
        bool changed;
    };
    const Case cases[] = {
        {"Müller", "Muller", true},
        {"Straße", "Strasse", true},
        {"Øre Ærø", "Ore AEro", true},
        {"Łukasz Żółć", "Lukasz Zolc", true},
        {"Şerban Ţurcanu", "Serban Turcanu", true},
        {"Иванов", "Иванов", false},      // code page 866 has it
        {"Ivanov_2", "Ivanov_2", false},  // so has ASCII
        {"日本", "", true},               // the table does not know it: left out
    };
    for (const Case& c : cases) {
        bool changed = false;
        EXPECT_EQ(pc::transliterate(c.name, pc::codepage::kCyrillic, &changed), c.want) << c.name;
        EXPECT_EQ(changed, c.changed) << c.name;
        bool lossy = false;
        (void)pc::cp866::from_utf8(pc::transliterate(c.name, pc::codepage::kCyrillic, nullptr),
                                   &lossy);
        EXPECT_FALSE(lossy) << c.name;
    }
    // Every entry of the table: one character code page 866 lacks, then plain letters.
    const std::string table(pc::transliteration_table());
    size_t entries = 0;
    for (size_t at = 0; at < table.size(); ++entries) {
        size_t end = table.find(' ', at);
        if (end == std::string::npos) end = table.size();
        const std::string entry = table.substr(at, end - at);
        const std::string ch = entry.substr(0, (unsigned char)entry[0] < 0x80 ? 1 : 2);
        bool changed = false, lossy = false;
        const std::string letters = pc::transliterate(ch, pc::codepage::kCyrillic, &changed);
        EXPECT_TRUE(changed) << entry;  // code page 866 lacks it
        EXPECT_EQ(letters, entry.substr(ch.size())) << entry;
        (void)pc::cp866::from_utf8(letters, &lossy);
        EXPECT_FALSE(lossy) << entry;
        at = end + 1;
    }
    EXPECT_GT(entries, 150u);
}

}  // namespace
