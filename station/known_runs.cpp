/*
 * Gathers the subjects of a record folder from file names alone, without opening a file. Each name
 * that parses adds one run to its subject, and the subjects are then put in the order of their
 * earliest stamps. The session labels collected on the way are what the next label is counted
 * from.
 */
#include "station/known_runs.h"

#include <algorithm>
#include <filesystem>
#include <map>

namespace station {

namespace {

// The ID, LABEL and STAMP of a session file's name; false for another file.
bool parse_stem(const std::string& file, std::string* id, std::string* label, std::string* stamp) {
    const std::string tail = "_session.json";
    // The size test comes first so that the subtraction for the tail's position cannot wrap below
    // zero.
    if (file.rfind("sub-", 0) != 0 || file.size() <= tail.size() ||
        file.compare(file.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    // The search starts behind "sub-". A file sub-AB12_ses-2_task-x_run-R_session.json gives the
    // ID AB12, the label 2 and the stamp R.
    const size_t end_id = file.find('_', 4);
    if (end_id == std::string::npos) return false;
    *id = file.substr(4, end_id - 4);
    label->clear();
    if (file.compare(end_id, 5, "_ses-") == 0) {
        const size_t end = file.find('_', end_id + 5);
        if (end == std::string::npos) return false;
        *label = file.substr(end_id + 5, end - end_id - 5);
    }
    const size_t run = file.find("_run-");
    if (run == std::string::npos) return false;
    *stamp = file.substr(run + 5, file.size() - tail.size() - run - 5);
    return true;
}

}  // namespace

std::vector<KnownSubject> known_subjects(const std::string& records_dir) {
    std::map<std::string, KnownSubject> by_code;
    std::error_code ec;
    // With the error code, a missing data folder gives an empty loop instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(records_dir + "/data", ec)) {
        std::string id, label, stamp;
        if (!parse_stem(entry.path().filename().string(), &id, &label, &stamp)) continue;
        KnownSubject& s = by_code[id];
        s.code = id;
        ++s.runs;
        if (!label.empty() &&
            std::find(s.sessions.begin(), s.sessions.end(), label) == s.sessions.end())
            s.sessions.push_back(label);
        // Stamps are compared as text, so the earliest is found as long as their text order is
        // their time order.
        if (s.first_run.empty() || stamp < s.first_run) s.first_run = stamp;
    }
    std::vector<KnownSubject> out;
    for (auto& [code, s] : by_code) {
        std::sort(s.sessions.begin(), s.sessions.end());
        out.push_back(s);
    }
    // The map hands the subjects over by code, and the stable sort keeps that order for equal
    // stamps, whatever order the folder was read in.
    std::stable_sort(out.begin(), out.end(), [](const KnownSubject& a, const KnownSubject& b) {
        return a.first_run < b.first_run;
    });
    return out;
}

std::string next_session_label(const KnownSubject* subject) {
    // Labels "1", "3" and "pre" give "4": gaps are not filled and other words do not count. The
    // length limit keeps std::stol within range.
    long most = 0;
    if (subject)
        for (const std::string& l : subject->sessions)
            if (!l.empty() && l.find_first_not_of("0123456789") == std::string::npos &&
                l.size() < 9)
                most = std::max(most, std::stol(l));
    return std::to_string(most + 1);
}

}  // namespace station
