// The tracker's measures (docs/measures.md) and the series its page plots, from one run's
// record.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "report/page_texts.h"
#include "report/records.h"
#include "report/text.h"

namespace report {

// Measure values by name (kNA when not defined for the run).
using Measures = std::map<std::string, double>;

struct Series {
    std::vector<double> t, v;
};

struct ScoredPass {
    double time = 0;
    int test_s = 0;
    double ex = 0, ey = 0, err = 0;  // err kNA in modes without an error
    double angle_deg = kNA;          // err as a visual angle (kNA when the viewing is unknown)
    bool on = false, credited = false;
};

struct Segment {
    double start_s = 0, end_s = 0;  // machine time; end is the next segment's start
    bool redraw = false;
    double period_x = 0, period_y = 0, amplitude_x = 0, amplitude_y = 0, crit_rad = 0;
    size_t fitted_passes = 0;
    double period_x_s = kNA;  // T1 in machine seconds over the fitted passes
    double gain_x = kNA, phase_x_deg = kNA, gain_y = kNA, phase_y_deg = kNA;
};

struct Span {
    double onset = 0, duration = 0;
};

struct WatcherMove {
    double onset = 0, duration = 0;
    std::string kind;
    int frames = 0;
    double window_error = kNA;  // mean error in its window
};

struct TestSecond {
    bool scored = false, credited = false;
    double mean_error = kNA;
};

struct Bin {
    int bin = 0, first_s = 0, last_s = 0;
    int seconds = 0, scored = 0, credited = 0;
    double pct = kNA, mae = kNA, mae_deg = kNA;
};

struct TrackerAnalysis {
    int mode = 1, level = 0;
    double start_s = 0, end_s = 0;                  // first and last row
    Series target_x, cursor_x, target_y, cursor_y;  // as shown; y only in mode 2
    Series error;                                   // of the scored passes
    std::vector<ScoredPass> passes;
    std::vector<Segment> segments;
    std::vector<Span> transitions;
    std::vector<WatcherMove> watchers;
    std::vector<TestSecond> seconds;  // by test second, 0 .. test_time_s
    std::vector<Bin> bins;
    int best_second = -1, worst_second = -1;
    Measures measures;
    std::optional<TrackerResults> results;
    // Credited seconds the results line's score stands for (score × 4 ÷ level % of the test).
    double results_credited_s = kNA;
    std::vector<Note> notes;  // disagreements and oddities worth showing
};

// The station's viewing: the size of the visible 640 x 350 picture on the screen and the
// distance from the eyes to the screen, in mm. Known when the session file gives all three.
struct Viewing {
    double width_mm = 0, height_mm = 0, distance_mm = 0;
};
std::optional<Viewing> viewing_of(const RunInfo& run);
// The visual angle (degrees) of an error of (dx, dy) picture pixels: each component in mm on
// its own axis, then 2 atan(length / 2 distance).
double visual_angle_deg(const Viewing& v, double dx_px, double dy_px);

bool analyse_tracker(const RunInfo& run, const TrackerRecord& record, TrackerAnalysis* out,
                     std::string* error);

}  // namespace report
