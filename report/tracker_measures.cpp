/*
 * Turns one tracker run's sample rows and event rows into error, time-on-target, lag, gain, phase
 * and watcher measures, plus the series, segments, seconds and bins that go with them.
 * analyse_tracker drives the steps, and they share one TrackerAnalysis that each step reads and
 * extends, so their order matters. The mode is settled first, because it decides whether a pass
 * has an error and whether there is a second axis. The rows then become scored passes and plotted
 * series; the lag comes from the series, and gain and phase need both that lag and the path
 * segments taken from the events. A measure that cannot be worked out stays kNA, and disagreements
 * within the record are collected as notes.
 */
#include "report/tracker_measures.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "report/signal.h"
#include "report/text.h"
#include "tracker/display.h"
#include "tracker/game.h"

namespace report {

namespace {

// The horizontal track's row and the target's start position (before the first pass draws
// it), as the program has them.
constexpr double kTrackRow = tracker::kHorizontalTrackY;
// These stand in as the previous target for the first pass's error, since no earlier row says
// where the target was.
constexpr double kTargetStartX = tracker::Game{}.XscOld, kTargetStartY = tracker::Game{}.YscOld;
// Cross-correlation grid and its lag range.
constexpr double kGridStep_s = 0.001;
// 1000 steps of 1 ms limit the search to a lag of 1 s.
constexpr size_t kMaxLagSteps = 1000;
constexpr size_t kVelocitySmoothing = 12;  // grid steps each side: a 25-ms average
// The peak is looked for on every 16th grid point first: the velocities, averaged over
// 25 ms, are smooth enough at that scale for the target's fastest oscillation (about 9 Hz).
constexpr size_t kCoarseLag = 16;
// A segment's fit starts this long after the lag has passed, and needs this much data.
constexpr double kFitMargin_s = 0.05;
// With fewer passes, fit_axis returns kNA for gain and phase instead of fitting.
constexpr size_t kMinFitPasses = 50;
// The picture of EGA mode 10h, which fills the screen's visible area.
constexpr double kPictureWidth_px = 640, kPictureHeight_px = 350;
// The window after a watcher movement.
constexpr double kWatcherWindow_s = 1.0;

// Unlike median, this does not drop kNA entries, so callers filter them out first. An empty list
// gives kNA, which is how a measure without data stays undefined.
double mean(const std::vector<double>& v) {
    if (v.empty()) return kNA;
    double s = 0;
    for (double x : v) s += x;
    return s / double(v.size());
}

// Takes its own copy because it erases and sorts. The kNA entries must go before the sort, which
// needs values that compare consistently. For 0.8, kNA and 0.9 the result is 0.85; if nothing is
// left it is kNA.
double median(std::vector<double> v) {
    v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return is_na(x); }), v.end());
    if (v.empty()) return kNA;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// Brings an angle into the range above -180 up to and including 180: -190 becomes 170, and -180
// becomes 180.
double wrap_degrees(double d) {
    while (d > 180) d -= 360;
    while (d <= -180) d += 360;
    return d;
}

// Stays kNA wherever the data cannot support a value; the gain can be known while the phase is
// not.
struct Fit {
    double gain = kNA, phase_deg = kNA;
};

// Fits a sine of the same known period to the target and to the cursor, then compares the two.
// Gain is the ratio of the amplitudes, so a cursor swinging 40 px against a target's 50 px gives
// 0.8. Here t and period are both in path time, not machine seconds.
Fit fit_axis(const std::vector<double>& t, const std::vector<double>& target,
             const std::vector<double>& cursor, double period) {
    Fit f;
    // Written as a negated comparison so that a NaN period is refused along with zero and negative
    // ones.
    if (!(period > 0) || t.size() < kMinFitPasses) return f;
    const double span = t.back() - t.front();
    // Less than one full period would not pin down the amplitude and phase of the sine.
    if (span < period) return f;
    const double omega = 2 * std::numbers::pi / period;
    const SineFit ft = fit_sine(t, target, omega);
    const SineFit fc = fit_sine(t, cursor, omega);
    // The target's amplitude is the divisor of the gain, so a target that stood still on this axis
    // leaves both results at kNA.
    if (!ft.ok || !fc.ok || !(ft.amplitude() > 0)) return f;
    f.gain = fc.amplitude() / ft.amplitude();
    // A cursor that did not move has no phase: its fitted sine is rounding noise.
    const bool moved =
        std::any_of(cursor.begin(), cursor.end(), [&](double v) { return v != cursor.front(); });
    // Cursor minus target, so a cursor that trails the target has a negative phase. The difference
    // of two phases can leave the half-turn range, hence the wrapping.
    if (moved) f.phase_deg = wrap_degrees((fc.phase() - ft.phase()) * 180 / std::numbers::pi);
    return f;
}

// What the fits of a segment need, per scored pass.
struct FitInputs {
    // These run parallel to TrackerAnalysis::passes: index j is the same pass in both, which
    // fit_segment relies on. The last list holds the second cursor's y, the one that follows the
    // second track.
    std::vector<double> path_t, tx, ty, cx, cy;
};

bool two_tracks(const TrackerAnalysis& a) {
    return a.mode == 2;
}

// In other modes the passes are still collected, but their err is kNA, and the lag, gain and
// watcher steps return early.
bool has_error(const TrackerAnalysis& a) {
    return a.mode == 1 || a.mode == 2;
}

// Must run before the other steps, which read a.mode, a.start_s and a.end_s.
void take_mode_and_span(const RunInfo& run, const TrackerRecord& record, TrackerAnalysis& a) {
    const CsvTable& s = record.samples;
    const auto& ty = s.num("target_y_px");
    const auto& time = s.num("time_s");
    a.level = run.level.value_or(0);
    if (run.mode) {
        a.mode = *run.mode;
    } else {
        // Without a recorded mode, one known second-track target position is enough to take the
        // run as mode 2; otherwise it counts as mode 1. The guess is reported in a note.
        a.mode = std::any_of(ty.begin(), ty.end(), [](double v) { return !is_na(v); }) ? 2 : 1;
        a.notes.push_back({Text::note_no_mode, {std::to_string(a.mode)}});
    }
    if (record.cut_last_line) a.notes.push_back({Text::note_cut_last_line, {}});
    if (s.rows() == 0) {
        a.notes.push_back({Text::note_no_passes, {}});
    } else {
        // The first and last elements exist only when there are rows, so an empty record keeps
        // both times at 0.
        a.start_s = time.front();
        a.end_s = time.back();
    }
}

// Rows: the series as shown, and the scored passes with their error.
void take_rows(const CsvTable& s, TrackerAnalysis& a, FitInputs* fit) {
    const size_t n = s.rows();
    const auto& pass = s.num("pass");
    const auto& in_transition = s.num("in_transition");
    const auto& time = s.num("time_s");
    const auto& test = s.num("test_time_s");
    const auto& path_t = s.num("path_t");
    const auto& tx = s.num("target_x_px");
    const auto& ty = s.num("target_y_px");
    const auto& cx = s.num("cursor_x_px");
    const auto& cy = s.num("cursor_y_px");
    const auto& c2y = s.num("cursor2_y_px");
    const auto& on = s.num("on_target");
    const auto& credited = s.num("credited");
    const bool two = two_tracks(a);
    for (Series* series : {&a.target_x, &a.cursor_x, &a.target_y, &a.cursor_y}) {
        // The y series stay empty with a single track, and measure_lag tests for that.
        if (!two && (series == &a.target_y || series == &a.cursor_y)) continue;
        series->t.reserve(n);
        series->v.reserve(n);
    }
    // Holds the target left by the previous pass row, because a pass is scored against the target
    // that was on screen before it drew the new one. If pass 1 leaves the target at 300 and pass 2
    // has the cursor at 306, the error of pass 2 is 6 px, wherever pass 2 then draws the target.
    double prev_tx = kTargetStartX, prev_ty = kTargetStartY;
    for (size_t i = 0; i < n; ++i) {
        const bool pass_row = in_transition[i] == 0;
        // A pass row followed by its transition steps holds the target drawn at the pass's
        // end; the steps show where it was meanwhile.
        const bool has_steps = pass_row && i + 1 < n && pass[i + 1] == pass[i];
        // The target of a pass row with steps is left out of the series, as it would show the end
        // position before the steps that lead there. The cursor is kept for these rows too.
        if (!has_steps) {
            a.target_x.t.push_back(time[i]);
            a.target_x.v.push_back(tx[i]);
            if (two && !is_na(ty[i])) {
                a.target_y.t.push_back(time[i]);
                a.target_y.v.push_back(ty[i]);
            }
        }
        a.cursor_x.t.push_back(time[i]);
        a.cursor_x.v.push_back(cx[i]);
        if (two) {
            a.cursor_y.t.push_back(time[i]);
            a.cursor_y.v.push_back(c2y[i]);
        }
        // Transition rows serve the plotted series alone: they are not scored and must not change
        // the previous target position.
        if (!pass_row) continue;
        // A pass row without an on-target value was not scored. It still updates the previous
        // target below, since the next pass is measured against what it drew.
        if (!is_na(on[i])) {
            ScoredPass p;
            p.time = time[i];
            p.test_s = is_na(test[i]) ? 0 : int(test[i]);
            p.on = on[i] == 1;
            p.credited = credited[i] == 1;
            if (has_error(a)) {
                p.ex = cx[i] - prev_tx;
                // With two tracks the vertical error is the second cursor against the second
                // target. With one, the target's row is fixed, so the first cursor's height above
                // or below that row counts.
                p.ey = two ? c2y[i] - prev_ty : cy[i] - kTrackRow;
                p.err = std::hypot(p.ex, p.ey);
                if (is_na(p.err)) p.err = kNA;
            } else {
                p.err = kNA;
            }
            a.passes.push_back(p);
            // The error series and the fit inputs get one entry per scored pass, here and nowhere
            // else, to keep their indexes in step with a.passes.
            a.error.t.push_back(p.time);
            a.error.v.push_back(p.err);
            fit->path_t.push_back(path_t[i]);
            fit->tx.push_back(tx[i]);
            fit->cx.push_back(cx[i]);
            fit->ty.push_back(ty[i]);
            fit->cy.push_back(c2y[i]);
        }
        prev_tx = tx[i];
        // An unknown y keeps the last known one, so the next pass still has something to be
        // measured against.
        if (!is_na(ty[i])) prev_ty = ty[i];
    }
}

// Time on target: the largest test second scored and the credited rows.
void measure_time_on_target(const CsvTable& s, TrackerAnalysis& a, int* test_time,
                            double* credited_rows) {
    Measures& m = a.measures;
    *test_time = 0;
    // The test's length is the largest second seen among scored passes, not the number of
    // different seconds.
    for (const ScoredPass& p : a.passes) *test_time = std::max(*test_time, p.test_s);
    *credited_rows = 0;
    // Each credited row stands for one second on target, so the count is already in seconds: 30
    // credited rows in a 150-s test make 20 %.
    for (double c : s.num("credited")) *credited_rows += c == 1 ? 1 : 0;
    if (!a.passes.empty()) {
        m["test_time_s"] = *test_time;
        m["time_on_target_s"] = *credited_rows;
        // A run scored only within second 0 has no length to divide by, so its percentage stays
        // kNA.
        if (*test_time > 0) m["time_on_target_pct"] = 100.0 * *credited_rows / *test_time;
    }
}

// On-target runs: unbroken stretches of scored passes on target.
void measure_on_target_runs(const CsvTable& s, TrackerAnalysis& a) {
    const size_t n = s.rows();
    const auto& in_transition = s.num("in_transition");
    const auto& time = s.num("time_s");
    const auto& on = s.num("on_target");
    std::vector<double> lengths;
    // A negative start means that no run is open; row times are taken to be zero or more.
    double run_start = -1;
    for (size_t i = 0; i < n; ++i) {
        // A transition row is no hit, so a transition ends an open run.
        const bool hit = in_transition[i] == 0 && on[i] == 1;
        if (hit && run_start < 0) run_start = time[i];
        if (!hit && run_start >= 0) {
            // A run lasts until the first row that breaks it: hits at 1.00 and 1.01 s followed by
            // a miss at 1.02 s count as 0.02 s.
            lengths.push_back(time[i] - run_start);
            run_start = -1;
        }
    }
    // A run still open at the end is closed at the last row's time. An open run implies at least
    // one row, so the index is valid.
    if (run_start >= 0) lengths.push_back(time[n - 1] - run_start);
    if (!a.passes.empty()) {
        a.measures["on_target_runs"] = double(lengths.size());
        a.measures["on_target_run_mean_s"] = mean(lengths);
    }
}

// The visual angle of each scored pass's error, when the viewing is known.
void take_angles(const RunInfo& run, TrackerAnalysis& a) {
    const std::optional<Viewing> v = viewing_of(run);
    // Without the viewing, the angles keep their default kNA and the degree measures follow suit.
    if (!v) return;
    for (ScoredPass& p : a.passes)
        if (!is_na(p.err)) p.angle_deg = visual_angle_deg(*v, p.ex, p.ey);
}

// Squares weigh large errors more than mean does: errors of 3, 4 and 12 px give about 7.5 here
// against a mean of 6.33. Like mean, it expects kNA to be filtered out already.
double rms(const std::vector<double>& v) {
    if (v.empty()) return kNA;
    double sq = 0;
    for (double e : v) sq += e * e;
    return std::sqrt(sq / double(v.size()));
}

void measure_error(TrackerAnalysis& a) {
    std::vector<double> errors, angles;
    for (const ScoredPass& p : a.passes) {
        if (!is_na(p.err)) errors.push_back(p.err);
        if (!is_na(p.angle_deg)) angles.push_back(p.angle_deg);
    }
    // In a mode without an error the four measures keep the kNA set by analyse_tracker.
    if (errors.empty()) return;
    a.measures["rmse_px"] = rms(errors);
    a.measures["mae_px"] = mean(errors);
    a.measures["rmse_deg"] = rms(angles);
    a.measures["mae_deg"] = mean(angles);
}

// Positions joined between rows and velocities averaged over 25 ms: whole-pixel steps a few
// passes apart would otherwise be a comb of spikes whose cross-correlation peaks wherever
// two combs happen to line up.
std::vector<double> grid_velocity(const Series& s, double start_s, size_t grid) {
    // Unknown positions are dropped before the velocities are taken, so the rows on either side of
    // a gap are joined directly.
    Series known;
    for (size_t i = 0; i < s.t.size(); ++i)
        if (!is_na(s.v[i])) {
            known.t.push_back(s.t[i]);
            known.v.push_back(s.v[i]);
        }
    return smoothed_grid_velocity(known.t, known.v, start_s, kGridStep_s, grid, kVelocitySmoothing);
}

// Lag: cross-correlation of target and cursor velocities on a 1-ms grid. Returns the lag in
// seconds (kNA when there is none).
double measure_lag(TrackerAnalysis& a, size_t rows) {
    // The grid needs at least two rows and a positive time span.
    if (!has_error(a) || rows <= 1 || !(a.end_s > a.start_s)) return kNA;
    // Both ends of the span get a grid point: 2.5 s gives 2501 points. All series start at
    // a.start_s and share this length, so equal indexes mean equal times.
    const size_t grid = size_t((a.end_s - a.start_s) / kGridStep_s) + 1;
    std::vector<std::vector<double>> va, vb;
    va.push_back(grid_velocity(a.target_x, a.start_s, grid));
    vb.push_back(grid_velocity(a.cursor_x, a.start_s, grid));
    // With two tracks both axes go into one correlation, which yields a single lag for the run.
    if (two_tracks(a) && !a.target_y.t.empty()) {
        va.push_back(grid_velocity(a.target_y, a.start_s, grid));
        vb.push_back(grid_velocity(a.cursor_y, a.start_s, grid));
    }
    // A jump of the cursor (the mouse put down elsewhere, the first move from its start
    // position) would outweigh the whole run: its velocity is limited to twice the
    // target's largest.
    for (size_t k = 0; k < va.size(); ++k) {
        // The limit is set per axis from that axis's own target. If the target never moved there,
        // the limit is 0 and the cursor's velocity is flattened to 0 as well.
        double vmax = 0;
        for (double x : va[k]) vmax = std::max(vmax, std::fabs(x));
        for (double& x : vb[k]) x = std::clamp(x, -2 * vmax, 2 * vmax);
    }
    const LagPeak peak = cross_correlation_peak(va, vb, kMaxLagSteps, kCoarseLag);
    if (!peak.found) return kNA;
    // The peak's lag counts grid steps: 200 steps are 0.2 s, stored as 200 ms but returned in
    // seconds for measure_gain_phase.
    const double lag_s = peak.lag * kGridStep_s;
    a.measures["lag_ms"] = lag_s * 1000;
    a.measures["lag_peak_r"] = peak.r;
    return lag_s;
}

// Events: path segments, transitions, watcher movements.
void take_events(const CsvTable& e, TrackerAnalysis& a) {
    const auto& onset = e.num("onset_s");
    const auto& duration = e.num("duration_s");
    const auto& kind = e.text("event");
    const auto& value = e.text("value");
    const auto& period_x = e.num("period_x");
    const auto& period_y = e.num("period_y");
    const auto& amp_x = e.num("amplitude_x_px");
    const auto& amp_y = e.num("amplitude_y_px");
    const auto& crit = e.num("crit_rad_px");
    const auto& frames = e.num("frames");
    for (size_t i = 0; i < e.rows(); ++i) {
        if (kind[i] == "path") {
            Segment seg;
            seg.start_s = onset[i];
            seg.redraw = value[i] == "redraw";
            seg.period_x = period_x[i];
            seg.period_y = period_y[i];
            seg.amplitude_x = amp_x[i];
            seg.amplitude_y = amp_y[i];
            seg.crit_rad = crit[i];
            // A segment's end is unknown until the next path event arrives, which closes the one
            // before it. This relies on the events being in time order.
            if (!a.segments.empty()) a.segments.back().end_s = seg.start_s;
            a.segments.push_back(seg);
        } else if (kind[i] == "transition") {
            a.transitions.push_back({onset[i], is_na(duration[i]) ? 0 : duration[i]});
        } else if (kind[i] == "watcher") {
            WatcherMove w;
            w.onset = onset[i];
            w.duration = is_na(duration[i]) ? 0 : duration[i];
            w.kind = value[i];
            w.frames = is_na(frames[i]) ? 0 : int(frames[i]);
            a.watchers.push_back(w);
        }
    }
    // The last segment has no successor and ends with the rows, but not before its own start,
    // should the path event come after the last row.
    if (!a.segments.empty()) a.segments.back().end_s = std::max(a.end_s, a.segments.back().start_s);
    a.measures["path_segments"] = double(a.segments.size());
    a.measures["watcher_movements"] = double(a.watchers.size());
}

// Gain and phase of one segment, from its scored passes from `from` (machine time) until
// `until`, starting at pass k.
void fit_segment(const TrackerAnalysis& a, const FitInputs& fit, size_t k, double from,
                 double until, Segment& seg) {
    std::vector<double> t, ta, ca, tb, cb, times;
    // The index j reads a.passes and the fit inputs alike. The upper bound is exclusive, so a pass
    // at the very start of the next segment belongs to that one.
    for (size_t j = k; j < a.passes.size() && a.passes[j].time < until; ++j) {
        if (a.passes[j].time < from) continue;
        t.push_back(fit.path_t[j]);
        times.push_back(a.passes[j].time);
        ta.push_back(fit.tx[j]);
        ca.push_back(fit.cx[j]);
        tb.push_back(fit.ty[j]);
        cb.push_back(fit.cy[j]);
    }
    seg.fitted_passes = t.size();
    // Converts the period from path time to machine seconds by the ratio of the two spans: if 10
    // units of path time took 5 s, a period of 3 becomes 1.5 s. The check keeps the divisor above
    // zero.
    if (t.size() >= 2 && t.back() > t.front())
        seg.period_x_s = seg.period_x * (times.back() - times.front()) / (t.back() - t.front());
    const Fit fx = fit_axis(t, ta, ca, seg.period_x);
    seg.gain_x = fx.gain;
    seg.phase_x_deg = fx.phase_deg;
    if (two_tracks(a)) {
        const Fit fy = fit_axis(t, tb, cb, seg.period_y);
        seg.gain_y = fy.gain;
        seg.phase_y_deg = fy.phase_deg;
    }
}

// Gain and phase per segment, from the scored passes after the segment's first pass plus
// the lag.
void measure_gain_phase(TrackerAnalysis& a, const FitInputs& fit, double lag_s) {
    if (!has_error(a)) return;
    // The cursor still answers the old path for the length of the lag, so those passes are
    // skipped: a lag of 0.2 s gives 0.25 s. An unknown or negative lag leaves just the margin.
    const double settle = (is_na(lag_s) ? 0 : std::max(lag_s, 0.0)) + kFitMargin_s;
    std::vector<double> gx, px, gy, py;
    // Carried over from segment to segment rather than reset, which works because segments and
    // passes both run forward in time.
    size_t k = 0;
    for (Segment& seg : a.segments) {
        while (k < a.passes.size() && a.passes[k].time < seg.start_s) ++k;
        // This segment and the later ones have no passes, so their values stay kNA and do not
        // enter the medians.
        if (k >= a.passes.size()) break;
        // A re-draw's own pass comes before its transition: the new path is followed from
        // the pass after it.
        const size_t first = seg.redraw && k + 1 < a.passes.size() ? k + 1 : k;
        const double from = a.passes[first].time + settle;
        // The last segment runs to the last row.
        const double until = &seg == &a.segments.back() ? INFINITY : seg.end_s;
        fit_segment(a, fit, k, from, until, seg);
        gx.push_back(seg.gain_x);
        px.push_back(seg.phase_x_deg);
        gy.push_back(seg.gain_y);
        py.push_back(seg.phase_y_deg);
    }
    // median skips the segments that could not be fitted, so short segments do not make the run's
    // value undefined.
    a.measures["gain_x"] = median(gx);
    a.measures["phase_x_deg"] = median(px);
    if (two_tracks(a)) {
        a.measures["gain_y"] = median(gy);
        a.measures["phase_y_deg"] = median(py);
    }
}

// The watcher: error in the second after each movement against the rest.
void measure_watcher(TrackerAnalysis& a) {
    if (!has_error(a) || a.watchers.empty()) return;
    std::vector<double> inside, outside, inside_deg, outside_deg;
    std::vector<std::vector<double>> per(a.watchers.size());
    // First movement whose window may still be open. It only moves forward, which needs passes and
    // movements in time order.
    size_t w0 = 0;
    for (const ScoredPass& p : a.passes) {
        if (is_na(p.err)) continue;
        while (w0 < a.watchers.size() &&
               a.watchers[w0].onset + a.watchers[w0].duration + kWatcherWindow_s <= p.time)
            ++w0;
        bool in = false;
        // Later movements must be checked one by one, since windows can overlap and differ in
        // length. A window runs from the onset to 1 s after the movement's end: onset 10.0 s and
        // duration 0.4 s cover 10.0 up to, but not including, 11.4 s.
        for (size_t w = w0; w < a.watchers.size() && a.watchers[w].onset <= p.time; ++w) {
            if (p.time < a.watchers[w].onset + a.watchers[w].duration + kWatcherWindow_s) {
                in = true;
                per[w].push_back(p.err);
            }
        }
        (in ? inside : outside).push_back(p.err);
        if (!is_na(p.angle_deg)) (in ? inside_deg : outside_deg).push_back(p.angle_deg);
    }
    for (size_t w = 0; w < a.watchers.size(); ++w) a.watchers[w].window_error = mean(per[w]);
    Measures& m = a.measures;
    m["watcher_error_px"] = mean(inside);
    m["baseline_error_px"] = mean(outside);
    m["watcher_error_diff_px"] = m["watcher_error_px"] - m["baseline_error_px"];
    m["watcher_error_deg"] = mean(inside_deg);
    m["baseline_error_deg"] = mean(outside_deg);
    m["watcher_error_diff_deg"] = m["watcher_error_deg"] - m["baseline_error_deg"];
}

// The error summed and counted per test second.
struct SecondSums {
    // Sums and counts are kept apart so that take_bins can pool passes. One pass of 10 px in one
    // second and three of 2 px in the next make 16 / 4 = 4 px, not the 6 px that averaging the two
    // means would give.
    std::vector<double> sum, count, angle_sum, angle_count;
};

// Test seconds: which were scored and credited, their mean error, the best and the worst.
SecondSums take_seconds(TrackerAnalysis& a, int test_time) {
    // One entry more than the test's length, so that the test second itself is the index, with
    // second 0 included.
    a.seconds.assign(size_t(test_time) + 1, TestSecond{});
    const std::vector<double> zeros(a.seconds.size(), 0.0);
    SecondSums s{zeros, zeros, zeros, zeros};
    for (const ScoredPass& p : a.passes) {
        if (p.test_s < 0 || p.test_s > test_time) continue;
        TestSecond& sec = a.seconds[size_t(p.test_s)];
        sec.scored = true;
        if (p.credited) sec.credited = true;
        if (!is_na(p.err)) {
            s.sum[size_t(p.test_s)] += p.err;
            s.count[size_t(p.test_s)] += 1;
        }
        if (!is_na(p.angle_deg)) {
            s.angle_sum[size_t(p.test_s)] += p.angle_deg;
            s.angle_count[size_t(p.test_s)] += 1;
        }
    }
    double best = 0, worst = 0;
    for (size_t i = 0; i < a.seconds.size(); ++i) {
        // A second without a known error keeps mean_error at kNA and cannot become the best or the
        // worst.
        if (s.count[i] == 0) continue;
        const double me = s.sum[i] / s.count[i];
        a.seconds[i].mean_error = me;
        // The initial -1 lets the first second with an error set the mark; the strict comparison
        // then leaves ties with the earlier second.
        if (a.best_second < 0 || me < best) {
            best = me;
            a.best_second = int(i);
        }
        if (a.worst_second < 0 || me > worst) {
            worst = me;
            a.worst_second = int(i);
        }
    }
    return s;
}

// The 10-s bins of the test seconds.
void take_bins(TrackerAnalysis& a, int test_time, const SecondSums& s) {
    // Rounds up so that a partial bin is kept: 39 s give 4 bins, 150 s give 15. Second 0 lies
    // before the first bin and belongs to none.
    const int nbins = (test_time + 9) / 10;
    for (int b = 1; b <= nbins; ++b) {
        Bin bin;
        bin.bin = b;
        bin.first_s = 10 * (b - 1) + 1;
        bin.last_s = 10 * b;
        double esum = 0, ecount = 0, asum = 0, acount = 0;
        // The last bin can be cut short. For a 39-s test, bin 4 is labelled 31 to 40 but counts 9
        // seconds, and its percentage is taken of those 9.
        for (int sec = bin.first_s; sec <= bin.last_s && sec <= test_time; ++sec) {
            ++bin.seconds;
            bin.scored += a.seconds[size_t(sec)].scored ? 1 : 0;
            bin.credited += a.seconds[size_t(sec)].credited ? 1 : 0;
            esum += s.sum[size_t(sec)];
            ecount += s.count[size_t(sec)];
            asum += s.angle_sum[size_t(sec)];
            acount += s.angle_count[size_t(sec)];
        }
        bin.pct = bin.seconds > 0 ? 100.0 * bin.credited / bin.seconds : kNA;
        bin.mae = ecount > 0 ? esum / ecount : kNA;
        bin.mae_deg = acount > 0 ? asum / acount : kNA;
        a.bins.push_back(bin);
    }
}

// The results line, and whether it agrees with the record.
void check_results_line(const RunInfo& run, TrackerAnalysis& a, int test_time,
                        double credited_rows) {
    // A run without a results line, such as an aborted one, has nothing to compare and gets no
    // note.
    if (!run.results_line) return;
    TrackerResults r;
    std::string perr;
    if (!parse_tracker_results(*run.results_line, &r, &perr)) {
        a.notes.push_back({Text::note_results_unreadable, {perr}});
        return;
    }
    a.results = r;
    // Works back from the score to seconds: a score of 25 at level 2 is 50 %, which in a 150-s
    // test is 75 s. Rounding to a whole number allows the exact comparison with the credited rows
    // below.
    if (r.level > 0 && test_time > 0)
        a.results_credited_s = std::round(r.score * 4 / r.level / 100 * test_time);
    if (run.level && r.level != *run.level)
        a.notes.push_back(
            {Text::note_level_differs, {std::to_string(r.level), std::to_string(*run.level)}});
    if (!is_na(a.results_credited_s) && a.results_credited_s != credited_rows)
        a.notes.push_back({Text::note_score_differs,
                           {format_count(a.results_credited_s), format_count(credited_rows)}});
}

}  // namespace

std::optional<Viewing> viewing_of(const RunInfo& run) {
    // All three sizes are needed: width and height scale the two axes separately, and the distance
    // turns a length into an angle.
    if (!run.station || !run.station->screen_width_mm || !run.station->screen_height_mm ||
        !run.station->viewing_distance_mm)
        return std::nullopt;
    return Viewing{*run.station->screen_width_mm, *run.station->screen_height_mm,
                   *run.station->viewing_distance_mm};
}

double visual_angle_deg(const Viewing& v, double dx_px, double dy_px) {
    // The axes are scaled before the length is taken because a pixel need not be square on the
    // screen. On a picture 320 mm wide, 100 px across are 50 mm, which at 500 mm makes about 5.7
    // degrees.
    const double length_mm =
        std::hypot(dx_px * v.width_mm / kPictureWidth_px, dy_px * v.height_mm / kPictureHeight_px);
    return 2 * std::atan(length_mm / (2 * v.distance_mm)) * 180 / std::numbers::pi;
}

bool analyse_tracker(const RunInfo& run, const TrackerRecord& record, TrackerAnalysis* out,
                     std::string* error) {
    *out = TrackerAnalysis{};
    TrackerAnalysis& a = *out;
    take_mode_and_span(run, record, a);
    FitInputs fit;
    take_rows(record.samples, a, &fit);
    // Each name is entered beforehand so that a reader finds it in the map whatever the run
    // lacked; the steps below overwrite what they can work out.
    for (const char* name : {"test_time_s",
                             "time_on_target_s",
                             "time_on_target_pct",
                             "on_target_runs",
                             "on_target_run_mean_s",
                             "rmse_px",
                             "rmse_deg",
                             "mae_px",
                             "mae_deg",
                             "lag_ms",
                             "lag_peak_r",
                             "path_segments",
                             "gain_x",
                             "phase_x_deg",
                             "gain_y",
                             "phase_y_deg",
                             "watcher_movements",
                             "watcher_error_px",
                             "watcher_error_deg",
                             "baseline_error_px",
                             "baseline_error_deg",
                             "watcher_error_diff_px",
                             "watcher_error_diff_deg"})
        a.measures[name] = kNA;
    int test_time = 0;
    double credited_rows = 0;
    measure_time_on_target(record.samples, a, &test_time, &credited_rows);
    measure_on_target_runs(record.samples, a);
    take_angles(run, a);
    measure_error(a);
    // Uses the series from take_rows. The lag is handed on because measure_gain_phase has to skip
    // that much of each segment, and the segments themselves exist only after take_events.
    const double lag_s = measure_lag(a, record.samples.rows());
    take_events(record.events, a);
    measure_gain_phase(a, fit, lag_s);
    measure_watcher(a);
    // take_seconds is an argument, so it has filled a.seconds before the body of take_bins reads
    // it.
    if (!a.passes.empty()) take_bins(a, test_time, take_seconds(a, test_time));
    check_results_line(run, a, test_time, credited_rows);
    (void)error;
    return true;
}

}  // namespace report
