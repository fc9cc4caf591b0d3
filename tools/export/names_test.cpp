// The name of a results line and its placeholder: the line keeps its width in the code page
// (one byte a character), so the program writes it again around the placeholder.
#include "tools/export/names.h"

#include <gtest/gtest.h>

namespace {

using exporter::redact_results_line;

TEST(RedactResultsLine, EachCharacterOfTheNameBecomesOneX) {
    struct Case {
        const char* program;
        const char* line;
        const char* subject;
        const char* want;  // nullptr: the line is left as it is
        const char* name;
    };
    const Case cases[] = {
        {"tracker", "                        Petrov 3      0.000 14:02:29.98 21.03.1994\r\n", "S01",
         "                        XXXXXX 3      0.000 14:02:29.98 21.03.1994\r\n", "Petrov"},
        // Cyrillic: two bytes a letter in UTF-8, one in code page 866, where the field is 30.
        {"tracker", "                   Иванов Пётр 3      0.000 14:02:29.98 21.03.1994\r\n", "S01",
         "                   XXXXXXXXXXX 3      0.000 14:02:29.98 21.03.1994\r\n", "Иванов Пётр"},
        // A blank after the name is the name's own (the field is padded on the left).
        {"tracker", "                  Ivan Petrov  9     12.500 10:00:00.00 01.02.1995\r\n", "S01",
         "                  XXXXXXXXXXXX 9     12.500 10:00:00.00 01.02.1995\r\n", "Ivan Petrov "},
        // Words that look like the line's fields belong to the name when more follow.
        {"tracker", "            7 1.5 12:00 01.01 3      1.000 14:00:10.00 21.03.1994\r\n", "S01",
         "            XXXXXXXXXXXXXXXXX 3      1.000 14:00:10.00 21.03.1994\r\n",
         "7 1.5 12:00 01.01"},
        // Longer than the field: no padding, the whole field is the name.
        {"tracker", " Anna-Maria Konstantinopoulou-Smith 1      0.000 14:02:29.98 21.03.1994\r\n",
         "S01", "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX 1      0.000 14:02:29.98 21.03.1994\r\n",
         " Anna-Maria Konstantinopoulou-Smith"},
        // The subject's code as the name (a station's default) and no name at all stay.
        {"tracker", "                           S01 3      0.000 14:02:29.98 21.03.1994\r\n", "S01",
         nullptr, "S01"},
        {"tracker", "                               3      0.000 14:02:29.98 21.03.1994\r\n", "S01",
         nullptr, ""},
        {"labyrinth",
         "                 Сидорова Анна     64     1     1  14:00.11.46  21.03.1994\r\n", "L1",
         "                 XXXXXXXXXXXXX     64     1     1  14:00.11.46  21.03.1994\r\n",
         "Сидорова Анна"},
        {"labyrinth",
         "                          Lena    400   123    17  09:15.00.00  05.06.1996\r\n", "L1",
         "                          XXXX    400   123    17  09:15.00.00  05.06.1996\r\n", "Lena"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const auto r = redact_results_line(c.program, c.line, c.subject);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->name, c.name);
        EXPECT_EQ(r->replaced, c.want != nullptr);
        EXPECT_EQ(r->line, c.want ? c.want : c.line);
        EXPECT_EQ(exporter::characters(r->line), exporter::characters(c.line));
    }
}

TEST(RedactResultsLine, ALineNotOfTheProgramsFormIsNotTakenApart) {
    for (const auto& [program, line] :
         {std::pair{"tracker", "1 2 3\r\n"}, std::pair{"labyrinth", "  1  2  3  4\r\n"},
          std::pair{"labyrinth", "64     1     1  14:00.11.46  21.03.1994"},
          std::pair{"battery", "                        Petrov 3      0.000 14:02 21.03\r\n"}})
        EXPECT_FALSE(redact_results_line(program, line, "S01")) << program << ": " << line;
}

TEST(ContainsWord, AWordOfItsOwnNotAPartOfAnother) {
    struct Case {
        const char* text;
        const char* name;
        bool found;
    };
    const Case cases[] = {
        {"by Val.", "Val", true},
        {"\"Value\": 3", "Val", false},
        {"RVal", "Val", false},
        {"Val", "Val", true},
        {"x,Иванов,y", "Иванов", true},
        {"Ивановой", "Иванов", false},
        {"a Ivan Petrov b", "Ivan Petrov", true},
        {"Ivan Petrova", "Ivan Petrov", false},
        {"Petrov2", "Petrov", false},
        {"Petrov Petrov!", "Petrov", true},
        {"", "Petrov", false},
        {"anything", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(exporter::contains_word(c.text, c.name), c.found) << c.text << " / " << c.name;
}

}  // namespace
