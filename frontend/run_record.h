// The seam between the front ends and the research record of a run (record/, which sits
// on top of the programs): the front ends open a record before the machine boots, tell it
// when the program starts and how the run ended, and hand it the window's timing. The
// record itself, and what it knows of the programs, is installed by the executables
// through set_record_hooks(); without hooks no record is taken.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frontend/platform.h"
#include "pc/machine.h"

namespace pc {

// What the window front end measured of its own timing, for the record's session file.
struct WindowTiming {
    uint64_t frames_presented = 0;
    uint64_t frames_late = 0;  // presented more than one frame period after their machine time
    double max_lag_ms = 0;     // the largest delay from a frame's machine time to its showing
    double pause_error_median_us = 0;  // how late exact waits ended (median, 99th percentile)
    double pause_error_p99_us = 0;
    uint64_t audio_gaps = 0;  // times the sound device found the sound ring empty
};

// One run as the front end describes it to the record.
struct RunInfo {
    const Program* program = nullptr;
    const Options* options = nullptr;                // as the machine boots with them
    const std::vector<std::string>* args = nullptr;  // the program's arguments, UTF-8
    const char* front_end = "headless";              // "headless" or "window"
    Ticks poll_ticks = 1;                            // machine time of one poll
};

// An output the user asked for (a PNG, the WAV, the report page) that could not be written
// once the program had started. It never changes the run's status; the record keeps it in
// the session file's "output_errors".
struct OutputFailure {
    std::string output;  // "screenshot", "screenshot_every", "script_screenshot", "wav", "report"
    std::string file;    // the file as the user named it, made safe to print
    std::string reason;  // why, as the host said it ("No space left on device")
};

// The record of one run. Calls come on the program's thread, in this order: started()
// once the machine has booted (before the outer shell's part and the program), ended()
// once the program is over; window_timing() and output_failed() before ended().
class RunRecord {
  public:
    virtual ~RunRecord() = default;
    virtual void started() {}
    virtual void window_timing(const WindowTiming& timing) { (void)timing; }
    virtual void output_failed(const OutputFailure& failure) { (void)failure; }
    virtual void ended(const RunResult& result) { (void)result; }
};

struct RecordHooks {
    // The record of a run, or nullptr when none is taken for this program. false (with
    // *error) when a record is wanted but cannot be taken: the run is then not started.
    bool (*open)(const RunInfo& info, std::unique_ptr<RunRecord>* record,
                 std::string* error) = nullptr;
    // --replay: returns the process exit status.
    int (*replay)(const Options& options) = nullptr;
};

// The hooks the front ends use from now on (nullptr: no records).
void set_record_hooks(const RecordHooks* hooks);

// What the front ends call: the record of this run, if one is taken (options.record and
// hooks installed); false with *error when it cannot be taken.
bool open_run_record(const RunInfo& info, std::unique_ptr<RunRecord>* record, std::string* error);

// --replay through the hooks; a message and status 2 without them.
int run_replay(const Program& program, const Options& options);

}  // namespace pc
