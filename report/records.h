// A record folder as the programs leave it (docs/records.md): its runs, each run's session
// file and data files.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hostio/json.h"
#include "report/csv.h"

namespace report {

enum class Task { tracker, labyrinth };
const char* task_name(Task task);

// One run, as its session file describes it.
struct RunInfo {
    std::string data_dir;      // the folder that holds the run's files
    std::string session_path;  // its …_session.json
    std::string stem;          // sub-ID_task-TASK_run-STAMP
    std::string subject_id, run;
    // The stem's ses- and acq- labels ("" when it has none): the subject's visit at a
    // station, and "practice" for a practice run, kept apart from scored runs.
    std::string session_label, acquisition;
    Task task = Task::tracker;
    std::string session_text;  // the session file's bytes
    hostio::json::Value session;

    std::string program, version, front_end, end, dos_start_time;
    std::optional<std::string> message;
    std::optional<int> level, mode, size, exit_status;
    bool completed = false;
    std::optional<bool> record_complete;  // absent in older records
    // The outputs (wav, report, screenshot…) that failed after the start, in the session's
    // order; absent in older records (none failed then, or none was said).
    struct OutputError {
        std::string output, file, reason;
    };
    std::optional<std::vector<OutputError>> output_errors;
    std::optional<std::string> results_line;  // without its line end
    std::optional<double> walk_start_s;
    std::optional<std::pair<int, int>> entrance, exit;  // (row, col)
    // What the operator's station said of the run (absent for a run started by hand).
    struct Station {
        std::string name, study_file, study_sha256, study_name, study_description, study_license;
        std::vector<std::string> study_authors;
        std::optional<int> test;  // the run's place in the subject's order
        // The visible 640 x 350 picture's size and the viewing distance, in mm, when known.
        std::optional<double> screen_width_mm, screen_height_mm, viewing_distance_mm;
    };
    std::optional<Station> station;

    // The run's data files, by kind ("samples", "events" / "moves", "recall", "edits").
    std::vector<std::string> data_kinds() const;
    std::string data_path(const std::string& kind) const;
    // The session file and every data file: what a page of this run is made from.
    std::vector<std::string> input_paths() const;
};

// Reads a run's session file. The file's name must be STEM_session.json with a stem of the
// records' form, and the session must agree with it: a key of the wrong kind ("level":
// "nine", a data file of another run) or keys that contradict each other ("completed" and
// "end") refuse it, with the file and the key named.
bool read_run_info(const std::string& session_path, RunInfo* run, std::string* error);

// The runs of a record folder (DIR/data/*_session.json), in the order of their stems. A run
// whose session file cannot be read goes to *bad with its message. A file of data/ named as
// a record's files are (sub-…_task-…) whose stem has no session file goes to *warnings (when
// given). false (with *error) when DIR is not a record folder or holds no runs at all.
bool scan_records(const std::string& records_dir, std::vector<RunInfo>* runs,
                  std::vector<std::string>* bad, std::string* error,
                  std::vector<std::string>* warnings = nullptr);

struct TrackerRecord {
    CsvTable samples, events;
    bool cut_last_line = false;  // a row cut by an unfinished run was dropped
};

struct LabyrinthRecord {
    CsvTable moves, recall, edits;
    bool cut_last_line = false;
};

bool read_tracker_record(const RunInfo& run, TrackerRecord* record, std::string* error);
bool read_labyrinth_record(const RunInfo& run, LabyrinthRecord* record, std::string* error);

// The results lines, read from the right (the name may hold blanks and is not kept).
struct TrackerResults {
    int level = 0;
    double score = 0;
    std::string time, date;
};
struct LabyrinthResults {
    int rooms = 0, visited = 0, wrong = 0;
    std::string time, date;
};
bool parse_tracker_results(const std::string& line, TrackerResults* r, std::string* error);
bool parse_labyrinth_results(const std::string& line, LabyrinthResults* r, std::string* error);

}  // namespace report
