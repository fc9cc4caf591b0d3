// The study overview: the index grouped by subject and session in the order the runs
// started, with the study table linked where it lies, and the study page's distributions
// over the subjects, practice and unfinished runs left out.
#include "report/study.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "hostio/test_files.h"
#include "report/pages.h"
#include "report/report.h"
#include "report/synthetic.h"
#include "report/test_folder.h"

namespace report {
namespace {

namespace fs = std::filesystem;
namespace syn = synthetic;

std::string slurp(const std::string& path) {
    std::string bytes, error;
    EXPECT_TRUE(hostio::read_regular(path, size_t(64) << 20, &bytes, &error)) << error;
    return bytes;
}

// A short tracker run (the tracker's level 1 tests are as long as any other; the passes are
// made long so that the records stay small).
syn::TrackerSpec quick_tracker(const std::string& subject, const std::string& stamp) {
    syn::TrackerSpec t;
    t.subject = subject;
    t.stamp = stamp;
    t.pass_s = 0.05;
    return t;
}

// Where each of `stems` first appears in `page` (npos when it does not).
std::vector<size_t> places(const std::string& page, const std::vector<std::string>& stems) {
    std::vector<size_t> at;
    for (const std::string& s : stems) at.push_back(page.find("href=\"" + s + ".html\""));
    return at;
}

// Headless runs all start at the same DOS time: the host's start orders them, where the stems
// would put run-…n10 before run-…n2.
TEST(StudyIndex, RunsInTheOrderTheyStarted) {
    const std::string dir = testing_folder("study_order");
    std::vector<std::string> in_time;
    const char* stamps[] = {"19940321T140000", "19940321T140000n2", "19940321T140000n10"};
    const char* hosts[] = {"2026-05-01T09:00:00Z", "2026-05-01T09:05:00Z", "2026-05-01T09:10:00Z"};
    for (int i = 0; i < 3; ++i) {
        syn::TrackerSpec t = quick_tracker("A1", stamps[i]);
        t.context.host_start_utc = hosts[i];
        in_time.push_back(syn::write_tracker(dir, t).stem);
    }
    syn::LabyrinthSpec l;
    l.subject = "A0";
    l.level = 1;
    in_time.insert(in_time.begin(), syn::write_labyrinth(dir, l).stem);  // A0 before A1
    ReportOutcome o;
    std::string error;
    ASSERT_TRUE(write_report(dir, dir + "/report", &o, &error)) << error;
    ASSERT_TRUE(o.all_ok());
    const std::string index = slurp(dir + "/report/index.html");
    const std::vector<size_t> at = places(index, in_time);
    for (size_t i = 0; i < at.size(); ++i) ASSERT_NE(at[i], std::string::npos) << in_time[i];
    EXPECT_TRUE(std::is_sorted(at.begin(), at.end()));
    EXPECT_LT(index.find("subject <code>A0</code>"), index.find("subject <code>A1</code>"));
    // No run has a session: no session is named.
    EXPECT_EQ(index.find("session"), std::string::npos);
}

// Subjects, their sessions in the order they began, practice runs marked, and a session
// label in the session file or in the stem.
TEST(StudyIndex, GroupsBySubjectAndSession) {
    const std::string dir = testing_folder("study_groups");
    syn::TrackerSpec a = quick_tracker("B1", "19940322T100000");
    a.context.session = "2";
    syn::TrackerSpec b = quick_tracker("B1", "19940321T100000");
    b.context.session = "1";
    b.context.practice = true;
    syn::TrackerSpec c = quick_tracker("B1", "19940321T101000");
    c.context.session = "1";
    syn::TrackerSpec d = quick_tracker("B2", "19940320T090000");
    const std::string sa = syn::write_tracker(dir, a).stem, sb = syn::write_tracker(dir, b).stem,
                      sc = syn::write_tracker(dir, c).stem, sd = syn::write_tracker(dir, d).stem;
    std::vector<RunInfo> runs;
    std::vector<std::string> bad, warnings;
    std::string error;
    ASSERT_TRUE(scan_records(dir, &runs, &bad, &error, &warnings)) << error;
    ASSERT_TRUE(bad.empty()) << bad[0];
    // The data files of runs with ses- and acq- in their stems belong to those runs.
    EXPECT_TRUE(warnings.empty()) << warnings[0];
    std::vector<IndexEntry> entries;
    for (const RunInfo& r : runs) {
        entries.push_back({&r, r.stem + ".html", ""});
        EXPECT_EQ(is_practice(r), r.stem == sb) << r.stem;
    }
    const std::string index = index_page("records", entries);
    const size_t s1 = index.find("subject <code>B1</code> · session 1"),
                 s2 = index.find("subject <code>B1</code> · session 2"),
                 none = index.find("subject <code>B2</code> · no session label");
    ASSERT_NE(s1, std::string::npos);
    ASSERT_NE(s2, std::string::npos);
    ASSERT_NE(none, std::string::npos);
    const std::vector<size_t> at = places(index, {sb, sc, sa, sd});
    EXPECT_TRUE(s1 < at[0] && at[0] < at[1] && at[1] < s2 && s2 < at[2] && at[2] < none &&
                none < at[3]);
    // The practice run's row is marked, the others are not.
    const size_t row = index.rfind("<tr", at[0]);
    EXPECT_EQ(index.compare(row, 21, "<tr class=\"practice\">"), 0);
    size_t marks = 0;
    for (size_t p = index.find("<tr class=\"practice\">"); p != std::string::npos;
         p = index.find("<tr class=\"practice\">", p + 1))
        ++marks;
    EXPECT_EQ(marks, 1u);
    EXPECT_NE(index.find("of which practice runs: 1"), std::string::npos);
}

// The study table is linked from where it lies, relative to the index; its companions only
// when they are beside it.
TEST(StudyIndex, LinksTheStudyTableWhereItLies) {
    struct Case {
        const char* where;  // the folder of study.csv, under the test's folder ("" none)
        bool companions;
        const char* link;  // "" none
    };
    const Case cases[] = {
        {"records/report", true, "study.csv"},
        {"records", false, "../study.csv"},
        {".", true, "../../study.csv"},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        const std::string dir = testing_folder("study_link");
        const std::string records = dir + "/records";
        syn::LabyrinthSpec l;
        l.level = 1;
        syn::write_labyrinth(records, l);
        fs::create_directories(records + "/report");
        if (*c.where) {
            const std::string table = dir + "/" + c.where + "/study.csv";
            hostio::fixtures::write_fixture(table, "stem\n");
            if (c.companions) {
                hostio::fixtures::write_fixture(dir + "/" + c.where + "/study_bins.csv", "stem\n");
                hostio::fixtures::write_fixture(dir + "/" + c.where + "/study.json", "{}\n");
            }
        }
        ReportOutcome o;
        std::string error;
        ASSERT_TRUE(write_report(records, records + "/report", &o, &error)) << error;
        const std::string index = slurp(records + "/report/index.html");
        EXPECT_NE(index.find("<a href=\"study.html\">"), std::string::npos);
        if (!*c.link) {
            EXPECT_NE(index.find("No study table yet"), std::string::npos);
            EXPECT_EQ(index.find("study.csv\">"), std::string::npos);
            continue;
        }
        EXPECT_NE(index.find("<a href=\"" + std::string(c.link) + "\">study.csv</a>"),
                  std::string::npos);
        std::string bins = c.link;
        bins.replace(bins.find("study.csv"), 9, "study_bins.csv");
        EXPECT_EQ(index.find("<a href=\"" + bins + "\">") != std::string::npos, c.companions);
    }
}

// A run recorded after the study page was made: the index says the page is out of date until
// report makes it again.
TEST(StudyIndex, SaysWhenTheStudyPageIsOutOfDate) {
    const std::string dir = testing_folder("study_stale");
    syn::LabyrinthSpec l;
    l.subject = "C1";
    l.level = 1;
    syn::write_labyrinth(dir, l);
    const std::string out = dir + "/report";
    ReportOutcome o;
    std::string error;
    ASSERT_TRUE(write_report(dir, out, &o, &error)) << error;
    EXPECT_EQ(o.study, PageStatus::written);
    const std::string stale = "made before the latest runs";
    EXPECT_EQ(slurp(out + "/index.html").find(stale), std::string::npos);
    l.subject = "C2";
    l.stamp = "19940321T150000";
    const std::string later = syn::write_labyrinth(dir, l).stem;
    PageOutcome p;
    ASSERT_TRUE(write_report_for_run(dir, later, out, &p, &error)) << error;
    EXPECT_NE(slurp(out + "/index.html").find(stale), std::string::npos);
    EXPECT_EQ(slurp(out + "/study.html").find("subject C2"), std::string::npos);
    ASSERT_TRUE(write_report(dir, out, &o, &error)) << error;
    EXPECT_EQ(o.study, PageStatus::written);
    EXPECT_EQ(slurp(out + "/index.html").find(stale), std::string::npos);
    EXPECT_NE(slurp(out + "/study.html").find("subject C2"), std::string::npos);
    // Nothing changed: nothing is made again.
    ASSERT_TRUE(write_report(dir, out, &o, &error)) << error;
    EXPECT_EQ(o.study, PageStatus::unchanged);
}

// A run's page says what the station said of it: the session, practice, the viewing.
TEST(StudyPage, RunPagesSayWhatTheStationSaid) {
    const std::string dir = testing_folder("study_run_page");
    syn::TrackerSpec t = quick_tracker("F1", "19940321T100000");
    t.context.session = "3";
    t.context.practice = true;
    t.context.screen_width_mm = 280;
    t.context.screen_height_mm = 210.5;
    t.context.viewing_distance_mm = 600;
    const std::string station = syn::write_tracker(dir, t).stem;
    const std::string by_hand =
        syn::write_tracker(dir, quick_tracker("F2", "19940321T100000")).stem;
    std::vector<RunInfo> runs;
    std::vector<std::string> bad;
    std::string error;
    ASSERT_TRUE(scan_records(dir, &runs, &bad, &error)) << error;
    ASSERT_EQ(runs.size(), 2u);
    for (const RunInfo& r : runs) {
        std::string page;
        ASSERT_TRUE(make_run_page(r, "fp", &page, &error)) << error;
        const bool at_station = r.stem == station;
        EXPECT_TRUE(at_station || r.stem == by_hand);
        EXPECT_EQ(page.find("<tr><th>session</th><td>3</td></tr>") != std::string::npos,
                  at_station);
        EXPECT_EQ(page.find("a practice run: kept apart") != std::string::npos, at_station);
        EXPECT_EQ(page.find("picture 280 × 210.5 mm on the screen, seen from 600 mm") !=
                      std::string::npos,
                  at_station);
    }
}

// A test's sessions in their natural order: none first, then by number.
TEST(StudyPage, SessionsInTheirOrder) {
    const std::string dir = testing_folder("study_sessions");
    for (const char* session : {"10", "", "2"}) {
        syn::LabyrinthSpec l;
        l.subject = "G1";
        l.level = 1;
        l.stamp = std::string("19940321T1") + (*session ? session : "0") + "0000";
        l.stamp.resize(15, '0');
        l.context.session = session;
        syn::write_labyrinth(dir, l);
    }
    std::vector<RunInfo> runs;
    std::vector<std::string> bad;
    std::string error;
    ASSERT_TRUE(scan_records(dir, &runs, &bad, &error)) << error;
    std::vector<StudyRun> measured(runs.size());
    for (size_t i = 0; i < runs.size(); ++i)
        ASSERT_TRUE(measure_for_study(runs[i], &measured[i], &error)) << error;
    const std::string page = study_page("records", measured, study_runs_key(runs), "fp");
    const size_t none = page.find("<td>labyrinth, level 1</td>"),
                 two = page.find("<td>labyrinth, level 1, session 2</td>"),
                 ten = page.find("<td>labyrinth, level 1, session 10</td>");
    ASSERT_NE(none, std::string::npos);
    EXPECT_TRUE(none < two && two < ten && ten != std::string::npos);
}

TEST(StudyPage, Quantiles) {
    const std::vector<double> v = {1, 2, 4, 8, 16};
    const struct {
        double q, expected;
    } cases[] = {{0, 1}, {0.25, 2}, {0.5, 4}, {0.75, 8}, {1, 16}, {0.125, 1.5}, {0.9, 12.8}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(quantile(v, c.q), c.expected) << c.q;
    EXPECT_DOUBLE_EQ(quantile({3, 5}, 0.5), 4);
    EXPECT_TRUE(std::isnan(quantile({}, 0.5)));
}

// The rooms drawn wrong of six subjects: a point each, the box from their quartiles; a
// practice run and a run stopped in the editor are counted apart, and a subject's two runs of one
// test are one point, their mean.
TEST(StudyPage, DistributionsOverSubjects) {
    const std::string dir = testing_folder("study_page");
    std::vector<double> wrong;
    for (int i = 0; i < 6; ++i) {
        syn::LabyrinthSpec l;
        l.subject = "D" + std::to_string(i);
        l.level = 4;
        l.seed = 10 + uint32_t(i);
        l.wander = true;
        l.omit = i;
        wrong.push_back(syn::write_labyrinth(dir, l).wrong);
        if (i == 0) {  // a second run of D0
            l.stamp = "19940321T151000";
            l.omit = 3;
            wrong.back() = (wrong.back() + syn::write_labyrinth(dir, l).wrong) / 2;
        }
    }
    syn::LabyrinthSpec practice;
    practice.subject = "P9";
    practice.level = 4;
    practice.omit = 9;
    practice.wander = true;
    practice.context.practice = true;
    syn::write_labyrinth(dir, practice);
    syn::LabyrinthSpec left;
    left.subject = "E9";
    left.level = 4;
    left.stopped_in_recall = true;
    syn::write_labyrinth(dir, left);
    std::vector<RunInfo> runs;
    std::vector<std::string> bad;
    std::string error;
    ASSERT_TRUE(scan_records(dir, &runs, &bad, &error)) << error;
    std::vector<StudyRun> measured(runs.size());
    for (size_t i = 0; i < runs.size(); ++i)
        ASSERT_TRUE(measure_for_study(runs[i], &measured[i], &error)) << error;
    const std::string page = study_page("records", measured, study_runs_key(runs), "fp");
    ASSERT_TRUE(bad.empty()) << bad[0];
    EXPECT_NE(page.find("practice runs (1) and runs that did not complete (1)"), std::string::npos);
    EXPECT_NE(page.find("6 subjects, 7 runs counted."), std::string::npos);
    const size_t plot = page.find("<div id=\"rooms_wrong\">");
    ASSERT_NE(plot, std::string::npos);
    const std::string svg = page.substr(plot, page.find("</div>", plot) - plot);
    std::vector<double> sorted = wrong;
    std::sort(sorted.begin(), sorted.end());
    // Counts as the page shows them: whole, or to a tenth where a median or mean is not.
    auto v = [](double x) { return format_number(x, x == std::floor(x) ? 0 : 1); };
    EXPECT_NE(svg.find("median " + v(quantile(sorted, 0.5)) + ", quartiles " +
                       v(quantile(sorted, 0.25)) + " to " + v(quantile(sorted, 0.75)) + ", range " +
                       v(sorted.front()) + " to " + v(sorted.back())),
              std::string::npos)
        << svg.substr(0, 2000);
    EXPECT_NE(svg.find("subject D0: " + v(wrong[0]) + " (mean of 2 runs)"), std::string::npos);
    for (int i = 1; i < 6; ++i)
        EXPECT_NE(svg.find("subject D" + std::to_string(i) + ": " + v(wrong[size_t(i)]) + "<"),
                  std::string::npos)
            << i;
    EXPECT_EQ(svg.find("subject P9"), std::string::npos);
    EXPECT_EQ(svg.find("subject E9"), std::string::npos);
    size_t points = 0;
    for (size_t p = svg.find("<circle"); p != std::string::npos; p = svg.find("<circle", p + 1))
        ++points;
    EXPECT_EQ(points, 6u);
    // No tracker runs: no tracker section.
    EXPECT_EQ(page.find("<h2>Tracker</h2>"), std::string::npos);
}

}  // namespace
}  // namespace report
