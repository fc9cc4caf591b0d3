/*
 * Turns one run's recorded tables into a labyrinth analysis: the grid of rooms, the walk, the
 * shortest route, the drawing's wall differences and notes on what does not add up.
 * analyse_labyrinth drives the steps in a fixed order, since the grid's extent must be known
 * before rooms are stored, and the entrance and exit before the walk and the route are measured.
 * The steps fill one shared LabyrinthAnalysis, while WalkCounts and DrawingCounts carry totals on
 * to later steps. Rooms or sizes that do not fit end the analysis with an error; milder
 * disagreements become notes.
 */
#include "report/labyrinth_measures.h"

#include <algorithm>
#include <deque>
#include <set>

#include "hostio/text.h"
#include "report/text.h"

namespace report {

namespace {

// Returns false so that a caller can store the message and leave in one statement; a null error
// pointer just drops the message.
bool fail(std::string* error, const std::string& what) {
    if (error) *error = what;
    return false;
}

// A side's bit with the row and column offsets of the room beyond it. Rows grow southwards, so
// north is -1.
struct Neighbour {
    uint8_t side, opposite;
    int dr, dc;
};
constexpr Neighbour kNeighbours[4] = {
    {kSideN, kSideS, -1, 0},
    {kSideS, kSideN, 1, 0},
    {kSideW, kSideE, 0, -1},
    {kSideE, kSideW, 0, 1},
};

// The segment a room's side lies on, named once.
WallSegment segment_of(int row, int col, uint8_t side) {
    // The south side of (1, 1) becomes the north side of (2, 1), and an east side becomes the west
    // side of the next column, so both rooms yield the same key and a set holds the wall once. On
    // the south or east edge the named room lies just outside the grid, so don't use it as an
    // index into rooms.
    if (side == kSideS) return {row + 1, col, kSideN};
    if (side == kSideE) return {row, col + 1, kSideW};
    return {row, col, side};
}

}  // namespace

// On false, *walls may hold the letters read before the bad one, so use it only after true.
bool parse_walls(std::string_view letters, uint8_t* walls) {
    *walls = 0;
    // No walls has its own sign; an empty field is refused rather than read as a room without
    // walls.
    if (letters == "-") return true;
    if (letters.empty()) return false;
    // Letters come in the order N, S, W, E, each at most once.
    const char order[] = "NSWE";
    // The search for a letter starts after the previous match, which enforces both order and
    // uniqueness. "SE" matches at 1 and 3 and gives 2 + 8 = 10; in "ES", E moves next to 4, so S
    // is not found and the text is refused. The positions in order must stay in step with the
    // kSide bits, as 1 << k is the side.
    size_t next = 0;
    for (char c : letters) {
        size_t k = next;
        while (k < 4 && order[k] != c) ++k;
        if (k == 4) return false;
        *walls |= uint8_t(1u << k);
        next = k + 1;
    }
    return true;
}

namespace {

// Depends on a.rows and a.cols, so it means nothing until take_extent has run.
bool in_grid(const LabyrinthAnalysis& a, int r, int c) {
    return r >= 0 && c >= 0 && r < a.rows && c < a.cols;
}

// The labyrinth's extent: from the rooms of rec-recall, or (a run stopped before its recall
// was scored) from the session's size and the walk.
bool take_extent(const RunInfo& run, const LabyrinthRecord& record, LabyrinthAnalysis& a,
                 const std::string& recall_name, std::string* error) {
    const CsvTable& rc = record.recall;
    const auto& row = rc.num("row");
    const auto& col = rc.num("col");
    for (size_t i = 0; i < rc.rows(); ++i) {
        // The bound keeps the grid to at most 64 x 64 rooms and keeps negative values out of the
        // index that take_rooms computes.
        if (row[i] < 0 || col[i] < 0 || row[i] >= 64 || col[i] >= 64)
            return fail(error, recall_name + ":" + std::to_string(i + 2) +
                                   ": a room outside any labyrinth");
        a.rows = std::max(a.rows, int(row[i]) + 1);
        a.cols = std::max(a.cols, int(col[i]) + 1);
    }
    // A run stopped before its recall was scored (a signal, a closed window, Esc in the
    // editor's last moments) has no rooms in rec-recall: the walk is still measured, in a
    // labyrinth whose size the session gives (or the walk shows), but nothing that needs
    // its walls.
    const bool walls_known = rc.rows() > 0;
    if (!walls_known) {
        // The session's size is a lower bound here: with size 5 and a move into row 6, n becomes
        // 7. Values outside 0 to 63 are passed over, and take_walk later refuses a move whose room
        // is not in the grid.
        int n = run.size.value_or(0);
        const CsvTable& mv = record.moves;
        for (const char* c : {"row_before", "col_before", "row_after", "col_after"})
            for (double v : mv.num(c))
                if (v >= 0 && v < 64) n = std::max(n, int(v) + 1);
        a.rows = a.cols = n;
        if (mv.rows() > 0) a.notes.push_back({Text::note_no_walls, {}});
    }
    // With rooms recorded, the session's size must match in both directions, so a non-square grid
    // is refused whenever a size is given. Without rooms the extent came from the size itself, and
    // there is nothing to compare.
    if (run.size && walls_known && (a.rows != *run.size || a.cols != *run.size))
        return fail(error, recall_name + ": " + std::to_string(a.rows) + " x " +
                               std::to_string(a.cols) + " rooms, the session says size " +
                               std::to_string(*run.size));
    return true;
}

// The rooms of rec-recall: visited, true and drawn walls.
bool take_rooms(const CsvTable& rc, LabyrinthAnalysis& a, const std::string& recall_name,
                std::string* error) {
    // Filled with default rooms even when the recall is empty, so that room() works for the whole
    // grid in later steps.
    a.rooms.assign(size_t(a.rows * a.cols), MazeRoom{});
    std::vector<bool> seen(a.rooms.size(), false);
    const auto& row = rc.num("row");
    const auto& col = rc.num("col");
    const auto& visited = rc.num("visited");
    const auto& true_walls = rc.text("true_walls");
    const auto& drawn_walls = rc.text("drawn_walls");
    const auto& counted = rc.num("counted_wrong");
    for (size_t i = 0; i < rc.rows(); ++i) {
        // Row-major index, as in LabyrinthAnalysis::room; take_extent has already made the grid
        // large enough for it.
        const size_t k = size_t(int(row[i]) * a.cols + int(col[i]));
        const std::string where = recall_name + ":" + std::to_string(i + 2);
        if (seen[k]) return fail(error, where + ": the room comes twice");
        seen[k] = true;
        MazeRoom& r = a.rooms[k];
        r.visited = visited[i] == 1;
        r.counted_wrong = counted[i] == 1;
        if (!parse_walls(true_walls[i], &r.true_walls))
            return fail(error, where + ": true_walls '" + hostio::printable(true_walls[i]) +
                                   "' are not NSWE letters");
        // NA means the room is not part of the drawing, which differs from "-", a room drawn
        // without walls. drawn_walls then stays 0 and must not be read as a drawn blank.
        r.in_drawing = drawn_walls[i] != "NA";
        if (r.in_drawing && !parse_walls(drawn_walls[i], &r.drawn_walls))
            return fail(error, where + ": drawn_walls '" + hostio::printable(drawn_walls[i]) +
                                   "' are not NSWE letters");
    }
    // Duplicates were refused above, so a gap in seen means a missing room. An empty recall is let
    // through, since it is the case of a run stopped early.
    if (rc.rows() > 0 && std::find(seen.begin(), seen.end(), false) != seen.end())
        return fail(error, recall_name + ": rooms are missing (" + std::to_string(rc.rows()) +
                               " of " + std::to_string(a.rooms.size()) + ")");
    return true;
}

// The entrance and the exit: from the session, else the gaps in the outline.
void take_entrance_and_exit(const RunInfo& run, bool walls_known, LabyrinthAnalysis& a) {
    // A session entrance outside the grid is ignored as if absent. If the walls give no gap
    // either, the pair stays at -1, -1, which later steps test before using it.
    if (run.entrance && in_grid(a, run.entrance->first, run.entrance->second)) {
        a.entrance = *run.entrance;
    } else if (walls_known) {
        // The entrance is sought as a gap in the bottom row's south side and the exit as one in
        // the top row's north side. With several gaps the last column wins.
        for (int c = 0; c < a.cols; ++c)
            if (a.rows > 0 && !(a.room(a.rows - 1, c).true_walls & kSideS))
                a.entrance = {a.rows - 1, c};
    }
    if (run.exit && in_grid(a, run.exit->first, run.exit->second)) {
        a.exit = *run.exit;
    } else if (walls_known) {
        for (int c = 0; c < a.cols; ++c)
            if (a.rows > 0 && !(a.room(0, c).true_walls & kSideN)) a.exit = {0, c};
    }
}

// What the walk's keys add up to.
struct WalkCounts {
    // arrows counts steps, bumps and the key that leaves by the exit; steps leaves that last key
    // out.
    int steps = 0, bumps = 0, revisits = 0, arrows = 0;
    bool reached_exit = false;
    double first_arrow = kNA, last_arrow = kNA;
};

// The walk: its moves, steps, bumps and revisits, and its times.
bool take_walk(const RunInfo& run, const CsvTable& mv, LabyrinthAnalysis& a, WalkCounts* w,
               std::string* error) {
    const auto& mtime = mv.num("time_s");
    const auto& key = mv.text("key");
    const auto& outcome = mv.text("outcome");
    const auto& rb = mv.num("row_before");
    const auto& cb = mv.num("col_before");
    const auto& ra = mv.num("row_after");
    const auto& ca = mv.num("col_after");
    std::set<std::pair<int, int>> stood;
    // The starting room counts as stood in from the outset, so coming back to it is a revisit.
    // Without a known entrance, the first move's room before the key takes its place.
    if (a.entrance.first >= 0)
        stood.insert(a.entrance);
    else if (mv.rows() > 0)
        stood.insert({int(rb[0]), int(cb[0])});
    double prev_time = run.walk_start_s.value_or(kNA);
    bool continuity_noted = false;
    for (size_t i = 0; i < mv.rows(); ++i) {
        Move mo;
        mo.time = mtime[i];
        mo.interval = mo.time - prev_time;
        prev_time = mo.time;
        mo.key = key[i];
        mo.outcome = outcome[i];
        mo.row_before = int(rb[i]);
        mo.col_before = int(cb[i]);
        mo.row_after = int(ra[i]);
        mo.col_after = int(ca[i]);
        if (!in_grid(a, mo.row_before, mo.col_before) || !in_grid(a, mo.row_after, mo.col_after))
            return fail(error, hostio::printable(run.data_path("moves"), 200) + ":" +
                                   std::to_string(i + 2) + ": a room outside the labyrinth");
        // Compares with the last stored move, so this must come before the push_back below. Only
        // the first break is noted, with the move's number counted from 1, not its line in the
        // file.
        if (i > 0 && !continuity_noted &&
            (mo.row_before != a.moves.back().row_after ||
             mo.col_before != a.moves.back().col_after)) {
            a.notes.push_back({Text::note_move_discontinuous, {std::to_string(i + 1)}});
            continuity_noted = true;
        }
        // Keys with another outcome are still stored as moves and counted in "keys", but do not
        // affect the arrow times.
        const bool arrow = mo.outcome == "step" || mo.outcome == "bump" || mo.outcome == "exit";
        if (arrow) {
            if (w->arrows == 0) w->first_arrow = mo.time;
            w->last_arrow = mo.time;
            ++w->arrows;
        }
        if (mo.outcome == "step") {
            ++w->steps;
            const std::pair<int, int> to{mo.row_after, mo.col_after};
            // Looked up before the insert; the other way round, each step would count as a
            // revisit.
            if (stood.count(to)) ++w->revisits;
            stood.insert(to);
        } else if (mo.outcome == "bump") {
            ++w->bumps;
        } else if (mo.outcome == "exit") {
            w->reached_exit = true;
        }
        a.moves.push_back(mo);
    }
    return true;
}

// Measures that cannot be worked out are not assigned, so they keep the kNA that analyse_labyrinth
// put there beforehand.
void measure_walk(const RunInfo& run, const CsvTable& mv, const WalkCounts& w,
                  LabyrinthAnalysis& a) {
    Measures& m = a.measures;
    const auto& mtime = mv.num("time_s");
    m["keys"] = double(mv.rows());
    m["steps"] = w.steps;
    m["bumps"] = w.bumps;
    m["revisits"] = w.revisits;
    m["reached_exit"] = w.reached_exit ? 1 : 0;
    if (run.walk_start_s) {
        if (w.arrows > 0) m["first_step_s"] = w.first_arrow - *run.walk_start_s;
        // Runs to the last key of any outcome, whereas first_step_s looks at arrow keys only.
        if (mv.rows() > 0) m["walk_time_s"] = mtime[mv.rows() - 1] - *run.walk_start_s;
    } else if (mv.rows() > 0) {
        a.notes.push_back({Text::note_no_walk_start, {}});
    }
    // n arrow keys span n - 1 intervals: five keys from 7.0 s to 9.0 s give 2.0 / 4 = 0.5 s. Bumps
    // and the exit key count as steps here.
    if (w.arrows >= 2) m["time_per_step_s"] = (w.last_arrow - w.first_arrow) / (w.arrows - 1);
}

// The shortest route, breadth first through the true walls.
void measure_shortest_route(const WalkCounts& w, LabyrinthAnalysis& a) {
    // from holds each room's predecessor on the route: -2 is not reached yet, -1 marks the start.
    // Being set when a room is queued, it also keeps a room from being queued twice.
    std::vector<int> from(a.rooms.size(), -2);
    std::deque<int> queue;
    // Both rooms must lie in the grid; the caller checks that neither is still -1, -1.
    const int start = a.entrance.first * a.cols + a.entrance.second;
    const int goal = a.exit.first * a.cols + a.exit.second;
    from[size_t(start)] = -1;
    queue.push_back(start);
    while (!queue.empty()) {
        const int k = queue.front();
        queue.pop_front();
        if (k == goal) break;
        const int r = k / a.cols, c = k % a.cols;
        for (const Neighbour& nb : kNeighbours) {
            const int nr = r + nb.dr, nc = c + nb.dc;
            // The grid test must come first, as the entrance and exit gaps have no wall and would
            // otherwise lead outside the array. Only the wall bits of the room being left are
            // consulted.
            if (!in_grid(a, nr, nc) || (a.rooms[size_t(k)].true_walls & nb.side)) continue;
            const int nk = nr * a.cols + nc;
            if (from[size_t(nk)] != -2) continue;
            from[size_t(nk)] = k;
            queue.push_back(nk);
        }
    }
    if (from[size_t(goal)] == -2) {
        a.notes.push_back({Text::note_exit_unreachable, {}});
        return;
    }
    // Follows the predecessors back from the goal until the start's -1, hence the reversal
    // afterwards.
    for (int k = goal; k != -1; k = from[size_t(k)])
        a.shortest_route.emplace_back(k / a.cols, k % a.cols);
    std::reverse(a.shortest_route.begin(), a.shortest_route.end());
    Measures& m = a.measures;
    // Counts moves between rooms, not rooms: (2, 1), (1, 1), (0, 1) is a route of 2. The key that
    // leaves by the exit is not in w.steps either, so walking this route gives 2 / 2 = 1.
    m["shortest_route"] = double(a.shortest_route.size() - 1);
    if (w.reached_exit && w.steps > 0) m["path_efficiency"] = m["shortest_route"] / w.steps;
}

// One visited room of the drawing: wrong by the program's rule, and its walls' differences.
void score_room(LabyrinthAnalysis& a, int r, int c, int* wrong, std::set<WallSegment>* omitted,
                std::set<WallSegment>* invented) {
    MazeRoom& room = a.rooms[size_t(r * a.cols + c)];
    const uint8_t t = room.true_walls;
    const uint8_t b = room.drawn_walls;
    // A visited room missing from the drawing is wrong, but adds no omitted walls, as nothing was
    // drawn to compare.
    if (!room.in_drawing) {
        room.wrong = true;
        ++*wrong;
        a.notes.push_back(
            {Text::note_room_outside_drawing, {std::to_string(r), std::to_string(c)}});
        return;
    }
    // Matched when drawn exactly, or when the only difference is one wall too many towards a
    // room never entered (not across the labyrinth's edge).
    bool ok = b == t;
    // Takes away one drawn side at a time and compares with the true walls. True S (2) drawn as SE
    // (10) passes if the eastern room was not visited: 10 without 8 is 2. True none drawn as NW
    // (5) fails, since removing either side leaves the other.
    for (const Neighbour& nb : kNeighbours) {
        const int nr = r + nb.dr, nc = c + nb.dc;
        if (ok) break;
        if (!in_grid(a, nr, nc) || a.room(nr, nc).visited) continue;
        ok = (b & uint8_t(~nb.side)) == t && (b & nb.side);
    }
    room.wrong = !ok;
    if (!ok) ++*wrong;
    // Runs for matched rooms too, so a forgiven extra wall still counts as invented although the
    // room is not wrong.
    for (const Neighbour& nb : kNeighbours) {
        const bool is = t & nb.side, drawn = b & nb.side;
        if (is && !drawn) omitted->insert(segment_of(r, c, nb.side));
        if (drawn && !is) invented->insert(segment_of(r, c, nb.side));
    }
}

// What the drawing adds up to.
struct DrawingCounts {
    bool drawing = false;
    int visited = 0, wrong = 0;
};

// The drawing against the labyrinth. A walk that never left one room has none: the program
// ends before the recall, scores nothing and writes zeros.
DrawingCounts measure_drawing(bool walls_known, LabyrinthAnalysis& a) {
    DrawingCounts d;
    d.drawing =
        std::any_of(a.rooms.begin(), a.rooms.end(), [](const MazeRoom& r) { return r.in_drawing; });
    if (!d.drawing && walls_known) a.notes.push_back({Text::note_no_drawing, {}});
    int counted_wrong = 0;
    std::set<WallSegment> omitted, invented;
    for (int r = 0; r < a.rows; ++r) {
        for (int c = 0; c < a.cols; ++c) {
            const MazeRoom& room = a.room(r, c);
            // Counted before unvisited rooms are skipped, so a mark the record puts on an
            // unvisited room shows up in the comparison below.
            if (room.counted_wrong) ++counted_wrong;
            if (!room.visited) continue;
            ++d.visited;
            if (d.drawing) score_room(a, r, c, &d.wrong, &omitted, &invented);
        }
    }
    // The sets have merged walls seen from two visited rooms, and their order gives the lists
    // sorted by row, column and side.
    a.omitted.assign(omitted.begin(), omitted.end());
    a.invented.assign(invented.begin(), invented.end());
    Measures& m = a.measures;
    if (walls_known) m["rooms_visited"] = d.visited;
    // Without a drawing these measures stay missing instead of becoming 0, which would read as a
    // faultless drawing.
    if (d.drawing) {
        m["rooms_wrong"] = d.wrong;
        m["omitted_walls"] = double(omitted.size());
        m["invented_walls"] = double(invented.size());
    }
    // Also compared when there is no drawing; d.wrong is then 0, so a room the record marks as
    // wrong gives a note.
    if (counted_wrong != d.wrong)
        a.notes.push_back({Text::note_wrong_count_differs,
                           {std::to_string(counted_wrong), std::to_string(d.wrong)}});
    return d;
}

// The editor: its actions and how long the recall took.
void take_edits(const CsvTable& ed, LabyrinthAnalysis& a) {
    a.edits = int(ed.rows());
    const auto& change = ed.text("change");
    for (size_t i = 0; i < ed.rows(); ++i)
        if (change[i] == "wall_on" || change[i] == "wall_off") ++a.wall_toggles;
    // The difference of the last and first rows' times, so a single action gives 0 and no action
    // leaves kNA.
    if (ed.rows() > 0) a.recall_s = ed.num("time_s").back() - ed.num("time_s").front();
}

// The results line, and whether it agrees with the record.
void check_results_line(const RunInfo& run, const DrawingCounts& d, LabyrinthAnalysis& a) {
    // A run without a results line gets no note; one with an unreadable line does, at the end.
    if (!run.results_line) return;
    LabyrinthResults r;
    std::string perr;
    if (parse_labyrinth_results(*run.results_line, &r, &perr)) {
        a.results = r;
        if (!d.drawing && (r.rooms != 0 || r.visited != 0 || r.wrong != 0))
            a.notes.push_back({Text::note_results_without_drawing, {}});
    }
    if (d.drawing && a.results) {
        const LabyrinthResults& line = *a.results;
        // A line that gives 0 rooms is not held against the grid, but its visited and wrong counts
        // are still compared.
        if (line.rooms != 0 && line.rooms != a.rows * a.cols)
            a.notes.push_back({Text::note_results_rooms_differ,
                               {std::to_string(line.rooms), std::to_string(a.rows * a.cols)}});
        if (line.visited != d.visited)
            a.notes.push_back({Text::note_results_visited_differ,
                               {std::to_string(line.visited), std::to_string(d.visited)}});
        if (line.wrong != d.wrong)
            a.notes.push_back({Text::note_results_wrong_differ,
                               {std::to_string(line.wrong), std::to_string(d.wrong)}});
    } else if (!a.results) {
        a.notes.push_back({Text::note_results_unreadable, {perr}});
    }
}

}  // namespace

// *out is reset first and filled in place, so after false it holds only what was gathered up to
// the error.
bool analyse_labyrinth(const RunInfo& run, const LabyrinthRecord& record, LabyrinthAnalysis* out,
                       std::string* error) {
    *out = LabyrinthAnalysis{};
    LabyrinthAnalysis& a = *out;
    const std::string recall_name = hostio::printable(run.data_path("recall"), 200);
    if (record.cut_last_line) a.notes.push_back({Text::note_cut_last_line, {}});
    if (!take_extent(run, record, a, recall_name, error)) return false;
    if (!take_rooms(record.recall, a, recall_name, error)) return false;
    const bool walls_known = record.recall.rows() > 0;
    take_entrance_and_exit(run, walls_known, a);
    // Each name gets an entry before any measuring, so a reader can look up a measure that was not
    // worked out and find kNA. Placed after the measuring steps, this loop would wipe their
    // results.
    for (const char* name : {"keys", "steps", "bumps", "revisits", "rooms_visited", "reached_exit",
                             "shortest_route", "path_efficiency", "first_step_s", "time_per_step_s",
                             "walk_time_s", "omitted_walls", "invented_walls", "rooms_wrong"})
        a.measures[name] = kNA;
    WalkCounts walk;
    if (!take_walk(run, record.moves, a, &walk, error)) return false;
    measure_walk(run, record.moves, walk, a);
    // A pair still at -1, -1 would give a negative index in the search, and without recorded walls
    // the default rooms would look open on all sides.
    if (walls_known && a.entrance.first >= 0 && a.exit.first >= 0) measure_shortest_route(walk, a);
    const DrawingCounts drawing = measure_drawing(walls_known, a);
    take_edits(record.edits, a);
    check_results_line(run, drawing, a);
    return true;
}

}  // namespace report
