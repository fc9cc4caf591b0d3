/*
 * Runs the station's outer loop around the Study screen and gives the other parts their common way
 * to boot a program or show a page. A page goes from show into the shared screen object, is run by
 * boot, and the operator's key comes back in screen.answer. When a boot ends without a key, show
 * leaves the exit status in state.status, and run_station returns it. The state object joins these
 * steps, so run_station fills it before it shows a page.
 */
#include "station/station.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "hostio/files.h"
#include "hostio/text.h"
#include "pc/machine.h"
#include "record/subject.h"

namespace station {

// boot, show and the page builders read this directly, so config, study and texts must be set
// first.
StationState state;

std::string screen_language() {
    const std::string& code = state.texts.table.code;
    return code == "ru" ? std::string() : code;
}

namespace {

// The options of a screen's boot: the platform's, without a record or outputs, in the
// study's language.
pc::Options screen_options() {
    // Works on a copy: the record and screenshot are switched off for this boot alone, and
    // state.config keeps the operator's settings.
    pc::Options o = state.config.options;
    o.record = false;
    o.screenshot_file.clear();
    o.language = screen_language();
    return o;
}

}  // namespace

Boot boot(const pc::Program& program, pc::Options options, const std::vector<std::string>& args,
          pc::RunResult* result) {
    // The session has one script for all its boots. This boot is given the next share, and after
    // the run took is told how much was used, so the two calls must stay on either side of
    // run_front_end.
    if (state.config.scripted) options.input_script = next_share(state.config.input);
    if (options.headless) {
        // The clock is kept in hundredths of a second. After the run the elapsed timer ticks are
        // converted to hundredths and one more is added, so even a boot that took no time moves
        // the next start forward.
        options.start_time_cs = state.next_start_cs;
        options.start_time_given = true;
    }
    *result = pc::run_front_end(program, options, args);
    if (state.config.scripted) took(&state.config.input, result->input_taken);
    // The next boot's clock goes on from where this one stopped, so that the runs' stamps
    // follow each other as they would in the window.
    if (options.headless) state.next_start_cs += int64_t(pc::now() * 100 / pc::kTimerHz) + 1;
    // An exhausted script and other ends not named here all become Boot::ended; a caller that must
    // tell them apart looks at result->end, as show does.
    switch (result->end) {
        case pc::RunEnd::exited:
            return Boot::answered;
        case pc::RunEnd::window_closed:
            return Boot::closed;
        case pc::RunEnd::failed:
            return Boot::failed;
        default:
            return Boot::ended;
    }
}

Boot show(const Page& page) {
    // The program edits this copy, fields and focus included, and the caller's page stays as it
    // was. The answer is cleared so that an old key cannot be taken for a new one if the boot
    // fails early.
    screen.page = page;
    screen.answer = {};
    pc::RunResult r;
    const Boot b = boot(screen_program(), screen_options(), {}, &r);
    if (b == Boot::answered) return b;
    // An answered page leaves state.status alone. A platform failure gives 2, and the other ends
    // pass on the run's own status.
    state.status = b == Boot::failed ? 2 : r.status;
    if (b == Boot::ended && r.end == pc::RunEnd::input_exhausted)
        std::fprintf(stderr, "station: the input script ended at the %s screen\n",
                     page.name.c_str());
    return b;
}

std::string folder_problem(const std::string& dir, bool station_folder) {
    std::string why;
    if (station_folder) {
        if (!record::make_station_dir(dir, &why)) return why;
    } else {
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        if (ec) return hostio::printable_path(dir) + ": " + ec.message();
    }
    // create_directories reports no error for a folder that already exists, even one closed to
    // writing, so an output path inside the folder is checked as well.
    if (!hostio::check_output(dir + "/.station-write-check", {}, &why)) return why;
    return "";
}

namespace {

const Texts& T() {
    return state.texts;
}

std::string B(std::string_view utf8) {
    return bytes(state.texts, utf8);
}

std::string list_words(const std::vector<int>& list) {
    std::string s;
    for (size_t i = 0; i < list.size(); ++i) s += (i ? ", " : "") + std::to_string(list[i]);
    return s;
}

// The order rule's rows from `row` on; returns the next free row.
int add_order(Page& p, int row) {
    // The rule takes one row when the order is fixed and three otherwise; the caller puts the
    // language on the row returned.
    const Study& st = state.study;
    if (st.order_by == OrderBy::fixed) {
        add_label(p, T(), row, "station.label.order", text(T(), "station.order.fixed"));
        return row + 1;
    }
    if (st.order_by == OrderBy::parity) {
        add_label(p, T(), row, "station.label.order", text(T(), "station.order.parity"));
        // Parity needs two lists in this order: the first for even, the second for odd.
        add(p, row + 1, kValueCol, text(T(), "station.word.even") + " " + list_words(st.lists[0]),
            kWhite);
        add(p, row + 2, kValueCol, text(T(), "station.word.odd") + " " + list_words(st.lists[1]),
            kWhite);
        return row + 3;
    }
    add_label(p, T(), row, "station.label.order", text(T(), "station.order.list"));
    // Lists {1, 2} and {2, 1} become "1) 1, 2;  2) 2, 1".
    std::string lists;
    for (size_t i = 0; i < st.lists.size(); ++i)
        lists += (i ? ";  " : "") + std::to_string(i + 1) + ") " + list_words(st.lists[i]);
    add_wrapped(p, row + 1, kValueCol, kColumns - kValueCol, lists, 2, kWhite);
    return row + 3;
}

// Today's check: its time and verdict (the facts are in the records).
std::string check_words() {
    if (state.check_time.empty()) return text(T(), "station.check.none");
    // A stamp such as 2027-01-03T09:15:42 is cut to its minutes, and the character at index 10
    // becomes a blank: "2027-01-03 09:15". The length test keeps a shorter stamp from being
    // indexed past its end.
    std::string time = state.check_time.substr(0, 16);
    if (time.size() > 10) time[10] = ' ';
    // Only the start is compared, because the verdict is followed by the measured facts. Text that
    // does not start with "passed" counts as failed.
    const bool passed = state.check_result.rfind("passed", 0) == 0;
    return B(time) + "  " + text(T(), passed ? "station.check.passed" : "station.check.failed");
}

Page study_page() {
    const Study& st = state.study;
    Page p;
    p.name = "study";
    p.f5 = true;
    add_title(p, T(), "station.title.study");
    // The cut comes after B has made code page bytes, one to a cell, so it cannot split a UTF-8
    // character.
    add(p, 2, kLabelCol, B(st.name.empty() ? st.file : st.name).substr(0, 76), kWhite);
    add_wrapped(p, 3, kLabelCol, 76, B(st.description), 2, kGrey);
    add(p, 6, kLabelCol, text(T(), "station.label.tests"), kGrey);
    // The tests start on the label's own row and stop before row 13, so at most seven are listed.
    int row = 6;
    for (size_t i = 0; i < st.tests.size() && row < 13; ++i, ++row)
        add(p, row, kValueCol, std::to_string(i + 1) + ". " + test_words(st.tests[i]), kWhite);
    row = add_order(p, row + 1);
    add_label(p, T(), row++, "station.label.language", B(st.language));
    add_label(p, T(), row, "station.label.records", "");
    std::error_code ec;
    // The operator sees the full path, whatever folder the station was started from. If it cannot
    // be worked out, the path is shown as the study gives it.
    const std::filesystem::path records = std::filesystem::absolute(st.records_dir, ec);
    row += add_wrapped(p, row, kValueCol, kColumns - kValueCol,
                       B(ec ? st.records_dir : records.lexically_normal().string()), 2, kWhite);
    add_label(p, T(), row, "station.label.station", "");
    row += add_wrapped(p, row, kValueCol, kColumns - kValueCol, B(state.config.station_dir), 2,
                       kWhite);
    add_label(p, T(), row, "station.label.check", check_words(),
              state.check_time.empty() ? kYellow : kWhite);
    // A folder problem hides the reminder about the check: its wrapped text may need row 22, where
    // the reminder would go.
    if (!state.problem.empty()) {
        add_key(p, T(), 20, kLabelCol, "station.study.cannot", kLightRed);
        add_wrapped(p, 21, kLabelCol, 76, B(state.problem), 2, kLightRed);
    } else if (state.check_time.empty()) {
        add_key(p, T(), 22, kLabelCol, "station.study.no_check", kYellow);
    }
    add_key(p, T(), 24, kLabelCol, "station.study.keys", kLightCyan);
    return p;
}

}  // namespace

int run_station(Config config, Study study, Texts texts) {
    // Clears whatever an earlier run left; the config and study must then be in place before the
    // check is loaded and the folders are tried.
    state = {};
    state.config = std::move(config);
    state.study = std::move(study);
    state.texts = std::move(texts);
    state.next_start_cs = state.config.options.start_time_cs;
    load_todays_check();
    // Folders that cannot take files are said before the first subject, never after a test.
    state.problem = folder_problem(state.study.records_dir, false);
    // The station folder is tried only when the records folder is fine, so the first problem found
    // is the one shown.
    if (state.problem.empty()) state.problem = folder_problem(state.config.station_dir, true);
    for (;;) {
        if (show(study_page()) != Boot::answered) return state.status;
        const std::string key = screen.answer.key;
        if (key == "Esc") return 0;
        if (key == "F5") {
            // F5 is handled before the folder problem is looked at, so the check can be run even
            // then. The loop then draws the Study screen again with the new verdict.
            if (!station_check()) return state.status;
            continue;
        }
        // Enter is the only key left here. With a folder problem it just shows the Study screen
        // again, so no subject can be started.
        if (!state.problem.empty()) continue;
        // The day's check comes first when there has been none today.
        if (state.check_time.empty() && !station_check()) return state.status;
        if (!subject_loop()) return state.status;
    }
}

// "tracking, level 3, mode 1, practice run" for a test of the study.
std::string test_words(const StudyTest& t) {
    std::string s =
        text(T(), t.task == Task::tracker ? "station.word.tracker" : "station.word.labyrinth");
    s += ", " + text(T(), "station.word.level") + " " + std::to_string(t.level);
    // The mode is named for the tracker only.
    if (t.task == Task::tracker)
        s += ", " + text(T(), "station.word.mode") + " " + std::to_string(t.mode);
    if (t.practice) s += ", " + text(T(), "station.word.practice");
    return s;
}

}  // namespace station
