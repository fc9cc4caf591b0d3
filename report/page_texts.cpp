/*
 * Holds the wording of the pages in English and Russian as two parallel tables, and builds
 * finished strings from them. A key's number is its index in either table, and the compiler checks
 * that order, so a lookup is a plain array access. Texts with numbered placeholders go through
 * fill, which both text and note_text use after raw_text has picked the entry. Words taken from a
 * record go the other way: record_value searches the English table for the word and returns the
 * entry at the same index in the wanted language. The tables are constant, so nothing here depends
 * on an earlier call.
 */
#include "report/page_texts.h"

#include <cstddef>
#include <iterator>

namespace report {

namespace {

// One row of a table. The key is read only by the compile-time check in whole(); lookups go by
// position and never look at it. The text is a view of a string literal, which lives as long as
// the program, so views handed out by raw_text do not expire.
struct Entry {
    Text key;
    std::string_view text;
};

using T = Text;

// clang-format off
constexpr Entry kEnglish[] = {
    {T::nav_all_runs, "All runs"},
    {T::nav_measures, "Measures"},
    {T::notes, "Notes"},
    {T::measures_heading, "Measures"},
    {T::measures_page_title, "Measures"},
    {T::col_measure, "measure"},
    {T::col_value, "value"},
    {T::col_unit, "unit"},
    {T::col_what, "what it is"},
    {T::measures_footer,
     "Each measure is defined, with its formula and reference, on the <a "
     "href=\"measures.html\">measures page</a> (the repository's <code>docs/measures.md</code>)."},
    {T::fact_subject, "subject"},
    {T::fact_run, "run"},
    {T::fact_ended, "ended"},
    {T::ended_completed, "completed"},
    {T::ended_not_completed, "not completed"},
    {T::fact_exit_status, "exit status"},
    {T::fact_front_end, "front end"},
    {T::fact_program, "program"},
    {T::fact_record, "record"},
    {T::record_incomplete,
     "<b>incomplete</b>: writing it failed part-way{1}; its measures stand for the part written"},
    {T::record_incomplete_see_end, " (see how it ended)"},
    {T::fact_failed_outputs, "failed outputs"},
    {T::failed_outputs_after_start, "<b>{1}</b> (after the start; the run and its record went on)"},
    {T::fact_results_line, "results line"},
    {T::none, "none"},
    {T::fact_session, "session"},
    {T::fact_practice, "practice"},
    {T::practice_run,
     "a practice run: kept apart from the scored runs (left out of the study page's "
     "distributions)"},
    {T::fact_viewing, "viewing"},
    {T::viewing, "picture {1} × {2} mm on the screen, seen from {3} mm"},
    {T::axis_machine_time, "machine time (s)"},
    {T::axis_y_down, "y (px, down)"},
    {T::axis_x, "x (px)"},
    {T::tip_transition_at, "transition {1} s, {2} ms"},
    {T::tip_redraw, "re-draw at {1} s: T1 {2}, T2 {3}, X0 {4}, Y0 {5}"},
    {T::tip_watcher, "watcher {1} at {2} s"},
    {T::legend_target, "target"},
    {T::legend_cursor, "cursor"},
    {T::legend_transition, "transition"},
    {T::legend_redraw, "re-draw"},
    {T::legend_watcher, "watcher"},
    {T::error_title, "Tracking error of the scored passes"},
    {T::axis_error, "error (px)"},
    {T::tip_transition, "transition"},
    {T::tip_on_target_below, "on target below {1} px"},
    {T::legend_error, "error"},
    {T::legend_on_target_limit, "on-target limit"},
    {T::timebar_title, "Test seconds: credited (the on-target bar), scored, not scored"},
    {T::axis_test_second, "test second"},
    {T::tip_second_credited, "second {1}: credited"},
    {T::tip_second_not_credited, "second {1}: not credited"},
    {T::tip_mean_error, ", mean error {1} px"},
    {T::legend_credited, "credited"},
    {T::legend_scored_not_credited, "scored, not credited"},
    {T::bins_title, "Time on target in 10-s bins of test time"},
    {T::axis_bin, "bin b: test seconds 10(b-1)+1 to 10b"},
    {T::axis_credited, "credited (s)"},
    {T::tip_bin, "bin {1} (seconds {2}-{3}): {4} of {5} s credited, mean error {6} px"},
    {T::tip_bin_nothing, "bin {1}: nothing credited"},
    {T::segments_summary, "{1} path segments (gain and phase from the fit of each)"},
    {T::col_start_s, "start (s)"},
    {T::col_length_s, "length (s)"},
    {T::col_kind, "kind"},
    {T::col_x0_px, "X0 (px)"},
    {T::col_y0_px, "Y0 (px)"},
    {T::col_passes_fitted, "passes fitted"},
    {T::col_t1_s, "T1 (s)"},
    {T::col_gain_x, "gain x"},
    {T::col_phase_x, "phase x (deg)"},
    {T::col_gain_y, "gain y"},
    {T::col_phase_y, "phase y (deg)"},
    {T::segment_redraw, "re-draw"},
    {T::segment_first, "first"},
    {T::watcher_still, "The watcher did not move."},
    {T::watcher_summary, "{1} watcher movements"},
    {T::col_onset_s, "onset (s)"},
    {T::col_movement, "movement"},
    {T::col_frames, "frames"},
    {T::col_duration_ms, "duration (ms)"},
    {T::col_error_after, "mean error in the second after (px)"},
    {T::tracker_title, "Tracker: sub-{1}, {2}"},
    {T::fact_level_mode, "level, mode"},
    {T::level_mode, "{1}, mode {2}"},
    {T::tracker_results, "score {1} at {2} on {3} ({4} credited seconds)"},
    {T::tracker_record, "{1} scored passes, {2} s of machine time"},
    {T::h_target_cursor, "Target and cursor"},
    {T::track_x_whole, "Horizontal track (row 330): the whole run"},
    {T::track_y_whole, "Vertical track (column 6): the whole run"},
    {T::strip_worst, "Worst second (test second {1}, mean error {2} px): 10 s around it"},
    {T::strip_best, "Best second (test second {1}, mean error {2} px): 10 s around it"},
    {T::strip_x, "{1}, horizontal track"},
    {T::strip_y, "{1}, vertical track"},
    {T::h_worst_best, "The worst and the best second"},
    {T::h_time_on_target, "Time on target"},
    {T::h_segments_watcher, "Path segments and the watcher"},
    {T::maze_walk_title, "The labyrinth and the walk"},
    {T::maze_drawing_title, "The drawing against the labyrinth"},
    {T::tip_room_visited, "room ({1}, {2}): visited"},
    {T::tip_shortest_route, "the shortest route ({1} steps)"},
    {T::tip_key_at, "key {1} at {2} s"},
    {T::tip_step, "step {1}: {2}"},
    {T::tip_bump, "bump ({1}): {2}"},
    {T::tip_exit, "out through the exit: {1}"},
    {T::label_entrance, "entrance"},
    {T::label_exit, "exit"},
    {T::tip_room, "room ({1}, {2})"},
    {T::tip_outside_drawing, "{1}: outside the drawing"},
    {T::tip_counted_wrong, "{1}: visited, counted wrong"},
    {T::tip_drawn_right, "{1}: visited, drawn right"},
    {T::keys_title, "Time of each key: since the one before (the first since the walk began)"},
    {T::axis_key, "key"},
    {T::axis_seconds, "s"},
    {T::tip_key, "key {1} ({2}, {3}) at {4} s"},
    {T::tip_key_after, ", {1} s after the one before"},
    {T::legend_step, "step"},
    {T::legend_bump, "bump"},
    {T::legend_exit, "exit"},
    {T::legend_other, "other"},
    {T::moves_summary, "{1} keys of the walk"},
    {T::col_key_number, "key #"},
    {T::col_time_s, "time (s)"},
    {T::col_after_s, "after (s)"},
    {T::col_key, "key"},
    {T::col_from, "from"},
    {T::col_to, "to"},
    {T::col_outcome, "outcome"},
    {T::labyrinth_title, "Labyrinth: sub-{1}, {2}"},
    {T::fact_level_size, "level, size"},
    {T::level_size, "{1}, {2} × {3} rooms"},
    {T::labyrinth_results, "{1} rooms, {2} visited, {3} drawn wrong, at {4} on {5}"},
    {T::fact_recall, "recall"},
    {T::recall_action, "{1} editor action, "},
    {T::recall_actions, "{1} editor actions, "},
    {T::recall_wall, "{1} wall toggled"},
    {T::recall_walls, "{1} walls toggled"},
    {T::recall_over, ", over {1} s"},
    {T::h_walk_drawing, "The walk and the drawing"},
    {T::maze_caption,
     "Left: rooms visited in yellow; steps as arrows from light to dark in the order walked, "
     "bumps as red dots at the wall met, the exit as a green arrow; the dashed green line is a "
     "shortest route. Right: walls drawn right in black, <span style=\"color:{1}\">omitted walls "
     "dashed orange</span>, <span style=\"color:{2}\">invented walls purple</span> (thick where "
     "they border a visited room: those are counted), rooms counted wrong in red, rooms outside "
     "the drawing grey with the labyrinth's walls faint. Hover for details."},
    {T::index_title, "Runs in {1}"},
    {T::col_subject, "subject"},
    {T::col_task, "task"},
    {T::col_date, "date"},
    {T::col_level, "level"},
    {T::col_mode_size, "mode or size"},
    {T::col_score, "score"},
    {T::col_completed, "completed"},
    {T::col_notes, "notes"},
    {T::index_wrong_of_visited, "{1} wrong of {2} visited ({3} rooms)"},
    {T::index_mode, "mode {1}"},
    {T::yes, "yes"},
    {T::no, "no"},
    {T::index_record_incomplete, "; <b>record incomplete</b>"},
    {T::no_page_yet, "no page yet"},
    {T::no_page, "no page: {1}"},
    {T::earlier_page, "(earlier page; now: {1})"},
    {T::nav_study_page, "Study page"},
    {T::col_started, "started"},
    {T::index_summary, "Subjects: {1}. Runs: {2}."},
    {T::index_summary_practice,
     "Subjects: {1}. Runs: {2}, of which practice runs: {3} (marked, and kept apart from the "
     "scored ones on the study page)."},
    {T::index_score_legend,
     "Score: for the tracker the results line's score, time on target (%) × level ÷ 4, higher "
     "is better; for the labyrinth the visited rooms drawn wrong (the program's exit status), "
     "lower is better."},
    {T::index_tracker_score, "{1} <span class=\"small\">({2} % on target)</span>"},
    {T::index_group_subject, "subject {1}"},
    {T::index_group_session, "session {1}"},
    {T::index_group_no_session, "no session label"},
    {T::index_unreadable, "runs that could not be read"},
    {T::practice_mark, "practice"},
    {T::index_study_table, "Study table"},
    {T::index_study_bins, "10-s bins"},
    {T::index_study_columns, "its columns described"},
    {T::index_no_study_table,
     "No study table yet: {1} writes one ({2}), which this page links when it lies in the "
     "report's folder, in the record folder or beside it."},
    {T::index_study_page_stale, "(made before the latest runs: run {1} again)"},
    {T::study_title, "Study: {1}"},
    {T::study_intro,
     "Each measure over the subjects: a point per subject and test (the mean of the subject's "
     "runs of that test when there are several), with a box from the lower to the upper "
     "quartile, a line at the median and whiskers to the smallest and largest value when a "
     "test has at least {1} subjects. Only completed scored runs count: practice runs ({2}) and "
     "runs that did not complete ({3}) are left out. Hover over a point for the subject."},
    {T::study_counts, "{1} subjects, {2} runs counted."},
    {T::study_no_runs, "No completed scored runs yet: there is nothing to show."},
    {T::study_test_tracker, "tracker, level {1}, mode {2}"},
    {T::study_test_labyrinth, "labyrinth, level {1}"},
    {T::study_session_suffix, ", session {1}"},
    {T::study_n, "n = {1}"},
    {T::h_study_tests, "Tests and subjects"},
    {T::h_study_tracker, "Tracker"},
    {T::h_study_labyrinth, "Labyrinth"},
    {T::col_test, "test"},
    {T::col_subjects, "subjects"},
    {T::col_runs_counted, "runs counted"},
    {T::study_tip_point, "subject {1}: {2}"},
    {T::study_tip_mean, "subject {1}: {2} (mean of {3} runs)"},
    {T::study_tip_box, "median {1}, quartiles {2} to {3}, range {4} to {5}"},
    {T::study_no_values, "no values"},
    {T::study_all_missing, "Not defined for any run counted here: {1}."},
    {T::legend_subject, "subject"},
    {T::legend_quartiles, "quartiles, median"},
    {T::note_no_mode, "the session file gives no mode; mode {1} is assumed from the data"},
    {T::note_cut_last_line, "the run did not end: its last, unfinished row was left out"},
    {T::note_no_passes, "the record holds no passes"},
    {T::note_results_unreadable, "{1}"},
    {T::note_level_differs, "the results line's level {1} differs from the session's {2}"},
    {T::note_score_differs,
     "the results line's score stands for {1} credited seconds, the record holds {2}"},
    {T::note_no_walls,
     "the run ended before the recall was scored: the record holds no walls, so the shortest "
     "route and the drawing are not measured"},
    {T::note_move_discontinuous, "move {1} does not start where the one before ended"},
    {T::note_no_walk_start,
     "the session file gives no walk_start_s: the walk's first key and length cannot be timed"},
    {T::note_exit_unreachable, "the exit cannot be reached from the entrance in the true walls"},
    {T::note_room_outside_drawing, "visited room ({1}, {2}) lies outside the drawing"},
    {T::note_no_drawing,
     "no drawing: the walk never left one room, so nothing was recalled or scored"},
    {T::note_wrong_count_differs, "the record counts {1} rooms wrong, the walls give {2}"},
    {T::note_results_without_drawing, "the results line has counts, but there was no drawing"},
    {T::note_results_rooms_differ, "the results line has {1} rooms, the record {2}"},
    {T::note_results_visited_differ, "the results line has {1} rooms visited, the record {2}"},
    {T::note_results_wrong_differ, "the results line has {1} rooms wrong, the walls give {2}"},
    {T::value_tracker, "tracker"},
    {T::value_labyrinth, "labyrinth"},
    {T::value_step, "step"},
    {T::value_bump, "bump"},
    {T::value_exit, "exit"},
    {T::value_entrance, "entrance"},
    {T::value_out, "out"},
    {T::value_blink, "blink"},
    {T::value_turn, "turn"},
    {T::value_turn_back, "turn_back"},
    {T::value_esc, "esc"},
    {T::value_window_closed, "window_closed"},
    {T::value_input_exhausted, "input_exhausted"},
    {T::value_max_time, "max_time"},
    {T::value_signal, "signal"},
    {T::value_failed, "failed"},
    {T::value_running, "running"},
    {T::value_headless, "headless"},
    {T::value_window, "window"},
};

// Has to follow the order of kEnglish row by row. Placeholders are matched by their digit, so a
// translation may move them within the sentence, but their numbers must keep the meaning they have
// in the English text, because callers pass one argument list for both. Some rows are equal on
// purpose: recall_action and recall_actions differ in English by singular and plural, while the
// Russian wording puts the number after a colon and needs no such difference. The rows from
// value_tracker on may be reworded freely here, but in kEnglish the same rows are also what
// record_value compares with.
constexpr Entry kRussian[] = {
    {T::nav_all_runs, "Все сеансы"},
    {T::nav_measures, "Показатели"},
    {T::notes, "Замечания"},
    {T::measures_heading, "Показатели"},
    {T::measures_page_title, "Показатели"},
    {T::col_measure, "показатель"},
    {T::col_value, "значение"},
    {T::col_unit, "единица"},
    {T::col_what, "что это"},
    {T::measures_footer,
     "Каждый показатель вместе с формулой и источником определён на <a "
     "href=\"measures.html\">странице показателей</a> (в репозитории — "
     "<code>docs/measures.ru.md</code>)."},
    {T::fact_subject, "испытуемый"},
    {T::fact_run, "сеанс"},
    {T::fact_ended, "окончание"},
    {T::ended_completed, "тест пройден до конца"},
    {T::ended_not_completed, "тест не завершён"},
    {T::fact_exit_status, "код завершения"},
    {T::fact_front_end, "режим запуска"},
    {T::fact_program, "программа"},
    {T::fact_record, "запись"},
    {T::record_incomplete,
     "<b>неполная</b>: запись прервалась на середине{1}; показатели относятся к записанной "
     "части"},
    {T::record_incomplete_see_end, " (см. «окончание»)"},
    {T::fact_failed_outputs, "несохранённые выходные файлы"},
    {T::failed_outputs_after_start,
     "<b>{1}</b> (сбой после начала теста; сеанс и его запись продолжились)"},
    {T::fact_results_line, "строка результатов"},
    {T::none, "нет"},
    {T::fact_session, "сессия"},
    {T::fact_practice, "тренировка"},
    {T::practice_run,
     "тренировочный сеанс: учитывается отдельно от зачётных (не входит в распределения на "
     "странице исследования)"},
    {T::fact_viewing, "просмотр"},
    {T::viewing, "картинка {1} × {2} мм на экране, с расстояния {3} мм"},
    {T::axis_machine_time, "машинное время (с)"},
    {T::axis_y_down, "y (пикс., вниз)"},
    {T::axis_x, "x (пикс.)"},
    {T::tip_transition_at, "переход: {1} с, {2} мс"},
    {T::tip_redraw, "перерисовка траектории в {1} с: T1 {2}, T2 {3}, X0 {4}, Y0 {5}"},
    {T::tip_watcher, "наблюдатель: {1} в {2} с"},
    {T::legend_target, "цель"},
    {T::legend_cursor, "курсор"},
    {T::legend_transition, "переход"},
    {T::legend_redraw, "перерисовка"},
    {T::legend_watcher, "наблюдатель"},
    {T::error_title, "Ошибка слежения в оцениваемых проходах"},
    {T::axis_error, "ошибка (пикс.)"},
    {T::tip_transition, "переход"},
    {T::tip_on_target_below, "на цели при ошибке меньше {1} пикс."},
    {T::legend_error, "ошибка"},
    {T::legend_on_target_limit, "порог «на цели»"},
    {T::timebar_title, "Секунды теста: засчитанные (полоса «на цели»), оценённые, неоценённые"},
    {T::axis_test_second, "секунда теста"},
    {T::tip_second_credited, "секунда {1}: засчитана"},
    {T::tip_second_not_credited, "секунда {1}: не засчитана"},
    {T::tip_mean_error, ", средняя ошибка {1} пикс."},
    {T::legend_credited, "засчитана"},
    {T::legend_scored_not_credited, "оценена, не засчитана"},
    {T::bins_title, "Время на цели по 10-секундным интервалам теста"},
    {T::axis_bin, "интервал b: секунды теста с 10(b-1)+1 по 10b"},
    {T::axis_credited, "засчитано (с)"},
    {T::tip_bin,
     "интервал {1} (секунды {2}-{3}): засчитано {4} с из {5}, средняя ошибка {6} пикс."},
    {T::tip_bin_nothing, "интервал {1}: ничего не засчитано"},
    {T::segments_summary,
     "Отрезки траектории: {1} (усиление и фаза — по аппроксимации каждого отрезка)"},
    {T::col_start_s, "начало (с)"},
    {T::col_length_s, "длит. (с)"},
    {T::col_kind, "вид"},
    {T::col_x0_px, "X0 (пикс.)"},
    {T::col_y0_px, "Y0 (пикс.)"},
    {T::col_passes_fitted, "проходов в расчёте"},
    {T::col_t1_s, "T1 (с)"},
    {T::col_gain_x, "усиление x"},
    {T::col_phase_x, "фаза x (°)"},
    {T::col_gain_y, "усиление y"},
    {T::col_phase_y, "фаза y (°)"},
    {T::segment_redraw, "перерисовка"},
    {T::segment_first, "первая"},
    {T::watcher_still, "Наблюдатель не двигался."},
    {T::watcher_summary, "Движения наблюдателя: {1}"},
    {T::col_onset_s, "начало (с)"},
    {T::col_movement, "движение"},
    {T::col_frames, "кадров"},
    {T::col_duration_ms, "длительность (мс)"},
    {T::col_error_after, "средняя ошибка за секунду после него (пикс.)"},
    {T::tracker_title, "Слежение: sub-{1}, {2}"},
    {T::fact_level_mode, "уровень, режим"},
    {T::level_mode, "{1}, режим {2}"},
    {T::tracker_results, "балл {1}; время {2}, дата {3} (засчитано секунд: {4})"},
    {T::tracker_record, "оцениваемых проходов: {1}; машинного времени: {2} с"},
    {T::h_target_cursor, "Цель и курсор"},
    {T::track_x_whole, "Горизонтальная дорожка (строка 330): весь сеанс"},
    {T::track_y_whole, "Вертикальная дорожка (столбец 6): весь сеанс"},
    {T::strip_worst,
     "Худшая секунда (секунда теста {1}, средняя ошибка {2} пикс.): 10 с вокруг неё"},
    {T::strip_best,
     "Лучшая секунда (секунда теста {1}, средняя ошибка {2} пикс.): 10 с вокруг неё"},
    {T::strip_x, "{1}, горизонтальная дорожка"},
    {T::strip_y, "{1}, вертикальная дорожка"},
    {T::h_worst_best, "Худшая и лучшая секунды"},
    {T::h_time_on_target, "Время на цели"},
    {T::h_segments_watcher, "Отрезки траектории и наблюдатель"},
    {T::maze_walk_title, "Лабиринт и путь по нему"},
    {T::maze_drawing_title, "Рисунок в сравнении с лабиринтом"},
    {T::tip_room_visited, "комната ({1}, {2}): посещена"},
    {T::tip_shortest_route, "кратчайший путь (шагов: {1})"},
    {T::tip_key_at, "клавиша {1} в {2} с"},
    {T::tip_step, "шаг {1}: {2}"},
    {T::tip_bump, "удар о стену ({1}): {2}"},
    {T::tip_exit, "выход из лабиринта: {1}"},
    {T::label_entrance, "вход"},
    {T::label_exit, "выход"},
    {T::tip_room, "комната ({1}, {2})"},
    {T::tip_outside_drawing, "{1}: вне рисунка"},
    {T::tip_counted_wrong, "{1}: посещена, засчитана как ошибка"},
    {T::tip_drawn_right, "{1}: посещена, нарисована верно"},
    {T::keys_title,
     "Время каждой клавиши: от предыдущей (для первой — от начала прохождения)"},
    {T::axis_key, "клавиша"},
    {T::axis_seconds, "с"},
    {T::tip_key, "клавиша {1} ({2}, {3}) в {4} с"},
    {T::tip_key_after, ", через {1} с после предыдущей"},
    {T::legend_step, "шаг"},
    {T::legend_bump, "удар о стену"},
    {T::legend_exit, "выход"},
    {T::legend_other, "другое"},
    {T::moves_summary, "Клавиши при прохождении: {1}"},
    {T::col_key_number, "№ клавиши"},
    {T::col_time_s, "время (с)"},
    {T::col_after_s, "интервал (с)"},
    {T::col_key, "клавиша"},
    {T::col_from, "откуда"},
    {T::col_to, "куда"},
    {T::col_outcome, "результат"},
    {T::labyrinth_title, "Лабиринт: sub-{1}, {2}"},
    {T::fact_level_size, "уровень, размер"},
    {T::level_size, "{1}; комнат: {2} × {3}"},
    {T::labyrinth_results,
     "комнат: {1}, посещено: {2}, нарисовано неверно: {3}; время {4}, дата {5}"},
    {T::fact_recall, "воспроизведение"},
    {T::recall_action, "действий в редакторе: {1}, "},
    {T::recall_actions, "действий в редакторе: {1}, "},
    {T::recall_wall, "переключений стен: {1}"},
    {T::recall_walls, "переключений стен: {1}"},
    {T::recall_over, ", за {1} с"},
    {T::h_walk_drawing, "Прохождение и рисунок"},
    {T::maze_caption,
     "Слева: посещённые комнаты выделены жёлтым; шаги — стрелки от светлых к тёмным в порядке "
     "прохождения, удары о стену — красные точки у стены, выход — зелёная стрелка; зелёная "
     "пунктирная линия — один из кратчайших путей. Справа: верно нарисованные стены — чёрные, "
     "<span style=\"color:{1}\">пропущенные стены — оранжевый пунктир</span>, <span "
     "style=\"color:{2}\">придуманные стены — фиолетовые</span> (толстые там, где граничат с "
     "посещённой комнатой: только они и учитываются), комнаты, засчитанные как ошибка, — "
     "красные, комнаты вне рисунка — серые, со стенами лабиринта бледными линиями. Подробности "
     "— во всплывающих подсказках."},
    {T::index_title, "Сеансы в {1}"},
    {T::col_subject, "испытуемый"},
    {T::col_task, "тест"},
    {T::col_date, "дата"},
    {T::col_level, "уровень"},
    {T::col_mode_size, "режим или размер"},
    {T::col_score, "результат"},
    {T::col_completed, "завершён"},
    {T::col_notes, "замечания"},
    {T::index_wrong_of_visited, "неверно {1} из {2} посещённых (комнат: {3})"},
    {T::index_mode, "режим {1}"},
    {T::yes, "да"},
    {T::no, "нет"},
    {T::index_record_incomplete, "; <b>запись неполная</b>"},
    {T::no_page_yet, "страницы ещё нет"},
    {T::no_page, "страницы нет: {1}"},
    {T::earlier_page, "(прежняя страница; сейчас: {1})"},
    {T::nav_study_page, "Страница исследования"},
    {T::col_started, "начало"},
    {T::index_summary, "Испытуемых: {1}. Сеансов: {2}."},
    {T::index_summary_practice,
     "Испытуемых: {1}. Сеансов: {2}, из них тренировочных: {3} (они отмечены, а на странице "
     "исследования учитываются отдельно от зачётных)."},
    {T::index_score_legend,
     "Результат: для слежения — число из строки результатов, время на цели (%) × уровень ÷ 4, "
     "чем больше, тем лучше; для лабиринта — посещённые комнаты, нарисованные неверно (код "
     "завершения программы), чем меньше, тем лучше."},
    {T::index_tracker_score, "{1} <span class=\"small\">({2} % на цели)</span>"},
    {T::index_group_subject, "испытуемый {1}"},
    {T::index_group_session, "сессия {1}"},
    {T::index_group_no_session, "без метки сессии"},
    {T::index_unreadable, "сеансы, которые не удалось прочесть"},
    {T::practice_mark, "тренировка"},
    {T::index_study_table, "Таблица исследования"},
    {T::index_study_bins, "10-секундные интервалы"},
    {T::index_study_columns, "описание её столбцов"},
    {T::index_no_study_table,
     "Таблицы исследования пока нет: её пишет {1} ({2}); эта страница ссылается на неё, если "
     "она лежит в папке отчёта, в папке записей или рядом с ней."},
    {T::index_study_page_stale, "(сделана до последних сеансов: запустите {1} снова)"},
    {T::study_title, "Исследование: {1}"},
    {T::study_intro,
     "Каждая мера по испытуемым: точка на испытуемого и тест (среднее его сеансов этого теста, "
     "если их несколько); если у теста не меньше {1} испытуемых, то ещё прямоугольник от "
     "нижнего до верхнего квартиля, черта на медиане и усы до наименьшего и наибольшего "
     "значения. Учитываются только завершённые зачётные сеансы: тренировочные ({2}) и "
     "незавершённые ({3}) не входят. Наведите указатель на точку, чтобы увидеть испытуемого."},
    {T::study_counts, "Испытуемых: {1}, учтено сеансов: {2}."},
    {T::study_no_runs, "Завершённых зачётных сеансов пока нет: показывать нечего."},
    {T::study_test_tracker, "слежение, уровень {1}, режим {2}"},
    {T::study_test_labyrinth, "лабиринт, уровень {1}"},
    {T::study_session_suffix, ", сессия {1}"},
    {T::study_n, "испытуемых: {1}"},
    {T::h_study_tests, "Тесты и испытуемые"},
    {T::h_study_tracker, "Слежение"},
    {T::h_study_labyrinth, "Лабиринт"},
    {T::col_test, "тест"},
    {T::col_subjects, "испытуемых"},
    {T::col_runs_counted, "учтено сеансов"},
    {T::study_tip_point, "испытуемый {1}: {2}"},
    {T::study_tip_mean, "испытуемый {1}: {2} (среднее сеансов: {3})"},
    {T::study_tip_box, "медиана {1}, квартили от {2} до {3}, размах от {4} до {5}"},
    {T::study_no_values, "значений нет"},
    {T::study_all_missing, "Не определены ни для одного учтённого здесь сеанса: {1}."},
    {T::legend_subject, "испытуемый"},
    {T::legend_quartiles, "квартили, медиана"},
    {T::note_no_mode, "в файле сеанса не указан режим; по данным принят режим {1}"},
    {T::note_cut_last_line, "сеанс не закончился: последняя, недописанная строка отброшена"},
    {T::note_no_passes, "в записи нет ни одного прохода"},
    {T::note_results_unreadable, "строка результатов не разобрана: {1}"},
    {T::note_level_differs, "уровень в строке результатов ({1}) не совпадает с уровнем сеанса ({2})"},
    {T::note_score_differs,
     "балл строки результатов соответствует {1} засчитанным секундам, а в записи их {2}"},
    {T::note_no_walls,
     "сеанс закончился до оценки воспроизведения: стен в записи нет, поэтому кратчайший путь и "
     "рисунок не оцениваются"},
    {T::note_move_discontinuous, "ход {1} начинается не там, где закончился предыдущий"},
    {T::note_no_walk_start,
     "в файле сеанса нет walk_start_s: время первой клавиши и длительность прохождения "
     "не определить"},
    {T::note_exit_unreachable, "по настоящим стенам выход от входа недостижим"},
    {T::note_room_outside_drawing, "посещённая комната ({1}, {2}) лежит вне рисунка"},
    {T::note_no_drawing,
     "рисунка нет: испытуемый не вышел из первой комнаты, поэтому воспроизводить и оценивать "
     "нечего"},
    {T::note_wrong_count_differs,
     "по записи неверных комнат {1}, а по стенам выходит {2}"},
    {T::note_results_without_drawing, "в строке результатов есть числа, хотя рисунка не было"},
    {T::note_results_rooms_differ, "в строке результатов комнат {1}, в записи {2}"},
    {T::note_results_visited_differ, "в строке результатов посещённых комнат {1}, в записи {2}"},
    {T::note_results_wrong_differ, "в строке результатов неверных комнат {1}, а по стенам выходит {2}"},
    {T::value_tracker, "слежение"},
    {T::value_labyrinth, "лабиринт"},
    {T::value_step, "шаг"},
    {T::value_bump, "удар о стену"},
    {T::value_exit, "выход"},
    {T::value_entrance, "назад ко входу"},
    {T::value_out, "не используется"},
    {T::value_blink, "моргание"},
    {T::value_turn, "поворот глаз"},
    {T::value_turn_back, "возврат глаз"},
    {T::value_esc, "прерван клавишей Esc"},
    {T::value_window_closed, "окно закрыто"},
    {T::value_input_exhausted, "ввод исчерпан"},
    {T::value_max_time, "достигнут предел времени"},
    {T::value_signal, "остановлен сигналом"},
    {T::value_failed, "сбой"},
    {T::value_running, "идёт"},
    {T::value_headless, "без окна"},
    {T::value_window, "в окне"},
};
// clang-format on

// A table is whole when it has one text for every key, in the order of the enum: then a key's
// text is the entry at its index, and both languages have the same keys.
template <size_t N>
constexpr bool whole(const Entry (&table)[N]) {
    // The array length comes from the argument, so a key added to the enum without a row in a
    // table is caught here. The length is compared before any row is read.
    if (N != size_t(Text::count)) return false;
    // With the length already right, a key equal to its index in every row means that each key is
    // there exactly once. If the rows at 4 and 5 were swapped, row 4 would hold key 5 and the
    // check would fail; if key 3 stood at both 3 and 4, row 4 would fail too. An empty text is
    // refused as well, so a row cannot be left blank to be translated later.
    for (size_t i = 0; i < N; ++i)
        if (table[i].key != Text(i) || table[i].text.empty()) return false;
    // Reached only when every row has passed. Placeholders are not compared between the languages,
    // so a number left out of a translation, or one too many, still compiles.
    return true;
}
// Evaluated by the compiler, so a missing, doubled or misplaced row stops the build instead of
// showing the wrong text on a page. The indexing in raw_text rests on this and does no check of
// its own.
static_assert(whole(kEnglish), "the English page texts must hold every key once, in order");
// Needed besides the English check because record_value finds an index in one table and uses it in
// the other. Together the two checks make the tables equally long and in the same order. A further
// language needs a table and a check like this one.
static_assert(whole(kRussian), "the Russian page texts must hold every key once, in order");

// Gives a pointer to the first row, so the length is lost: an index used with it must come from a
// key below Text::count. Any language but Russian gets the English table, which means that a new
// language shows English texts until it has a branch here.
const Entry* table_of(Language lang) {
    return lang == Language::ru ? kRussian : kEnglish;
}

// Puts the arguments in place of {1} to {9}. With "{1}, mode {2}" and the arguments "5" and "1"
// the result is "5, mode 1". The text is read once from left to right and arguments are not read
// again, so an argument that itself contains "{2}" appears as it is. Neither the text nor the
// arguments are escaped for HTML: several texts carry tags of their own, so an argument that needs
// escaping must be escaped before it is passed.
std::string fill(std::string_view t, const std::string* args, size_t n) {
    std::string out;
    // Leaves some room for the arguments so that short ones need no second allocation. It is no
    // limit, as the string grows when they are longer.
    out.reserve(t.size() + 32);
    // Goes byte by byte, which does not disturb Cyrillic letters: in UTF-8 all bytes of a
    // character outside ASCII are above 127, so none of them can be mistaken for a brace or a
    // digit.
    for (size_t i = 0; i < t.size(); ++i) {
        // The length is tested first, so a brace near the end of the text is not read past. Only a
        // single digit from 1 to 9 between braces counts: "{0}", "{10}" and a lone brace are
        // copied as ordinary characters. A text can therefore take nine arguments at most.
        if (t[i] == '{' && i + 2 < t.size() && t[i + 1] >= '1' && t[i + 1] <= '9' &&
            t[i + 2] == '}') {
            // Placeholders count from 1 and the array from 0, so "{1}" becomes index 0 and "{9}"
            // index 8.
            const size_t k = size_t(t[i + 1] - '1');
            // A placeholder without an argument disappears from the result, and an argument
            // without a placeholder is ignored; neither is reported. The test also keeps a null
            // pointer from being read when there are no arguments. A number that occurs twice in a
            // text gets the same argument both times.
            if (k < n) out += args[k];
            // Together with the loop's own step this passes over the three characters of the
            // placeholder. In "{1} s" the index goes from 0 to 2 here and then to 3, the space.
            i += 2;
            continue;
        }
        // Everything that is not a placeholder is kept, including tags and spaces at either end.
        // Some texts begin with a space or a comma, such as recall_over, because they are appended
        // to another text.
        out += t[i];
    }
    return out;
}

}  // namespace

// The codes are the outward names of the languages, and parse_language compares with these same
// strings, so a code changed here changes what is accepted there. The pointer is to a string
// literal and needs no freeing. Any value but Russian gives "en", in step with table_of.
const char* language_code(Language lang) {
    return lang == Language::ru ? "ru" : "en";
}

// The inverse of language_code, found by trying each known language, so no second list of codes
// has to be kept in step. The comparison is exact: "ru" is found, while "RU", "ru-RU" and an empty
// code are not.
bool parse_language(std::string_view code, Language* lang) {
    for (Language l : all_languages())
        if (code == language_code(l)) {
            *lang = l;
            // The output is written only on a match, so a caller can set a default first and still
            // have it after a failure. On a match the pointer is written through without a test,
            // so it must not be null.
            return true;
        }
    // No language is chosen as a substitute for an unknown code; the decision is left to the
    // caller.
    return false;
}

// Joins the codes that parse_language accepts, in the order of all_languages, so a message built
// from it cannot name a language that would be refused.
std::string language_list() {
    std::string s;
    // The separator goes in front of every code but the first, which is known by the string still
    // being empty: "" becomes "en" and then "en, ru". One side of the addition has to be a
    // std::string, as two character pointers cannot be added.
    for (Language l : all_languages()) s += (s.empty() ? "" : ", ") + std::string(language_code(l));
    return s;
}

// The one list that parse_language and language_list go through. A language missing from it cannot
// be chosen by its code, even if it has a table, a branch in table_of and a code of its own.
const std::vector<Language>& all_languages() {
    // Made on the first call and kept until the program ends, so the reference returned stays good
    // and later calls cost no allocation. The order here is the order in which language_list names
    // the languages.
    static const std::vector<Language> all{Language::en, Language::ru};
    return all;
}

// The text as it stands in the table, with its placeholders and tags. It suits texts without
// arguments, or callers that look at the wording itself; text() gives the version with the
// arguments put in.
std::string_view raw_text(Language lang, Text key) {
    // Works because the row at index i holds key i. Text::notes is 2, for example, and row 2 is
    // "Notes" in one table and "Замечания" in the other. The key must be below Text::count, which
    // is itself one past the last row.
    return table_of(lang)[size_t(key)].text;
}

// The arguments are strings already, so numbers must be formatted by the caller, with the same
// digits for either language. Their order is that of the placeholder numbers, not of their places
// in the sentence.
std::string text(Language lang, Text key, std::initializer_list<std::string> args) {
    // The list's elements lie side by side in memory, so its start and size are enough for fill.
    // They last until the call returns, and the result is a string of its own that does not refer
    // to them.
    return fill(raw_text(lang, key), args.begin(), args.size());
}

// Translates a word that a record uses, such as the outcome of a key. In Russian "turn_back" gives
// "возврат глаз"; in English a known word comes back as itself. The English rows serve as the
// search keys here, so changing one of them for the sake of a page would leave the old word in
// records untranslated.
std::string record_value(Language lang, std::string_view value) {
    // Both ends of the range belong to it, hence the <= sign. The search stays within the value
    // rows because other rows can hold the same word: "step" is also legend_step, whose
    // translation is chosen for a different place. Whole words are compared, so "turn" does not
    // match "turn_back", and the English table is searched whichever language is wanted.
    for (size_t k = size_t(Text::value_first); k <= size_t(Text::value_last); ++k)
        if (kEnglish[k].text == value) return std::string(table_of(lang)[k].text);
    // A word that is not in the range is shown as the record has it, so a name without a
    // translation still appears on the page rather than vanishing or causing an error. An empty
    // value comes back empty, since no row has an empty text.
    return std::string(value);
}

// A note carries its key and arguments instead of a finished sentence, so the language can be
// chosen when a page is written and one note can serve both. With note_level_differs and the
// arguments "5" and "3", English gives "the results line's level 5 differs from the session's 3",
// and the Russian text puts the same two values in brackets.
std::string note_text(const Note& note, Language lang) {
    // The arguments go in unchanged and untranslated, so a message passed as an argument keeps its
    // own language inside the sentence. In English note_results_unreadable is nothing but its
    // argument, while the Russian text puts an introduction before it.
    return fill(raw_text(lang, note.key), note.args.data(), note.args.size());
}

}  // namespace report
