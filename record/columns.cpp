#include "record/columns.h"

#include <stdexcept>

namespace record {

namespace {

DataKind samples_kind() {
    return {
        "tracker",
        "samples",
        "one row per pass of the main loop and per step of a transition",
        {
            {"pass", "", "main-loop pass, from 1"},
            {"time_s", "s",
             "machine time of the row (after the pass's pause; for a step, after the step's "
             "pause)"},
            {"system_ticks", "ticks", "system (18.2 Hz) ticks since the program's start"},
            {"test_time_s", "s",
             "the test's whole seconds (TIME_GAME) as the pass scored it; NA in transition steps"},
            {"path_t", "", "path time t"},
            {"target_x_px", "px",
             "the target's x on the horizontal track (row 330) as drawn after the row"},
            {"target_y_px", "px",
             "the target's y on the vertical track (column 6) as drawn after the row; NA unless "
             "mode 2 (or above: two tracks)"},
            {"cursor_x_px", "px",
             "the subject's cursor x (Xcur[0]): in a pass's own row as the pass scored it, in a "
             "step row after that step"},
            {"cursor_y_px", "px",
             "the subject's cursor y (Ycur[0]): in a pass's own row as the pass scored it, in a "
             "step row after that step"},
            {"cursor2_x_px", "px",
             "the second cursor x (Xcur[1]), as cursor_x_px; NA unless mode 2 (or above)"},
            {"cursor2_y_px", "px",
             "the second cursor y (Ycur[1]), as cursor_y_px; NA unless mode 2 (or above)"},
            {"distance_px", "px",
             "Lcur, the scored distance between cursor and target; NA when not scored "
             "(transition steps, modes other than 1 and 2)"},
            {"on_target", "",
             "1 when the pass found the cursor on target, else 0; NA in transition steps"},
            {"credited", "", "1 when the pass credited its second, else 0"},
            {"in_transition", "",
             "1 for a transition step (they follow their pass's own row, in order), else 0"},
            {"frq_div", "", "the timer rate multiplier FrqDiv"},
            {"incr", "", "the arrow keys' cursor step, in pixels (the program's incr)"},
        }};
}

DataKind events_kind() {
    return {
        "tracker",
        "events",
        "one row per event",
        {
            {"onset_s", "s", "machine time of the event"},
            {"duration_s", "s", "for events that last (transition, watcher movement); else NA"},
            {"pass", "", "main-loop pass in which it happened (NA before the first pass)"},
            {"event", "", "start, path, transition, watcher, key, end, abort"},
            {"value", "",
             "path: first or redraw; watcher: blink, turn, turn_back; key: the key's name "
             "(modifiers held before it, as LShift+Up); end: completed; abort: how the test was "
             "cut short (esc, window_closed, signal, input_exhausted, failed); else NA"},
            {"path_t", "", "path time at the event"},
            {"period_x", "", "T1 of the path (path rows; else NA)"},
            {"period_y", "", "T2 of the path (path rows; else NA)"},
            {"amplitude_x_px", "px", "X0 of the path (path rows)"},
            {"amplitude_y_px", "px", "Y0 of the path (path rows)"},
            {"crit_rad_px", "px", "CritRad after the event (path rows)"},
            {"from_x_px", "px", "a transition's start x (transition rows)"},
            {"from_y_px", "px", "a transition's start y (transition rows)"},
            {"to_x_px", "px", "a transition's end x (transition rows)"},
            {"to_y_px", "px", "a transition's end y (transition rows)"},
            {"frames", "", "pictures shown by a watcher movement (watcher rows)"},
            {"effect", "",
             "what a key changed: cursor_x, cursor_y, cursor2_y, incr, frq_div, key_repeat, "
             "none (key rows)"},
            {"new_value", "", "the changed value after the key (key rows; NA for none)"},
        }};
}

DataKind moves_kind() {
    return {"labyrinth",
            "moves",
            "one row per key read in the walk",
            {
                {"step", "", "from 1, in the order the keys were read"},
                {"time_s", "s", "machine time the key was taken"},
                {"key", "", "Up, Down, Left, Right, Esc, other"},
                {"row_before", "", "the walker's row before the key (row 0 is the north row)"},
                {"col_before", "", "the walker's column before the key"},
                {"row_after", "", "the walker's row after the key"},
                {"col_after", "", "the walker's column after the key"},
                {"outcome", "",
                 "step, bump, exit (left through the exit), entrance (Down in the entrance room, "
                 "back to the entrance scene), out (a key the walk does not use, or Esc)"},
                {"sound", "", "step, bump, melody, click, none"},
                {"sound_s", "s", "machine time the sound took"},
                {"visits", "",
                 "visits of the room after the key, this one included (a visit begins when the "
                 "walker steps into a room; the walk starts with the first visit of the entrance "
                 "room)"},
            }};
}

DataKind recall_kind() {
    return {"labyrinth",
            "recall",
            "one row per room of the labyrinth",
            {
                {"row", "", "the room's row (0 is the north row)"},
                {"col", "", "the room's column (0 is the west column)"},
                {"visited", "", "1 when the walk visited it"},
                {"true_walls", "",
                 "its walls in the labyrinth as the drawing is scored against them (the entrance "
                 "gap open), as letters from NSWE in that order (- when none)"},
                {"drawn_walls", "",
                 "its walls in the subject's drawing (- when none; NA outside the drawing)"},
                {"omitted_walls", "", "true walls not drawn (- when none; NA outside the drawing)"},
                {"invented_walls", "",
                 "drawn walls that are not there (- when none; NA outside the drawing)"},
                {"counted_wrong", "",
                 "1 when the room counts in the results line's wrong rooms, else 0"},
            }};
}

DataKind edits_kind() {
    return {"labyrinth",
            "edits",
            "one row per editor action",
            {
                {"edit", "", "from 1"},
                {"time_s", "s", "machine time of the action"},
                {"input", "",
                 "Up, Down, Left, Right, Enter, Esc, other (a key the editor does not use), "
                 "mouse_left, mouse_right, mouse_move"},
                {"cursor_x_px", "px", "the editor's cursor x after the action"},
                {"cursor_y_px", "px", "the editor's cursor y after the action"},
                {"row", "",
                 "the row of the room the action touched, in the labyrinth's rows as in rec-recall "
                 "(NA when none)"},
                {"col", "",
                 "the column of the room the action touched, in the labyrinth's columns (NA when "
                 "none)"},
                {"side", "", "N, S, W, E (NA when none)"},
                {"change", "", "wall_on, wall_off, none, finish"},
            }};
}

}  // namespace

const std::vector<DataKind>& data_kinds() {
    static const std::vector<DataKind> kKinds = {samples_kind(), events_kind(), moves_kind(),
                                                 recall_kind(), edits_kind()};
    return kKinds;
}

const DataKind& data_kind(const std::string& kind) {
    for (const DataKind& k : data_kinds())
        if (kind == k.kind) return k;
    throw std::logic_error("no data kind " + kind);
}

std::string header_row(const DataKind& kind) {
    std::string row;
    for (const Column& c : kind.columns) {
        if (!row.empty()) row += ',';
        row += c.name;
    }
    row += '\n';
    return row;
}

}  // namespace record
