/*
 * Simulates tracker and labyrinth runs and writes their record files, returning the numbers a
 * reader of those files should find. Each run has a simulator struct that holds the clock, a
 * seeded random generator, the growing CSV text and a truth record filled in along the way.
 * TrackerSim advances pass by pass through run(); LabyrinthSim goes through separate stages that
 * write_labyrinth calls in a fixed order. Both end in session_json and put. The same spec gives
 * the same run, so an added, removed or moved random draw changes what follows it.
 */
#include "report/synthetic.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>

#include "hostio/files.h"
#include "labyrinth/model.h"
#include "labyrinth/recall.h"
#include "tracker/display.h"
#include "tracker/game.h"

namespace fs = std::filesystem;

namespace report::synthetic {

namespace {

// System ticks: the timer's input clock divided by 65536.
constexpr double kTicksPerSecond = 1193182.0 / 65536.0;

// A linear congruential generator whose state wraps at 32 bits. next() gives 0 to 32767 from the
// upper bits, and unit() maps that to 0 to 1 with both ends included.
struct Random {
    uint32_t state;
    int next() {
        state = state * 1103515245u + 12345u;
        return int((state >> 16) & 0x7FFF);
    }
    double unit() { return next() / 32767.0; }
};

// An existing file is replaced, so a run can be written again under the same stem. A failed write
// throws and ends the whole run's output.
void put(const std::string& path, const std::string& bytes) {
    hostio::OutputOptions o;
    o.replace = true;
    o.sync = false;
    std::string error;
    if (!hostio::write_file(path, bytes, o, &error)) throw std::runtime_error(error);
}

std::string num(double v, int decimals) {
    // NaN is how the callers mark a value that does not apply; it becomes the NA of the tables.
    if (std::isnan(v)) return "NA";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

std::string whole(double v) {
    return num(v, 0);
}

void prepare_folder(const std::string& dir) {
    fs::create_directories(fs::path(dir) / "data");
    const std::string desc = dir + "/dataset_description.json";
    // Several runs share one folder, so a description already there is left as it is.
    if (!fs::exists(desc))
        put(desc,
            "{\n  \"@context\": \"https://schema.org/\",\n  \"@type\": \"Dataset\",\n"
            "  \"name\": \"synthetic records\",\n  \"description\": \"made for tests\",\n"
            "  \"variableMeasured\": []\n}\n");
}

// hh:mm:ss.cc of the DOS clock `seconds` after 14:00:00.
std::string clock_at(double seconds, bool labyrinth_form) {
    // Everything is cut from whole hundredths. For 3725.5 seconds cs is 372550, which gives hour
    // 15, minute 2, second 5 and hundredth 50: 15:02:05.50, or 15:02.05.50 in the labyrinth's
    // form.
    const long cs = long(std::floor(seconds * 100));
    const int h = int(14 + cs / 360000), m = int(cs / 6000 % 60), s = int(cs / 100 % 60),
              c = int(cs % 100);
    char buf[32];
    if (labyrinth_form)
        std::snprintf(buf, sizeof buf, "%02d:%02d.%02d.%02d", h, m, s, c);
    else
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%02d", h, m, s, c);
    return buf;
}

// sub-ID[_ses-LABEL]_task-TASK[_acq-practice]_run-STAMP
std::string stem_of(const RunContext& c, const std::string& subject, const std::string& task,
                    const std::string& stamp) {
    // Empty parts vanish together with their separators. Subject S01 with no session and no
    // practice gives sub-S01_task-tracker_run-19940321T143000. The data file names and the session
    // file both build on this stem.
    return "sub-" + subject + (c.session.empty() ? "" : "_ses-" + c.session) + "_task-" + task +
           (c.practice ? "_acq-practice" : "") + "_run-" + stamp;
}

std::string mm_or_null(double mm) {
    // Zero or less stands for a measure that was not given.
    return mm > 0 ? num(mm, 1) : "null";
}

// The keys a station adds to the session file (none for a run started by hand).
std::string context_json(const RunContext& c) {
    // Each piece ends in a comma and a line break because session_json puts the result between two
    // other keys. One known measure is enough for the station object; the others in it are then
    // null.
    std::string j;
    if (!c.session.empty()) j += "  \"session_label\": \"" + c.session + "\",\n";
    if (c.practice) j += "  \"acquisition\": \"practice\",\n";
    if (c.screen_width_mm > 0 || c.screen_height_mm > 0 || c.viewing_distance_mm > 0)
        j += "  \"station\": {\"name\": \"synthetic\", \"screen_width_mm\": " +
             mm_or_null(c.screen_width_mm) +
             ", \"screen_height_mm\": " + mm_or_null(c.screen_height_mm) +
             ", \"viewing_distance_mm\": " + mm_or_null(c.viewing_distance_mm) + "},\n";
    return j;
}

// run must have the form YYYYMMDDThhmmss, as the DOS start time is cut from it by position:
// 19940321T143000 becomes 1994-03-21T14:30:00.00. extra must be empty or whole lines that end in a
// comma. Only results_line is escaped; the other texts go in as they are and must already be valid
// inside JSON strings.
std::string session_json(const RunContext& context, const std::string& program,
                         const std::string& stem, const std::string& subject,
                         const std::string& run, int level, const std::string& extra,
                         const std::vector<std::string>& data_files,
                         const std::string& results_line, bool completed, const std::string& end,
                         int exit_status) {
    std::string files;
    for (const std::string& f : data_files) files += (files.empty() ? "\"" : ", \"") + f + "\"";
    std::string line = "null";
    if (!results_line.empty()) {
        line = "\"";
        for (char c : results_line) {
            // The backslash goes in first and the character itself follows through the last branch
            // below. The line's closing carriage return and line feed become \r and \n.
            if (c == '"' || c == '\\') line += '\\';
            if (c == '\r')
                line += "\\r";
            else if (c == '\n')
                line += "\\n";
            else
                line += c;
        }
        line += "\"";
    }
    return "{\n  \"program\": \"" + program + "\",\n  \"version\": \"synthetic\",\n" +
           "  \"front_end\": \"headless\",\n  \"platform_options\": [\"--headless\"],\n" +
           "  \"arguments\": [\"" + std::to_string(level) + "\", null],\n" +
           "  \"name_argument\": 1,\n  \"subject_id\": \"" + subject + "\",\n" +
           "  \"subject_id_source\": \"option\",\n  \"task\": \"" + program + "\",\n" +
           "  \"run\": \"" + run + "\",\n  \"stem\": \"" + stem + "\",\n" +
           "  \"dos_start_time\": \"" + run.substr(0, 4) + "-" + run.substr(4, 2) + "-" +
           run.substr(6, 2) + "T" + run.substr(9, 2) + ":" + run.substr(11, 2) + ":" +
           run.substr(13, 2) + ".00\",\n" + "  \"host_start_utc\": \"" + context.host_start_utc +
           "\",\n" + context_json(context) + "  \"seed\": 764258400,\n" +
           "  \"level\": " + std::to_string(level) + ",\n" + extra +
           "  \"machine_profile\": \"native\",\n  \"files\": {},\n" + "  \"data_files\": [" +
           files + "],\n" +
           "  \"results_file\": " + (results_line.empty() ? "null" : "\"results\"") + ",\n" +
           "  \"results_line\": " + line + ",\n" +
           "  \"exit_status\": " + std::to_string(exit_status) + ",\n" + "  \"end\": \"" + end +
           "\",\n  \"message\": null,\n" + "  \"completed\": " + (completed ? "true" : "false") +
           ",\n" + "  \"record_complete\": true,\n  \"timing\": {\"virtual_time\": true}\n}\n";
}

// --- tracker ---

struct Shown {
    double time, x, y;
};

struct TrackerSim {
    // Held by reference, so the spec must outlive the simulator.
    const TrackerSpec& spec;
    Random rng;
    std::string samples, events;
    std::vector<Shown> shown;  // the target as drawn, in time order
    double time = 0;
    int crit_ok = 0, max_rand = 0;
    // start() adds the level's table value to this, so it must run just once for each simulator.
    double crit_rad = 0.01;
    // The cursor.
    int xcur0 = 320, ycur0 = 340, xcur1 = 14, ycur1 = 170;
    double pull_until = -1;
    TrackerTruth truth;

    // The multiplier is odd, so under 32-bit wrapping different seeds still give different
    // starting states.
    explicit TrackerSim(const TrackerSpec& s) : spec(s), rng{s.seed * 2654435761u + 7} {}

    // Whole ticks, at about 18.2 a second: 10 seconds give 182.
    long ticks() const { return long(std::floor(time * kTicksPerSecond)); }

    // A binary search, which needs shown sorted by time. That holds because time only moves
    // forward between the places that append to it.
    Shown shown_at(double when) const {
        // The last drawing at or before `when`.
        auto it = std::upper_bound(shown.begin(), shown.end(), when,
                                   [](double v, const Shown& s) { return v < s.time; });
        // Before the first drawing the target counts as standing at its starting place.
        if (it == shown.begin()) return {when, 320, 340};
        return *(it - 1);
    }

    void move_cursor() {
        // (a hair later, so that a lag of whole passes is not cut short by rounding)
        const Shown s = shown_at(time - spec.lag_s + 1e-9);
        // A draw is taken only when there is jitter, so a run without it uses fewer random numbers
        // and its later paths differ from those of a jittered run with the same seed.
        const double noise = spec.jitter_px > 0 ? (rng.unit() * 2 - 1) * spec.jitter_px : 0;
        const double pull = time < pull_until ? spec.watcher_pull_px : 0;
        // The cursor follows where the target was lag_s ago, with its distance from 440 scaled by
        // the gain. A target at 500 with gain 0.9 and no offset, noise or pull puts the cursor at
        // 494.
        const double x = 440 + spec.gain * (s.x - 440) + spec.offset_px + noise + pull;
        xcur0 = int(std::clamp(std::lround(x), 230L, 600L));
        if (spec.mode == 2) {
            const double y = 170 + spec.gain * (s.y - 170) + spec.offset_px + pull;
            // With still_y the second cursor keeps its starting height, while the horizontal one
            // goes on following.
            if (!spec.still_y) ycur1 = int(std::lround(y));
        } else {
            ycur0 = tracker::kHorizontalTrackY;
        }
    }

    // path_cols must hold five values and move_cols four, or the row no longer fits the header
    // that start() writes. The closing NAs fill the effect and new_value columns.
    void event(double onset, double duration, const std::string& pass, const std::string& kind,
               const std::string& value, double path_t, const std::string& path_cols,
               const std::string& move_cols, const std::string& frames) {
        events += num(onset, 6) + "," + num(duration, 6) + "," + pass + "," + kind + "," + value +
                  "," + num(path_t, 6) + "," + path_cols + "," + move_cols + "," + frames +
                  ",NA,NA\n";
    }

    // Time and cursor come from the members, not from arguments, so the caller must set them to
    // the moment the row describes. Transition rows have no test time, distance or on-target
    // value. Outside mode 2 the target's y and the second cursor are NA.
    std::string sample_row(long pass, int test_s, double path_time, int tx, int ty, double distance,
                           int on, int credited, bool transition) const {
        const bool two = spec.mode == 2;
        return std::to_string(pass) + "," + num(time, 6) + "," + std::to_string(ticks()) + "," +
               (transition ? "NA" : std::to_string(test_s)) + "," + num(path_time, 6) + "," +
               std::to_string(tx) + "," + (two ? std::to_string(ty) : "NA") + "," +
               std::to_string(xcur0) + "," + std::to_string(ycur0) + "," +
               (two ? std::to_string(xcur1) : "NA") + "," + (two ? std::to_string(ycur1) : "NA") +
               "," + (transition ? "NA" : whole(distance)) + "," +
               (transition ? "NA" : std::to_string(on)) + "," + std::to_string(credited) + "," +
               (transition ? "1" : "0") + ",16,1\n";
    }

    // The path now: periods, amplitudes, path time.
    double T1 = 0, T2 = 0, X0 = 0, Y0 = 0, t = 0;
    int level = 1;
    int xsc = 320, ysc = 340;  // as drawn
    int time_game = 0, in_time = 0, credited_total = 0;
    int eyes_turn = 0, eye_pause = 0;
    // The tick at which the watcher last finished moving; eye_pause is the number of ticks that
    // must pass after it.
    int16_t beg = 0;
    const std::string na_move = "NA,NA,NA,NA";
    const std::string na_path = "NA,NA,NA,NA,NA";

    std::string path_cols() const {
        return whole(T1) + "," + whole(T2) + "," + whole(X0) + "," + whole(Y0) + "," +
               num(crit_rad, 2);
    }

    // The level's row of the table, the files' headers and the first path.
    void start() {
        level = std::clamp(spec.level, 1, 9);
        // The table is indexed from 0, so the level must already be clamped to 1 to 9.
        crit_ok = tracker::LevelPar[level - 1][tracker::kLevelCritOK];
        crit_rad += tracker::LevelPar[level - 1][tracker::kLevelCritRad];
        max_rand = tracker::LevelPar[level - 1][tracker::kLevelMaxRand];
        events +=
            "onset_s,duration_s,pass,event,value,path_t,period_x,period_y,amplitude_x_px,"
            "amplitude_y_px,crit_rad_px,from_x_px,from_y_px,to_x_px,to_y_px,frames,effect,"
            "new_value\n";
        samples +=
            "pass,time_s,system_ticks,test_time_s,path_t,target_x_px,target_y_px,"
            "cursor_x_px,cursor_y_px,cursor2_x_px,cursor2_y_px,distance_px,on_target,"
            "credited,in_transition,frq_div,incr\n";
        event(0, NAN, "NA", "start", "NA", 0, na_path, na_move, "NA");
        time = spec.startup_s;
        // The periods are 1 to 7 and 1 to 9, and the amplitudes 20 to 110 pixels in steps of 10.
        T1 = rng.next() % 7 + 1.0;
        T2 = rng.next() % 9 + 1.0;
        X0 = (rng.next() % 10 + 2.0) * 10.0;
        Y0 = (rng.next() % 10 + 2.0) * 10.0;
        event(time, NAN, "NA", "path", "first", t, path_cols(), na_move, "NA");
        truth.periods_x.push_back(T1);
    }

    // The scored distance of the pass, as the program computes it.
    int distance() const {
        // Mode 2 takes half the sum of the two offsets, with x from the first cursor and y from
        // the second: 30 across and 10 down give 20. Otherwise ycur0 is held on the track by
        // move_cursor, so the result is the horizontal offset alone.
        if (spec.mode == 2) return (std::abs(xsc - xcur0) + std::abs(ysc - ycur1)) / 2;
        return int(std::sqrt(
            double((xsc - xcur0) * (xsc - xcur0)) +
            double((tracker::kHorizontalTrackY - ycur0) * (tracker::kHorizontalTrackY - ycur0))));
    }

    // The watcher: its movement holds the loop for two or three ticks.
    void watcher(long pass) {
        const int16_t tick = int16_t(ticks() & 0xFFFF);
        // The difference is taken in 16 bits, so it stays right when the low half of the tick
        // count wraps between beg and now.
        const int d = std::abs(int(int16_t(beg - tick)));
        if (d <= eye_pause) return;
        const bool turn = rng.next() % 2 == 1;
        // A turn while the eyes are already turned is a turn back, and a blink sets them straight
        // again.
        const std::string kind = turn ? (eyes_turn ? "turn_back" : "turn") : "blink";
        const int frames = turn ? 3 : 4;
        if (turn)
            eyes_turn = !eyes_turn;
        else
            eyes_turn = 0;
        const double onset = time;
        // Each wait runs to just past the next tick, two for a turn and three for a blink. The
        // small addition keeps ticks() from rounding down to the old tick, which would make the
        // next wait end where it began.
        for (int w = 0; w < frames - 1; ++w) time = double(ticks() + 1) / kTicksPerSecond + 1e-7;
        event(onset, time - onset, std::to_string(pass), "watcher", kind, t, na_path, na_move,
              std::to_string(frames));
        ++truth.watchers;
        // The next movement is 54 to 179 ticks away, about 3 to 10 seconds. beg is read after the
        // waits, so the pause counts from the end of this movement.
        eye_pause = rng.next() % 126 + 54;
        beg = int16_t(ticks() & 0xFFFF);
        pull_until = time + 1.0;
    }

    // The glide: a pixel a step from `from` to `to`; the step rows go to *steps.
    void glide(long pass, int from, int to, bool horizontal, int nx, int old_y,
               std::string* steps) {
        // Each pixel costs a whole pass, and the cursor keeps following during the glide. With
        // from equal to to nothing happens and no row is added, which pass_once allows for.
        for (int i = from; i != to;) {
            time += spec.pass_s;
            move_cursor();
            i += to > from ? 1 : -1;
            const int sx = horizontal ? i : nx, sy = horizontal ? old_y : i;
            shown.push_back({time, double(sx), double(sy)});
            *steps += sample_row(pass, 0, t, sx, sy, NAN, 0, 0, true);
        }
    }

    // The re-draw rule's new path and the transition to it, horizontally and then (mode 2)
    // vertically.
    void redraw(long pass, int* nx, int* ny, std::string* steps) {
        const int old_x = xsc, old_y = ysc;
        crit_rad = (rng.next() % (max_rand + 10)) + 2;
        // The amplitude grows with the level through a whole-number half: at level 5 a draw of 3
        // gives (3 + 2 + 2) * 10 = 70 pixels. The draws must keep their order, since they share
        // one generator.
        X0 = ((rng.next() % max_rand) + 2.0 + level / 2) * 10.0;
        Y0 = ((rng.next() % max_rand) + 2.0 + level / 2) * 10.0;
        T1 = (rng.next() % 7) + 1.0;
        T2 = (rng.next() % 9) + 1.0;
        // The path time t runs on unchanged, so the new path is entered at its place for the
        // current t and not at its beginning.
        const double X = std::sin(tracker::kTwoPi / T1 * t) * X0;
        const double Y = std::sin(tracker::kTwoPi / T2 * t) * Y0;
        *nx = int(X + tracker::kCentreX);
        *ny = int(Y + tracker::kCentreY);
        event(time, NAN, std::to_string(pass), "path", "redraw", t, path_cols(), na_move, "NA");
        truth.periods_x.push_back(T1);
        ++truth.redraws;
        const double onset = time;
        // The vertical part starts where the horizontal one ended, which is why it is given the
        // new x. Outside mode 2 the target moves only sideways.
        glide(pass, old_x, *nx, true, *nx, old_y, steps);
        if (spec.mode == 2) glide(pass, old_y, *ny, false, *nx, old_y, steps);
        event(onset, time - onset, std::to_string(pass), "transition", "NA", t, na_path,
              whole(old_x) + "," + whole(old_y) + "," + whole(*nx) + "," + whole(*ny), "NA");
    }

    // One pass: false when the test has ended (its end or Esc).
    bool pass_once(long pass, bool* aborted) {
        time += spec.pass_s;
        move_cursor();
        // time_game still holds the value from the pass before, so the pass on which it reaches
        // 150 is scored in full and the test ends on the next one.
        if (time_game >= 150) {
            event(time, NAN, std::to_string(pass), "end", "completed", t, na_path, na_move, "NA");
            return false;
        }
        // Test seconds come from whole ticks divided by 18.2, not from the simulated time: 200
        // ticks are 10 seconds.
        time_game = int(std::floor(double(ticks()) / 18.2));
        // A negative abort_at_s means no abort. The pass that aborts leaves two events but no
        // sample row.
        if (spec.abort_at_s >= 0 && time_game >= spec.abort_at_s) {
            event(time, NAN, std::to_string(pass), "key", "Esc", t, na_path, na_move, "NA");
            event(time, NAN, std::to_string(pass), "abort", "NA", t, na_path, na_move, "NA");
            *aborted = true;
            return false;
        }
        // Measured against the target as the previous pass left it, because xsc and ysc change
        // further down.
        const int lcur = distance();
        const int on = lcur < crit_ok ? 1 : 0;
        int credited = 0;
        // At most one credit for each test second, however many passes are on target. in_time
        // starts at 0, so second 0 earns none.
        if (on && in_time != time_game) {
            in_time = time_game;
            credited = 1;
            ++credited_total;
        }
        // The watcher and a glide both move time on, and a glide moves the cursor too, so the
        // state that belongs to this pass is kept for its row.
        const double row_time = time;
        const int row_cx0 = xcur0, row_cy0 = ycur0, row_cx1 = xcur1, row_cy1 = ycur1;
        if (spec.watcher) watcher(pass);
        // The path.
        t += 0.01;
        // One path swings about the centre on each axis with its own period. As t grows by 0.01 a
        // pass, a period of 5 takes 500 passes.
        const double X = std::sin(tracker::kTwoPi / T1 * t) * X0;
        const double Y = std::sin(tracker::kTwoPi / T2 * t) * Y0;
        const double L = std::sqrt(X * X + Y * Y);
        int nx = int(X + tracker::kCentreX), ny = int(Y + tracker::kCentreY);
        std::string steps;
        // A new path is drawn when the target comes within crit_rad of the centre, that is, when
        // both swings are small at once.
        if (spec.redraw && L < crit_rad) redraw(pass, &nx, &ny, &steps);
        xsc = nx;
        ysc = ny;
        // A glide has already recorded its own drawings, ending at the new place, so the position
        // is added here only when there was none.
        if (steps.empty()) shown.push_back({row_time, double(xsc), double(ysc)});
        // The pass's own row (with the cursor as the pass found it), then its transition
        // steps.
        const double after = time;
        // sample_row reads the members, so the saved time and cursor are put in for one call and
        // then exchanged for the current ones again. Leaving out the second exchange would turn
        // the clock back and break the time order of shown.
        time = row_time;
        const int sx0 = xcur0, sy0 = ycur0, sx1 = xcur1, sy1 = ycur1;
        xcur0 = row_cx0;
        ycur0 = row_cy0;
        xcur1 = row_cx1;
        ycur1 = row_cy1;
        samples += sample_row(pass, time_game, t, xsc, ysc, lcur, on, credited, false);
        time = after;
        xcur0 = sx0;
        ycur0 = sy0;
        xcur1 = sx1;
        ycur1 = sy1;
        // The glide's rows were made before the pass's own row but happened after it, so they are
        // added last to keep the file in time order.
        samples += steps;
        ++truth.passes;
        return true;
    }

    void run() {
        start();
        bool aborted = false;
        for (long pass = 1; pass_once(pass, &aborted); ++pass) {
        }
        truth.credited_s = credited_total;
        truth.test_s = time_game;
        truth.pass_s = spec.pass_s;
        if (!aborted) {
            // The share of test seconds credited, in percent, weighted by level / 4: 120 of 150
            // seconds at level 5 give 80 * 5 / 4 = 100. An aborted run skips this and keeps an
            // empty results line, by which write_tracker recognises it.
            truth.score = double(credited_total) / double(time_game) * 100.0 * level / 4.0;
            char buf[128];
            std::snprintf(buf, sizeof buf, "%30s %d %10.3f %s 21.03.1994\r\n", spec.name.c_str(),
                          level, truth.score, clock_at(time, false).c_str());
            truth.results_line = buf;
        }
    }
};

// --- labyrinth ---

using labyrinth::WALL_E;
using labyrinth::WALL_N;
using labyrinth::WALL_S;
using labyrinth::WALL_W;

// wall is the side as seen from the room one leaves, back the same wall as seen from the
// neighbour. Rows grow downwards, so north is row - 1.
struct Dir {
    uint8_t wall, back;
    int dr, dc;
    const char* key;
};
// The order matters: carve() and spoil() pick south and east by the indices 1 and 3, and detour()
// takes the first direction that fits.
constexpr Dir kDirs[4] = {{WALL_N, WALL_S, -1, 0, "Up"},
                          {WALL_S, WALL_N, 1, 0, "Down"},
                          {WALL_W, WALL_E, 0, -1, "Left"},
                          {WALL_E, WALL_W, 0, 1, "Right"}};

std::string letters(uint8_t walls) {
    std::string s;
    if (walls & WALL_N) s += 'N';
    if (walls & WALL_S) s += 'S';
    if (walls & WALL_W) s += 'W';
    if (walls & WALL_E) s += 'E';
    return s.empty() ? "-" : s;
}

struct LabyrinthSim {
    const LabyrinthSpec& spec;
    const int n;
    Random rng;
    std::vector<labyrinth::Room> rooms;
    std::pair<int, int> entrance, exit;
    std::vector<std::pair<int, int>> route;
    std::vector<std::string> keys;
    LabyrinthTruth truth;
    std::string moves, edits;
    double time = 0, etime = 0;
    // The box of the rooms the walk entered: the blank grid the subject draws in.
    int min_r = 0, max_r = 0, min_c = 0, max_c = 0, bw = 0, bh = 0;
    std::vector<labyrinth::Room> blank;
    int edit_no = 0;
    bool drawing = false;

    // The labyrinth has 4 to 20 rooms a side. n must stay declared before the members that might
    // be built from it, as members are initialised in the order of their declaration.
    explicit LabyrinthSim(const LabyrinthSpec& s)
        : spec(s), n(std::clamp(s.level, 1, 17) + 3), rng{s.seed * 2246822519u + 3} {}

    labyrinth::Room& at(int r, int c) { return rooms[size_t(r * n + c)]; }
    bool inside(int r, int c) const { return r >= 0 && c >= 0 && r < n && c < n; }
    // Both rooms must lose their side of the wall, and the neighbour must exist, since at() does
    // not check its arguments.
    void open(int r, int c, const Dir& d) {
        at(r, c).Walls &= uint8_t(~d.wall);
        at(r + d.dr, c + d.dc).Walls &= uint8_t(~d.back);
    }
    bool in_box(int r, int c) const { return r >= min_r && r <= max_r && c >= min_c && c <= max_c; }
    // Indexed from the corner of the box, not of the labyrinth, so it works only after draw() and
    // for rooms that in_box accepts.
    labyrinth::Room& drawn(int r, int c) { return blank[size_t((r - min_r) * bw + (c - min_c))]; }
    bool visited(int r, int c) { return inside(r, c) && at(r, c).Mark == 1; }

    // A labyrinth: a random depth-first tree with a few loops, all walls on both sides.
    void carve() {
        rooms.assign(size_t(n * n), labyrinth::Room{15, 0});
        std::vector<bool> seen(rooms.size(), false);
        std::vector<std::pair<int, int>> stack{{rng.next() % n, rng.next() % n}};
        seen[size_t(stack[0].first * n + stack[0].second)] = true;
        while (!stack.empty()) {
            // The top of the stack is the room being dug from. It opens one wall to a random
            // unseen neighbour, or is dropped when none is left. Each room is thus joined to one
            // already reached, so a way exists between any two.
            const auto [r, c] = stack.back();
            std::vector<int> choices;
            for (int k = 0; k < 4; ++k) {
                const int nr = r + kDirs[k].dr, nc = c + kDirs[k].dc;
                if (inside(nr, nc) && !seen[size_t(nr * n + nc)]) choices.push_back(k);
            }
            if (choices.empty()) {
                stack.pop_back();
                continue;
            }
            const Dir& d = kDirs[choices[size_t(rng.next()) % choices.size()]];
            open(r, c, d);
            seen[size_t((r + d.dr) * n + c + d.dc)] = true;
            stack.push_back({r + d.dr, c + d.dc});
        }
        // Row and column stop short of the last, so the south or east neighbour exists. A wall
        // that is already open may be picked again, so n / 2 is the upper limit of added loops.
        for (int loops = n / 2; loops > 0; --loops) {
            const int r = rng.next() % (n - 1), c = rng.next() % (n - 1);
            open(r, c, kDirs[rng.next() % 2 ? 1 : 3]);
        }
        entrance = {n - 1, rng.next() % n};
        exit = {0, rng.next() % n};
        // These gaps lead out of the grid, so there is no neighbour for open() to change.
        at(exit.first, exit.second).Walls &= uint8_t(~WALL_N);
        // The entrance gap as it is when the drawing is scored.
        at(entrance.first, entrance.second).Walls &= uint8_t(~WALL_S);
        route = route_between(entrance, exit);
    }

    // The shortest route.
    std::vector<std::pair<int, int>> route_between(std::pair<int, int> from,
                                                   std::pair<int, int> to) {
        // -2 marks a room not yet reached and -1 the start; other values are the index r * n + c
        // of the room before it. The breadth-first order makes the first arrival a shortest one.
        std::vector<int> prev(rooms.size(), -2);
        std::deque<int> q{from.first * n + from.second};
        prev[size_t(q.front())] = -1;
        while (!q.empty()) {
            const int k = q.front();
            q.pop_front();
            for (const Dir& d : kDirs) {
                const int r = k / n, c = k % n, nr = r + d.dr, nc = c + d.dc;
                if (!inside(nr, nc) || (at(r, c).Walls & d.wall) || prev[size_t(nr * n + nc)] != -2)
                    continue;
                prev[size_t(nr * n + nc)] = k;
                q.push_back(nr * n + nc);
            }
        }
        std::vector<std::pair<int, int>> rooms_on_route;
        // Walks back from the goal until the -1 of the start. It relies on the goal having been
        // reached, which the joined tree from carve() ensures.
        for (int k = to.first * n + to.second; k != -1; k = prev[size_t(k)])
            rooms_on_route.emplace_back(k / n, k % n);
        std::reverse(rooms_on_route.begin(), rooms_on_route.end());
        return rooms_on_route;
    }

    static std::string key_towards(std::pair<int, int> a, std::pair<int, int> b) {
        for (const Dir& d : kDirs)
            if (a.first + d.dr == b.first && a.second + d.dc == b.second) return std::string(d.key);
        throw std::logic_error("rooms not adjacent");
    }

    // A bump, and a detour into a side room and back where there is one.
    void detour(size_t i) {
        // Bumps against the first wall found, then steps into the first open neighbour that is not
        // on the route next to this room, and back. The walk therefore ends where it began, and
        // the route's next key still fits.
        const auto room = route[i];
        for (const Dir& d : kDirs)
            if (at(room.first, room.second).Walls & d.wall) {
                if (!(d.wall == WALL_N && room == exit) && !(d.wall == WALL_S && room == entrance))
                    keys.push_back(d.key);
                break;
            }
        for (const Dir& d : kDirs) {
            const std::pair<int, int> side{room.first + d.dr, room.second + d.dc};
            if (!inside(side.first, side.second) || (at(room.first, room.second).Walls & d.wall))
                continue;
            if (side == route[i + 1] || (i > 0 && side == route[i - 1])) continue;
            keys.push_back(d.key);
            keys.push_back(key_towards(side, room));
            break;
        }
    }

    // The walk as keys.
    void plan_keys() {
        size_t route_end = route.size();
        // route_end counts the rooms of the route to be walked through. With 12 rooms, stopping
        // half way leaves 6 rooms and so 5 steps before Esc; stopping at once leaves no steps at
        // all.
        if (spec.esc_half_way) route_end = std::max<size_t>(2, route.size() / 2);
        if (spec.esc_at_once) route_end = 0;
        if (spec.wander && !spec.esc_at_once) keys.push_back("Down");  // back to the entrance scene
        for (size_t i = 0; i + 1 < route_end; ++i) {
            if (spec.wander && i % 3 == 1) detour(i);
            if (spec.wander && i == 2) keys.push_back("other");
            keys.push_back(key_towards(route[i], route[i + 1]));
        }
        keys.push_back(spec.esc_half_way || spec.esc_at_once ? "Esc" : "Up");  // out, or Esc
    }

    struct Outcome {
        std::string outcome, sound = "none";
        double sound_s = 0;
        bool primitive = false;  // an arrow key that the walk's primitive moves handle
    };

    // One key through the walk's rules, from pos.
    Outcome take_key(const std::string& k, std::pair<int, int>& pos,
                     std::set<std::pair<int, int>>& stood) {
        Outcome o;
        // Neither key moves the subject; only the unknown key makes a sound.
        if (k == "Esc" || k == "other") {
            o.outcome = "out";
            if (k == "other") {
                o.sound = "click";
                o.sound_s = 0.12;
            }
        } else if (k == "Up" && pos == exit) {
            // Leaving by the exit or the entrance is handled before the wall test, because those
            // sides are open and a step through them would leave the grid.
            o = {"exit", "melody", 2.0, false};
            truth.reached_exit = true;
        } else if (k == "Down" && pos == entrance) {
            o = {"entrance", "melody", 2.0, false};
        } else {
            const Dir* d = nullptr;
            for (const Dir& dd : kDirs)
                if (k == dd.key) d = &dd;
            // A bump keeps the position and a step changes it through the reference, which
            // play_keys relies on for its row.
            if (at(pos.first, pos.second).Walls & d->wall) {
                o = {"bump", "bump", 0.8, true};
                ++truth.bumps;
            } else {
                pos = {pos.first + d->dr, pos.second + d->dc};
                o = {"step", "step", 0.25, true};
                ++truth.steps;
                // stood already holds the entrance, so coming back there counts as a revisit. The
                // test must come before the insert, or each step would count.
                if (stood.count(pos)) ++truth.revisits;
                stood.insert(pos);
            }
        }
        return o;
    }

    // Play the keys through the walk's rules.
    void play_keys() {
        truth.stem = stem_of(spec.context, spec.subject, "labyrinth", spec.stamp);
        moves =
            "step,time_s,key,row_before,col_before,row_after,col_after,outcome,sound,sound_s,"
            "visits\n";
        std::pair<int, int> pos = entrance;
        std::map<std::pair<int, int>, int> visits;
        std::set<std::pair<int, int>> stood{entrance};
        min_r = max_r = entrance.first;
        min_c = max_c = entrance.second;
        time = spec.walk_start_s;
        bool first_arrow = true;
        for (size_t i = 0; i < keys.size(); ++i) {
            const std::string& k = keys[i];
            // Each key follows the end of the previous sound by 0.4 to 1 second.
            time += 0.4 + 0.6 * rng.unit();
            const std::pair<int, int> before = pos;
            const Outcome o = take_key(k, pos, stood);
            // A step marks the room it enters and a bump the room it stays in. The entrance is
            // therefore not marked merely by starting there, though the box contains it from the
            // beginning.
            if (o.primitive) {
                at(pos.first, pos.second).Mark = 1;
                min_r = std::min(min_r, pos.first);
                max_r = std::max(max_r, pos.first);
                min_c = std::min(min_c, pos.second);
                max_c = std::max(max_c, pos.second);
            }
            // The time to the first key ignores Esc, the unknown key and Down at the entrance.
            if (o.outcome == "step" || o.outcome == "bump" || o.outcome == "exit") {
                if (first_arrow) truth.first_key_s = time - spec.walk_start_s;
                first_arrow = false;
            }
            // Counts the keys that ended in this room, so a bump or an unknown key raises it too.
            const int v = ++visits[pos];
            moves += std::to_string(i + 1) + "," + num(time, 6) + "," + k + "," +
                     std::to_string(before.first) + "," + std::to_string(before.second) + "," +
                     std::to_string(pos.first) + "," + std::to_string(pos.second) + "," +
                     o.outcome + "," + o.sound + "," + num(o.sound_s, 6) + "," + std::to_string(v) +
                     "\n";
            time += o.sound_s;
        }
        truth.keys = int(keys.size());
        // Steps between rooms, one fewer than the rooms on the route.
        truth.shortest = int(route.size()) - 1;
    }

    // The drawing: the box's walls drawn as they are.
    void draw() {
        // The box is final only once the keys have been played. Its width is also the row stride
        // that drawn() and the scoring use.
        bw = max_c - min_c + 1;
        bh = max_r - min_r + 1;
        blank.assign(size_t(bw * bh), labyrinth::Room{0, 0});
        for (int r = min_r; r <= max_r; ++r)
            for (int c = min_c; c <= max_c; ++c) {
                uint8_t w = at(r, c).Walls;
                // An outline wall that stands where the labyrinth is open becomes an invented wall
                // in the drawing.
                if (spec.keep_outline) {
                    // The outline of the blank grid as it was.
                    if (r == min_r) w |= WALL_N;
                    if (r == max_r) w |= WALL_S;
                    if (c == min_c) w |= WALL_W;
                    if (c == max_c) w |= WALL_E;
                }
                drawn(r, c).Walls = w;
            }
    }

    void toggle(int r, int c, const Dir& d) {
        // A wall inside the box belongs to two drawn rooms, and both sides must change together so
        // that the drawing does not contradict itself.
        drawn(r, c).Walls ^= d.wall;
        if (in_box(r + d.dr, c + d.dc)) drawn(r + d.dr, c + d.dc).Walls ^= d.back;
    }

    void log_edit(int r, int c, const Dir& d, bool on) {
        etime += 1.5;
        const char side = d.wall == WALL_N   ? 'N'
                          : d.wall == WALL_S ? 'S'
                          : d.wall == WALL_W ? 'W'
                                             : 'E';
        // The cursor is placed by the labyrinth's row and column, but the row and column written
        // are those of the box. With the box starting at row 4 and column 2, room (5, 3) gives
        // cursor 148, 110 and cell 1, 1.
        edits += std::to_string(++edit_no) + "," + num(etime, 6) + ",mouse_left," +
                 std::to_string(100 + c * 16) + "," + std::to_string(40 + r * 14) + "," +
                 std::to_string(r - min_r) + "," + std::to_string(c - min_c) + "," + side + "," +
                 (on ? "wall_on" : "wall_off") + "\n";
    }

    // The drawing spoiled: walls left out and walls invented, each an edit.
    void spoil() {
        int omit = spec.omit, inv_v = spec.invent_visited, inv_u = spec.invent_unvisited;
        edits = "edit,time_s,input,cursor_x_px,cursor_y_px,row,col,side,change\n";
        etime = time + 3;
        for (int r = min_r; r <= max_r; ++r)
            for (int c = min_c; c <= max_c; ++c) {
                if (!visited(r, c)) continue;
                for (const Dir& d : {kDirs[1], kDirs[3]}) {  // south and east: each segment once
                    const int nr = r + d.dr, nc = c + d.dc;
                    // Walls on the edge of the box are left alone, so the outline stays as draw()
                    // made it.
                    if (!in_box(nr, nc)) continue;
                    const bool wall = at(r, c).Walls & d.wall;
                    // Chooses which allowance a segment uses up: a wall between two visited rooms
                    // can be left out, and a gap can be walled up towards a visited or an
                    // unvisited room. A wall towards an unvisited room is kept.
                    int* budget = wall && visited(nr, nc)     ? &omit
                                  : !wall && visited(nr, nc)  ? &inv_v
                                  : !wall && !visited(nr, nc) ? &inv_u
                                                              : nullptr;
                    // Segments are taken in row order until an allowance is spent. When too few
                    // fit, the drawing has fewer errors than the spec asked for, so the spec's
                    // numbers are upper limits.
                    if (!budget || *budget <= 0) continue;
                    toggle(r, c, d);
                    log_edit(r, c, d, !wall);
                    --*budget;
                }
            }
        edits +=
            std::to_string(++edit_no) + "," + num(etime + 2, 6) + ",Esc,100,40,NA,NA,NA,finish\n";
    }

    // The program's own scoring gives the results line's counts. A walk that never left one
    // room has no blank grid: no recall, no score, a results line of zeros and status 1.
    void score() {
        // A box of one room leaves nothing to draw. The edits prepared by spoil() are then
        // replaced by a bare header, so this must run after it.
        drawing = bw * bh > 1;
        if (drawing) {
            const labyrinth::Score score =
                labyrinth::score_drawing(rooms.data(), int16_t(n), int16_t(n), blank.data(),
                                         int16_t(bw), int16_t(min_c), int16_t(min_r));
            truth.rooms = n * n;
            truth.visited = score.visited;
            truth.wrong = score.visited - score.matched;
        } else {
            edits = "edit,time_s,input,cursor_x_px,cursor_y_px,row,col,side,change\n";
        }
    }

    // One visited room scored alone by the same function: its neighbours' marks stay.
    int wrong_alone(int r, int c) {
        // Works on a copy, so the marks that visited() reads are unchanged for the rooms still to
        // come.
        std::vector<labyrinth::Room> only = rooms;
        for (auto& room : only) room.Mark = room.Mark == 1 ? 2 : room.Mark;
        only[size_t(r * n + c)].Mark = 1;
        // Marks other than 1 are not scored but still count as entered.
        const labyrinth::Score one =
            labyrinth::score_drawing(only.data(), int16_t(n), int16_t(n), blank.data(), int16_t(bw),
                                     int16_t(min_c), int16_t(min_r));
        return one.visited - one.matched;
    }

    std::string recall_rows() {
        std::string recall =
            "row,col,visited,true_walls,drawn_walls,omitted_walls,invented_walls,counted_wrong\n";
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c) {
                const uint8_t t = at(r, c).Walls;
                std::string dw = "NA", om = "NA", iv = "NA";
                int wrong = 0;
                // Compares the wall bits both ways: with true walls N and S and drawn walls S and
                // E, N is omitted and E invented. Rooms outside the box were never on the blank
                // grid and show NA.
                if (drawing && in_box(r, c)) {
                    const uint8_t b = drawn(r, c).Walls;
                    dw = letters(b);
                    om = letters(uint8_t(t & ~b));
                    iv = letters(uint8_t(b & ~t));
                    if (visited(r, c)) wrong = wrong_alone(r, c);
                }
                recall += std::to_string(r) + "," + std::to_string(c) + "," +
                          (visited(r, c) ? "1" : "0") + "," + letters(t) + "," + dw + "," + om +
                          "," + iv + "," + std::to_string(wrong) + "\n";
            }
        return recall;
    }

    void write(const std::string& records_dir, std::string recall) {
        // A run stopped in the editor was never scored, so the table keeps only its header and the
        // session file gets a null results line.
        if (spec.stopped_in_recall) {
            recall.resize(recall.find('\n') + 1);  // the rows come once the drawing is scored
            truth.results_line.clear();
        }
        const std::string base = records_dir + "/data/" + truth.stem;
        put(base + "_rec-moves_data.csv", moves);
        put(base + "_rec-recall_data.csv", recall);
        put(base + "_rec-edits_data.csv", edits);
        put(base + "_input.txt", "# synthetic run, no input\n");
        const std::string extra = "  \"size\": " + std::to_string(n) + ",\n  \"entrance\": [" +
                                  std::to_string(entrance.first) + ", " +
                                  std::to_string(entrance.second) + "],\n  \"exit\": [" +
                                  std::to_string(exit.first) + ", " + std::to_string(exit.second) +
                                  "],\n  \"walk_start_s\": " + num(spec.walk_start_s, 6) + ",\n";
        // How the run ended: scored (status: the rooms wrong), Esc before leaving the entrance
        // room (status 1), or stopped in the editor (130).
        const bool completed = drawing && !spec.stopped_in_recall;
        // Being stopped takes precedence over the drawing, here as in the status below, so the two
        // agree with each other and with completed.
        const char* end = spec.stopped_in_recall ? "signal" : drawing ? "completed" : "esc";
        const int status = spec.stopped_in_recall ? 130 : drawing ? truth.wrong : 1;
        put(base + "_session.json",
            session_json(spec.context, "labyrinth", truth.stem, spec.subject, spec.stamp,
                         std::clamp(spec.level, 1, 17), extra,
                         {truth.stem + "_rec-moves_data.csv", truth.stem + "_rec-recall_data.csv",
                          truth.stem + "_rec-edits_data.csv"},
                         truth.results_line, completed, end, status));
    }
};

}  // namespace

TrackerTruth write_tracker(const std::string& records_dir, const TrackerSpec& spec) {
    prepare_folder(records_dir);
    TrackerSim sim(spec);
    sim.run();
    TrackerTruth truth = sim.truth;
    const std::string run = spec.stamp;
    truth.stem = stem_of(spec.context, spec.subject, "tracker", run);
    const std::string base = records_dir + "/data/" + truth.stem;
    put(base + "_rec-samples_data.csv", sim.samples);
    put(base + "_rec-events_data.csv", sim.events);
    put(base + "_input.txt", "# synthetic run, no input\n# start 1994-03-21T14:00:00\n");
    // Line breaks less the header. Transition rows count too, so this can exceed truth.passes.
    truth.rows = size_t(std::count(sim.samples.begin(), sim.samples.end(), '\n')) - 1;
    // run() leaves the results line empty only after an abort. The exit status is 0 either way, so
    // the end and completed keys tell the two apart.
    const bool aborted = truth.results_line.empty();
    put(base + "_session.json",
        session_json(spec.context, "tracker", truth.stem, spec.subject, run,
                     std::clamp(spec.level, 1, 9),
                     "  \"mode\": " + std::to_string(spec.mode) + ",\n",
                     {truth.stem + "_rec-samples_data.csv", truth.stem + "_rec-events_data.csv"},
                     truth.results_line, !aborted, aborted ? "esc" : "completed", 0));
    return truth;
}

LabyrinthTruth write_labyrinth(const std::string& records_dir, const LabyrinthSpec& spec) {
    prepare_folder(records_dir);
    LabyrinthSim sim(spec);
    // The order is fixed: the keys need the route, the drawing needs the box and marks that the
    // walk leaves, the spoiling needs the drawing, and the score needs the spoiled result.
    // recall_rows() comes after score() because it reads the drawing flag.
    sim.carve();
    sim.plan_keys();
    sim.play_keys();
    sim.draw();
    sim.spoil();
    sim.score();
    const std::string recall = sim.recall_rows();
    // A reference, not a copy: write() takes the stem and results line from the simulator and may
    // clear the line again, and the returned truth must show that.
    LabyrinthTruth& truth = sim.truth;
    char line[160];
    std::string name = spec.name;
    std::replace(name.begin(), name.end(), '_', ' ');
    // The time of day is 5 seconds after the last edit, while the date is the same for every run
    // whatever its stamp.
    std::snprintf(line, sizeof line, "%30s   %4d  %4d  %4d  %s  21.03.1994\r\n", name.c_str(),
                  truth.rooms, truth.visited, truth.wrong, clock_at(sim.etime + 5, true).c_str());
    truth.results_line = line;
    sim.write(records_dir, recall);
    return truth;
}

}  // namespace report::synthetic
