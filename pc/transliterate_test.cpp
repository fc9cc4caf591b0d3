#include "pc/transliterate.h"

#include <gtest/gtest.h>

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

}  // namespace
