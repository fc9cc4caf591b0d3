// The pages in each language: Russian pages hold none of the English texts, English pages
// are what they were, and a page asked for in the other language is made again.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "report/measure_defs.h"
#include "report/page_texts.h"
#include "report/pages.h"
#include "report/report.h"
#include "report/study.h"
#include "report/svg.h"
#include "report/synthetic.h"
#include "report/test_folder.h"
#include "report/text.h"

namespace fs = std::filesystem;

namespace report {
namespace {

namespace syn = synthetic;

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Study {
    std::string dir;
    std::vector<std::string> stems;
    std::vector<RunInfo> runs;
    // The run of stems[i].
    const RunInfo& run(size_t i) const {
        for (const RunInfo& r : runs)
            if (r.stem == stems[i]) return r;
        throw std::logic_error("no run " + stems[i]);
    }
};

// A tracker run of each mode, a labyrinth walked and drawn with faults, and one left at once
// (its page has notes).
Study make_study(const std::string& name) {
    Study s;
    s.dir = testing_folder(name);
    syn::TrackerSpec t1;
    t1.subject = "L1";
    s.stems.push_back(syn::write_tracker(s.dir, t1).stem);
    syn::TrackerSpec t2;
    t2.subject = "L2";
    t2.mode = 2;
    t2.level = 3;
    s.stems.push_back(syn::write_tracker(s.dir, t2).stem);
    syn::LabyrinthSpec l1;
    l1.subject = "L1";
    l1.wander = true;
    l1.omit = 1;
    l1.invent_unvisited = 1;
    s.stems.push_back(syn::write_labyrinth(s.dir, l1).stem);
    syn::LabyrinthSpec l2;
    l2.subject = "L2";
    l2.esc_at_once = true;
    s.stems.push_back(syn::write_labyrinth(s.dir, l2).stem);
    std::vector<std::string> bad;
    std::string error;
    EXPECT_TRUE(scan_records(s.dir, &s.runs, &bad, &error)) << error;
    return s;
}

// What a reader sees of a page: its text, without the style, the markup, the code (measure
// and file names) and the names of the run's files.
std::string visible_text(std::string page, const std::vector<std::string>& stems) {
    auto cut = [&](const std::string& open, const std::string& close) {
        for (size_t at = page.find(open); at != std::string::npos; at = page.find(open, at)) {
            const size_t end = page.find(close, at);
            page.erase(at, end == std::string::npos ? std::string::npos : end + close.size() - at);
        }
    };
    cut("<style>", "</style>");
    cut("<code>", "</code>");
    // The synthetic walk presses a key the walk does not use, named "other" in the record: a
    // key's name stays as the record has it.
    // A file's name stays as it is too (the index names a session file it could not read).
    for (const std::string key : {"<td>other</td>", "(other, ", "x_session.json"})
        for (size_t at = page.find(key); at != std::string::npos; at = page.find(key))
            page.erase(at, key.size());
    cut("<", ">");
    for (const std::string& stem : stems) {
        for (size_t at = page.find(stem); at != std::string::npos; at = page.find(stem)) {
            page.erase(at, stem.size());
        }
    }
    // Measure names stay as they are, in the plots' titles and axes too (longest first, so
    // that no name is cut out of a longer one).
    std::vector<std::string> names;
    for (const MeasureDef& d : measure_defs()) names.push_back(d.name);
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const std::string& name : names)
        for (size_t at = page.find(name); at != std::string::npos; at = page.find(name))
            page.erase(at, name.size());
    return page;
}

// The pieces of an English text between its placeholders and tags that hold a word of three
// letters or more: none of them may be in a Russian page.
std::vector<std::string> english_pieces(std::string_view t) {
    std::vector<std::string> pieces;
    std::string piece;
    auto flush = [&]() {
        const size_t a = piece.find_first_not_of(" ,.;:()-+");
        const size_t b = piece.find_last_not_of(" ,.;:()-+");
        const std::string p = a == std::string::npos ? "" : piece.substr(a, b - a + 1);
        size_t run = 0, longest = 0;
        for (char c : p) {
            run = std::isalpha(static_cast<unsigned char>(c)) ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        if (longest >= 3) pieces.push_back(p);
        piece.clear();
    };
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] == '<') {
            flush();
            i = t.find('>', i);
            if (i == std::string_view::npos) break;
            continue;
        }
        if (t[i] == '{' && i + 2 < t.size() && t[i + 2] == '}') {
            flush();
            i += 2;
            continue;
        }
        piece += t[i];
    }
    flush();
    return pieces;
}

std::vector<std::string> table_pieces() {
    std::vector<std::string> all;
    // The record's own values (`value_…`) are left out: the same words are in file and
    // program names, which stay.
    for (int k = 0; k < int(Text::value_first); ++k)
        for (const std::string& p : english_pieces(raw_text(Language::en, Text(k))))
            all.push_back(p);
    for (const MeasureDef& d : measure_defs(Language::en)) all.push_back(d.what);
    return all;
}

// The measures' explanations and the names of their fields.
std::vector<std::string> measures_pieces() {
    std::vector<std::string> all{"Measures", "What", "Formula", "Unit", "Reference"};
    for (const MeasureDef& d : measure_defs(Language::en)) all.push_back(d.what);
    return all;
}

void expect_no_english(const std::string& page, const std::vector<std::string>& stems,
                       const std::string& which,
                       const std::vector<std::string>& pieces = table_pieces()) {
    const std::string seen = visible_text(page, stems);
    for (const std::string& piece : pieces)
        EXPECT_EQ(seen.find(piece), std::string::npos) << which << ": \"" << piece << "\"";
}

TEST(PageLanguages, RussianPagesHoldNoEnglishText) {
    const Study s = make_study("report_lang_ru");
    ASSERT_EQ(s.runs.size(), 4u);
    for (const RunInfo& run : s.runs) {
        std::string page, error;
        ASSERT_TRUE(make_run_page(run, "fp", &page, &error, Language::ru)) << error;
        EXPECT_TRUE(starts_with(page, "<!DOCTYPE html>\n<html lang=\"ru\">")) << run.stem;
        EXPECT_TRUE(is_report_page(page));
        expect_no_english(page, s.stems, run.stem);
        // The measures are still named as the tables name them.
        const std::string section = run.task == Task::tracker ? "Tracker" : "Labyrinth";
        for (const std::string& name : measure_names(section))
            EXPECT_NE(page.find("<code>" + name + "</code>"), std::string::npos) << name;
    }
    std::vector<IndexEntry> entries;
    for (const RunInfo& run : s.runs) entries.push_back({&run, run.stem + ".html", ""});
    entries.push_back({&s.run(0), s.stems[0] + ".html", "cannot be read", true});
    entries.push_back({&s.run(1), "", ""});
    entries.push_back({&s.run(2), "", "bad row"});
    entries.push_back({nullptr, "", "x_session.json: line 3: bad"});
    const std::string index = index_page("/srv/S", entries, Language::ru);
    expect_no_english(index, s.stems, "index");
    EXPECT_NE(index.find("<td class=\"k\">слежение</td>"), std::string::npos);
    EXPECT_NE(index.find("<td class=\"k\">лабиринт</td>"), std::string::npos);
    EXPECT_NE(index.find("(прежняя страница; сейчас: cannot be read)"), std::string::npos);
    expect_no_english(measures_html(Language::ru), {}, "measures.html", measures_pieces());
    std::vector<StudyRun> measured(s.runs.size());
    std::string error;
    for (size_t i = 0; i < s.runs.size(); ++i)
        ASSERT_TRUE(measure_for_study(s.runs[i], &measured[i], &error)) << error;
    const std::string study = study_page("/srv/S", measured, "key", "fp", Language::ru);
    expect_no_english(study, s.stems, "study.html");
    EXPECT_NE(study.find("Слежение"), std::string::npos);
}

// The notes of a run are shown in the page's language.
TEST(PageLanguages, NotesFollowTheLanguage) {
    const Study s = make_study("report_lang_notes");
    std::string en, ru, error;
    ASSERT_TRUE(make_run_page(s.run(3), "fp", &en, &error, Language::en)) << error;
    ASSERT_TRUE(make_run_page(s.run(3), "fp", &ru, &error, Language::ru)) << error;
    const std::string no_drawing(raw_text(Language::en, Text::note_no_drawing));
    EXPECT_NE(en.find("<b>Notes</b>"), std::string::npos);
    EXPECT_NE(en.find(html_escape(no_drawing)), std::string::npos);
    EXPECT_NE(ru.find("<b>Замечания</b>"), std::string::npos);
    EXPECT_NE(ru.find(html_escape(raw_text(Language::ru, Text::note_no_drawing))),
              std::string::npos);
    EXPECT_EQ(ru.find(no_drawing), std::string::npos);
}

// English pages are the ones made without a language asked for: the head and the index
// (grouped by subject, in the order the runs started) byte for byte.
TEST(PageLanguages, EnglishPagesAreAsBefore) {
    const Study s = make_study("report_lang_en");
    EXPECT_EQ(page_start(Language::en), kPageStart);
    std::vector<IndexEntry> entries{{&s.run(0), s.stems[0] + ".html", ""},
                                    {&s.run(3), "", "bad row", false},
                                    {&s.run(2), s.stems[2] + ".html", "bad row", true},
                                    {nullptr, "", "x_session.json: line 3: bad"}};
    const std::string index = index_page("records", entries, Language::en);
    EXPECT_EQ(index, index_page("records", entries));
    const std::string head =
        std::string(kPageStart) + kGeneratorMeta + "<title>Runs in records</title>\n<style>";
    EXPECT_EQ(index.substr(0, head.size()), head);
    const size_t body = index.find("<h1>");
    ASSERT_NE(body, std::string::npos);
    EXPECT_EQ(
        index.substr(body),
        "<h1>Runs in records</h1>\n<p class=\"nav\"><a href=\"measures.html\">Measures</a></p>\n"
        "<p class=\"small\">No study table yet: <code>collect</code> writes one "
        "(<code>study.csv</code>), which this page links when it lies in the report's folder, in "
        "the record folder or beside it.</p>\n<p>Subjects: 2. Runs: 3.</p>\n<p "
        "class=\"small\">Score: for the tracker the results line's score, time on target (%) × "
        "level ÷ 4, higher is better; for the labyrinth the visited rooms drawn wrong (the "
        "program's exit status), lower is better.</p>\n"
        "<table>\n<tr><th>started</th><th>task</th><th>level</th><th>mode or size</th>"
        "<th>score</th><th>completed</th><th>notes</th></tr>\n"
        "<tr class=\"group\"><th colspan=\"7\">subject <code>L1</code></th></tr>\n"
        "<tr><td class=\"k\"><a href=\"sub-L1_task-tracker_run-19940321T140000.html\" "
        "title=\"sub-L1_task-tracker_run-19940321T140000\">1994-03-21 14:00:00</a></td><td "
        "class=\"k\">tracker</td><td class=\"n\">5</td><td class=\"k\">mode 1</td><td "
        "class=\"n k\">107.500 <span class=\"small\">(86.0 % on target)</span></td><td>yes</td>"
        "<td></td></tr>\n"
        "<tr><td class=\"k\"><a href=\"sub-L1_task-labyrinth_run-19940321T141000.html\" "
        "title=\"sub-L1_task-labyrinth_run-19940321T141000\">1994-03-21 14:10:00</a></td><td "
        "class=\"k\">labyrinth</td><td class=\"n\">5</td><td class=\"k\">8 × 8</td><td "
        "class=\"n\">2 wrong of 18 visited (64 rooms)</td><td>yes</td><td>(earlier page; now: "
        "bad row)</td></tr>\n"
        "<tr class=\"group\"><th colspan=\"7\">subject <code>L2</code></th></tr>\n"
        "<tr><td class=\"k\"><span title=\"sub-L2_task-labyrinth_run-19940321T141000\">1994-03-21 "
        "14:10:00</span></td><td class=\"k\">labyrinth</td><td class=\"n\">5</td><td "
        "class=\"k\">8 × 8</td><td class=\"n\">0 wrong of 0 visited (0 rooms)</td><td>no "
        "(esc)</td><td>no page: bad row</td></tr>\n"
        "<tr class=\"group\"><th colspan=\"7\">runs that could not be read</th></tr>\n"
        "<tr><td colspan=\"7\">x_session.json: line 3: bad</td></tr>\n</table>\n"
        "</body>\n</html>\n");
}

// A page keeps its language in its fingerprint: asked for in the other language it is made
// again, asked for in the same one it is left alone.
TEST(PageLanguages, OtherLanguageMakesThePageAgain) {
    const Study s = make_study("report_lang_again");
    const RunInfo& run = s.run(2);
    std::string error;
    EXPECT_NE(inputs_fingerprint(run, &error, Language::en),
              inputs_fingerprint(run, &error, Language::ru));
    const std::string out = s.dir + "/pages";
    ReportOutcome o;
    ASSERT_TRUE(write_report(s.dir, out, &o, &error, 1, Language::ru)) << error;
    struct Step {
        Language lang;
        PageStatus expected;
        const char* html_lang;
    };
    for (const Step& step : {Step{Language::ru, PageStatus::unchanged, "ru"},
                             Step{Language::en, PageStatus::written, "en"},
                             Step{Language::en, PageStatus::unchanged, "en"},
                             Step{Language::ru, PageStatus::written, "ru"}}) {
        ASSERT_TRUE(write_report(s.dir, out, &o, &error, 1, step.lang)) << error;
        ASSERT_TRUE(o.all_ok());
        for (const PageOutcome& p : o.pages) EXPECT_EQ(p.status, step.expected) << p.stem;
        EXPECT_EQ(o.index, step.expected);
        EXPECT_EQ(o.measures, step.expected);
        const std::string start = "<!DOCTYPE html>\n<html lang=\"" + std::string(step.html_lang);
        for (const std::string& f :
             {s.stems[0] + ".html", std::string("index.html"), std::string("measures.html")})
            EXPECT_TRUE(starts_with(slurp(out + "/" + f), start)) << f;
    }
}

// A label takes room by its characters: Cyrillic letters (two bytes each) are as wide as
// Latin ones.
TEST(PageLanguages, LabelsTakeRoomByCharacters) {
    EXPECT_EQ(utf8_length("цель"), 4u);
    EXPECT_EQ(utf8_length("6 × 6"), 5u);
    EXPECT_EQ(utf8_length("cursor"), 6u);
    PlotFrame f;
    auto legend_x = [&](const std::string& first) {
        SvgPlot p(f);
        p.legend({{first, "#000"}, {"x", "#111"}});
        const std::string svg = p.str();
        const std::string key = "fill=\"#000\"";
        const size_t fill = svg.find(key);
        const size_t x = svg.rfind("<rect x=\"", fill);
        return svg.substr(x, fill - x);
    };
    EXPECT_EQ(legend_x("курсор"), legend_x("cursor"));
    EXPECT_NE(legend_x("курсор"), legend_x("cursors"));
}

}  // namespace
}  // namespace report
