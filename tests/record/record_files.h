// Reading a record back in the whole-program tests: the session file, the data files as
// tables, and a replay run in this process.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "hostio/json.h"

namespace record_tests {

// One run's files in a record folder.
struct RecordedRun {
    std::filesystem::path data_dir;
    std::string stem;
    hostio::json::Value session;
    std::filesystem::path session_path() const { return data_dir / (stem + "_session.json"); }
    std::filesystem::path file(const std::string& tail) const { return data_dir / (stem + tail); }
};

// The runs of a record folder, in the order of their stems.
std::vector<RecordedRun> runs_in(const std::filesystem::path& record_dir);

// A CSV data file as its header and rows of fields.
struct Table {
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
    bool whole = true;                          // every line ended with a line end
    int column(const std::string& name) const;  // -1 when absent
    const std::string& at(size_t row, const std::string& name) const;
    long long number(size_t row, const std::string& name) const;
    // Rows whose `name` field equals `value`.
    size_t count(const std::string& name, const std::string& value) const;
};
Table read_table(const std::filesystem::path& path);

// The data file of one kind ("samples", "moves" ...).
Table table(const RecordedRun& run, const std::string& kind);

// --replay SESSION with the archives in `dir`: status and what it printed.
struct Replayed {
    int status = -1;
    std::string out, err;
};
Replayed replay(const std::filesystem::path& session, const std::filesystem::path& dir);

}  // namespace record_tests
