// The page texts: both languages have every key, the translations keep every placeholder and
// leave no English behind, and the Russian measures document defines the English one's
// measures.
#include "report/page_texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>

#include "report/measure_defs.h"
#include "report/pages.h"

namespace report {
namespace {

std::multiset<std::string> placeholders(std::string_view t) {
    std::multiset<std::string> p;
    for (size_t i = 0; i + 2 < t.size(); ++i)
        if (t[i] == '{' && t[i + 1] >= '1' && t[i + 1] <= '9' && t[i + 2] == '}')
            p.insert(std::string(t.substr(i, 3)));
    return p;
}

// The text with its HTML tags and attributes left out.
std::string without_tags(std::string_view t) {
    std::string out;
    bool in_tag = false;
    for (char c : t) {
        if (c == '<') in_tag = true;
        if (!in_tag) out += c;
        if (c == '>') in_tag = false;
    }
    return out;
}

// Latin words of three letters or more, but the ones that stay in every language: names of
// files, columns and keys of the record, and the subject's prefix.
std::vector<std::string> english_words(std::string_view t) {
    static const std::set<std::string> stay = {"sub", "docs", "measures", "walk_start_s", "Esc"};
    std::vector<std::string> words;
    std::string w;
    auto flush = [&]() {
        if (w.size() >= 3 && !stay.count(w)) words.push_back(w);
        w.clear();
    };
    for (char c : without_tags(t)) {
        if (std::isalpha(static_cast<unsigned char>(c)) || (c == '_' && !w.empty()))
            w += c;
        else
            flush();
    }
    flush();
    return words;
}

bool has_cyrillic(std::string_view t) {
    // Cyrillic letters are U+0400-U+04FF: lead bytes D0-D3 in UTF-8.
    for (unsigned char c : t)
        if (c >= 0xD0 && c <= 0xD3) return true;
    return false;
}

TEST(PageTexts, EveryKeyHasBothTextsWithTheSamePlaceholders) {
    for (int k = 0; k < int(Text::count); ++k) {
        const Text key = Text(k);
        const std::string_view en = raw_text(Language::en, key), ru = raw_text(Language::ru, key);
        EXPECT_FALSE(en.empty()) << k;
        EXPECT_FALSE(ru.empty()) << k << " " << en;
        EXPECT_EQ(placeholders(en), placeholders(ru)) << en << " / " << ru;
        // The same markup too: a translation keeps its links, spans and emphasis.
        EXPECT_EQ(std::count(en.begin(), en.end(), '<'), std::count(ru.begin(), ru.end(), '<'))
            << en << " / " << ru;
    }
}

TEST(PageTexts, RussianTextsAreRussian) {
    for (int k = 0; k < int(Text::count); ++k) {
        const std::string_view en = raw_text(Language::en, Text(k)),
                               ru = raw_text(Language::ru, Text(k));
        EXPECT_TRUE(has_cyrillic(ru)) << en << " / " << ru;
        for (const std::string& w : english_words(ru)) ADD_FAILURE() << w << " in " << ru;
    }
}

TEST(PageTexts, FillsPlaceholdersAndNotes) {
    EXPECT_EQ(text(Language::en, Text::tip_bin, {"2", "11", "20", "7", "10", "3.5"}),
              "bin 2 (seconds 11-20): 7 of 10 s credited, mean error 3.5 px");
    EXPECT_EQ(text(Language::ru, Text::tip_bin, {"2", "11", "20", "7", "10", "3.5"}),
              "интервал 2 (секунды 11-20): засчитано 7 с из 10, средняя ошибка 3.5 пикс.");
    const Note n{Text::note_level_differs, {"3", "5"}};
    EXPECT_EQ(note_text(n, Language::en),
              "the results line's level 3 differs from the session's 5");
    EXPECT_EQ(note_text(n, Language::ru),
              "уровень в строке результатов (3) не совпадает с уровнем сеанса (5)");
    // A record's value is shown in the language; one the table does not know stays.
    EXPECT_EQ(record_value(Language::en, "bump"), "bump");
    EXPECT_EQ(record_value(Language::ru, "bump"), "удар о стену");
    EXPECT_EQ(record_value(Language::ru, "LShift+Up"), "LShift+Up");
}

TEST(PageTexts, Languages) {
    struct Case {
        const char* code;
        bool known;
        Language lang;
    };
    for (const Case& c : std::initializer_list<Case>{{"en", true, Language::en},
                                                     {"ru", true, Language::ru},
                                                     {"RU", false, Language::en},
                                                     {"de", false, Language::en},
                                                     {"", false, Language::en},
                                                     {"en ", false, Language::en}}) {
        Language l = Language::en;
        EXPECT_EQ(parse_language(c.code, &l), c.known) << c.code;
        if (c.known) {
            EXPECT_EQ(l, c.lang);
            EXPECT_STREQ(language_code(l), c.code);
        }
    }
    EXPECT_EQ(language_list(), "en, ru");
}

TEST(MeasuresTranslation, DefinesTheSameMeasures) {
    const auto& en = measure_defs(Language::en);
    const auto& ru = measure_defs(Language::ru);
    std::string error;
    EXPECT_TRUE(same_measures(en, ru, &error)) << error;
    ASSERT_EQ(en.size(), ru.size());
    for (size_t i = 0; i < en.size(); ++i) {
        EXPECT_EQ(ru[i].section, en[i].section) << en[i].name;
        // The references name the same works.
        for (const char* author : {"Poulton", "Stepp", "McRuer", "Olton", "Muryy", "Bahrick"})
            EXPECT_EQ(en[i].reference.find(author) == std::string::npos,
                      ru[i].reference.find(author) == std::string::npos)
                << en[i].name << " " << author;
        // Each field is Russian, or the same symbols as in English ("%", a formula of
        // measures alone).
        const std::pair<const std::string*, const std::string*> fields[] = {
            {&en[i].what, &ru[i].what},
            {&en[i].formula, &ru[i].formula},
            {&en[i].unit, &ru[i].unit}};
        for (const auto& [e, r] : fields)
            EXPECT_TRUE(has_cyrillic(*r) || *r == *e) << en[i].name << ": " << *r;
    }
    // A translation that lost a measure, or whose formula names another column, is refused.
    std::vector<MeasureDef> short_one(ru.begin(), ru.end() - 1);
    EXPECT_FALSE(same_measures(en, short_one, &error));
    EXPECT_NE(error.find(en.back().name), std::string::npos) << error;
    std::vector<MeasureDef> other_column = ru;
    other_column[1].formula = "число строк `rec-samples` с `on_target` = 1";
    EXPECT_FALSE(same_measures(en, other_column, &error));
    EXPECT_NE(error.find(en[1].name), std::string::npos) << error;
}

TEST(MeasuresTranslation, RussianPageExplainsInRussian) {
    const std::string ru = measures_html(Language::ru);
    EXPECT_EQ(ru.rfind(page_start(Language::ru), 0), 0u);
    for (const MeasureDef& d : measure_defs(Language::en)) {
        EXPECT_NE(ru.find("id=\"" + d.name + "\""), std::string::npos) << d.name;
        EXPECT_EQ(ru.find(d.what), std::string::npos) << d.what;
    }
    for (const char* field : {"<b>What</b>", "<b>Formula</b>", "<b>Unit</b>", "<b>Reference</b>"})
        EXPECT_EQ(ru.find(field), std::string::npos) << field;
}

}  // namespace
}  // namespace report
