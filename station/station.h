// The operator's station: a whole study from one window, by its study file. It is the outer
// test shell the programs were written for: it starts each test with its level and name (the
// subject's code unless the study asks for names), reads back the results line and exit
// status, and between the tests asks the operator what comes next. Its screens (Study,
// Subject, Ready, Between, End, the station check) are short boots of the same machine in
// the same window; the tests run exactly as they run alone, each with its own record.
#pragma once

#include <string>
#include <vector>

#include "frontend/platform.h"
#include "station/input_share.h"
#include "station/study.h"
#include "station/texts.h"

namespace station {

// What the command line gives.
struct Config {
    pc::Options options;      // the platform options
    std::string study_file;   // as the operator named it; "" when there is none (the form)
    std::string station_dir;  // the station folder (its key, linking sheet, checks)
    std::string station_name;
    bool scripted = false;  // headless with --input: `input` holds the whole session's script
    InputShare input;
};

// One test run as the station saw it end.
struct TestRun {
    int place = 0;             // 1-based place in the subject's order
    int test = 0;              // 1-based index into study.tests
    std::string end;           // the record's end: completed, esc, window_closed, failed, ...
    std::string message;       // what a failure said (UTF-8), "" for none
    std::string results_line;  // as appended (UTF-8, line end removed), "" for none
    int status = 0;
    std::string stem;  // the record's file stem, "" when no record was made
    std::string page;  // the report page's path, "" when none was written
};

// How a boot of a screen ended for the station.
enum class Boot {
    answered,  // the operator's key is in screen.answer
    closed,    // the window was closed at a screen: the station ends
    ended,     // the input script ran out (headless), or a signal stopped it
    failed,    // the platform could not show the screen
};

struct StationState {
    Config config;
    Study study;
    Texts texts;
    std::string problem;                   // a folder that cannot be written (UTF-8), "" for none
    std::string check_time, check_result;  // today's station check, "" before one
    int64_t next_start_cs = 0;             // a headless boot's DOS clock at start
    // The subject's visit.
    std::string code, name, session_label;
    std::vector<int> order;                  // 1-based indexes into study.tests
    std::vector<pc::StationChoice> choices;  // the operator's, in this session
    std::vector<TestRun> runs;
    // The record that ended last (set by the record's hook).
    std::string closed_stem, closed_page;
    int status = 0;  // the station's exit status once it ends
};
extern StationState state;

// Runs the station to its end; returns the exit status: 0 when the operator ended it, 130
// when the window was closed or a signal stopped it, 124 when a script ran out, 2 when a
// screen could not be shown.
int run_station(Config config, Study study, Texts texts);

// Shows a page in a boot of its own.
Boot show(const Page& page);

// The --language of the station's own boots: that of its texts ("" for the original).
std::string screen_language();

// "tracking, level 3, mode 1, practice run" for a test of the study, in the screens' language.
std::string test_words(const StudyTest& t);

// Why a folder cannot take files (it is made when missing; a station folder as the record
// makes it, closed to others), "" when it can.
std::string folder_problem(const std::string& dir, bool station_folder);

// The parts of the station, each in its own file.

// A program in a boot of its own with the station's share of the input; how it ended in
// *result.
Boot boot(const pc::Program& program, pc::Options options, const std::vector<std::string>& args,
          pc::RunResult* result);

// visit.cpp: the Subject screen and each subject's session after it, until the operator
// goes back to the Study screen (true) or the station must end (false).
bool subject_loop();
// session.cpp: the accepted subject's tests in turn, then the End screen.
bool run_visit();

// station_check.cpp: the day's check found in the station folder; the check run now, its
// result asked of the operator and kept (false when the station must end).
void load_todays_check();
bool station_check();
// What the last check measured ("retrace 60.0 Hz; mouse driver; sound device; keys seen"),
// and with the operator's verdict before it ("passed: ...", "failed: ...").
std::string check_facts();
std::string check_result_text(bool operator_ok);

// test_runs.cpp: the record's hook that notes each run's stem and writes its report page;
// one test run of the subject's order, with the station's facts in its record.
void install_test_runs();
TestRun run_test(int place, int test);

}  // namespace station
