// The research record: every run of `tracker` and `labyrinth` keeps its raw data, its
// metadata and its input beside the results line (docs/records.md), and can be replayed.
#pragma once

#include <string>

#include "frontend/platform.h"
#include "frontend/run_record.h"

namespace record {

// Makes the front ends take records (and --replay work) from now on: the executables'
// mains call it first, with the two programs as they run them (the tracker with the
// outer shell's prepared screen), which a replay runs again.
void install(const pc::Program& tracker, const pc::Program& labyrinth);

// --replay SESSION.json: re-runs the recorded run headless, inside a temporary folder that
// it alone writes to, and compares its results line and data rows with the record. 0 the
// same (a record that never ended, or could not be written whole, as far as it goes), 1
// different (the earliest difference named), 2 when the record cannot be replayed (damaged,
// contradicting itself, files missing, archives missing).
int replay(const pc::Options& options);

// Called at the end of every recorded run once its record is on disk (the session file
// written): the record folder, the run's file stem, and the front end that ran it
// ("window" or "headless"). On the program's thread; nullptr for nothing.
using RecordClosed = void (*)(const std::string& records_dir, const std::string& stem,
                              const std::string& front_end);
void set_record_closed(RecordClosed hook);

// An output that failed after a run had ended (the report page of a window run): added to
// the "output_errors" of the run's session file, which is rewritten. false with *error when
// the session file cannot be read or written again.
bool add_output_error(const std::string& records_dir, const std::string& stem,
                      const pc::OutputFailure& failure, std::string* error);

// The operator's choice after a run the station started ("go_on", "repeat", "skip", "end"):
// set as "choice_after" in the "station" of the run's session file, which is rewritten.
// false with *error when the session file cannot be read or written again, or is not of a
// station's run.
bool set_station_choice(const std::string& records_dir, const std::string& stem,
                        const std::string& choice, std::string* error);

// The programs replay() runs (install() sets them).
void set_replayed_programs(const pc::Program& tracker, const pc::Program& labyrinth);

}  // namespace record
