// The check of an export: every file listed, every column described, no replaced name left
// anywhere, and every run replayed from the copy by the sibling program and found identical.
#pragma once

#include <atomic>
#include <string>
#include <vector>

namespace exporter {

struct Check {
    std::string out_dir;
    std::string replayer;     // the program that replays (`tracker` beside `export`)
    std::string archive_dir;  // --dir of each replay: where its archive is
    unsigned threads = 1;
    bool progress = true;  // a progress line on standard error
    // Set by a stop signal: no further replay is started.
    const std::atomic<bool>* stop = nullptr;
    std::vector<std::pair<std::string, std::string>> names;  // (name, a stem it was in)

    // Found.
    std::vector<std::string> problems;  // files unlisted, missing or undescribed, names left
    size_t replayed = 0, identical = 0;
    // Runs not found identical: the stem and what the replay said.
    std::vector<std::pair<std::string, std::string>> not_identical;
    double replay_seconds = 0;
};

// The copy's listing, columns and names (into c->problems).
void check_files(Check* c);

// Replays every session file of OUT_DIR/data, c->threads at a time, each as a child process
// `REPLAYER --dir ARCHIVE_DIR --replay SESSION`.
void check_replays(Check* c);

}  // namespace exporter
