// collect: one tidy table for a whole study (a row per run: who, what, the results line and
// every measure), a long table of the tracker's 10-s bins, and a JSON-LD description of both
// tables' columns. The same records give the same bytes.
#pragma once

#include <string>
#include <vector>

namespace report {

struct StudyTables {
    std::string runs_csv, bins_csv, description_json;
    size_t runs = 0;
    std::vector<std::string> warnings;  // files in data/ that belong to no run
};

// The companion files of the runs table FILE: FILE with "_bins" before its extension, and
// FILE with the extension ".json".
std::string bins_path_for(const std::string& runs_path);
std::string description_path_for(const std::string& runs_path);

// Reads every run of every folder and makes the tables. false (with *error naming every run
// that could not be read) when a folder is not a record folder, holds no runs, a run cannot
// be read, or two folders hold the same run. `threads` 0 means one per processor.
bool build_study_tables(const std::vector<std::string>& records_dirs, const std::string& runs_name,
                        StudyTables* tables, std::string* error, unsigned threads = 0);

// The column names of the two tables, in order.
std::vector<std::string> runs_columns();
std::vector<std::string> bins_columns();

}  // namespace report
