// report-bench [--records N] [--keep DIR]: the cost of report and collect on synthetic
// records, as "name value unit" lines; with --keep, the study tables collect made are kept
// in DIR (to compare the bytes of two builds).
//   - report on one 150-s level-9 tracker record (about 130,000 passes): time to make its
//     page (median of 5) and the page's size;
//   - collect on N records (default 10,000): half labyrinth runs, half 150-s tracker runs at
//     level 1 (the files of a few distinct runs, linked under N names), on every processor
//     and on two.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "hostio/files.h"
#include "report/collect.h"
#include "report/records.h"
#include "report/report.h"
#include "report/synthetic.h"
#include "report/tracker_measures.h"

namespace fs = std::filesystem;
namespace syn = report::synthetic;

namespace {

// The steady clock has no fixed start point, so a value returned here means something only when
// subtracted from another one. Clock changes during a run cannot bend the timings.
double now() {
    using clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(clock::now().time_since_epoch()).count();
}

// Takes its argument by value, because sorting would otherwise reorder the caller's timings. The
// list must not be empty. With an odd count the result is a measured value: 5 rounds give index 2
// after sorting, 7 rounds give index 3. With an even count it is the upper of the two middle
// values.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string, not an error.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A failed write ends the whole benchmark with status 1, so no figure is printed from incomplete
// input or output.
void put(const fs::path& p, const std::string& bytes) {
    std::string error;
    hostio::OutputOptions o;
    // bench_collect writes study.csv and its companions once per thread setting under the same
    // names, so the second round has to replace the files of the first.
    o.replace = true;
    o.sync = false;
    if (!hostio::write_file(p.string(), bytes, o, &error)) {
        std::fprintf(stderr, "report-bench: %s\n", error.c_str());
        std::exit(1);
    }
}

// Counts only the files directly in dir/data, and throws if that folder is missing, so the record
// has to be written first.
uintmax_t folder_bytes(const fs::path& dir) {
    uintmax_t n = 0;
    for (const auto& e : fs::directory_iterator(dir / "data")) n += e.file_size();
    return n;
}

// Writes one long record below root, then times two things in each round: the whole page as a user
// gets it, and separately the reading and the analysis, so a change in the page time can be traced
// to one of them.
void bench_report(const fs::path& root) {
    const fs::path dir = root / "level9";
    syn::TrackerSpec spec;
    spec.level = 9;
    spec.pass_s = 0.001;  // the 1-ms pause; the pass's own work is far shorter
    spec.lag_s = 0.15;
    spec.gain = 0.9;
    spec.jitter_px = 1;
    // The returned truth holds the generator's own counts and the record's stem. The stem is the
    // only link to the session file read below.
    const syn::TrackerTruth truth = syn::write_tracker(dir.string(), spec);
    std::printf("report_level9_passes %zu passes\n", truth.passes);
    std::printf("report_level9_rows %zu rows\n", truth.rows);
    std::printf("report_level9_record %.2f MB\n", double(folder_bytes(dir)) / 1e6);
    report::RunInfo run;
    std::string error;
    if (!report::read_run_info((dir / "data" / (truth.stem + "_session.json")).string(), &run,
                               &error)) {
        std::fprintf(stderr, "report-bench: %s\n", error.c_str());
        std::exit(1);
    }
    const std::string out = (dir / "report").string();
    fs::create_directories(out);
    std::vector<double> total, read, analyse;
    for (int i = 0; i < 5; ++i) {
        // Removing the last round's page comes before the clock starts, so each round writes a new
        // file and the removal is not counted. In the first round there is nothing to remove,
        // which is not an error.
        fs::remove(report::page_path(out, run.stem));
        const double t0 = now();
        const report::PageOutcome p = report::write_run_page(run, out);
        // The time is taken before the status is looked at, and a page that was not written ends
        // the run, so a failure's time never reaches the median.
        total.push_back(now() - t0);
        if (p.status != report::PageStatus::written) {
            std::fprintf(stderr, "report-bench: %s\n", p.error.c_str());
            std::exit(1);
        }
        // Reading and analysing are repeated here on their own, outside the page time. t2 closes
        // the read and opens the analysis, so the two intervals meet without a gap.
        const double t1 = now();
        report::TrackerRecord record;
        report::read_tracker_record(run, &record, &error);
        const double t2 = now();
        report::TrackerAnalysis a;
        report::analyse_tracker(run, record, &a, &error);
        read.push_back(t2 - t1);
        analyse.push_back(now() - t2);
    }
    std::printf("report_level9_page %.3f s\n", median(total));
    std::printf("report_level9_read %.3f s\n", median(read));
    std::printf("report_level9_analyse %.3f s\n", median(analyse));
    std::printf("report_level9_page_size %.2f MB\n",
                double(fs::file_size(report::page_path(out, run.stem))) / 1e6);
}

// N runs from a few distinct ones: each gets its own session file; its data files are links
// to the original's.
void make_many(const fs::path& dir, size_t n) {
    // The originals go in a sibling of data/, not in it, so the loops over dir/data count and
    // collect just the N runs. Both folders lie below the same root, which the hard links need, as
    // a link cannot cross file systems.
    const fs::path bases = dir / "bases";
    std::vector<std::string> stems;
    // Each turn adds a tracker and then a labyrinth run, so stems holds 8 entries with trackers at
    // the even places. The seeds differ, and the labyrinth levels are 3, 7, 11 and 15.
    for (int i = 0; i < 4; ++i) {
        syn::TrackerSpec t;
        t.subject = "B" + std::to_string(i);
        t.level = 1;
        t.pass_s = 0.0101;  // 9 ms of pause and the pass's work
        t.seed = unsigned(i + 1);
        t.jitter_px = 2;
        stems.push_back(syn::write_tracker(bases.string(), t).stem);
        syn::LabyrinthSpec l;
        l.subject = t.subject;
        l.level = 3 + 4 * i;
        l.seed = unsigned(i + 1);
        l.wander = i % 2 == 1;
        l.omit = i;
        stems.push_back(syn::write_labyrinth(bases.string(), l).stem);
    }
    fs::create_directories(dir / "data");
    for (size_t k = 0; k < n; ++k) {
        // Goes round the 8 stems: k = 0 is the first tracker, k = 1 the first labyrinth run, and k
        // = 8 the first tracker again. This alternation is what makes half the records trackers.
        const std::string& base = stems[k % stems.size()];
        const std::string task =
            base.find("_task-tracker_") != std::string::npos ? "tracker" : "labyrinth";
        // The new subject number makes the stem unique, while the text after "_run-" is kept from
        // the base, so runs from the same base share it.
        const std::string stem = "sub-N" + std::to_string(k) + "_task-" + task + "_run-" +
                                 base.substr(base.rfind("_run-") + 5);
        // The base's stem (in "stem" and the data files' names) becomes this run's.
        std::string session = slurp(bases / "data" / (base + "_session.json"));
        // The search goes on after the inserted stem, not inside it, so replaced text is never
        // scanned again.
        for (size_t at = session.find(base); at != std::string::npos;
             at = session.find(base, at + stem.size()))
            session.replace(at, base.size(), stem);
        put(dir / "data" / (stem + "_session.json"), session);
        const std::vector<std::string> kinds =
            task == "tracker" ? std::vector<std::string>{"samples", "events"}
                              : std::vector<std::string>{"moves", "recall", "edits"};
        // Links keep the set-up short and the disk use small, as N runs share the bytes of 8. Only
        // the session files differ between runs of one base. The kinds must match the files the
        // generator wrote, or the link call throws.
        for (const std::string& kind : kinds)
            fs::create_hard_link(bases / "data" / (base + "_rec-" + kind + "_data.csv"),
                                 dir / "data" / (stem + "_rec-" + kind + "_data.csv"));
    }
}

// Builds the records, times one tracker run alone, then times the whole collection once per thread
// setting.
void bench_collect(const fs::path& root, size_t n, const std::string& keep) {
    const fs::path dir = root / "many";
    make_many(dir, n);
    {
        // One 150-s level-1 tracker run alone: reading it and measuring it.
        report::RunInfo run;
        std::string error;
        // Run N0 is made from the first stem, which is a tracker, so this name exists whenever at
        // least one record was asked for.
        report::read_run_info(
            (dir / "data" / "sub-N0_task-tracker_run-19940321T140000_session.json").string(), &run,
            &error);
        std::vector<double> read, analyse;
        for (int i = 0; i < 7; ++i) {
            const double t0 = now();
            report::TrackerRecord record;
            report::read_tracker_record(run, &record, &error);
            const double t1 = now();
            report::TrackerAnalysis a;
            report::analyse_tracker(run, record, &a, &error);
            read.push_back(t1 - t0);
            analyse.push_back(now() - t1);
        }
        std::printf("collect_level1_tracker_read %.2f ms\n", median(read) * 1000);
        std::printf("collect_level1_tracker_analyse %.2f ms\n", median(analyse) * 1000);
    }
    std::printf("collect_records %zu records\n", n);
    std::printf("collect_tracker_records %zu records\n", n / 2);
    uintmax_t bytes = 0;
    // file_size gives the full length for each link, so this is the amount of input collect has to
    // read, not the space taken on disk.
    for (const auto& e : fs::directory_iterator(dir / "data")) bytes += e.file_size();
    std::printf("collect_input %.0f MB\n", double(bytes) / 1e6);
    // 0 asks for every processor and 2 for two threads. The order matters to --keep: the tables
    // left in root at the end are those of the last round, with two threads.
    for (unsigned threads : {0u, 2u}) {
        report::StudyTables t;
        std::string error;
        const double t0 = now();
        if (!report::build_study_tables({dir.string()}, (root / "study.csv").string(), &t, &error,
                                        threads)) {
            std::fprintf(stderr, "report-bench: %s\n", error.c_str());
            std::exit(1);
        }
        // Writing the three tables falls inside the measured time, since the clock is read only
        // after this loop.
        for (const auto& [name, bytes_] :
             {std::pair{"study.csv", &t.runs_csv}, std::pair{"study_bins.csv", &t.bins_csv},
              std::pair{"study.json", &t.description_json}})
            put(root / name, *bytes_);
        const double s = now() - t0;
        // The figure's name carries the real number of threads, so 0 is turned into the core count
        // for printing.
        const unsigned used = threads ? threads : hostio::usable_cores();
        std::printf("collect_%u_threads %.2f s\n", used, s);
        // Wall time shared over the records, not the time one record takes in a thread: 5 s for
        // 10,000 records prints 0.500 ms.
        std::printf("collect_%u_threads_per_record %.3f ms\n", used, s / double(n) * 1000);
    }
    if (!keep.empty()) {
        fs::create_directories(keep);
        for (const char* name : {"study.csv", "study_bins.csv", "study.json"})
            fs::copy_file(root / name, fs::path(keep) / name, fs::copy_options::overwrite_existing);
    }
}

}  // namespace

// An option without its value, such as a closing --keep, falls through to the usage text and
// status 2, like an unknown option.
int main(int argc, char** argv) {
    hostio::ignore_write_signals();
    size_t records = 10000;
    std::string keep;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--records" && i + 1 < argc) {
            records = size_t(std::strtoul(argv[++i], nullptr, 10));
        } else if (a == "--keep" && i + 1 < argc) {
            keep = argv[++i];
        } else {
            std::fprintf(stderr, "usage: report-bench [--records N] [--keep DIR]\n");
            return 2;
        }
    }
    // mkdtemp writes the chosen name over the six X in place, so this has to be a writable array,
    // and root may be set only after the call.
    char tmpl[] = "/tmp/report-bench.XXXXXX";
    if (!::mkdtemp(tmpl)) {
        std::perror("report-bench");
        return 1;
    }
    const fs::path root = tmpl;
    bench_report(root);
    bench_collect(root, records, keep);
    // Comes last because the tables for --keep are copied out of root inside bench_collect.
    fs::remove_all(root);
    return 0;
}
