// The subject's name in results.fnr under each language's code page: as typed where the
// code page has its letters (850 under German), transliterated with one warning where it
// has not (866 under Russian), in the code page's bytes with --files-codepage.
#include <gtest/gtest.h>

#include <string>

#include "tests/tracker/run_helpers.h"

namespace tracker_tests {
namespace {

TEST(TrackerCodePage, TheNameReachesResultsInTheLanguagesCodePage) {
    struct Case {
        const char* language;
        uint16_t files_codepage;
        const char* name;
        std::string stored;  // the results line's name field, without its padding
        size_t cols;         // the columns it takes
        const char* warning;
    };
    const Case cases[] = {
        {"de", 0, "Jörg Müller", "Jörg Müller", 11, ""},
        {"", 0, "Jörg Müller", "Jorg Muller", 11,
         "tracker: warning: argument 2: \"Jörg Müller\" is written \"Jorg Muller\" (letters "
         "outside code page 866)\n"},
        {"de", 850, "Jörg Müller", "J\x94rg M\x81ller", 11, ""},
        {"de", 0, "Jörg 漢", "Jörg ?", 6,
         "tracker: warning: argument 2: characters outside code page 850 and its "
         "transliteration table became '?': \"Jörg 漢\" is written \"Jörg ?\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + std::string(" ") + c.language);
        Session s;
        pc::Options o = s.options();
        o.language = c.language;
        o.files_cp866 = c.files_codepage != 0;
        o.files_codepage = c.files_codepage;
        const RunOutput r = s.run(o, {"2", c.name});
        ASSERT_EQ(r.result.end, pc::RunEnd::exited) << r.err;
        const std::string field = std::string(30 - c.cols, ' ') + c.stored + " 2 ";
        EXPECT_EQ(r.results.substr(0, field.size()), field) << r.results;
        EXPECT_EQ(r.err, c.warning);
    }
}

}  // namespace
}  // namespace tracker_tests
