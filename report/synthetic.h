// Synthetic research records with known answers, for the tests, the benches and the browser
// check: a tracker run whose cursor follows the target with a chosen lag and gain, and a
// labyrinth run with a chosen walk and drawing. The files follow docs/records.md; the
// results lines are made as the programs make them (the labyrinth's count by the program's
// own scoring function).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace report::synthetic {

// What a station adds to a run's record: its session, whether it is a practice run, and the
// viewing. Runs started by hand have none of it.
struct RunContext {
    std::string session;    // the session label ("" none): ses-LABEL in the stem
    bool practice = false;  // acq-practice in the stem
    std::string host_start_utc = "2026-01-01T00:00:00Z";
    // The visible picture on the screen and the eyes' distance from it; 0: not given (all
    // three 0: no station at all).
    double screen_width_mm = 0, screen_height_mm = 0, viewing_distance_mm = 0;
};

struct TrackerSpec {
    RunContext context;
    std::string subject = "S01";
    std::string stamp = "19940321T140000";
    std::string name = "Test Subject";
    int level = 5, mode = 1;
    double pass_s = 0.005;       // machine time of a pass, and of a transition step
    double startup_s = 0.25;     // before the first pass
    double lag_s = 0.2;          // the cursor shows where the target was this long before
    double gain = 0.8;           // scaled about the track's centre by this
    double offset_px = 0;        // and moved by this
    double jitter_px = 0;        // plus uniform noise of this half-width
    bool watcher = true;         // the watcher's movements (they stop the loop for 2-3 ticks)
    bool redraw = true;          // the path's re-draw rule; false keeps the first path
    int abort_at_s = -1;         // Esc in this test second: no results line
    double watcher_pull_px = 0;  // added to the cursor in the second after a movement
    bool still_y = false;        // mode 2: the second cursor stays where it starts
    uint32_t seed = 1;
};

struct TrackerTruth {
    std::string stem;
    int credited_s = 0, test_s = 0;
    double score = 0;
    std::string results_line;  // "" when aborted
    size_t passes = 0, rows = 0, redraws = 0, watchers = 0;
    std::vector<double> periods_x;  // T1 of each segment
    double pass_s = 0;
};

struct LabyrinthSpec {
    RunContext context;
    std::string subject = "S01";
    std::string stamp = "19940321T141000";
    std::string name = "Test_Subject";
    int level = 5;  // size = level + 3
    uint32_t seed = 1;
    // The walk: the shortest route to the exit, or that route with detours into side rooms
    // and back, bumps and a stray key.
    bool wander = false;
    bool esc_half_way = false;       // Esc after half the route: no exit
    bool esc_at_once = false;        // Esc as the first key: no room left, nothing drawn or scored
    bool stopped_in_recall = false;  // a signal in the editor: no rooms, no results line
    // The drawing: exact, then spoiled.
    int omit = 0;               // true walls between visited rooms left out
    int invent_visited = 0;     // walls drawn between visited rooms that have none
    int invent_unvisited = 0;   // walls drawn towards unvisited rooms that have none
    bool keep_outline = false;  // the blank's outline left as it was (gaps not opened)
    double walk_start_s = 6.0;
};

struct LabyrinthTruth {
    std::string stem;
    int rooms = 0, visited = 0, wrong = 0;  // as the results line has them
    int steps = 0, bumps = 0, revisits = 0, keys = 0, shortest = 0;
    bool reached_exit = false;
    double first_key_s = 0;  // time of the first arrow key
    std::string results_line;
};

// Write the run's files into records_dir/data (and the folder's dataset_description.json).
TrackerTruth write_tracker(const std::string& records_dir, const TrackerSpec& spec);
LabyrinthTruth write_labyrinth(const std::string& records_dir, const LabyrinthSpec& spec);

}  // namespace report::synthetic
