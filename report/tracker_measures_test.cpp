// The tracker's measures against synthetic runs whose answers are known: a cursor that
// follows the target with a fixed lag and gain, credited seconds counted as the program
// counts them.
#include "report/tracker_measures.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "report/synthetic.h"
#include "report/test_folder.h"

namespace report {
namespace {

namespace syn = synthetic;

struct Analysed {
    syn::TrackerTruth truth;
    RunInfo run;
    TrackerAnalysis a;
};

Analysed analyse(const syn::TrackerSpec& spec) {
    Analysed out;
    const std::string dir = testing_folder("tracker_measures");
    out.truth = syn::write_tracker(dir, spec);
    std::string error;
    EXPECT_TRUE(read_run_info(dir + "/data/" + out.truth.stem + "_session.json", &out.run, &error))
        << error;
    TrackerRecord record;
    EXPECT_TRUE(read_tracker_record(out.run, &record, &error)) << error;
    EXPECT_TRUE(analyse_tracker(out.run, record, &out.a, &error)) << error;
    return out;
}

double rel(double got, double want) {
    return std::fabs(got - want) / std::fabs(want);
}

struct FollowCase {
    const char* name;
    int level, mode;
    double pass_s, lag_s, gain;
};

class FollowTest : public testing::TestWithParam<FollowCase> {};

// A cursor that shows where the target was lag_s before, scaled by gain about the track's
// centre, gives back its lag and gain within 1 %, and per segment the phase that lag makes
// at the segment's frequency.
TEST_P(FollowTest, LagGainAndPhaseComeBack) {
    const FollowCase& c = GetParam();
    syn::TrackerSpec spec;
    spec.level = c.level;
    spec.mode = c.mode;
    spec.pass_s = c.pass_s;
    spec.lag_s = c.lag_s;
    spec.gain = c.gain;
    spec.watcher = false;  // its waits would make the lag in passes differ from the lag in time
    const Analysed r = analyse(spec);
    const Measures& m = r.a.measures;
    // The cursor shows the target of the last pass at least lag_s before: its lag is a
    // whole number of passes.
    const double lag_passes = std::ceil(c.lag_s / c.pass_s - 1e-9);
    const double lag_s = lag_passes * c.pass_s;
    EXPECT_LT(rel(m.at("lag_ms"), lag_s * 1000), 0.01) << "lag_ms " << m.at("lag_ms");
    EXPECT_GT(m.at("lag_peak_r"), 0.9);
    EXPECT_LT(rel(m.at("gain_x"), c.gain), 0.01) << "gain_x " << m.at("gain_x");
    if (c.mode == 2) {
        EXPECT_LT(rel(m.at("gain_y"), c.gain), 0.01) << "gain_y " << m.at("gain_y");
    } else {
        EXPECT_TRUE(is_na(m.at("gain_y")));
    }
    // Each pass moves path time by 0.01.
    const double lag_path = lag_passes * 0.01;
    int fitted = 0;
    for (const Segment& s : r.a.segments) {
        if (is_na(s.phase_x_deg)) continue;
        ++fitted;
        const double want = std::remainder(-360.0 * lag_path / s.period_x, 360.0);
        EXPECT_NEAR(s.phase_x_deg, want, std::max(0.5, std::fabs(want) * 0.01))
            << "segment at " << s.start_s << " s, T1 " << s.period_x;
        EXPECT_LT(rel(s.gain_x, c.gain), 0.01) << "segment at " << s.start_s << " s";
    }
    EXPECT_GT(fitted, 0) << "no segment was long enough to fit";
    EXPECT_EQ(m.at("path_segments"), double(r.truth.redraws + 1));
}

INSTANTIATE_TEST_SUITE_P(Cursors, FollowTest,
                         testing::Values(FollowCase{"level5_mode1", 5, 1, 0.005, 0.200, 0.80},
                                         FollowCase{"level1_slow", 1, 1, 0.010, 0.350, 0.95},
                                         FollowCase{"level9_fast", 9, 1, 0.00115, 0.120, 0.60},
                                         FollowCase{"level3_mode2", 3, 2, 0.008, 0.250, 0.90},
                                         FollowCase{"level7_mode2", 7, 2, 0.003, 0.180, 1.10}),
                         [](const testing::TestParamInfo<FollowCase>& i) {
                             return std::string(i.param.name);
                         });

// A run of a few hand-made passes, whose errors are known: the record of a level-5 run in
// `mode`, its samples rows given as (target_x, target_y, cursor_x, cursor_y, cursor2_y).
struct KnownCase {
    const char* name;
    int mode;
    std::vector<std::array<int, 5>> rows;
    double rmse, mae;
};

class KnownErrorTest : public testing::TestWithParam<KnownCase> {};

TrackerAnalysis analyse_rows(const std::string& dir, const KnownCase& c) {
    const std::string stem = "sub-K1_task-tracker_run-19940321T140000";
    std::filesystem::create_directories(dir + "/data");
    const std::string base = dir + "/data/" + stem;
    std::ofstream(base + "_session.json")
        << "{\"stem\": \"" << stem
        << "\", \"task\": \"tracker\", \"level\": 5, \"mode\": " << c.mode
        << ", \"completed\": true, \"end\": \"completed\"}\n";
    std::ofstream samples(base + "_rec-samples_data.csv");
    samples << "pass,time_s,system_ticks,test_time_s,path_t,target_x_px,target_y_px,cursor_x_px,"
               "cursor_y_px,cursor2_x_px,cursor2_y_px,distance_px,on_target,credited,"
               "in_transition,frq_div,incr\n";
    for (size_t i = 0; i < c.rows.size(); ++i) {
        const auto& r = c.rows[i];
        samples << i + 1 << "," << 0.5 + 0.01 * double(i) << ",9,0," << 0.01 * double(i + 1) << ","
                << r[0] << "," << r[1] << "," << r[2] << "," << r[3] << ",14," << r[4]
                << ",0,0,0,0,16,1\n";
    }
    samples.close();
    std::ofstream(base + "_rec-events_data.csv")
        << "onset_s,duration_s,pass,event,value,path_t,period_x,period_y,amplitude_x_px,"
           "amplitude_y_px,crit_rad_px,from_x_px,from_y_px,to_x_px,to_y_px,frames,effect,"
           "new_value\n";
    RunInfo run;
    TrackerRecord record;
    TrackerAnalysis a;
    std::string error;
    EXPECT_TRUE(read_run_info(base + "_session.json", &run, &error)) << error;
    EXPECT_TRUE(read_tracker_record(run, &record, &error)) << error;
    EXPECT_TRUE(analyse_tracker(run, record, &a, &error)) << error;
    return a;
}

// The error of pass k is the cursor against the target drawn by pass k - 1 (at (320, 340)
// before the first); the RMSE is the root of the mean square over the n scored passes.
TEST_P(KnownErrorTest, RmseAndMaeOfKnownErrors) {
    const KnownCase& c = GetParam();
    const TrackerAnalysis a = analyse_rows(testing_folder("tracker_known"), c);
    EXPECT_NEAR(a.measures.at("rmse_px"), c.rmse, 1e-9);
    EXPECT_NEAR(a.measures.at("mae_px"), c.mae, 1e-9);
    EXPECT_EQ(a.passes.size(), c.rows.size());
}

INSTANTIATE_TEST_SUITE_P(
    Passes, KnownErrorTest,
    testing::Values(
        // Errors 3, 4 and 12 px along the track: √(169 ÷ 3), not √(169 ÷ 4) = 6.5.
        KnownCase{"mode1_three_errors",
                  1,
                  {{320, 0, 323, 330, 0}, {320, 0, 316, 330, 0}, {320, 0, 332, 330, 0}},
                  std::sqrt(169.0 / 3),
                  19.0 / 3},
        // Errors (3, 4) and (6, -8) px on two tracks: √((25 + 100) ÷ 2).
        KnownCase{"mode2_two_errors",
                  2,
                  {{300, 150, 323, 0, 344}, {300, 150, 306, 0, 142}},
                  std::sqrt(125.0 / 2),
                  7.5}),
    [](const testing::TestParamInfo<KnownCase>& i) { return std::string(i.param.name); });

// Time on target is the seconds the program credited, and equals what the results line's
// score stands for.
TEST(TrackerMeasures, TimeOnTargetIsTheResultsLinesCreditedSeconds) {
    for (const double jitter : {0.0, 2.0, 6.0}) {
        syn::TrackerSpec spec;
        spec.level = 2;  // on target below 5 px
        spec.lag_s = 0.02;
        spec.gain = 1.0;
        spec.jitter_px = jitter;
        spec.seed = 3 + unsigned(jitter);
        const Analysed r = analyse(spec);
        const Measures& m = r.a.measures;
        ASSERT_TRUE(r.a.results.has_value());
        EXPECT_EQ(m.at("time_on_target_s"), double(r.truth.credited_s)) << "jitter " << jitter;
        EXPECT_EQ(r.a.results_credited_s, double(r.truth.credited_s));
        EXPECT_EQ(m.at("test_time_s"), double(r.truth.test_s));
        EXPECT_NEAR(m.at("time_on_target_pct") * spec.level / 4, r.a.results->score, 0.0005);
        EXPECT_TRUE(r.a.notes.empty()) << note_text(r.a.notes.front(), Language::en);
        // The 10-s bins add up to the whole.
        double credited = 0;
        for (const Bin& b : r.a.bins) credited += b.credited;
        EXPECT_EQ(credited, m.at("time_on_target_s"));
        EXPECT_EQ(r.a.bins.size(), 15u);
    }
}

// An exact follower is on target in every scored pass once the path settles; a cursor
// kept 100 px away never is.
TEST(TrackerMeasures, ErrorAndRunsOfExtremeCursors) {
    syn::TrackerSpec exact;
    exact.lag_s = 0;
    exact.gain = 1;
    exact.watcher = false;
    exact.redraw = false;
    const Analysed e = analyse(exact);
    // The cursor shows the target drawn in the pass before: the error is one pass's step.
    EXPECT_LT(e.a.measures.at("mae_px"), 3.0);
    EXPECT_GE(e.a.measures.at("on_target_runs"), 1.0);
    EXPECT_LE(e.a.measures.at("rmse_px"), 4.0);

    // An exact follower with a lag: the velocities match exactly.
    syn::TrackerSpec late = exact;
    late.lag_s = 0.15;
    const Analysed l = analyse(late);
    EXPECT_GT(l.a.measures.at("lag_peak_r"), 0.99);
    EXPECT_NEAR(l.a.measures.at("lag_ms"), 150, 1.5);

    syn::TrackerSpec away = exact;
    away.offset_px = 200;
    away.gain = 0;  // held at the right bound, 600, beyond the first path's reach (550)
    const Analysed f = analyse(away);
    EXPECT_EQ(f.a.measures.at("time_on_target_s"), 0.0);
    EXPECT_EQ(f.a.measures.at("on_target_runs"), 0.0);
    EXPECT_TRUE(is_na(f.a.measures.at("on_target_run_mean_s")));
    EXPECT_GT(f.a.measures.at("rmse_px"), f.a.measures.at("mae_px") - 1e-9);
    // A cursor that never moved has no lag and no phase (a sine fitted to it is noise).
    EXPECT_TRUE(is_na(f.a.measures.at("lag_ms")));
    EXPECT_TRUE(is_na(f.a.measures.at("phase_x_deg")));
    EXPECT_NEAR(f.a.measures.at("gain_x"), 0, 1e-9);
    // The same on the second track of mode 2: the first cursor follows, the second stays.
    syn::TrackerSpec still_y = exact;
    still_y.mode = 2;
    still_y.still_y = true;
    const Analysed y = analyse(still_y);
    EXPECT_FALSE(is_na(y.a.measures.at("phase_x_deg")));
    EXPECT_TRUE(is_na(y.a.measures.at("phase_y_deg")));
}

// A cursor pulled off target in the second after each watcher movement shows it.
TEST(TrackerMeasures, WatcherPullShowsInTheWindowError) {
    syn::TrackerSpec spec;
    spec.lag_s = 0.05;
    spec.gain = 1;
    spec.watcher = true;
    spec.watcher_pull_px = 0;
    const Analysed calm = analyse(spec);
    spec.watcher_pull_px = 25;
    const Analysed pulled = analyse(spec);
    ASSERT_GT(pulled.a.watchers.size(), 5u);
    EXPECT_EQ(pulled.a.measures.at("watcher_movements"), double(pulled.truth.watchers));
    EXPECT_GT(pulled.a.measures.at("watcher_error_diff_px"),
              calm.a.measures.at("watcher_error_diff_px") + 10);
    EXPECT_NEAR(calm.a.measures.at("watcher_error_diff_px"), 0, 3);
}

// Esc ends the run without a results line; what was recorded is still measured.
TEST(TrackerMeasures, AbortedRunIsMeasuredWithoutResults) {
    syn::TrackerSpec spec;
    spec.abort_at_s = 40;
    const Analysed r = analyse(spec);
    EXPECT_FALSE(r.run.completed);
    EXPECT_FALSE(r.a.results.has_value());
    // The pass that saw second 40 took the Esc and was not scored.
    EXPECT_EQ(r.a.measures.at("test_time_s"), 39.0);
    EXPECT_EQ(r.a.measures.at("time_on_target_s"), double(r.truth.credited_s));
    EXPECT_EQ(r.a.bins.size(), 4u);
}

// A run cut short in a transition (Esc, a closed window) leaves the steps its last pass
// drew without that pass's own row: the record is read and measured. Rows out of the order
// of passes are refused.
TEST(TrackerMeasures, ARunCutShortInATransitionIsReadAndDisorderIsNot) {
    syn::TrackerSpec spec;
    spec.seed = 5;
    const std::string dir = testing_folder("tracker_measures_cut");
    const syn::TrackerTruth truth = syn::write_tracker(dir, spec);
    const std::string data = dir + "/data/" + truth.stem;
    std::ifstream in(data + "_rec-samples_data.csv");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    in.close();
    // in_transition is the third field from the end.
    auto step_row = [](const std::string& line) {
        size_t at = line.size();
        for (int k = 0; k < 3; ++k) at = line.rfind(',', at - 1);
        return line.compare(at, 3, ",1,") == 0;
    };
    // The first pass past the first thousand rows with a transition: its own row goes, and
    // the record ends with its steps.
    size_t own = 1000;
    while (own + 1 < lines.size() && !step_row(lines[own + 1])) ++own;
    ASSERT_LT(own + 1, lines.size());
    size_t end = own + 1;
    while (end < lines.size() && step_row(lines[end])) ++end;
    std::string cut;
    for (size_t i = 0; i < end; ++i)
        if (i != own) cut += lines[i] + "\n";
    std::ofstream(data + "_rec-samples_data.csv", std::ios::trunc) << cut;
    RunInfo run;
    std::string error;
    ASSERT_TRUE(read_run_info(data + "_session.json", &run, &error)) << error;
    run.completed = false;
    TrackerRecord record;
    ASSERT_TRUE(read_tracker_record(run, &record, &error)) << error;
    EXPECT_EQ(record.samples.rows(), end - 2);
    TrackerAnalysis a;
    EXPECT_TRUE(analyse_tracker(run, record, &a, &error)) << error;

    // A pass's own row that repeats the pass before it.
    size_t i = 50;
    while (step_row(lines[i]) || step_row(lines[i + 1])) ++i;
    ASSERT_LT(i + 1, own);
    std::string repeated;
    for (size_t k = 0; k < end; ++k) {
        const std::string& l = lines[k];
        repeated +=
            (k == i + 1 ? lines[i].substr(0, lines[i].find(',')) + l.substr(l.find(',')) : l) +
            "\n";
    }
    std::ofstream(data + "_rec-samples_data.csv", std::ios::trunc) << repeated;
    EXPECT_FALSE(read_tracker_record(run, &record, &error));
    EXPECT_NE(error.find(":" + std::to_string(i + 2) + ": rows out of the order"),
              std::string::npos)
        << error;
}

// Records written before the samples lost their `step` column (0 for a pass's own row, k for
// its k-th transition step) are measured as the records without it.
TEST(TrackerMeasures, RecordsWithTheOlderStepColumnGiveTheSameMeasures) {
    syn::TrackerSpec spec;
    spec.level = 3;
    spec.seed = 11;
    const std::string dir = testing_folder("tracker_measures_step");
    const syn::TrackerTruth truth = syn::write_tracker(dir, spec);
    std::string error;
    RunInfo run;
    ASSERT_TRUE(read_run_info(dir + "/data/" + truth.stem + "_session.json", &run, &error))
        << error;
    auto measure = [&](TrackerAnalysis* a) {
        TrackerRecord record;
        ASSERT_TRUE(read_tracker_record(run, &record, &error)) << error;
        ASSERT_TRUE(analyse_tracker(run, record, a, &error)) << error;
    };
    TrackerAnalysis now, older;
    measure(&now);

    const std::string path = dir + "/data/" + truth.stem + "_rec-samples_data.csv";
    std::ifstream in(path);
    std::string line, rewritten;
    std::getline(in, line);
    ASSERT_EQ(line.rfind("pass,time_s,", 0), 0u) << line;
    rewritten = "pass,step," + line.substr(5) + "\n";
    std::string pass_now;
    int step = 0, steps = 0;
    while (std::getline(in, line)) {
        const std::string pass = line.substr(0, line.find(','));
        // in_transition is the third field from the end.
        size_t at = line.size();
        for (int k = 0; k < 3; ++k) at = line.rfind(',', at - 1);
        const bool transition = line.compare(at, 3, ",1,") == 0;
        step = transition ? step + 1 : 0;
        ASSERT_TRUE(transition ? pass == pass_now : pass != pass_now) << line;
        pass_now = pass;
        steps += transition;
        rewritten += pass + "," + std::to_string(step) + line.substr(pass.size()) + "\n";
    }
    ASSERT_GT(steps, 0);  // the run has transitions, so the column's values matter
    in.close();
    std::ofstream(path, std::ios::trunc) << rewritten;
    measure(&older);

    ASSERT_EQ(older.measures.size(), now.measures.size());
    for (const auto& [name, value] : now.measures) {
        ASSERT_TRUE(older.measures.count(name)) << name;
        const double o = older.measures.at(name);
        EXPECT_TRUE(o == value || (std::isnan(o) && std::isnan(value))) << name;
    }
    EXPECT_EQ(older.target_x.v, now.target_x.v);
    EXPECT_EQ(older.cursor_x.t, now.cursor_x.t);
}

// The visual angle of an error: each component in mm on its own axis of the 640 x 350
// picture, then 2 atan(length / 2 distance).
TEST(TrackerMeasures, VisualAngleOfAnError) {
    const double one_deg_mm = 2 * 500 * std::tan(0.5 * M_PI / 180);  // 1 deg at 500 mm
    const struct {
        const char* name;
        Viewing v;
        double dx, dy, deg;
    } cases[] = {
        {"none", {640, 350, 500}, 0, 0, 0},
        {"horizontal, 1 mm a pixel", {640, 350, 500}, one_deg_mm, 0, 1},
        {"vertical, 2 mm a pixel", {640, 700, 500}, 0, one_deg_mm / 2, 1},
        {"vertical does not use the width", {1280, 350, 500}, 0, one_deg_mm, 1},
        {"3-4-5 in mm", {640, 350, 5 / (2 * std::tan(0.5 * M_PI / 180))}, 3, -4, 1},
        {"a quarter turn", {640, 350, 320}, -640, 0, 90},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(visual_angle_deg(c.v, c.dx, c.dy), c.deg, 1e-9) << c.name;
}

// The viewing comes from the session's station, only when all three sizes are there.
TEST(TrackerMeasures, ViewingOnlyWhenTheStationGivesIt) {
    syn::TrackerSpec spec;
    spec.pass_s = 0.05;
    EXPECT_FALSE(viewing_of(analyse(spec).run));
    spec.context.screen_width_mm = 300;
    spec.context.viewing_distance_mm = 600;
    Analysed a = analyse(spec);
    EXPECT_FALSE(viewing_of(a.run));
    EXPECT_TRUE(is_na(a.a.measures.at("rmse_deg")));
    spec.context.screen_height_mm = 220;
    a = analyse(spec);
    const std::optional<Viewing> v = viewing_of(a.run);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->width_mm, 300);
    EXPECT_EQ(v->height_mm, 220);
    EXPECT_EQ(v->distance_mm, 600);
    EXPECT_FALSE(is_na(a.a.measures.at("rmse_deg")));
    for (const Bin& b : a.a.bins) EXPECT_EQ(is_na(b.mae_deg), is_na(b.mae)) << b.bin;
}

}  // namespace
}  // namespace report
