// A run's session file as a replay reads it back: the keys it needs, each of the kind
// docs/records.md gives it, and no two that contradict each other.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hostio/json.h"

namespace record {

struct Session {
    hostio::json::Value v;
    std::string program, stem, version, subject_id, end;
    // The ses- and acq- labels of the file names ("" for none; older records have none).
    std::string session_label, acquisition;
    std::string language = "ru";  // the subject's texts; older records have no key: ru
    std::vector<std::string> words, data_files;
    std::vector<std::optional<std::string>> arguments;
    std::optional<size_t> name_argument;
    std::optional<std::string> results_line;
    bool record_complete = true;
    // "record_errors": {file, reason} for each file of the record that failed.
    std::vector<std::pair<std::string, std::string>> record_errors;
};

// The session at `path`, or nothing with *why saying what is wrong with it (not JSON, a
// key missing or of the wrong kind, keys that contradict each other).
std::optional<Session> read_session(const std::string& path, std::string* why);

}  // namespace record
