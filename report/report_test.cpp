// The pages: what they hold, that they are made again only when their inputs change, and
// that the measures they show are those the measures' document defines.
#include "report/report.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include "hostio/files.h"
#include "hostio/test_files.h"
#include "report/labyrinth_measures.h"
#include "report/measure_defs.h"
#include "report/pages.h"
#include "report/svg.h"
#include "report/synthetic.h"
#include "report/test_folder.h"
#include "report/tracker_measures.h"

namespace fs = std::filesystem;

namespace report {
namespace {

namespace syn = synthetic;

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

struct Study {
    std::string dir;
    std::vector<std::string> stems;  // tracker mode 1, tracker mode 2, labyrinth, labyrinth
};

Study make_study(const std::string& name) {
    Study s;
    s.dir = testing_folder(name);
    syn::TrackerSpec t1;
    t1.subject = "A1";
    s.stems.push_back(syn::write_tracker(s.dir, t1).stem);
    syn::TrackerSpec t2;
    t2.subject = "A2";
    t2.mode = 2;
    t2.level = 3;
    t2.pass_s = 0.008;
    s.stems.push_back(syn::write_tracker(s.dir, t2).stem);
    syn::LabyrinthSpec l1;
    l1.subject = "A1";
    s.stems.push_back(syn::write_labyrinth(s.dir, l1).stem);
    syn::LabyrinthSpec l2;
    l2.subject = "A2";
    l2.wander = true;
    l2.omit = 1;
    l2.invent_unvisited = 1;
    l2.level = 9;
    s.stems.push_back(syn::write_labyrinth(s.dir, l2).stem);
    return s;
}

std::set<std::string> names_of(const Measures& m) {
    std::set<std::string> s;
    for (const auto& [k, v] : m) s.insert(k);
    return s;
}

std::set<std::string> doc_names(const char* section) {
    const auto v = measure_names(section);
    return std::set<std::string>(v.begin(), v.end());
}

// Every measure computed is defined in the document, and every one defined is computed.
TEST(MeasuresDocument, DefinesExactlyWhatIsComputed) {
    const Study s = make_study("report_doc");
    RunInfo run;
    std::string error;
    ASSERT_TRUE(read_run_info(s.dir + "/data/" + s.stems[0] + "_session.json", &run, &error));
    TrackerRecord tr;
    TrackerAnalysis ta;
    ASSERT_TRUE(read_tracker_record(run, &tr, &error)) << error;
    ASSERT_TRUE(analyse_tracker(run, tr, &ta, &error)) << error;
    EXPECT_EQ(names_of(ta.measures), doc_names("Tracker"));
    ASSERT_TRUE(read_run_info(s.dir + "/data/" + s.stems[2] + "_session.json", &run, &error));
    LabyrinthRecord lr;
    LabyrinthAnalysis la;
    ASSERT_TRUE(read_labyrinth_record(run, &lr, &error)) << error;
    ASSERT_TRUE(analyse_labyrinth(run, lr, &la, &error)) << error;
    EXPECT_EQ(names_of(la.measures), doc_names("Labyrinth"));
    EXPECT_EQ(doc_names("Tracker, per 10-s bin"),
              (std::set<std::string>{"bin_seconds", "bin_scored_s", "bin_time_on_target_s",
                                     "bin_time_on_target_pct", "bin_mae_px", "bin_mae_deg"}));
    // Each definition names a unit the pages know how to show.
    const std::set<std::string> units = {"s", "%", "px", "ms", "deg", "ratio", "count", "0/1"};
    for (const MeasureDef& d : measure_defs()) EXPECT_TRUE(units.count(d.unit)) << d.name;
    // The measures' page leads to each by its name.
    const std::string html = measures_html();
    for (const MeasureDef& d : measure_defs())
        EXPECT_NE(html.find("id=\"" + d.name + "\""), std::string::npos) << d.name;
}

TEST(MeasuresDocument, IncompleteEntriesAreRefused) {
    std::vector<MeasureDef> defs;
    std::string error;
    const std::string good =
        "## Tracker\n### `a_s`\n- **What**: w\n- **Formula**: f\n- **Unit**: s\n- "
        "**Reference**: r\n";
    ASSERT_TRUE(parse_measure_defs(good, &defs, &error)) << error;
    ASSERT_EQ(defs.size(), 1u);
    EXPECT_EQ(defs[0].section, "Tracker");
    EXPECT_EQ(defs[0].unit, "s");
    EXPECT_FALSE(parse_measure_defs(good + good.substr(11), &defs, &error));
    EXPECT_NE(error.find("twice"), std::string::npos) << error;
    EXPECT_FALSE(parse_measure_defs("### `b`\n- **What**: w\n- **Unit**: s\n", &defs, &error));
    EXPECT_NE(error.find("'b' lacks"), std::string::npos) << error;
}

// A page holds its plots and measures, in its own markup: no script, no external file, no
// value that a browser cannot draw.
TEST(Pages, SelfContainedWithTheirPlotsAndMeasures) {
    const Study s = make_study("report_pages");
    const std::string out = s.dir + "/pages";
    ReportOutcome o;
    std::string error;
    ASSERT_TRUE(write_report(s.dir, out, &o, &error)) << error;
    ASSERT_TRUE(o.all_ok());
    ASSERT_EQ(o.pages.size(), 4u);
    // Plots: whole run, error, worst and best strips, time bar, bins; in mode 2 the vertical
    // track doubles the track plots; the labyrinth has its two drawings and the key times.
    const std::map<std::string, size_t> plots = {
        {s.stems[0], 6}, {s.stems[1], 9}, {s.stems[2], 3}, {s.stems[3], 3}};
    for (const std::string& stem : s.stems) {
        const std::string page = slurp(page_path(out, stem));
        ASSERT_FALSE(page.empty()) << stem;
        EXPECT_EQ(count(page, "<svg class=\"plot\""), plots.at(stem)) << stem;
        EXPECT_EQ(count(page, "class=\"plot-area\""), plots.at(stem)) << stem;
        for (const char* bad : {"<script", "<link", " src=", "url(http", "NaN", "nan,", "inf"})
            EXPECT_EQ(page.find(bad), std::string::npos) << stem << " holds " << bad;
        const bool tracker = stem.find("tracker") != std::string::npos;
        for (const std::string& name : measure_names(tracker ? "Tracker" : "Labyrinth"))
            EXPECT_NE(page.find("href=\"measures.html#" + name + "\""), std::string::npos)
                << stem << " " << name;
        // The name in the results line does not reach the page.
        EXPECT_EQ(page.find("Test Subject"), std::string::npos) << stem;
        EXPECT_EQ(page.find("Test_Subject"), std::string::npos) << stem;
    }
    // The index lists every run with its link.
    const std::string index = slurp(out + "/index.html");
    for (const std::string& stem : s.stems)
        EXPECT_NE(index.find("href=\"" + stem + ".html\""), std::string::npos) << stem;
    EXPECT_NE(slurp(out + "/measures.html").find("id=\"rmse_px\""), std::string::npos);
}

// The same record gives the same page, byte for byte, wherever it is made.
TEST(Pages, SameInputsSameBytes) {
    const Study s = make_study("report_same");
    ReportOutcome o;
    std::string error;
    ASSERT_TRUE(write_report(s.dir, s.dir + "/one", &o, &error)) << error;
    ASSERT_TRUE(write_report(s.dir, s.dir + "/two", &o, &error)) << error;
    for (const std::string& stem : s.stems)
        EXPECT_EQ(slurp(page_path(s.dir + "/one", stem)), slurp(page_path(s.dir + "/two", stem)));
}

PageStatus status_of(const ReportOutcome& o, const std::string& stem) {
    for (const PageOutcome& p : o.pages)
        if (p.stem == stem) return p.status;
    return PageStatus::failed;
}

// Pages are made again only when their run's files (or the code that makes them) changed.
TEST(Pages, OnlyWhatChangedIsMadeAgain) {
    const Study s = make_study("report_changed");
    const std::string out = s.dir + "/pages";
    ReportOutcome o;
    std::string error;
    ASSERT_TRUE(write_report(s.dir, out, &o, &error)) << error;
    for (const std::string& stem : s.stems) EXPECT_EQ(status_of(o, stem), PageStatus::written);
    EXPECT_EQ(o.index, PageStatus::written);

    // Nothing changed: nothing is written.
    ASSERT_TRUE(write_report(s.dir, out, &o, &error)) << error;
    for (const std::string& stem : s.stems) EXPECT_EQ(status_of(o, stem), PageStatus::unchanged);
    EXPECT_EQ(o.index, PageStatus::unchanged);
    EXPECT_EQ(o.measures, PageStatus::unchanged);

    // A page that holds its inputs' fingerprint is taken as made: a stand-in with only the
    // fingerprint stays as it is, which shows that the page was not made again.
    const std::string first = page_path(out, s.stems[0]);
    const std::string fp = page_fingerprint(slurp(first));
    ASSERT_FALSE(fp.empty());
    const std::string stand_in = std::string(kPageStart) + kGeneratorMeta +
                                 "<meta name=\"report-inputs\" content=\"" + fp + "\">\n";
    hostio::fixtures::write_fixture(first, stand_in);
    ASSERT_TRUE(write_report(s.dir, out, &o, &error)) << error;
    EXPECT_EQ(slurp(first), stand_in);

    // One run's data changes (a last event added): its page alone is made again.
    const std::string events = s.dir + "/data/" + s.stems[1] + "_rec-events_data.csv";
    hostio::fixtures::append_fixture(
        events, "200.000000,NA,NA,key,Up,1.000000,NA,NA,NA,NA,NA,NA,NA,NA,NA,NA,none,NA\n");
    ASSERT_TRUE(write_report(s.dir, out, &o, &error)) << error;
    EXPECT_EQ(status_of(o, s.stems[0]), PageStatus::unchanged);
    EXPECT_EQ(status_of(o, s.stems[1]), PageStatus::written);
    EXPECT_EQ(status_of(o, s.stems[2]), PageStatus::unchanged);
    EXPECT_EQ(status_of(o, s.stems[3]), PageStatus::unchanged);

    // A page that is not the one of these inputs (older, or edited) is made again.
    const std::string old_page = std::string(kPageStart) + kGeneratorMeta + "<p>old</p>";
    hostio::fixtures::write_fixture(page_path(out, s.stems[2]), old_page);
    ASSERT_TRUE(write_report(s.dir, out, &o, &error)) << error;
    EXPECT_EQ(status_of(o, s.stems[2]), PageStatus::written);
    EXPECT_NE(slurp(page_path(out, s.stems[2])), old_page);

    // A file there that report did not write is left as it is, and named.
    hostio::fixtures::write_fixture(page_path(out, s.stems[3]), "<p>mine</p>");
    ASSERT_TRUE(write_report(s.dir, out, &o, &error)) << error;
    EXPECT_EQ(status_of(o, s.stems[3]), PageStatus::failed);
    EXPECT_EQ(slurp(page_path(out, s.stems[3])), "<p>mine</p>");
    EXPECT_FALSE(o.all_ok());
}

// A damaged run has no page, says why, and leaves no part-written file; the other runs get
// theirs.
TEST(Pages, DamagedRunIsNamedAndTheOthersAreMade) {
    const Study s = make_study("report_damaged");
    const std::string samples = s.dir + "/data/" + s.stems[0] + "_rec-samples_data.csv";
    std::string bytes = slurp(samples);
    // Cut a row in the middle of the file: a completed run's record may not end like that.
    const size_t line3 = bytes.find('\n', bytes.find('\n', bytes.find('\n') + 1) + 1);
    bytes.erase(line3 - 10, 10);
    hostio::fixtures::write_fixture(samples, bytes);
    const std::string out = s.dir + "/pages";
    ReportOutcome o;
    std::string error;
    ASSERT_TRUE(write_report(s.dir, out, &o, &error)) << error;
    EXPECT_FALSE(o.all_ok());
    for (const PageOutcome& p : o.pages) {
        if (p.stem == s.stems[0]) {
            EXPECT_EQ(p.status, PageStatus::failed);
            EXPECT_NE(p.error.find("_rec-samples_data.csv:3: expected 17 fields"),
                      std::string::npos)
                << p.error;
        } else {
            EXPECT_EQ(p.status, PageStatus::written) << p.stem;
        }
    }
    EXPECT_FALSE(fs::exists(page_path(out, s.stems[0])));
    for (const auto& e : fs::directory_iterator(out))
        EXPECT_EQ(e.path().extension(), ".html") << e.path();
    const std::string index = slurp(out + "/index.html");
    EXPECT_NE(index.find("expected 17 fields"), std::string::npos);
    EXPECT_EQ(index.find("href=\"" + s.stems[0] + ".html\""), std::string::npos);
}

// At the end of a live run the front end makes that run's page and brings the index up to
// date.
TEST(Pages, OneRunsPageAndTheIndex) {
    const Study s = make_study("report_one");
    const std::string out = default_out_dir(s.dir);
    PageOutcome p;
    std::string error;
    ASSERT_TRUE(write_report_for_run(s.dir, s.stems[3], out, &p, &error)) << error;
    EXPECT_EQ(p.status, PageStatus::written);
    EXPECT_EQ(p.path, s.dir + "/report/" + s.stems[3] + ".html");
    EXPECT_TRUE(fs::is_regular_file(p.path));
    EXPECT_FALSE(fs::exists(page_path(out, s.stems[0])));
    const std::string index = slurp(out + "/index.html");
    EXPECT_NE(index.find("href=\"" + s.stems[3] + ".html\""), std::string::npos);
    EXPECT_NE(index.find(s.stems[0]), std::string::npos);  // listed, without a page yet
    EXPECT_EQ(index.find("href=\"" + s.stems[0] + ".html\""), std::string::npos);
    EXPECT_FALSE(write_report_for_run(s.dir, "sub-X_task-tracker_run-1", out, &p, &error));
    EXPECT_NE(error.find("no run"), std::string::npos) << error;
}

// A long series is drawn with at most four points per pixel column, and keeps its
// extremes.
TEST(Svg, LinesAreDecimatedToThePixelColumns) {
    Series s;
    for (int i = 0; i < 200000; ++i) {
        s.t.push_back(i * 0.001);
        s.v.push_back(std::sin(i * 0.01) * 50 + (i == 123457 ? 400 : 0));
    }
    PlotFrame f;
    f.id = "t";
    f.width = 800;
    f.x0 = 0;
    f.x1 = 200;
    f.y0 = -100;
    f.y1 = 500;
    SvgPlot p(f);
    p.line(s, "#000");
    const std::string svg = p.str();
    const size_t points = count(svg, "L") + count(svg, "M");
    EXPECT_LE(points, size_t(4 * p.area_width() + 4));
    EXPECT_GE(points, size_t(p.area_width()));
    // The spike's top is there.
    EXPECT_NE(svg.find("," + svg_num(p.py(s.v[123457]))), std::string::npos);
    // A missing value breaks the line instead of drawing to nowhere.
    Series gap{{0, 1, 2, 3}, {1, 2, kNA, 3}};
    SvgPlot q(f);
    q.line(gap, "#000");
    EXPECT_EQ(count(q.str(), "M"), 2u);
    EXPECT_EQ(q.str().find("nan"), std::string::npos);
}

}  // namespace
}  // namespace report
