// Every text the report's pages show, in each language they can be written in: one table per
// language, keyed by `Text`. The tables are checked when they are compiled to hold every key
// once, in the order of the enum, with a text for each. Measure names, numbers, file names
// and the record's own values stay as they are in every language; a text may hold {1}…{9},
// filled in by `text()`.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace report {

enum class Language { en, ru };

// "en" or "ru".
const char* language_code(Language lang);
// The language of a code ("en", "ru"); false for any other.
bool parse_language(std::string_view code, Language* lang);
// The codes, for messages: "en, ru".
std::string language_list();
// Every language, in the order of the enum.
const std::vector<Language>& all_languages();

enum class Text {
    // Navigation and headings.
    nav_all_runs,
    nav_measures,
    notes,
    measures_heading,
    measures_page_title,
    // The measures table.
    col_measure,
    col_value,
    col_unit,
    col_what,
    measures_footer,
    // The facts of a run.
    fact_subject,
    fact_run,
    fact_ended,
    ended_completed,
    ended_not_completed,
    fact_exit_status,
    fact_front_end,
    fact_program,
    fact_record,
    record_incomplete,
    record_incomplete_see_end,
    fact_failed_outputs,
    failed_outputs_after_start,
    fact_results_line,
    none,
    fact_session,
    fact_practice,
    practice_run,
    fact_viewing,
    viewing,
    // Plots of the tracker.
    axis_machine_time,
    axis_y_down,
    axis_x,
    tip_transition_at,
    tip_redraw,
    tip_watcher,
    legend_target,
    legend_cursor,
    legend_transition,
    legend_redraw,
    legend_watcher,
    error_title,
    axis_error,
    tip_transition,
    tip_on_target_below,
    legend_error,
    legend_on_target_limit,
    timebar_title,
    axis_test_second,
    tip_second_credited,
    tip_second_not_credited,
    tip_mean_error,
    legend_credited,
    legend_scored_not_credited,
    bins_title,
    axis_bin,
    axis_credited,
    tip_bin,
    tip_bin_nothing,
    // Tables of the tracker.
    segments_summary,
    col_start_s,
    col_length_s,
    col_kind,
    col_x0_px,
    col_y0_px,
    col_passes_fitted,
    col_t1_s,
    col_gain_x,
    col_phase_x,
    col_gain_y,
    col_phase_y,
    segment_redraw,
    segment_first,
    watcher_still,
    watcher_summary,
    col_onset_s,
    col_movement,
    col_frames,
    col_duration_ms,
    col_error_after,
    // The tracker's page.
    tracker_title,
    fact_level_mode,
    level_mode,
    tracker_results,
    tracker_record,
    h_target_cursor,
    track_x_whole,
    track_y_whole,
    strip_worst,
    strip_best,
    strip_x,
    strip_y,
    h_worst_best,
    h_time_on_target,
    h_segments_watcher,
    // The labyrinth's pictures and tables.
    maze_walk_title,
    maze_drawing_title,
    tip_room_visited,
    tip_shortest_route,
    tip_key_at,
    tip_step,
    tip_bump,
    tip_exit,
    label_entrance,
    label_exit,
    tip_room,
    tip_outside_drawing,
    tip_counted_wrong,
    tip_drawn_right,
    keys_title,
    axis_key,
    axis_seconds,
    tip_key,
    tip_key_after,
    legend_step,
    legend_bump,
    legend_exit,
    legend_other,
    moves_summary,
    col_key_number,
    col_time_s,
    col_after_s,
    col_key,
    col_from,
    col_to,
    col_outcome,
    // The labyrinth's page.
    labyrinth_title,
    fact_level_size,
    level_size,
    labyrinth_results,
    fact_recall,
    recall_action,
    recall_actions,
    recall_wall,
    recall_walls,
    recall_over,
    h_walk_drawing,
    maze_caption,
    // The index.
    index_title,
    col_subject,
    col_task,
    col_date,
    col_level,
    col_mode_size,
    col_score,
    col_completed,
    col_notes,
    index_wrong_of_visited,
    index_mode,
    yes,
    no,
    index_record_incomplete,
    no_page_yet,
    no_page,
    earlier_page,
    // The index as a study overview.
    nav_study_page,
    col_started,
    index_summary,
    index_summary_practice,
    index_score_legend,
    index_tracker_score,
    index_group_subject,
    index_group_session,
    index_group_no_session,
    index_unreadable,
    practice_mark,
    index_study_table,
    index_study_bins,
    index_study_columns,
    index_no_study_table,
    index_study_page_stale,
    // The study page.
    study_title,
    study_intro,
    study_counts,
    study_no_runs,
    study_test_tracker,
    study_test_labyrinth,
    study_session_suffix,
    study_n,
    h_study_tests,
    h_study_tracker,
    h_study_labyrinth,
    col_test,
    col_subjects,
    col_runs_counted,
    study_tip_point,
    study_tip_mean,
    study_tip_box,
    study_no_values,
    study_all_missing,
    legend_subject,
    legend_quartiles,
    // Notes on a run's record.
    note_no_mode,
    note_cut_last_line,
    note_no_passes,
    note_results_unreadable,
    note_level_differs,
    note_score_differs,
    note_no_walls,
    note_move_discontinuous,
    note_no_walk_start,
    note_exit_unreachable,
    note_room_outside_drawing,
    note_no_drawing,
    note_wrong_count_differs,
    note_results_without_drawing,
    note_results_rooms_differ,
    note_results_visited_differ,
    note_results_wrong_differ,
    // The record's own values, as shown (the English text is the value itself).
    value_first,
    value_tracker = value_first,
    value_labyrinth,
    value_step,
    value_bump,
    value_exit,
    value_entrance,
    value_out,
    value_blink,
    value_turn,
    value_turn_back,
    value_esc,
    value_window_closed,
    value_input_exhausted,
    value_max_time,
    value_signal,
    value_failed,
    value_running,
    value_headless,
    value_window,
    value_last = value_window,
    count
};

// The text of `key` in `lang`, with {1}…{9} replaced by `args` (as given: escape them first
// where the text is HTML).
std::string text(Language lang, Text key, std::initializer_list<std::string> args = {});
// The text itself, placeholders and all.
std::string_view raw_text(Language lang, Text key);

// A value of the record (an outcome, a watcher movement, how a run ended) as the language
// shows it; a value the table does not know stays as it is.
std::string record_value(Language lang, std::string_view value);

// A note on a run's record: shown in the page's language.
struct Note {
    Text key;
    std::vector<std::string> args;
};
std::string note_text(const Note& note, Language lang);

}  // namespace report
