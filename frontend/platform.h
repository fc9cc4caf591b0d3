// Starting a program on the virtual PC: platform options, the two front ends, and the
// driver interface through which tests watch frames and give input.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pc/host.h"
#include "pc/program.h"
#include "pc/screen.h"

namespace pc {

struct Script;

// One choice of the operator between tests, at the station: after the test at `test` (its
// 1-based place in the subject's order), "go_on", "repeat", "skip" or "end".
struct StationChoice {
    int test = 0;
    std::string choice;
};

// What the operator's station says of a run it started; `given` is false for a run started
// by hand, and then the record holds none of it.
struct StationRun {
    bool given = false;
    std::string station;       // the station's name
    std::string study_file;    // the study file's name as the operator gave it
    std::string study_sha256;  // of its bytes: 64 lowercase hexadecimal digits
    std::string study_text;    // its content, UTF-8
    std::string study_name, study_description, study_license;
    std::vector<std::string> study_authors;
    // The subject's visit: "" for a study without sessions, else letters and digits, which
    // the record's file names carry as ses-LABEL.
    std::string session_label;
    bool practice = false;               // a practice run: acq-practice in the file names
    int test = 0;                        // this run's 1-based place in the subject's order of tests
    std::vector<StationChoice> choices;  // the operator's choices earlier in this session
    std::string check_time, check_result;  // the day's station check ("" when none was run)
    // The visible 640 x 350 picture's size on the screen and the subject's eyes' distance
    // from it, in millimetres; 0 where the study does not say.
    double screen_width_mm = 0, screen_height_mm = 0, viewing_distance_mm = 0;
};

// The platform options: how the machine boots (--start-time, --no-mouse, --no-sound,
// --memory, --files-codepage 866, --dir, --machine) and what the front end does around it.
struct Options : BootOptions {
    bool headless = false;
    std::string input_file;  // --input: input script (headless)
    // Input already parsed, used instead of input_file (headless; not an option): the share
    // of one script that the operator's station gives each of its boots.
    std::shared_ptr<const Script> input_script;
    std::string screenshot_file;  // --screenshot: visible screen as PNG at exit
    // --screenshot-every N (headless): also the screen every N frames (60 a second), as
    // the screenshot's name with the frame number added: end.png -> end-000060.png.
    uint32_t screenshot_every = 0;
    std::string wav_file;  // --wav: speaker as 48 kHz mono 16-bit WAV
    // --start-time was given: the window uses the host's local time as the DOS clock at
    // boot unless it was (headless runs always take start_time_cs).
    bool start_time_given = false;
    // Set by the front end before the program starts: a sound card plays the speaker (the
    // window, when it could open one; never headless). Not an option.
    bool sound_device = false;
    bool fullscreen = false;     // --fullscreen
    bool square_pixels = false;  // --square-pixels
    // --max-time SECONDS (headless): machine time after which the run is stopped with
    // status 124; 0 for no limit.
    uint64_t max_time_ticks = 0;
    // The research record of the run (record/): on unless --no-record; --record DIR puts
    // it in DIR instead of "records" in the program's current directory; --subject-id
    // gives the subject's code in its file names; --station-dir DIR the station folder
    // whose key derives one from the name without it ("": the default folder).
    bool record = true;
    std::string record_dir;
    std::string subject_id;
    std::string station_dir;
    // Set by the operator's station for the runs it starts (not an option).
    StationRun station;
    // --replay SESSION.json: re-run a recorded run headless and compare it with its record.
    std::string replay;
    // Machine time one poll of a device costs in the headless front end, in timer ticks
    // (--poll-ticks; 0: the front end's own, 1). A window run's record is replayed with
    // the window's poll cost.
    uint32_t poll_ticks = 0;
    // --language CODE: the subject's texts from languages/CODE.txt ("" for the original).
    std::string language;
    // Options a program adds for itself (the outer shell's part): name -> value
    // ("" for a flag that was given).
    std::map<std::string, std::string> extra;
};

// Tests' view of a run: called on the program's thread at every emulated vertical
// retrace (60 Hz) with the visible screen; it may give input through pc/input.h.
struct Driver {
    virtual ~Driver() = default;
    virtual void on_start() {}
    virtual void on_frame(const Frame& frame) { (void)frame; }
    // True once the driver will give no more input: a program that then waits for a
    // key ends the run as RunEnd::input_exhausted (status 124). A driver that never
    // says so keeps a run that waits for input going in virtual time.
    virtual bool input_ended() { return false; }
};

enum class RunEnd {
    exited,           // the program returned or called dos::exit
    input_exhausted,  // headless: the script had ended and the program waited for input
    window_closed,    // window: the person closed it
    failed,           // the platform could not run the program (message on stderr)
    time_limit,       // headless: --max-time was reached (status 124)
    // Stopped by SIGINT, SIGTERM or SIGHUP (status 130), or by a `stop` line of the input
    // script where a recorded run was stopped so.
    interrupted,
};

struct RunResult {
    RunEnd end = RunEnd::failed;
    int status = 0;       // the process exit status the run stands for (124 when input ran out)
    std::string message;  // why the platform stopped the run, when it did ("" otherwise)
    // Headless: how many events of the input script the run took, from the first on (the
    // rest are for what comes after it, at the operator's station).
    size_t input_taken = 0;
};

// Everything the options name for a run, checked before the program starts: the current
// directory (--dir), the input script (read and parsed), every output file (--screenshot,
// --wav, the script's screenshot lines: each folder exists and a file can be made there),
// and what the program checks for itself. false with a one-line message in *error; the
// parsed script goes to *script when one is named.
bool check_run(const Program& program, const Options& options, std::string* error,
               Script* script = nullptr);

// Parses platform options then runs the program in the front end they select;
// returns the process exit status. Bad options: a one-line message, status 2.
int host_main(int argc, char** argv, const Program& program);

// Runs the program in the front end the options select (the window's DOS clock starts at
// the host's local time unless a start time is given); arguments in UTF-8.
RunResult run_front_end(const Program& program, Options options,
                        const std::vector<std::string>& args);

// Runs the program headless in virtual time with arguments given as UTF-8.
RunResult run_headless(const Program& program, const Options& options,
                       const std::vector<std::string>& args, Driver* driver = nullptr);

}  // namespace pc
