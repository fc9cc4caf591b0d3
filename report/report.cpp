/*
 * Turns a record folder into HTML pages: one for each readable run, a study page over the runs, an
 * index and a page of measures. Each run page carries a fingerprint of its inputs, and a page
 * whose fingerprint still matches is left alone. Worker threads take runs from a shared counter
 * and store outcomes at the run's own position. The study page comes after the run pages because
 * it hashes their fingerprints, and the index comes last because it shows how each run's page
 * turned out. Before a page is written, the path is checked for a file that is not the report's
 * own.
 */
#include "report/report.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <system_error>
#include <thread>

#include "hostio/files.h"
#include "hostio/text.h"
#include "report/labyrinth_measures.h"
#include "report/measure_defs.h"
#include "report/pages.h"
#include "report/study.h"
#include "report/text.h"
#include "report/tracker_measures.h"

namespace fs = std::filesystem;

namespace report {

// A hash of the code that makes the pages (generated at build time).
extern const char* const kPageSources;

namespace {

// Limits handed to read_regular: 1 GiB for an input file of a run, 256 MiB for a page already in
// place. An input that cannot be read leaves its run without a fingerprint; a page that cannot be
// read is treated as someone else's file.
constexpr size_t kMaxInputBytes = size_t(1) << 30;
constexpr size_t kMaxPageBytes = size_t(256) << 20;

// Returns false so that a caller can report and leave in one statement. A null error is allowed
// and the message is then dropped.
bool fail(std::string* error, const std::string& what) {
    if (error) *error = what;
    return false;
}

// Pages are derived files that can always be made again: they are put in place whole but
// not forced to the disk one by one.
hostio::OutputOptions page_options() {
    hostio::OutputOptions o;
    // Since an existing file is to be replaced, ours_or_nothing has to be called before each write
    // that uses these options.
    o.replace = true;
    o.sync = false;
    return o;
}

bool make_out_dir(const std::string& out_dir, std::string* error) {
    std::error_code ec;
    // is_directory follows links, so a link to a folder is accepted as the output folder.
    if (fs::is_directory(out_dir, ec)) return true;
    // Looks at the link itself, not its target. A link that leads nowhere therefore counts as
    // existing and is refused here.
    if (fs::exists(fs::symlink_status(out_dir, ec)))
        return fail(error, hostio::printable(out_dir, 200) + ": exists and is not a folder");
    fs::create_directories(out_dir, ec);
    if (ec)
        return fail(error, hostio::printable(out_dir, 200) + ": cannot be made: " + ec.message());
    return true;
}

// What is at a page's path: nothing, a page report wrote (in *old), or something else, which
// is left alone (false, with *error naming it).
bool ours_or_nothing(const std::string& path, std::string* old, std::string* error) {
    // On success an empty *old tells the caller that there is no page to compare with, so nothing
    // from an earlier call may stay in it.
    old->clear();
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(path, ec);
    if (ec || !fs::exists(st)) return true;
    std::string ignored;
    // The status was taken without following links, so a link is refused even when it points to a
    // page of the report. Failing to read the file has the same result as finding foreign content,
    // which is why the read error itself is dropped.
    if (fs::is_regular_file(st) && hostio::read_regular(path, kMaxPageBytes, old, &ignored) &&
        is_report_page(*old))
        return true;
    old->clear();
    return fail(error, hostio::printable(path, 200) +
                           ": is not a page this report wrote; left as it is (move it, or give "
                           "--out another folder)");
}

// Writes `bytes` to `path` unless the file there holds them already.
PageStatus write_if_different(const std::string& path, const std::string& bytes,
                              std::string* error) {
    std::string old;
    if (!ours_or_nothing(path, &old, error)) return PageStatus::failed;
    // Compares whole contents, so a page built again with the same bytes is not rewritten and
    // keeps its file time.
    if (!old.empty() && old == bytes) return PageStatus::unchanged;
    return hostio::write_file(path, bytes, page_options(), error) ? PageStatus::written
                                                                  : PageStatus::failed;
}

// The entries point into runs, which must outlive them. A run with no outcome, because pages is
// null or covers other runs, is judged by whether its page file exists; that is how writing a
// single run's page keeps the links to the others.
std::vector<IndexEntry> index_entries(const std::vector<RunInfo>& runs,
                                      const std::vector<std::string>& bad,
                                      const std::vector<PageOutcome>* pages,
                                      const std::string& out_dir) {
    std::map<std::string, const PageOutcome*> by_stem;
    if (pages)
        for (const PageOutcome& p : *pages) by_stem[p.stem] = &p;
    std::vector<IndexEntry> entries;
    for (const RunInfo& r : runs) {
        IndexEntry e;
        e.run = &r;
        const std::string path = page_path(out_dir, r.stem);
        std::error_code ec;
        const auto it = by_stem.find(r.stem);
        const PageOutcome* outcome = it == by_stem.end() ? nullptr : it->second;
        // A failed run shows its error, with a link only if an older page is still on disk. A run
        // whose page was written or found unchanged is linked without looking at the disk.
        if (outcome && outcome->status == PageStatus::failed) {
            e.problem = outcome->error;
            // A page from an earlier run may still be there: keep the link to it.
            if (fs::is_regular_file(path, ec)) {
                e.page = r.stem + ".html";
                e.earlier_page = true;
            }
        } else if (outcome || fs::is_regular_file(path, ec)) {
            e.page = r.stem + ".html";
        }
        entries.push_back(e);
    }
    // Session files that could not be read come after the runs, with no run and no page, just the
    // message.
    for (const std::string& b : bad) entries.push_back({nullptr, "", b});
    return entries;
}

bool write_index_and_measures(const std::string& records_dir, const std::vector<RunInfo>& runs,
                              const std::vector<std::string>& bad,
                              const std::vector<PageOutcome>* pages, const std::string& out_dir,
                              ReportOutcome* outcome, Language lang) {
    // Two separate errors, so that the measures page is still attempted when the index fails. If
    // both fail, the index's message is the one kept.
    std::string e1, e2;
    outcome->index =
        write_if_different(out_dir + "/index.html",
                           index_page(records_dir, index_entries(runs, bad, pages, out_dir), lang,
                                      find_index_links(records_dir, out_dir, runs)),
                           &e1);
    outcome->measures = write_if_different(out_dir + "/measures.html", measures_html(lang), &e2);
    outcome->index_error = !e1.empty() ? e1 : e2;
    return outcome->index != PageStatus::failed && outcome->measures != PageStatus::failed;
}

// The fingerprint of the study page: every run's inputs (a run whose inputs could not be
// read makes it differ each time) and the runs it is made from.
std::string study_fingerprint(const std::vector<RunInfo>& runs,
                              const std::vector<PageOutcome>& pages) {
    // pages must be in the order of runs, with pages[i] the outcome of runs[i]. The hash of the
    // runs' key is carried through one "stem=fingerprint" text per run, so a change in one run's
    // inputs or in the order changes the result.
    uint64_t h = fnv1a(study_runs_key(runs));
    for (size_t i = 0; i < runs.size(); ++i)
        h = fnv1a(runs[i].stem + "=" + (pages[i].fingerprint.empty() ? "?" : pages[i].fingerprint),
                  h);
    return pages.size() == runs.size() ? "fnv1a64:" + hex64(h) : "";
}

// The study page, from the measures of every completed scored run (measured by `threads`
// threads), unless the page there was made from the same inputs.
PageStatus write_study_page(const std::string& records_dir, const std::vector<RunInfo>& runs,
                            const std::vector<PageOutcome>& pages, const std::string& out_dir,
                            unsigned threads, Language lang, std::string* error) {
    const std::string path = out_dir + "/study.html";
    const std::string fingerprint = study_fingerprint(runs, pages);
    std::string old;
    if (!ours_or_nothing(path, &old, error)) return PageStatus::failed;
    // A run without a fingerprint goes into the hash as "?", which is the same text each time. The
    // hash alone could then match an old page, so such a run forces the study to be measured
    // again.
    const bool unknown = std::any_of(pages.begin(), pages.end(),
                                     [](const PageOutcome& p) { return p.fingerprint.empty(); });
    if (!unknown && !old.empty() && page_fingerprint(old) == fingerprint)
        return PageStatus::unchanged;
    // Sized before the threads start, so no worker makes the vector grow and each writes to its
    // own elements. Runs that are unfinished or practice keep their place with just the run
    // pointer set.
    std::vector<StudyRun> measured(runs.size());
    std::atomic<size_t> next{0};
    auto work = [&]() {
        // The atomic next++ gives each index to one worker. A slow run holds up just the thread
        // that took it while the others go on.
        for (size_t i = next++; i < runs.size(); i = next++) {
            measured[i].run = &runs[i];
            std::string ignored;
            // A run whose record cannot be measured has no page either: the index says why.
            if (runs[i].completed && !is_practice(runs[i]))
                measure_for_study(runs[i], &measured[i], &ignored);
        }
    };
    std::vector<std::thread> pool;
    // Starts at 1 because the calling thread works too: with threads at 4, three are started here
    // and work() below is the fourth.
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    // The workers refer to local variables of this function and fill measured, so all must have
    // ended before the page is built.
    for (std::thread& t : pool) t.join();
    return write_if_different(
        path, study_page(records_dir, measured, study_runs_key(runs), fingerprint, lang), error);
}

}  // namespace

bool ReportOutcome::all_ok() const {
    // Warnings do not count against the result. Session files that could not be read do, even when
    // all pages were written.
    if (!bad_runs.empty() || index == PageStatus::failed || measures == PageStatus::failed ||
        study == PageStatus::failed)
        return false;
    for (const PageOutcome& p : pages)
        if (p.status == PageStatus::failed) return false;
    return true;
}

std::string default_out_dir(const std::string& records_dir) {
    return records_dir + "/report";
}

// index_entries builds its links as stem + ".html" by itself, so a change to the file name here
// has to be made there too.
std::string page_path(const std::string& out_dir, const std::string& stem) {
    return out_dir + "/" + stem + ".html";
}

// Covers what can change a page: the code that makes it, the text of the measures, the language,
// and the run's files in the order input_paths gives. An empty result means an input could not be
// read, with the reason in *error.
std::string inputs_fingerprint(const RunInfo& run, std::string* error, Language lang) {
    uint64_t h = fnv1a(kPageSources);
    h = fnv1a(measures_markdown(lang), h);
    // A page asked for in another language is made again.
    h = fnv1a(language_code(lang), h);
    for (const std::string& path : run.input_paths()) {
        std::string bytes;
        if (!hostio::read_regular(path, kMaxInputBytes, &bytes, error)) return "";
        // The name without its folder, so a record folder moved elsewhere keeps its fingerprints.
        h = fnv1a(fs::path(path).filename().string(), h);
        // The size marks where one file's bytes end. Contents "ab" and "c" give sizes 2 and 1,
        // while "a" and "bc" give 1 and 2, so bytes moved across a file boundary change the input
        // to the hash.
        h = fnv1a(std::to_string(bytes.size()), h);
        h = fnv1a(bytes, h);
    }
    return "fnv1a64:" + hex64(h);
}

// Reads the record, analyses it and then builds the page, stopping at the first step that fails.
// *page is assigned last and stays as it was on failure. The fingerprint goes into the page, where
// page_fingerprint finds it on the next run.
bool make_run_page(const RunInfo& run, const std::string& fingerprint, std::string* page,
                   std::string* error, Language lang) {
    if (run.task == Task::tracker) {
        TrackerRecord record;
        TrackerAnalysis a;
        if (!read_tracker_record(run, &record, error)) return false;
        if (!analyse_tracker(run, record, &a, error)) return false;
        *page = tracker_page(run, a, fingerprint, lang);
    } else {
        LabyrinthRecord record;
        LabyrinthAnalysis a;
        if (!read_labyrinth_record(run, &record, error)) return false;
        if (!analyse_labyrinth(run, record, &a, error)) return false;
        *page = labyrinth_page(run, a, fingerprint, lang);
    }
    return true;
}

PageOutcome write_run_page(const RunInfo& run, const std::string& out_dir, Language lang) {
    // The early returns below set an error but no status, and so rely on the status a new
    // PageOutcome starts with.
    PageOutcome o;
    o.stem = run.stem;
    o.path = page_path(out_dir, run.stem);
    const std::string fingerprint = inputs_fingerprint(run, &o.error, lang);
    if (fingerprint.empty()) return o;
    // Stored before the steps that can still fail, so the study fingerprint can use it even when
    // this run's page is not written.
    o.fingerprint = fingerprint;
    std::string old;
    if (!ours_or_nothing(o.path, &old, &o.error)) return o;
    // A match skips reading and analysing the record, which is what makes a repeated report cheap.
    if (!old.empty() && page_fingerprint(old) == fingerprint) {
        o.status = PageStatus::unchanged;
        return o;
    }
    std::string page;
    if (!make_run_page(run, fingerprint, &page, &o.error, lang)) return o;
    if (!hostio::write_file(o.path, page, page_options(), &o.error)) return o;
    o.status = PageStatus::written;
    return o;
}

bool write_report(const std::string& records_dir, const std::string& out_dir,
                  ReportOutcome* outcome, std::string* error, unsigned threads, Language lang) {
    *outcome = ReportOutcome{};
    std::vector<RunInfo> runs;
    // False is returned just for a folder that cannot be scanned or an output folder that cannot
    // be made. Failures of single pages leave the result true and are found in *outcome, for
    // instance through all_ok().
    if (!scan_records(records_dir, &runs, &outcome->bad_runs, error, &outcome->warnings))
        return false;
    if (!make_out_dir(out_dir, error)) {
        outcome->output_failed = true;
        return false;
    }
    // Pages are independent files: made by as many threads as there are processors (or as
    // asked).
    outcome->pages.resize(runs.size());
    // Zero asks for the number of usable cores. The next line limits it to the number of runs, so
    // 8 threads for 3 runs become 3, and keeps at least 1 when no run could be read.
    if (threads == 0) threads = hostio::usable_cores();
    threads = std::max(1u, std::min<unsigned>(threads, unsigned(runs.size())));
    std::atomic<size_t> next{0};
    auto work = [&]() {
        for (size_t i = next++; i < runs.size(); i = next++)
            outcome->pages[i] = write_run_page(runs[i], out_dir, lang);
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    // The study page needs the fingerprints of all runs, so the pages must be finished first.
    for (std::thread& t : pool) t.join();
    std::string study_error;
    outcome->study =
        write_study_page(records_dir, runs, outcome->pages, out_dir, threads, lang, &study_error);
    // The returned bool is not needed here, as both statuses and the message are stored in
    // *outcome.
    write_index_and_measures(records_dir, runs, outcome->bad_runs, &outcome->pages, out_dir,
                             outcome, lang);
    // index_error serves three pages: a failure of the index or the measures page comes first, and
    // the study's message is used when neither failed.
    if (outcome->index_error.empty()) outcome->index_error = study_error;
    return true;
}

bool write_report_for_run(const std::string& records_dir, const std::string& stem,
                          const std::string& out_dir, PageOutcome* page, std::string* error,
                          Language lang) {
    std::vector<RunInfo> runs;
    std::vector<std::string> bad;
    // The whole folder is scanned even for one run, because the index written below lists all of
    // them.
    if (!scan_records(records_dir, &runs, &bad, error)) return false;
    if (!make_out_dir(out_dir, error)) return false;
    const RunInfo* run = nullptr;
    for (const RunInfo& r : runs)
        if (r.stem == stem) run = &r;
    if (!run)
        return fail(error, hostio::printable(records_dir, 200) + ": no run " +
                               hostio::printable(stem, 100));
    *page = write_run_page(*run, out_dir, lang);
    // Just this run has an outcome; the index judges the others by their files on disk. The study
    // page is not made again here.
    std::vector<PageOutcome> pages{*page};
    ReportOutcome o;
    // The index is written before a failure of the run's own page is returned, so that it can show
    // that failure. If the index or measures page fails as well, that error is the one reported.
    if (!write_index_and_measures(records_dir, runs, bad, &pages, out_dir, &o, lang))
        return fail(error, o.index_error);
    if (page->status == PageStatus::failed) return fail(error, page->error);
    return true;
}

}  // namespace report
