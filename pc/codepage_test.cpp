#include "pc/codepage.h"

#include <gtest/gtest.h>

namespace {

TEST(PcCodepage, EveryByteRoundTripsThroughUtf8) {
    std::string all;
    for (int i = 0; i < 256; ++i) all += char(i);
    std::string utf8 = pc::cp866::to_utf8(all);
    bool lossy = true;
    EXPECT_EQ(pc::cp866::from_utf8(utf8, &lossy), all);
    EXPECT_FALSE(lossy);
    EXPECT_EQ(pc::cp866::kToUnicode[0x80], U'А');
    EXPECT_EQ(pc::cp866::kToUnicode[0xF0], U'Ё');
    EXPECT_EQ(pc::cp866::kToUnicode[0xFF], U'\u00A0');
    EXPECT_EQ(pc::cp866::kToUnicode[0x41], U'A');
}

TEST(PcCodepage, CyrillicText) {
    EXPECT_EQ(pc::cp866::to_utf8("\x8F\xE0\xA8\xA2\xA5\xE2"), "Привет");
    EXPECT_EQ(pc::cp866::from_utf8("Ёлка ЖУК"), "\xF0\xAB\xAA\xA0 \x86\x93\x8A");
    constexpr auto kEnter = pc::cp866::text("ВХОД");
    EXPECT_EQ(std::string(kEnter.c_str(), kEnter.size()), "\x82\x95\x8E\x84");
}

TEST(PcCodepage, CharactersWithoutAPlaceBecomeQuestionMarks) {
    struct Case {
        const char* in;
        bool no_controls;
        const char* out;
        bool lossy;
    };
    const Case cases[] = {
        {"caf\xC3\xA9", false, "caf?", true},  // é is not in code page 866
        {"\xE2\x82\xAC"
         "5",
         false, "?5", true},                     // euro sign
        {"\xF0\x9F\x98\x80", false, "?", true},  // emoji
        {"a\tb\nc", false, "a\tb\nc", false},
        {"a\tb\nc\x7F", true, "a?b?c?", true},  // controls in an argument
        {"\xFF"
         "x",
         false, "?x", true},         // not UTF-8 at all
        {"\xD0", false, "?", true},  // cut short
        {"Иванов", true, "\x88\xA2\xA0\xAD\xAE\xA2", false},
    };
    for (const Case& c : cases) {
        bool lossy = !c.lossy;
        EXPECT_EQ(pc::cp866::from_utf8(c.in, &lossy, c.no_controls), c.out) << c.in;
        EXPECT_EQ(lossy, c.lossy) << c.in;
    }
}

}  // namespace

namespace {

// Code page 850 against the code page's published layout at its landmarks: the letters of
// Western European names, the box-drawing characters it kept, and the signs at its end.
TEST(PcCodepage, CodePage850) {
    struct Case {
        unsigned char byte;
        char32_t cp;
    };
    const Case cases[] = {
        {0x80, U'Ç'}, {0x81, U'ü'}, {0x84, U'ä'},      {0x8E, U'Ä'}, {0x94, U'ö'},
        {0x99, U'Ö'}, {0x9A, U'Ü'}, {0x9B, U'ø'},      {0x9D, U'Ø'}, {0x9F, U'ƒ'},
        {0xA5, U'Ñ'}, {0xB5, U'Á'}, {0xB8, U'©'},      {0xC4, U'─'}, {0xC6, U'ã'},
        {0xD0, U'ð'}, {0xD5, U'ı'}, {0xE1, U'ß'},      {0xE8, U'Þ'}, {0xF0, U'\u00AD'},
        {0xF2, U'‗'}, {0xFE, U'■'}, {0xFF, U'\u00A0'}, {0x41, U'A'},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pc::codepage::to_unicode(850, c.byte), c.cp) << int(c.byte);
        EXPECT_EQ(pc::codepage::encode(850, c.cp), int(c.byte)) << int(c.byte);
    }
    // Each of the 256 bytes has its own character: all round-trip through UTF-8.
    std::string all;
    for (int i = 0; i < 256; ++i) all += char(i);
    bool lossy = true;
    EXPECT_EQ(pc::codepage::from_utf8(850, pc::codepage::to_utf8(850, all), &lossy), all);
    EXPECT_FALSE(lossy);
    EXPECT_EQ(pc::codepage::to_utf8(850, "J\x94rg M\x81ller"), "Jörg Müller");
    EXPECT_EQ(pc::codepage::from_utf8(850, "Straße Пётр", &lossy), "Stra\xE1\x65 ????");
    EXPECT_TRUE(lossy);
    // Code page 866 as before.
    EXPECT_EQ(pc::codepage::to_utf8(866, "\x8F\xF1\xE2\xE0"), "Пётр");
    EXPECT_TRUE(pc::codepage::known(866) && pc::codepage::known(850));
    EXPECT_FALSE(pc::codepage::known(437));
}

}  // namespace
