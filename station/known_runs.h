// What a study's record folder already holds of its subjects, from the file names of the
// runs' session files (data/sub-ID[_ses-LABEL]_task-..._session.json): whether a code is
// new, the sessions it has had, and in which order the subjects came.
#pragma once

#include <string>
#include <vector>

namespace station {

struct KnownSubject {
    std::string code;
    int runs = 0;
    std::vector<std::string> sessions;  // the ses- labels its runs carry, sorted, no repeats
    std::string first_run;              // the earliest run stamp
};

// Every subject with a run in records_dir (none when the folder has no data yet), in the
// order of their first runs.
std::vector<KnownSubject> known_subjects(const std::string& records_dir);

// The subject's next session label: one more than the largest number among its labels
// ("1" for a subject without any).
std::string next_session_label(const KnownSubject* subject);

}  // namespace station
