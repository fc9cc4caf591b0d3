// report: a page per run of a record folder, an index of the runs and the measures' page,
// each written whole through the project's file writer, and only when what it is made from
// has changed.
#pragma once

#include <string>
#include <vector>

#include "report/page_texts.h"
#include "report/records.h"

namespace report {

// Where the pages of a record folder go unless asked otherwise: DIR/report.
std::string default_out_dir(const std::string& records_dir);
// The page of the run with this stem in `out_dir`.
std::string page_path(const std::string& out_dir, const std::string& stem);

enum class PageStatus { written, unchanged, failed };

struct PageOutcome {
    std::string stem, path;
    PageStatus status = PageStatus::failed;
    std::string error;        // for failed
    std::string fingerprint;  // of its inputs ("" when they could not be read)
};

struct ReportOutcome {
    std::vector<PageOutcome> pages;
    std::vector<std::string> bad_runs;  // session files that could not be read
    std::vector<std::string> warnings;  // files in data/ that belong to no run
    PageStatus index = PageStatus::failed, measures = PageStatus::failed;
    PageStatus study = PageStatus::failed;  // study.html (report writes it, a live run does not)
    std::string index_error;
    bool output_failed = false;  // the output folder could not be made
    bool all_ok() const;
};

// The fingerprint of a run's inputs (session and data files' names and bytes, the code that
// makes the page, the measures' definitions and the page's language); "" with *error when a
// file cannot be read.
std::string inputs_fingerprint(const RunInfo& run, std::string* error,
                               Language lang = Language::en);

// Makes (unless its fingerprint is unchanged) the page of one run in out_dir.
PageOutcome write_run_page(const RunInfo& run, const std::string& out_dir,
                           Language lang = Language::en);

// The page's bytes, whatever is on disk (for benches and tests).
bool make_run_page(const RunInfo& run, const std::string& fingerprint, std::string* page,
                   std::string* error, Language lang = Language::en);

// Every run of records_dir, then the study page (made again only when a run's inputs
// changed), the index and the measures page. false (with *error) only
// when the folder is not a record folder, holds no runs, or out_dir cannot be made; a run
// that fails is in the outcome. A file in out_dir is replaced only when it is a page report
// wrote: anything else at a page's path is left alone and that page fails, naming it.
// `threads` 0 means one per processor. Every page is in `lang`.
bool write_report(const std::string& records_dir, const std::string& out_dir,
                  ReportOutcome* outcome, std::string* error, unsigned threads = 0,
                  Language lang = Language::en);

// One run (the stem of a run in records_dir/data): its page, and the index and measures
// page brought up to date, in `lang` (the shell may pass the subject's language). For the
// front ends, at the end of a live run.
bool write_report_for_run(const std::string& records_dir, const std::string& stem,
                          const std::string& out_dir, PageOutcome* page, std::string* error,
                          Language lang = Language::en);

}  // namespace report
