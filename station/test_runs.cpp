// The tests as the station runs them: each exactly as it runs alone (the same program, the
// same results line and record), with the subject's code as --subject-id and, unless the
// study asks for names, as the name argument too; the station's facts in its record; its
// report page written as it ends, in either front end.
#include <cstdio>
#include <filesystem>

#include "hostio/files.h"
#include "hostio/json.h"
#include "hostio/text.h"
#include "labyrinth/program.h"
#include "record/record.h"
#include "report/report.h"
#include "shell/tracker_screen.h"
#include "station/station.h"

namespace station {

namespace {

// The record's hook: the run's stem, and its page in the record folder's report/.
void record_closed(const std::string& records_dir, const std::string& stem, const std::string&) {
    state.closed_stem = stem;
    state.closed_page.clear();
    report::PageOutcome page;
    std::string error;
    const report::Language lang =
        state.study.language == "ru" ? report::Language::ru : report::Language::en;
    if (!report::write_report_for_run(records_dir, stem, report::default_out_dir(records_dir),
                                      &page, &error, lang)) {
        std::fprintf(stderr, "station: the run's report page was not written: %s\n",
                     hostio::printable(error, 300).c_str());
        std::string why;
        const std::string file = report::page_path(report::default_out_dir(records_dir), stem);
        if (!record::add_output_error(records_dir, stem,
                                      {"report", hostio::printable_path(file), error}, &why))
            std::fprintf(stderr, "station: the session file does not say so: %s\n",
                         hostio::printable(why, 300).c_str());
        return;
    }
    std::error_code ec;
    const std::filesystem::path whole = std::filesystem::absolute(page.path, ec);
    state.closed_page = ec ? page.path : whole.lexically_normal().string();
}

// What the run's session file says of its end.
void read_session(const std::string& records_dir, TestRun* run) {
    std::string text, why;
    const std::string file = records_dir + "/data/" + run->stem + "_session.json";
    if (!hostio::read_regular(file, 64u << 20, &text, &why)) return;
    const auto v = hostio::json::parse(text, &why);
    if (!v || !v->is_object()) return;
    if (const auto* end = v->find("end"); end && end->is_string()) run->end = end->text();
    if (const auto* m = v->find("message"); m && m->is_string()) run->message = m->text();
    if (const auto* l = v->find("results_line"); l && l->is_string()) {
        run->results_line = l->text();
        while (!run->results_line.empty() &&
               (run->results_line.back() == '\n' || run->results_line.back() == '\r'))
            run->results_line.pop_back();
    }
}

// How a run without a record ended, in the record's words.
const char* end_word(pc::RunEnd end) {
    switch (end) {
        case pc::RunEnd::exited:
            return "completed";
        case pc::RunEnd::window_closed:
            return "window_closed";
        case pc::RunEnd::input_exhausted:
            return "input_exhausted";
        case pc::RunEnd::time_limit:
            return "max_time";
        case pc::RunEnd::interrupted:
            return "signal";
        case pc::RunEnd::failed:
            break;
    }
    return "failed";
}

// What the station says of the run in its record.
void fill_station_facts(pc::Options* o, int place, const StudyTest& t) {
    const Study& st = state.study;
    pc::StationRun& f = o->station;
    f.given = true;
    f.station = state.config.station_name;
    f.study_file = st.file;
    f.study_sha256 = st.sha256;
    f.study_text = st.bytes;
    f.study_name = st.name;
    f.study_description = st.description;
    f.study_license = st.license;
    f.study_authors = st.authors;
    f.session_label = state.session_label;
    f.practice = t.practice;
    f.test = place;
    f.choices = state.choices;
    f.check_time = state.check_time;
    f.check_result = state.check_result;
    f.screen_width_mm = st.screen_width_mm;
    f.screen_height_mm = st.screen_height_mm;
    f.viewing_distance_mm = st.viewing_distance_mm;
}

// The test's options: the platform's, the study's machine, language and record folder, the
// subject's code; and what the station says of the run in its record.
pc::Options test_options(int place, const StudyTest& t) {
    pc::Options o = state.config.options;
    o.record = true;
    o.record_dir = state.study.records_dir;
    o.subject_id = state.code;
    o.language = state.study.language == "ru" ? "" : state.study.language;
    o.machine = state.study.machine;
    o.screenshot_file.clear();
    fill_station_facts(&o, place, t);
    return o;
}

}  // namespace

void install_test_runs() {
    record::install(shell::tracker_program(), labyrinth::program());
    record::set_record_closed(record_closed);
}

TestRun run_test(int place, int test) {
    const StudyTest& t = state.study.tests[size_t(test - 1)];
    TestRun run;
    run.place = place;
    run.test = test;
    const std::string name = state.study.names_in_results ? state.name : state.code;
    std::vector<std::string> args = {std::to_string(t.level), name};
    if (t.task == Task::tracker) args.push_back(std::to_string(t.mode));
    const pc::Program& program =
        t.task == Task::tracker ? shell::tracker_program() : labyrinth::program();
    pc::Options o = test_options(place, t);
    // What would stop the run before it starts (a study folder gone, a language file
    // damaged) is said on the Between screen, not only on standard error.
    std::string error;
    if (!pc::check_run(program, o, &error)) {
        run.end = "failed";
        run.message = error;
        run.status = 2;
        return run;
    }
    state.closed_stem.clear();
    state.closed_page.clear();
    pc::RunResult r;
    boot(program, o, args, &r);
    run.status = r.status;
    run.end = end_word(r.end);
    run.message = r.message;
    run.stem = state.closed_stem;
    run.page = state.closed_page;
    if (!run.stem.empty()) read_session(state.study.records_dir, &run);
    return run;
}

}  // namespace station
