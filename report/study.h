// The report's pages about a whole study: the index, which groups the runs by subject and
// session in the order they ran and links the study table, and the study page, each
// measure's distribution over the subjects per test. Both are self-contained like the runs'
// pages (inline CSS and SVG, no script).
#pragma once

#include <string>
#include <vector>

#include "report/page_texts.h"
#include "report/records.h"
#include "report/tracker_measures.h"

namespace report {

struct IndexEntry {
    const RunInfo* run = nullptr;  // null for a run whose session could not be read
    std::string page;              // file name of its page ("" when none could be made)
    std::string problem;           // why there is no page, or what is wrong
    bool earlier_page = false;     // `page` is one made before; `problem` says why not now
};

// What the index links besides the runs' pages. Links are relative to the index's folder.
struct IndexLinks {
    bool study_page = false;                    // study.html is in the report's folder
    bool study_page_stale = false;              // it was made from other runs than the index lists
    std::string study_table;                    // the study table ("" when none was found)
    std::string study_bins, study_description;  // its companions, when beside it
};

// The session label of a run ("" when it has none): ses-LABEL in its stem.
std::string session_label(const RunInfo& run);
// Whether a run is a practice run: acq-practice in its stem.
bool is_practice(const RunInfo& run);
// A key that sorts runs by the time they started: the DOS clock at the start (the stamp when
// the session does not say), then the host's UTC start (headless runs share a DOS start
// time), then the stem.
std::string start_key(const RunInfo& run);

// The study table a report links: the first `study.csv` found in out_dir, in records_dir or
// in the folder that holds records_dir (where `collect records` run beside it puts it), with
// its `_bins` table and `.json` description when they are beside it; and the study page in
// out_dir, stale when it holds other runs than `runs`.
IndexLinks find_index_links(const std::string& records_dir, const std::string& out_dir,
                            const std::vector<RunInfo>& runs);

std::string index_page(const std::string& records_dir, const std::vector<IndexEntry>& entries,
                       Language lang = Language::en, const IndexLinks& links = {});

// A run's measures for the study page (those of its page and of the study table).
struct StudyRun {
    const RunInfo* run = nullptr;
    Measures measures;
};
bool measure_for_study(const RunInfo& run, StudyRun* out, std::string* error);

// Which runs a study page is made from (their stems and how each ended): kept in the page, so
// that the index can tell when it is out of date.
std::string study_runs_key(const std::vector<RunInfo>& runs);
// The study page itself: `runs` are every run of the folder (practice runs and runs that did
// not complete are counted and left out of the distributions); `fingerprint` is kept in it.
std::string study_page(const std::string& records_dir, const std::vector<StudyRun>& runs,
                       const std::string& runs_key, const std::string& fingerprint,
                       Language lang = Language::en);
// The runs key a study page was made for ("" when there is none).
std::string study_page_runs_key(const std::string& page_bytes);

// Quartiles of sorted values by linear interpolation between order statistics (exposed for
// tests): q in [0, 1].
double quantile(const std::vector<double>& sorted, double q);

}  // namespace report
