// export: a copy of a record folder fit to publish (psych-DS), and the check of that copy.
//
// The copy holds dataset_description.json (the study's facts from the session files, every
// column's description, the measures' references), participants.csv with its description
// participants.json, and data/ with each run's files; every results line's name is replaced
// by a placeholder of its width. It never holds the key that derives codes from names
// (.subject-key), a linking sheet, the report pages or anything else of the folder.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "report/records.h"

namespace exporter {

// One export, from the command line to the check.
struct Export {
    std::string records_dir, out_dir;
    std::string archive_dir;  // where the replays find pics.dat and lab.pak ("" = beside records)
    unsigned threads = 1;     // runs copied at once (the command's default: one per core)
    // Set by a stop signal: no further run is copied and the copy is not put in place.
    const std::atomic<bool>* stop = nullptr;

    std::vector<report::RunInfo> runs;  // the runs copied, in the order of their stems
    std::vector<std::string> left_out;  // what of the folder the copy leaves out, and why
    std::vector<std::string> problems;  // runs that could not be copied (each makes status 1)
    std::vector<std::string> notes;     // said on standard error
    // The names replaced, each with the stem of a run it was in.
    std::vector<std::pair<std::string, std::string>> names;
};

// Why OUT_DIR cannot take the copy ("" when it can): it is the record folder, lies inside it
// or holds it (compared as the file system sees them), or is a folder that is neither empty
// nor an earlier export (a folder holding only what an export writes, participants.csv
// among it: a record folder never holds one).
std::string refusal(const Export& e);

// Reads the record folder's runs and what the copy leaves out. false (with *error) when it
// is not a record folder.
bool find_runs(Export* e, std::string* error);

// The names of a run's files in data/: its session file and the data files and input it
// names.
std::vector<std::string> run_files(const report::RunInfo& run);

// Writes the copy into a new folder beside OUT_DIR, e->threads runs at a time, and then puts
// it in OUT_DIR's place (an earlier export there is replaced only then). A run that cannot
// be copied is left out (e->problems) and e->runs keeps the runs copied. false (with
// *error) when the copy cannot be written or put in place; OUT_DIR is then as it was.
bool write_copy(Export* e, std::string* error);

// A run's session file as the copy holds it, its results line's name replaced; *name is
// the name replaced ("" for none). false (with *error) when the line is not of its form.
bool exported_session(const report::RunInfo& run, std::string* text, std::string* name,
                      std::string* error);

// What describes the copy. `existing`: the record folder's dataset_description.json (the
// keys a researcher added there are kept); the study's facts come from the latest station
// run's session, each a fact the study file gave.
std::string participants_csv(const std::vector<report::RunInfo>& runs);
std::string participants_json();
std::string export_description(const std::vector<report::RunInfo>& runs,
                               const std::string& existing, std::vector<std::string>* notes);

}  // namespace exporter
