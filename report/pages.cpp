/*
 * Builds the complete HTML pages of tracker and labyrinth runs as strings, and recognises such
 * pages again from their bytes. A page function takes a run's record and its finished analysis,
 * opens the document through run_page_top, and appends fact rows, notes, the measures table,
 * inline SVG pictures and detail tables in reading order before the closing tail. Helpers return
 * fragments of markup and share nothing but constants, so the page's language is handed down from
 * call to call. Whether a helper expects plain text or ready HTML differs and has to be respected,
 * or text is escaped twice or not at all. The recognising functions look for the same bytes that
 * the head of a page writes, so the two sides must change together.
 */
#include "report/pages.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "report/measure_defs.h"
#include "report/page_texts.h"
#include "report/svg.h"
#include "report/text.h"
#include "tracker/game.h"

namespace report {

namespace {

// Colours: the sprites' own (target grey, cursor red), the bars' (time light green,
// on-target light blue), and the annotations.
constexpr const char* kTarget = "#505050";
// Also marks bumps against a wall, both in the labyrinth's walk and in the bars of the key times.
constexpr const char* kCursor = "#d62728";
constexpr const char* kError = "#7b3294";
constexpr const char* kTransition = "#f4a261";
constexpr const char* kRedraw = "#8c8c8c";
constexpr const char* kWatcher = "#1b9e77";
// Used for credited seconds and bins, for the on-target limit in the error plot, and for steps in
// the key times.
constexpr const char* kCredited = "#3b6fd8";
constexpr const char* kScored = "#d0d0d0";
// This colour and kInvented are also filled into the caption under the labyrinth pictures, so that
// the caption and the drawn walls cannot drift apart.
constexpr const char* kOmitted = "#e66101";
constexpr const char* kInvented = "#5e3c99";
constexpr const char* kWrongRoom = "#f6c6c6";
constexpr const char* kVisitedRoom = "#fff3c4";

// On-target threshold of a level (pixels), from the program's level table.
int crit_ok(int level) {
    // Levels count from 1 and the table's rows from 0, so level 1 reads row 0. The level must be a
    // valid one: error_plot checks for 1 to 9 before it calls this.
    return tracker::LevelPar[level - 1][tracker::kLevelCritOK];
}

// is_report_page looks for this exact text in a page's head. After an edit here, a page written
// with the earlier style and carrying none of the other marks is no longer recognised.
constexpr const char* kStyle =
    "body{font-family:sans-serif;margin:1em 2em;color:#222;line-height:1.35}"
    "h1{font-size:1.4em}h2{font-size:1.15em;margin-top:1.6em}"
    "table{border-collapse:collapse;margin:.5em 0}"
    "td,th{border:1px solid #ccc;padding:.15em .5em;text-align:left;vertical-align:top}"
    "td.n{text-align:right;font-variant-numeric:tabular-nums}"
    "th{background:#f3f3f3}.nav{font-size:.9em}.notes{background:#fff4e0;border:1px solid "
    "#e0b060;padding:.4em .8em}.small{font-size:.85em;color:#555}"
    "svg.plot{display:block;margin:.4em 0}svg.plot text{font:11px sans-serif;fill:#333}"
    "svg.plot .plot-title{font-weight:bold;font-size:12px}"
    "svg.plot .plot-area{fill:#fff;stroke:#999}svg.plot .grid line{stroke:#e8e8e8}"
    ".row{display:flex;flex-wrap:wrap;gap:1.5em;align-items:flex-start}";

// Writes from the doctype to the opened body. The title and fingerprint are plain text and are
// escaped here, while extra_head and extra_style go in as they are. An empty fingerprint leaves
// its meta tag out, which page_fingerprint later reports as an empty string. extra_style follows
// kStyle, so at equal specificity its rules win.
std::string head(const std::string& title, const std::string& fingerprint, Language lang,
                 std::string_view extra_head = {}, std::string_view extra_style = {}) {
    std::string h = page_start(lang) + kGeneratorMeta;
    if (!fingerprint.empty())
        h += "<meta name=\"report-inputs\" content=\"" + html_escape(fingerprint) + "\">\n";
    h += std::string(extra_head);
    h += "<title>" + html_escape(title) + "</title>\n<style>" + std::string(kStyle) +
         std::string(extra_style) + "</style>\n</head>\n<body>\n";
    return h;
}

const char* kTail = kPageEnd;

// Decimals by the unit's English name, with more digits for a table than for a page. A unit not
// listed, the empty one included, falls through to 6 or 3.
int decimals_for(const std::string& unit, bool for_table) {
    if (unit == "count" || unit == "0/1") return 0;
    // In a table, seconds with 6 decimals and milliseconds with 3 both end at the microsecond:
    // 0.012345 s and 12.345 ms carry the same digits.
    if (unit == "s") return for_table ? 6 : 3;
    if (unit == "ms") return for_table ? 3 : 1;
    // Degrees: of phase, and of visual angle (a pixel is a few hundredths of a degree).
    if (unit == "deg") return for_table ? 3 : 2;
    if (unit == "px" || unit == "%") return for_table ? 4 : 2;
    return for_table ? 6 : 3;
}

std::string fmt(double v, int decimals) {
    return format_number(v, decimals);
}

// The text goes in unescaped because some cells hold links or rendered markdown, so callers escape
// plain data themselves. A numeric cell gets the class that aligns it right with figures of equal
// width.
std::string td(const std::string& text, bool numeric = false) {
    return numeric ? "<td class=\"n\">" + text + "</td>" : "<td>" + text + "</td>";
}

// The page texts can hold markup of their own, so the heading is not escaped.
std::string th(Language lang, Text key) {
    return "<th>" + text(lang, key) + "</th>";
}

// The name is plain text and is escaped here. The value is ready HTML, so whatever comes from the
// run's record must be escaped by the caller.
std::string fact_row(const std::string& name, const std::string& value_html) {
    return "<tr><th>" + html_escape(name) + "</th><td>" + value_html + "</td></tr>\n";
}

// A note holds a text key and its arguments, and becomes a sentence only here, in the page's
// language. The finished sentence is escaped as a whole, so arguments are passed in plain. Without
// notes there is no box at all.
std::string notes_block(const std::vector<Note>& notes, Language lang) {
    if (notes.empty()) return "";
    std::string s = "<div class=\"notes\"><b>" + text(lang, Text::notes) + "</b><ul>\n";
    for (const Note& n : notes) s += "<li>" + html_escape(note_text(n, lang)) + "</li>\n";
    return s + "</ul></div>\n";
}

std::string measures_table(const Measures& m, const std::string& section, Language lang) {
    std::string s = "<table class=\"measures\">\n<tr>" + th(lang, Text::col_measure) +
                    th(lang, Text::col_value) + th(lang, Text::col_unit) +
                    th(lang, Text::col_what) + "</tr>\n";
    // The rows follow the section's list of names, not the computed map. A measure that was not
    // computed still gets its row, with kNA as its value, and a name in the map that is not in the
    // section is not shown.
    for (const std::string& name : measure_names(section)) {
        const auto it = m.find(name);
        const double v = it == m.end() ? kNA : it->second;
        // The definition is read without a further check, so each name that measure_names gives
        // must be defined in the page's language as well.
        const MeasureDef* d = find_measure(name, lang);
        // The link's fragment is the measure's name, which is also the id of its entry on the
        // measures page. Value and unit take different routes: format_measure chooses the decimals
        // by name, while the unit shown is the translated one.
        s += "<tr><td><a href=\"measures.html#" + html_escape(name) + "\"><code>" +
             html_escape(name) + "</code></a></td>" + td(format_measure(name, v, false), true) +
             td(html_escape(d->unit)) + td(inline_markdown(d->what)) + "</tr>\n";
    }
    return s + "</table>\n<p class=\"small\">" + text(lang, Text::measures_footer) + "</p>\n";
}

// Returns the facts table still open, without its closing tag. The page functions add rows of
// their own with fact_row and then close it, so nothing but rows may be appended in between.
std::string run_facts(const RunInfo& run, Language lang) {
    auto row = [&](Text name, const std::string& value_html) {
        return fact_row(text(lang, name), value_html);
    };
    std::string s = "<table class=\"facts\">\n";
    s += row(Text::fact_subject, "<code>" + html_escape(run.subject_id) + "</code>");
    s +=
        row(Text::fact_run, html_escape(run.dos_start_time.empty() ? run.run : run.dos_start_time) +
                                " <span class=\"small\">(" + html_escape(run.stem) + ")</span>");
    // The reason for the end is added in brackets unless it is empty or just says "completed",
    // which the text already tells. A message from the run follows after a colon.
    std::string how = text(lang, run.completed ? Text::ended_completed : Text::ended_not_completed);
    if (!run.end.empty() && run.end != "completed")
        how += " (" + html_escape(record_value(lang, run.end)) + ")";
    if (run.message) how += ": " + html_escape(*run.message);
    s += row(Text::fact_ended, how);
    // Asks whether a status was recorded, not whether it is non-zero, so an exit status of 0 gets
    // its row too.
    if (run.exit_status) s += row(Text::fact_exit_status, std::to_string(*run.exit_status));
    if (!run.front_end.empty())
        s += row(Text::fact_front_end, html_escape(record_value(lang, run.front_end)));
    if (!run.version.empty())
        s += row(Text::fact_program, html_escape(run.program + " " + run.version));
    if (!run.session_label.empty()) s += row(Text::fact_session, html_escape(run.session_label));
    if (run.acquisition == "practice")
        s += row(Text::fact_practice, text(lang, Text::practice_run));
    if (const std::optional<Viewing> v = viewing_of(run)) {
        // Whole millimetres are shown without decimals and others with one: 600 asks for none,
        // 597.5 for one.
        auto mm = [](double x) { return fmt(x, x == std::floor(x) ? 0 : 1); };
        s += row(Text::fact_viewing, text(lang, Text::viewing,
                                          {mm(v->width_mm), mm(v->height_mm), mm(v->distance_mm)}));
    }
    // There are three cases: unknown and complete both give no row, and only a record known to be
    // incomplete gets one. The pointer to the run's end is filled in only when there is a message
    // to be read there.
    if (run.record_complete && !*run.record_complete)
        s += row(Text::fact_record,
                 text(lang, Text::record_incomplete,
                      {run.message ? text(lang, Text::record_incomplete_see_end) : ""}));
    // Each failure becomes "output file: reason", with the file and the reason left out when
    // empty, and failures are joined with "; ". The parts are escaped one by one because the
    // joined string already holds code tags and goes into the text as HTML.
    if (run.output_errors && !run.output_errors->empty()) {
        std::string failed;
        for (const RunInfo::OutputError& e : *run.output_errors)
            failed += (failed.empty() ? "" : "; ") + html_escape(e.output) +
                      (e.file.empty() ? "" : " <code>" + html_escape(e.file) + "</code>") +
                      (e.reason.empty() ? "" : ": " + html_escape(e.reason));
        s += row(Text::fact_failed_outputs, text(lang, Text::failed_outputs_after_start, {failed}));
    }
    return s;
}

// Smallest value among the samples from t0 to t1, both ends included, with missing values passed
// over. When no sample qualifies the result is +INFINITY, which loses against any real value in
// std::min and lets track_plot notice an empty window.
double series_min(const Series& s, double t0, double t1) {
    double m = INFINITY;
    for (size_t i = 0; i < s.t.size(); ++i)
        if (s.t[i] >= t0 && s.t[i] <= t1 && !is_na(s.v[i])) m = std::min(m, s.v[i]);
    return m;
}

// The counterpart of series_min: it gives -INFINITY when no sample qualifies.
double series_max(const Series& s, double t0, double t1) {
    double m = -INFINITY;
    for (size_t i = 0; i < s.t.size(); ++i)
        if (s.t[i] >= t0 && s.t[i] <= t1 && !is_na(s.v[i])) m = std::max(m, s.v[i]);
    return m;
}

// Target and cursor on one track over [t0, t1], with the run's events marked.
std::string track_plot(const std::string& id, const std::string& title, const Series& target,
                       const Series& cursor, double t0, double t1, bool y_down,
                       const TrackerAnalysis& a, int width, Language lang) {
    // Both tracks share one axis, so the range covers the two together. If one has no samples in
    // the window, its infinite result drops out and the other decides.
    double lo = std::min(series_min(target, t0, t1), series_min(cursor, t0, t1));
    double hi = std::max(series_max(target, t0, t1), series_max(cursor, t0, t1));
    // Still infinite means that neither track has a value in the window. A fixed range then keeps
    // the frame's numbers finite, and the plot is drawn empty.
    if (!std::isfinite(lo) || !std::isfinite(hi)) {
        lo = 0;
        hi = 640;
    }
    // Five per cent of the range, but at least 5 px: a range of 400 gets 20 on either side, a
    // range of 40 gets 5 instead of 2. A track that stands still thus has an axis 10 px high and
    // not one of zero height.
    const double pad = std::max(5.0, (hi - lo) * 0.05);
    PlotFrame f;
    f.id = id;
    f.width = width;
    f.height = 230;
    f.x0 = t0;
    f.x1 = t1;
    f.y0 = lo - pad;
    f.y1 = hi + pad;
    // Vertical positions grow downwards on the screen, so the y track is plotted that way up. The
    // same flag chooses the axis label, which has to agree with it.
    f.y_down = y_down;
    f.title = title;
    f.x_label = text(lang, Text::axis_machine_time);
    f.y_label = text(lang, y_down ? Text::axis_y_down : Text::axis_x);
    SvgPlot p(f);
    p.axes();
    // The events of the whole run are handed over, also when the window is a strip of a few
    // seconds. They are not filtered by t0 and t1 here.
    for (const Span& tr : a.transitions)
        p.span(tr.onset, tr.onset + tr.duration, kTransition, 0.35,
               text(lang, Text::tip_transition_at, {fmt(tr.onset, 3), fmt(tr.duration * 1000, 0)}));
    // Only redraws get a line. The run's first segment is not one, and its periods and amplitudes
    // are found in the segments table.
    for (const Segment& seg : a.segments)
        if (seg.redraw)
            p.vline(seg.start_s, kRedraw,
                    text(lang, Text::tip_redraw,
                         {fmt(seg.start_s, 3), fmt(seg.period_x, 0), fmt(seg.period_y, 0),
                          fmt(seg.amplitude_x, 0), fmt(seg.amplitude_y, 0)}));
    for (const WatcherMove& w : a.watchers)
        p.flag(w.onset, kWatcher,
               text(lang, Text::tip_watcher, {record_value(lang, w.kind), fmt(w.onset, 3)}));
    p.line(target, kTarget, 1.2);
    p.line(cursor, kCursor, 1.0);
    p.legend({{text(lang, Text::legend_target), kTarget},
              {text(lang, Text::legend_cursor), kCursor},
              {text(lang, Text::legend_transition), kTransition},
              {text(lang, Text::legend_redraw), kRedraw},
              {text(lang, Text::legend_watcher), kWatcher}});
    return p.str();
}

std::string error_plot(const TrackerAnalysis& a, int width, Language lang) {
    PlotFrame f;
    f.id = "error";
    f.width = width;
    f.height = 200;
    f.x0 = a.start_s;
    // At least one second long, so that an empty or very short record does not give an axis of
    // zero width. tracker_page uses the same limits for the tracks, which keeps the plots aligned
    // in time.
    f.x1 = std::max(a.end_s, a.start_s + 1);
    // The axis reaches at least 10.5 px, so small errors are not blown up to full height. A
    // largest error of 40 gives 42.
    double hi = 10;
    for (double v : a.error.v)
        if (!is_na(v)) hi = std::max(hi, v);
    f.y0 = 0;
    f.y1 = hi * 1.05;
    f.title = text(lang, Text::error_title);
    f.x_label = text(lang, Text::axis_machine_time);
    f.y_label = text(lang, Text::axis_error);
    SvgPlot p(f);
    p.axes();
    for (const Span& tr : a.transitions)
        p.span(tr.onset, tr.onset + tr.duration, kTransition, 0.35,
               text(lang, Text::tip_transition));
    for (const WatcherMove& w : a.watchers)
        p.flag(w.onset, kWatcher,
               text(lang, Text::tip_watcher, {record_value(lang, w.kind), fmt(w.onset, 3)}));
    // Without a level from 1 to 9 there is no limit to look up, and the line is left out. The
    // check also keeps crit_ok within its valid levels.
    if (a.level >= 1 && a.level <= 9)
        p.hline(crit_ok(a.level), kCredited,
                text(lang, Text::tip_on_target_below, {std::to_string(crit_ok(a.level))}));
    p.line(a.error, kError, 1.0);
    p.legend({{text(lang, Text::legend_error), kError},
              {text(lang, Text::legend_on_target_limit), kCredited}});
    return p.str();
}

std::string time_bar_plot(const TrackerAnalysis& a, int width, Language lang) {
    PlotFrame f;
    f.id = "timebar";
    f.width = width;
    f.height = 120;
    f.y_ticks = false;
    f.x0 = 0;
    // Shorter runs keep an axis of 150 seconds, so their bars have the same scale from run to run.
    // A longer run widens the axis.
    f.x1 = std::max<double>(150, double(a.seconds.size()));
    f.y0 = 0;
    f.y1 = 1;
    f.title = text(lang, Text::timebar_title);
    f.x_label = text(lang, Text::axis_test_second);
    SvgPlot p(f);
    p.axes();
    for (size_t s = 0; s < a.seconds.size(); ++s) {
        const TestSecond& sec = a.seconds[s];
        // A second that was not scored leaves a gap, which sets it apart from the grey bar of a
        // scored second without credit.
        if (!sec.scored) continue;
        // Second s covers s to s + 0.9, so second 7 is drawn from 7 to 7.9 and a thin gap parts it
        // from the next. The height says nothing; the colour tells whether it was credited. The
        // tip adds the mean error only where there is one.
        p.rect(double(s), 0.1, double(s) + 0.9, 0.9, sec.credited ? kCredited : kScored,
               text(lang, sec.credited ? Text::tip_second_credited : Text::tip_second_not_credited,
                    {std::to_string(s)}) +
                   (is_na(sec.mean_error)
                        ? ""
                        : text(lang, Text::tip_mean_error, {fmt(sec.mean_error, 1)})));
    }
    p.legend({{text(lang, Text::legend_credited), kCredited},
              {text(lang, Text::legend_scored_not_credited), kScored}});
    return p.str();
}

std::string bins_plot(const TrackerAnalysis& a, int width, Language lang) {
    PlotFrame f;
    f.id = "bins";
    f.width = width;
    f.height = 200;
    f.x0 = 0.4;
    // Room for at least 15 bins. The bars reach 0.35 to either side of their number, so with
    // limits of 0.4 and 15.6 the first and the last keep 0.25 free at the edges.
    f.x1 = std::max<double>(15, double(a.bins.size())) + 0.6;
    f.y0 = 0;
    f.y1 = 10;
    f.title = text(lang, Text::bins_title);
    f.x_label = text(lang, Text::axis_bin);
    f.y_label = text(lang, Text::axis_credited);
    SvgPlot p(f);
    p.axes();
    // A bar is centred on its bin's number: bin 2 spans 1.65 to 2.35. Its height is the count of
    // credited seconds, on an axis that ends at 10.
    for (const Bin& b : a.bins)
        p.rect(b.bin - 0.35, 0, b.bin + 0.35, double(b.credited), kCredited,
               text(lang, Text::tip_bin,
                    {std::to_string(b.bin), std::to_string(b.first_s), std::to_string(b.last_s),
                     std::to_string(b.credited), std::to_string(b.seconds), fmt(b.mae, 1)}));
    // A bin with nothing credited still shows where it is.
    for (const Bin& b : a.bins)
        if (b.credited == 0)
            p.rect(b.bin - 0.35, 0, b.bin + 0.35, 0.08, kScored,
                   text(lang, Text::tip_bin_nothing, {std::to_string(b.bin)}));
    return p.str();
}

// The centre (machine time) of a test second, from its scored passes.
double second_centre(const TrackerAnalysis& a, int second) {
    double sum = 0, n = 0;
    for (const ScoredPass& p : a.passes)
        if (p.test_s == second) {
            sum += p.time;
            n += 1;
        }
    // The mean time of the second's passes: 12.1, 12.3 and 12.5 give 12.3. A second without passes
    // has no mean, and the run's start stands in, so its strip shows the beginning of the run.
    return n > 0 ? sum / n : a.start_s;
}

// One row for each segment, folded away under a summary with their number. The columns for y exist
// only in mode 2; the heading and the rows test the same flag, and a column added to one must be
// added to the other at the same place.
std::string segments_table(const TrackerAnalysis& a, Language lang) {
    const bool two = a.mode == 2;
    auto h = [&](Text k) { return th(lang, k); };
    // T1 and T2 are written the same in each language, so they are not page texts. T1 holds
    // period_x as a whole number, while the later column holds period_x_s, the period in seconds.
    std::string s = "<details><summary>" +
                    text(lang, Text::segments_summary, {std::to_string(a.segments.size())}) +
                    "</summary>\n<table>\n<tr>" + h(Text::col_start_s) + h(Text::col_length_s) +
                    h(Text::col_kind) + "<th>T1</th><th>T2</th>" + h(Text::col_x0_px) +
                    h(Text::col_y0_px) + h(Text::col_passes_fitted) + h(Text::col_t1_s) +
                    h(Text::col_gain_x) + h(Text::col_phase_x);
    if (two) s += h(Text::col_gain_y) + h(Text::col_phase_y);
    s += "</tr>\n";
    for (const Segment& seg : a.segments) {
        s += "<tr>" + td(fmt(seg.start_s, 3), true) + td(fmt(seg.end_s - seg.start_s, 3), true) +
             td(text(lang, seg.redraw ? Text::segment_redraw : Text::segment_first)) +
             td(fmt(seg.period_x, 0), true) + td(fmt(seg.period_y, 0), true) +
             td(fmt(seg.amplitude_x, 0), true) + td(fmt(seg.amplitude_y, 0), true) +
             td(std::to_string(seg.fitted_passes), true) + td(fmt(seg.period_x_s, 3), true) +
             td(fmt(seg.gain_x, 3), true) + td(fmt(seg.phase_x_deg, 1), true);
        if (two) s += td(fmt(seg.gain_y, 3), true) + td(fmt(seg.phase_y_deg, 1), true);
        s += "</tr>\n";
    }
    return s + "</table></details>\n";
}

// A run without watcher movements gets a sentence in place of an empty table.
std::string watcher_table(const TrackerAnalysis& a, Language lang) {
    if (a.watchers.empty()) return "<p>" + text(lang, Text::watcher_still) + "</p>\n";
    std::string s = "<details><summary>" +
                    text(lang, Text::watcher_summary, {std::to_string(a.watchers.size())}) +
                    "</summary>\n<table>\n<tr>" + th(lang, Text::col_onset_s) +
                    th(lang, Text::col_movement) + th(lang, Text::col_frames) +
                    th(lang, Text::col_duration_ms) + th(lang, Text::col_error_after) + "</tr>\n";
    // Kinds without a translation come through record_value as they stand in the record, so the
    // result is escaped. Durations are kept in seconds and shown in milliseconds.
    for (const WatcherMove& w : a.watchers)
        s += "<tr>" + td(fmt(w.onset, 3), true) + td(html_escape(record_value(lang, w.kind))) +
             td(std::to_string(w.frames), true) + td(fmt(w.duration * 1000, 0), true) +
             td(fmt(w.window_error, 2), true) + "</tr>\n";
    return s + "</table></details>\n";
}

// --- labyrinth drawing ---

struct MazeGeometry {
    // Rows and columns count from 0; x and y give a room's upper left corner in pixels, cx and cy
    // its centre. With a cell of 40 and a margin of 26, room (1, 2) has its corner at (106, 84)
    // and its centre at (126, 104). x(cols) and y(rows) are valid too and give the right and the
    // bottom edge.
    int rows, cols;
    // labyrinth_page fills these members by position and leaves top at its default, so their order
    // matters.
    double cell, margin;
    double top = 44;  // room for the title and the exit above the labyrinth
    double x(int col) const { return margin + col * cell; }
    double y(int row) const { return top + row * cell; }
    double cx(int col) const { return x(col) + cell / 2; }
    double cy(int row) const { return y(row) + cell / 2; }
    // The margin counts on both sides here, while the height has top above and the margin below.
    // Ten by ten rooms of 40 px with a margin of 26 make 452 by 470.
    int width() const { return int(2 * margin + cols * cell); }
    int height() const { return int(top + margin + rows * cell); }
};

std::string seg_line(const MazeGeometry& g, int row, int col, uint8_t side,
                     const std::string& attrs) {
    // Both ends start at the room's upper left corner, and each case moves them to the wanted
    // side. For room (1, 2) with its corner at (106, 84) and a cell of 40, south runs from (106,
    // 124) to (146, 124). A side other than north, south or west is drawn as east.
    double x1 = g.x(col), y1 = g.y(row), x2 = x1, y2 = y1;
    switch (side) {
        case kSideN:
            x2 += g.cell;
            break;
        case kSideS:
            y1 += g.cell;
            y2 = y1;
            x2 += g.cell;
            break;
        case kSideW:
            y2 += g.cell;
            break;
        default:
            x1 += g.cell;
            x2 = x1;
            y2 += g.cell;
            break;
    }
    return "<line x1=\"" + svg_num(x1) + "\" y1=\"" + svg_num(y1) + "\" x2=\"" + svg_num(x2) +
           "\" y2=\"" + svg_num(y2) + "\" " + attrs + "/>";
}

// Walls of a grid of rooms, each segment once (north and west of every room, south of the
// last row, east of the last column).
template <typename WallsOf>
std::string walls_svg(const MazeGeometry& g, WallsOf walls_of, const std::string& attrs) {
    std::string s;
    for (int r = 0; r < g.rows; ++r)
        for (int c = 0; c < g.cols; ++c) {
            // The value is a set of side bits. The south or east bit of an inner room is passed
            // over, because the neighbour below or to the right draws the same wall as its north
            // or west. walls_of must therefore give both neighbours the same answer for a shared
            // wall.
            const uint8_t w = walls_of(r, c);
            if (w & kSideN) s += seg_line(g, r, c, kSideN, attrs);
            if (w & kSideW) s += seg_line(g, r, c, kSideW, attrs);
            if (r == g.rows - 1 && (w & kSideS)) s += seg_line(g, r, c, kSideS, attrs);
            if (c == g.cols - 1 && (w & kSideE)) s += seg_line(g, r, c, kSideE, attrs);
        }
    return s;
}

std::string maze_open(const MazeGeometry& g, const std::string& title) {
    // A small labyrinth's picture is narrower than its title (11-px text, about 6.2 px a
    // character): the picture is made wide enough for it.
    const int title_px = int(2 * g.margin + 6.2 * double(utf8_length(title)));
    // The title is measured in characters, not bytes, since a Cyrillic letter takes two bytes in
    // UTF-8. With a margin of 26, a title of 50 characters needs 52 + 310 = 362 px and widens a
    // labyrinth of 7 rooms of 40 px, which takes 332.
    const std::string w = std::to_string(std::max(g.width(), title_px));
    const std::string h = std::to_string(g.height());
    // The svg element is left open: the caller appends its groups of shapes and the closing tag.
    return "<svg class=\"plot\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w +
           "\" height=\"" + h + "\" viewBox=\"0 0 " + w + " " + h +
           "\" role=\"img\" aria-label=\"" + html_escape(title) + "\"><title>" +
           html_escape(title) + "</title><text class=\"plot-title\" x=\"" + svg_num(g.margin) +
           "\" y=\"14\">" + html_escape(title) + "</text><rect class=\"plot-area\" x=\"" +
           svg_num(g.margin) + "\" y=\"" + svg_num(g.top) + "\" width=\"" +
           svg_num(g.cols * g.cell) + "\" height=\"" + svg_num(g.rows * g.cell) + "\"/>";
}

// The tip is plain text and is escaped here. An empty one gives a room without a tooltip.
std::string room_fill(const MazeGeometry& g, int r, int c, const char* colour,
                      const std::string& tip) {
    return "<rect x=\"" + svg_num(g.x(c)) + "\" y=\"" + svg_num(g.y(r)) + "\" width=\"" +
           svg_num(g.cell) + "\" height=\"" + svg_num(g.cell) + "\" fill=\"" + colour + "\">" +
           (tip.empty() ? "" : "<title>" + html_escape(tip) + "</title>") + "</rect>";
}

// The shaft ends at the base of the head, so the line does not stick out past the point. From (0,
// 0) to (20, 0) with a head of 8, the base lies at (12, 0) and the head's corners at (12, 4) and
// (12, -4). The tip is escaped here, so callers pass it in plain.
std::string arrow(double x1, double y1, double x2, double y2, const std::string& colour,
                  double head, const std::string& tip) {
    const double dx = x2 - x1, dy = y2 - y1;
    const double len = std::hypot(dx, dy);
    // Without a length there is no direction, and the divisions below would be by zero.
    if (len <= 0) return "";
    const double ux = dx / len, uy = dy / len;
    const double bx = x2 - ux * head, by = y2 - uy * head;
    const double hx = -uy * head * 0.5, hy = ux * head * 0.5;
    return "<g><title>" + html_escape(tip) + "</title><line x1=\"" + svg_num(x1) + "\" y1=\"" +
           svg_num(y1) + "\" x2=\"" + svg_num(bx) + "\" y2=\"" + svg_num(by) + "\" stroke=\"" +
           colour + "\" stroke-width=\"2\"/><path d=\"M" + svg_num(x2) + "," + svg_num(y2) + "L" +
           svg_num(bx + hx) + "," + svg_num(by + hy) + "L" + svg_num(bx - hx) + "," +
           svg_num(by - hy) + "Z\" fill=\"" + colour + "\"/></g>";
}

// From light to dark blue along the walk.
std::string order_colour(size_t i, size_t n) {
    // Each channel is mixed separately, from the first step at 0 to the last at 1. The third of
    // five steps gets 0.5, which is 83, 125, 166 or #537da6. A single step takes the dark end,
    // which also avoids dividing by zero.
    const double f = n > 1 ? double(i) / double(n - 1) : 1.0;
    const int r = int(std::lround(158 + (8 - 158) * f));
    const int g = int(std::lround(202 + (48 - 202) * f));
    const int b = int(std::lround(225 + (107 - 225) * f));
    // Holds exactly the hash, six hex digits and the closing zero. The index must stay below the
    // count, or a channel could leave 0 to 255 and need more digits.
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", r, g, b);
    return buf;
}

// Only the bare arrow keys name a side. Others, a combination such as "LShift+Up" included, give
// 0, and route_svg then leaves the bump's dot at the room's centre.
uint8_t side_of_key(const std::string& key) {
    if (key == "Up") return kSideN;
    if (key == "Down") return kSideS;
    if (key == "Left") return kSideW;
    if (key == "Right") return kSideE;
    return 0;
}

// "entrance" under the labyrinth, "exit" above it, beside their rooms.
std::string entrance_and_exit_labels(const LabyrinthAnalysis& a, const MazeGeometry& g,
                                     Language lang) {
    // Both places are pairs of row and column, and a negative row means that there is none to
    // label. The entrance's label lies 14 px below the labyrinth, within the bottom margin. The
    // exit's label starts to the right of its room, clear of the arrow that leaves upwards from
    // the room's middle.
    std::string notes;
    if (a.entrance.first >= 0)
        notes += "<text x=\"" + svg_num(g.cx(a.entrance.second)) + "\" y=\"" +
                 svg_num(g.y(a.rows) + 14) + "\" text-anchor=\"middle\">" +
                 text(lang, Text::label_entrance) + "</text>";
    if (a.exit.first >= 0)
        notes += "<text x=\"" + svg_num(g.x(a.exit.second) + g.cell + 3) + "\" y=\"" +
                 svg_num(g.y(0) - 5) + "\">" + text(lang, Text::label_exit) + "</text>";
    return notes;
}

std::string route_svg(const LabyrinthAnalysis& a, const MazeGeometry& g, Language lang) {
    std::string s = maze_open(g, text(lang, Text::maze_walk_title));
    // Collected separately because the annotation group is written before the data group, and SVG
    // paints later shapes over earlier ones. Room fills and the shortest route thus end up beneath
    // the walls and the walk.
    std::string notes, data;
    for (int r = 0; r < a.rows; ++r)
        for (int c = 0; c < a.cols; ++c)
            if (a.room(r, c).visited)
                notes += room_fill(
                    g, r, c, kVisitedRoom,
                    text(lang, Text::tip_room_visited, {std::to_string(r), std::to_string(c)}));
    // The shortest route, thin and dashed under the walk.
    if (a.shortest_route.size() > 1) {
        // A path through the rooms' centres, a move first and then lines. The route lists rooms,
        // so its length in steps is one less than its size; a single room has no line to draw.
        std::string d;
        for (size_t i = 0; i < a.shortest_route.size(); ++i)
            d += std::string(i ? "L" : "M") + svg_num(g.cx(a.shortest_route[i].second)) + "," +
                 svg_num(g.cy(a.shortest_route[i].first));
        notes +=
            "<path d=\"" + d +
            "\" fill=\"none\" stroke=\"#2ca02c\" stroke-width=\"1.5\" "
            "stroke-dasharray=\"5 3\"><title>" +
            text(lang, Text::tip_shortest_route, {std::to_string(a.shortest_route.size() - 1)}) +
            "</title></path>";
    }
    data += walls_svg(
        g, [&](int r, int c) { return a.room(r, c).true_walls; },
        "stroke=\"#111\" stroke-width=\"2.5\" stroke-linecap=\"square\"");
    // Steps as arrows in the order walked; an edge walked again is drawn beside the first.
    std::map<std::tuple<int, int, int, int>, int> walked;
    size_t arrows = 0;
    // The steps are counted before the first is drawn, because order_colour needs the total to
    // place each step between light and dark.
    for (const Move& m : a.moves)
        if (m.outcome == "step") ++arrows;
    size_t k = 0;
    const double head = std::max(4.0, g.cell * 0.22);
    for (size_t i = 0; i < a.moves.size(); ++i) {
        const Move& m = a.moves[i];
        const std::string when =
            text(lang, Text::tip_key_at, {std::to_string(i + 1), fmt(m.time, 2)});
        if (m.outcome == "step") {
            // The smaller row and column come first, so both directions share one key: a step from
            // (2, 3) to (2, 4) and the way back count as the same edge.
            const auto edge = std::make_tuple(
                std::min(m.row_before, m.row_after), std::min(m.col_before, m.col_after),
                std::max(m.row_before, m.row_after), std::max(m.col_before, m.col_after));
            const int again = walked[edge]++;
            // With a cell of 40, the first four passes over an edge lie at -2.4, 2.4, 7.2 and 12
            // px from the middle. The fifth starts over at -2.4, which keeps the arrows inside the
            // corridor however often it is walked.
            const double off = (again % 4) * g.cell * 0.12 - g.cell * 0.06;
            const bool horizontal = m.row_before == m.row_after;
            // The shift is at right angles to the step: up or down for a horizontal one, sideways
            // for a vertical one.
            const double ox = horizontal ? 0 : off, oy = horizontal ? off : 0;
            const double x1 = g.cx(m.col_before) + ox, y1 = g.cy(m.row_before) + oy;
            const double x2 = g.cx(m.col_after) + ox, y2 = g.cy(m.row_after) + oy;
            // Stop short of the centres so that arrows in a row stay apart.
            const double sx = (x2 - x1) * 0.15, sy = (y2 - y1) * 0.15;
            const std::string colour = order_colour(k, arrows);
            // Raised between the two uses: the colour needs an index from 0, the tip a number from
            // 1. The tip's other number, in "when", counts the keys, so bumps make the two differ.
            ++k;
            data += arrow(x1 + sx, y1 + sy, x2 - sx, y2 - sy, colour, head,
                          text(lang, Text::tip_step, {std::to_string(k), when}));
        } else if (m.outcome == "bump") {
            // A bump leaves the walker in the room, so the side comes from the key and not from
            // the rooms before and after.
            const uint8_t side = side_of_key(m.key);
            const double cx = g.cx(m.col_before), cy = g.cy(m.row_before);
            double bx = cx, by = cy;
            const double d = g.cell * 0.36;
            if (side == kSideN) by -= d;
            if (side == kSideS) by += d;
            if (side == kSideW) bx -= d;
            if (side == kSideE) bx += d;
            // With a cell of 40, the dot's centre lies 14.4 px from the room's centre and its
            // radius is 4, so it ends just short of the wall at 20 px. The lower limit keeps the
            // dot visible in small cells.
            const double r = std::max(2.5, g.cell * 0.1);
            data += "<circle cx=\"" + svg_num(bx) + "\" cy=\"" + svg_num(by) + "\" r=\"" +
                    svg_num(r) + "\" fill=\"" + kCursor + "\"><title>" +
                    text(lang, Text::tip_bump, {html_escape(m.key), html_escape(when)}) +
                    "</title></circle>";
        } else if (m.outcome == "exit") {
            // The exit has no room beyond it, so the arrow goes from the last room's centre to 16
            // px above the top edge. Keys with other outcomes leave no mark in this picture, but
            // appear in the key times and the table of moves.
            data += arrow(g.cx(m.col_before), g.cy(m.row_before), g.cx(m.col_before), g.y(0) - 16,
                          "#2ca02c", head, text(lang, Text::tip_exit, {when}));
        }
    }
    notes += entrance_and_exit_labels(a, g, lang);
    s += "<g class=\"annotation\">" + notes + "</g><g class=\"data\">" + data + "</g>";
    return s + "</svg>";
}

std::string drawing_svg(const LabyrinthAnalysis& a, const MazeGeometry& g, Language lang) {
    std::string s = maze_open(g, text(lang, Text::maze_drawing_title));
    std::string notes, data;
    for (int r = 0; r < a.rows; ++r)
        for (int c = 0; c < a.cols; ++c) {
            const MazeRoom& room = a.room(r, c);
            const std::string where =
                text(lang, Text::tip_room, {std::to_string(r), std::to_string(c)});
            // The order of the cases matters: a room outside the drawing is grey whether visited
            // or not. Within it only visited rooms are coloured, as wrong or right, and the
            // unvisited stay blank.
            if (!room.in_drawing) {
                notes +=
                    room_fill(g, r, c, "#ececec", text(lang, Text::tip_outside_drawing, {where}));
            } else if (room.visited && room.wrong) {
                data +=
                    room_fill(g, r, c, kWrongRoom, text(lang, Text::tip_counted_wrong, {where}));
            } else if (room.visited) {
                notes +=
                    room_fill(g, r, c, kVisitedRoom, text(lang, Text::tip_drawn_right, {where}));
            }
        }
    // Outside the drawing, the labyrinth's walls faintly; inside, the drawn walls that are
    // there in black and the differences in two colours, thick where they border a visited
    // room (those are counted), thin elsewhere.
    notes += walls_svg(
        g,
        [&](int r, int c) {
            const MazeRoom& room = a.room(r, c);
            return room.in_drawing ? uint8_t(0) : room.true_walls;
        },
        "stroke=\"#a8a8a8\" stroke-width=\"2\"");
    data += walls_svg(
        g,
        [&](int r, int c) {
            const MazeRoom& room = a.room(r, c);
            return room.in_drawing ? uint8_t(room.drawn_walls & room.true_walls) : uint8_t(0);
        },
        "stroke=\"#111\" stroke-width=\"2.5\" stroke-linecap=\"square\"");
    // Omitted and invented walls go into one set, because the lookup below only asks whether a
    // difference counts. Which kind it is comes from the caller.
    std::set<WallSegment> counted(a.omitted.begin(), a.omitted.end());
    counted.insert(a.invented.begin(), a.invented.end());
    auto difference = [&](int r, int c, uint8_t side, bool omitted) {
        // A wall between two rooms has two names, and the set knows it by the north or west side
        // of one room. The south side of (2, 3) is therefore looked up as the north side of (3,
        // 3). On the last row or column this names a room just outside the grid, which is fine for
        // a lookup.
        const WallSegment seg = side == kSideS   ? WallSegment{r + 1, c, kSideN}
                                : side == kSideE ? WallSegment{r, c + 1, kSideW}
                                                 : WallSegment{r, c, side};
        const bool thick = counted.count(seg) > 0;
        const std::string width = thick ? "3.5" : "1.5";
        std::string attrs = std::string("stroke=\"") + (omitted ? kOmitted : kInvented) +
                            "\" stroke-width=\"" + width + "\"";
        // Dashes tell omitted walls from invented ones even where the colours are hard to tell
        // apart.
        if (omitted) attrs += " stroke-dasharray=\"5 3\"";
        data += seg_line(g, r, c, side, attrs);
    };
    for (int r = 0; r < a.rows; ++r)
        for (int c = 0; c < a.cols; ++c) {
            const MazeRoom& room = a.room(r, c);
            if (!room.in_drawing) continue;
            for (uint8_t side : {kSideN, kSideS, kSideW, kSideE}) {
                // Each segment once: north and west always, south and east on the edge of
                // the drawing.
                const bool edge =
                    (side == kSideS && (r == a.rows - 1 || !a.room(r + 1, c).in_drawing)) ||
                    (side == kSideE && (c == a.cols - 1 || !a.room(r, c + 1).in_drawing));
                // The loop skips rooms outside the drawing, so a south or east wall on its edge
                // has no neighbour to draw it and is drawn from this side. The test for the last
                // row or column comes first and keeps a.room from being asked for a room beyond
                // the grid.
                if (side != kSideN && side != kSideW && !edge) continue;
                // Only a difference is drawn here. A side where both agree is either a wall
                // already drawn in black or no wall at all.
                const bool is = room.true_walls & side, drawn = room.drawn_walls & side;
                if (is && !drawn) difference(r, c, side, true);
                if (drawn && !is) difference(r, c, side, false);
            }
        }
    s += "<g class=\"annotation\">" + notes + "</g><g class=\"data\">" + data + "</g>";
    return s + "</svg>";
}

std::string step_times_plot(const LabyrinthAnalysis& a, int width, Language lang) {
    PlotFrame f;
    f.id = "steptimes";
    f.width = width;
    f.height = 210;
    f.x0 = 0.5;
    // Bars are centred on whole numbers from 1, so 12 keys need 0.5 to 12.5. Without moves the
    // axis still has a width of one key.
    f.x1 = std::max<double>(1.5, double(a.moves.size()) + 0.5);
    // The axis covers at least one second, so quick keys are not stretched to full height and a
    // run without intervals has a valid range.
    double hi = 1;
    for (const Move& m : a.moves)
        if (!is_na(m.interval)) hi = std::max(hi, m.interval);
    f.y0 = 0;
    f.y1 = hi * 1.05;
    f.title = text(lang, Text::keys_title);
    f.x_label = text(lang, Text::axis_key);
    f.y_label = text(lang, Text::axis_seconds);
    SvgPlot p(f);
    p.axes();
    for (size_t i = 0; i < a.moves.size(); ++i) {
        const Move& m = a.moves[i];
        const char* colour = m.outcome == "step"   ? kCredited
                             : m.outcome == "bump" ? kCursor
                             : m.outcome == "exit" ? "#2ca02c"
                                                   : "#9a9a9a";
        // A key without an interval gets a bar of no height, and its tip leaves the interval out
        // instead of showing a zero.
        const double v = is_na(m.interval) ? 0 : m.interval;
        p.rect(
            double(i + 1) - 0.4, 0, double(i + 1) + 0.4, v, colour,
            text(lang, Text::tip_key,
                 {std::to_string(i + 1), m.key, record_value(lang, m.outcome), fmt(m.time, 3)}) +
                (is_na(m.interval) ? "" : text(lang, Text::tip_key_after, {fmt(m.interval, 3)})));
    }
    p.legend({{text(lang, Text::legend_step), kCredited},
              {text(lang, Text::legend_bump), kCursor},
              {text(lang, Text::legend_exit), "#2ca02c"},
              {text(lang, Text::legend_other), "#9a9a9a"}});
    return p.str();
}

// Lists each key in the order pressed, whatever its outcome, so it also has the keys that the
// picture of the walk leaves out.
std::string moves_table(const LabyrinthAnalysis& a, Language lang) {
    std::string s = "<details><summary>" +
                    text(lang, Text::moves_summary, {std::to_string(a.moves.size())}) +
                    "</summary>\n<table>\n<tr>";
    for (Text k : {Text::col_key_number, Text::col_time_s, Text::col_after_s, Text::col_key,
                   Text::col_from, Text::col_to, Text::col_outcome})
        s += th(lang, k);
    s += "</tr>\n";
    for (size_t i = 0; i < a.moves.size(); ++i) {
        const Move& m = a.moves[i];
        // This number is the same one that the tips in the walk and the axis of the key times use,
        // so a key can be followed from one to the other.
        s += "<tr>" + td(std::to_string(i + 1), true) + td(fmt(m.time, 3), true) +
             td(fmt(m.interval, 3), true) + td(html_escape(m.key)) +
             td("(" + std::to_string(m.row_before) + ", " + std::to_string(m.col_before) + ")") +
             td("(" + std::to_string(m.row_after) + ", " + std::to_string(m.col_after) + ")") +
             td(html_escape(record_value(lang, m.outcome))) + "</tr>\n";
    }
    return s + "</table></details>\n";
}

}  // namespace

// The lookup passes no language, because decimals_for compares English unit names and a translated
// unit would miss its case. A name without a definition is formatted as if it had no unit, with 6
// decimals in a table and 3 on a page.
std::string format_measure(const std::string& name, double value, bool for_table) {
    const MeasureDef* d = find_measure(name);
    return format_number(value, decimals_for(d ? d->unit : "", for_table));
}

// Takes two proofs: the page begins exactly as page_start writes it in one of the languages, and
// its head carries one of the marks below. Other HTML can share the common beginning, so the first
// proof alone is not enough.
bool is_report_page(const std::string& page_bytes) {
    std::string_view start;
    for (Language lang : all_languages())
        if (starts_with(page_bytes, page_start(lang))) start = page_start(lang);
    if (start.empty()) return false;
    // The search ends at the head, so a page that merely quotes a mark in its body does not count.
    // If there is no closing head tag, the whole page is searched.
    const std::string_view head =
        std::string_view(page_bytes).substr(0, page_bytes.find("</head>"));
    // Pages of versions before the generator's mark: a run's page by its fingerprint, the
    // index by its style, the measures' page by its title.
    return head.find(kGeneratorMeta) != std::string_view::npos ||
           head.find("<meta name=\"report-inputs\" content=\"fnv1a64:") != std::string_view::npos ||
           head.find(kStyle) != std::string_view::npos ||
           starts_with(head.substr(start.size()), "<title>Measures</title>");
}

// Gives callers elsewhere the same head as the run pages, with its generator's mark, so that
// is_report_page recognises their pages too.
std::string page_head(const std::string& title, const std::string& fingerprint, Language lang,
                      std::string_view extra_head, std::string_view extra_style) {
    return head(title, fingerprint, lang, extra_head, extra_style);
}

// These are the first bytes of a page, and is_report_page compares them exactly. A change here,
// even of a line break, makes it reject pages already written.
std::string page_start(Language lang) {
    return std::string("<!DOCTYPE html>\n<html lang=\"") + language_code(lang) +
           "\">\n<head>\n<meta charset=\"utf-8\">\n";
}

// Reads back what the head wrote under the same meta name; the key must match that text to the
// letter. The result is empty when the page has no such tag.
std::string page_fingerprint(const std::string& page_bytes) {
    const std::string key = "<meta name=\"report-inputs\" content=\"";
    const size_t at = page_bytes.find(key);
    // The head writes the tag close to the top. One found more than 4096 bytes in is taken for
    // something else and ignored.
    if (at == std::string::npos || at > 4096) return "";
    const size_t start = at + key.size();
    const size_t end = page_bytes.find('"', start);
    if (end == std::string::npos) return "";
    // Returns the attribute as it stands, with the escaping not undone. It equals the fingerprint
    // given to the head only if that had no characters for html_escape to change.
    return page_bytes.substr(start, end - start);
}

namespace {

// The title, the links to the other pages and the heading of a run's page.
std::string run_page_top(const std::string& title, const std::string& fingerprint, Language lang) {
    // The title comes in plain: the head escapes it for the title tag, and it is escaped once more
    // here for the heading. The links are relative, so the index and the measures page belong in
    // the same directory as the run's page.
    return head(title, fingerprint, lang) + "<p class=\"nav\"><a href=\"index.html\">" +
           text(lang, Text::nav_all_runs) + "</a> · <a href=\"measures.html\">" +
           text(lang, Text::nav_measures) + "</a></p>\n<h1>" + html_escape(title) + "</h1>\n";
}

// A record without a start time is named by its run field, in the page's title as in the facts
// table.
std::string when_of(const RunInfo& run) {
    return run.dos_start_time.empty() ? run.run : run.dos_start_time;
}

// The worst or best second of a tracker run: 10 s of each track around it.
std::string strip_plots(const TrackerAnalysis& a, const std::string& id, Text what, int second,
                        int width, Language lang) {
    // A negative number means that the run has no such second, and the strips are left out.
    if (second < 0) return std::string();
    const double t0 = a.start_s, t1 = std::max(a.end_s, a.start_s + 1);
    double c = second_centre(a, second);
    // Ten seconds around the second's centre, pushed back inside the run at either end. In a run
    // from 0 to 150, a centre of 148 first gives 143 to 150, and the next line widens that to 140
    // to 150. A centre of 2 gives 0 to 10, and a run shorter than 10 s is shown whole.
    double from = std::max(t0, c - 5), to = std::min(t1, from + 10);
    from = std::max(t0, to - 10);
    // The number is an index into a.seconds and must lie below its size.
    const std::string label =
        text(lang, what, {std::to_string(second), fmt(a.seconds[size_t(second)].mean_error, 1)});
    // The suffix x or y is added to the given id, so the four possible strips of a page have
    // different ids.
    std::string out = track_plot(id + "x", text(lang, Text::strip_x, {label}), a.target_x,
                                 a.cursor_x, from, to, false, a, width, lang);
    if (a.mode == 2)
        out += track_plot(id + "y", text(lang, Text::strip_y, {label}), a.target_y, a.cursor_y,
                          from, to, true, a, width, lang);
    return out;
}

}  // namespace

std::string tracker_page(const RunInfo& run, const TrackerAnalysis& a,
                         const std::string& fingerprint, Language lang) {
    constexpr int kWidth = 980;
    const std::string title = text(lang, Text::tracker_title, {run.subject_id, when_of(run)});
    std::string s = run_page_top(title, fingerprint, lang);
    s += run_facts(run, lang);
    // An unrecorded level is shown as a question mark, while the mode comes from the analysis and
    // is there in any case.
    s += fact_row(
        text(lang, Text::fact_level_mode),
        text(lang, Text::level_mode,
             {run.level ? std::to_string(*run.level) : std::string("?"), std::to_string(a.mode)}));
    // The line's time and date are text from the results and are escaped. Its score is followed by
    // the credited seconds worked out from it, for comparison with the record below.
    if (a.results)
        s += fact_row(text(lang, Text::fact_results_line),
                      text(lang, Text::tracker_results,
                           {fmt(a.results->score, 3), html_escape(a.results->time),
                            html_escape(a.results->date), format_count(a.results_credited_s)}));
    else
        s += fact_row(text(lang, Text::fact_results_line), text(lang, Text::none));
    s += fact_row(text(lang, Text::fact_record),
                  text(lang, Text::tracker_record,
                       {std::to_string(a.passes.size()), fmt(a.end_s - a.start_s, 1)}));
    s += "</table>\n" + notes_block(a.notes, lang);
    s += "<h2>" + text(lang, Text::measures_heading) + "</h2>\n" +
         measures_table(a.measures, "Tracker", lang);

    // The end lies at least a second after the start, so the tracks have an axis with a width even
    // for an empty record.
    const double t0 = a.start_s, t1 = std::max(a.end_s, a.start_s + 1);
    s += "<h2>" + text(lang, Text::h_target_cursor) + "</h2>\n";
    s += track_plot("trackx", text(lang, Text::track_x_whole), a.target_x, a.cursor_x, t0, t1,
                    false, a, kWidth, lang);
    if (a.mode == 2)
        s += track_plot("tracky", text(lang, Text::track_y_whole), a.target_y, a.cursor_y, t0, t1,
                        true, a, kWidth, lang);
    s += error_plot(a, kWidth, lang);
    s += "<h2>" + text(lang, Text::h_worst_best) + "</h2>\n";
    s += strip_plots(a, "worst", Text::strip_worst, a.worst_second, kWidth, lang);
    s += strip_plots(a, "best", Text::strip_best, a.best_second, kWidth, lang);
    s += "<h2>" + text(lang, Text::h_time_on_target) + "</h2>\n" + time_bar_plot(a, kWidth, lang) +
         bins_plot(a, kWidth, lang);
    s += "<h2>" + text(lang, Text::h_segments_watcher) + "</h2>\n" + segments_table(a, lang) +
         watcher_table(a, lang);
    return s + kTail;
}

std::string labyrinth_page(const RunInfo& run, const LabyrinthAnalysis& a,
                           const std::string& fingerprint, Language lang) {
    const std::string title = text(lang, Text::labyrinth_title, {run.subject_id, when_of(run)});
    std::string s = run_page_top(title, fingerprint, lang);
    s += run_facts(run, lang);
    s += fact_row(text(lang, Text::fact_level_size),
                  text(lang, Text::level_size,
                       {run.level ? std::to_string(*run.level) : std::string("?"),
                        std::to_string(a.rows), std::to_string(a.cols)}));
    if (a.results)
        s += fact_row(text(lang, Text::fact_results_line),
                      text(lang, Text::labyrinth_results,
                           {std::to_string(a.results->rooms), std::to_string(a.results->visited),
                            std::to_string(a.results->wrong), html_escape(a.results->time),
                            html_escape(a.results->date)}));
    else
        s += fact_row(text(lang, Text::fact_results_line), text(lang, Text::none));
    // Up to three pieces joined into one value. Each count picks its own singular or plural text,
    // and 0 takes the plural: one edit and four walls use recall_action and recall_walls. The time
    // is left out when it is not known.
    s += fact_row(
        text(lang, Text::fact_recall),
        text(lang, a.edits == 1 ? Text::recall_action : Text::recall_actions,
             {std::to_string(a.edits)}) +
            text(lang, a.wall_toggles == 1 ? Text::recall_wall : Text::recall_walls,
                 {std::to_string(a.wall_toggles)}) +
            (is_na(a.recall_s) ? "" : text(lang, Text::recall_over, {fmt(a.recall_s, 1)})));
    s += "</table>\n" + notes_block(a.notes, lang);
    s += "<h2>" + text(lang, Text::measures_heading) + "</h2>\n" +
         measures_table(a.measures, "Labyrinth", lang);
    s += "<h2>" + text(lang, Text::h_walk_drawing) + "</h2>\n";
    // Without a size there is nothing to draw, and the cell size below would divide by zero. The
    // key times and the table of moves are still written.
    if (a.rows > 0 && a.cols > 0) {
        // The longer side is fitted into 440 px, with cells kept between 16 and 40: 10 rooms would
        // give 44 and get 40, 20 rooms get 22, and 30 rooms would give 14.7 and get 16, so that
        // picture grows beyond 440. Both pictures share this geometry and can be compared room by
        // room.
        MazeGeometry g{a.rows, a.cols, std::clamp(440.0 / std::max(a.rows, a.cols), 16.0, 40.0),
                       26};
        s += "<div class=\"row\">" + route_svg(a, g, lang) + drawing_svg(a, g, lang) + "</div>\n";
        s += "<p class=\"small\">" + text(lang, Text::maze_caption, {kOmitted, kInvented}) +
             "</p>\n";
    }
    s += step_times_plot(a, 980, lang);
    s += moves_table(a, lang);
    return s + kTail;
}

}  // namespace report
