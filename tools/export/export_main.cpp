// export-dataset RECORDS_DIR OUT_DIR [--threads N] [--dir DIR]: a copy of a record folder fit to
// publish, checked by replaying every run from it.
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>

#include "hostio/files.h"
#include "hostio/process.h"
#include "hostio/system.h"
#include "hostio/text.h"
#include "report/text.h"
#include "tools/export/check.h"
#include "tools/export/export.h"

namespace {

namespace fs = std::filesystem;

// A stop signal (Ctrl+C, a kill, a closed terminal): the work ends early, leaving nothing
// half-made under OUT_DIR's name.
std::atomic<bool> stopped{false};
void note_stop(int) {
    stopped = true;
}
constexpr int kStopped = 130;  // as the programs end when a signal stops them

int usage(const std::string& problem) {
    if (!problem.empty()) std::fprintf(stderr, "export-dataset: %s\n", problem.c_str());
    std::fprintf(stderr,
                 "usage: export-dataset RECORDS_DIR OUT_DIR [--threads N] [--dir DIR]\n"
                 "  Writes into OUT_DIR (new, empty, or an earlier export, which is replaced)\n"
                 "  a copy of the record folder fit to publish: dataset_description.json,\n"
                 "  participants.csv and participants.json, and data/ with each run's files,\n"
                 "  every name in a results line replaced by X's of its width. The key,\n"
                 "  linking sheets, report pages and every other file are left out (said on\n"
                 "  standard error). Then checks the copy: every file listed, every column\n"
                 "  described, no name left, and every run replayed from it (N at a time,\n"
                 "  default one per core, by the tracker beside this program, with the\n"
                 "  archives of DIR, default the folder above RECORDS_DIR). Status 0 when\n"
                 "  all is well, 1 when a run is not identical or the check found a problem\n"
                 "  (each named), 2 for a wrong command line or an output refused, 130 when\n"
                 "  a signal stopped it (OUT_DIR as it was, or the copy there unchecked).\n");
    return 2;
}

struct Command {
    exporter::Export e;
    bool help = false;
};

bool parse(int argc, char** argv, Command* c, std::string* problem) {
    std::vector<std::string> places;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            c->help = true;
        } else if (a == "--threads") {
            if (i + 1 >= argc || !report::read_threads(argv[++i], &c->e.threads)) {
                *problem = "--threads needs 1 to 1024";
                return false;
            }
        } else if (a == "--dir") {
            if (i + 1 >= argc) {
                *problem = "--dir needs the folder of the archives";
                return false;
            }
            c->e.archive_dir = argv[++i];
        } else if (!a.empty() && a[0] == '-') {
            *problem = "unknown option " + hostio::printable(a);
            return false;
        } else {
            places.push_back(a);
        }
    }
    if (c->help) return true;
    if (places.size() != 2) {
        *problem = "give the record folder and the folder of the copy";
        return false;
    }
    c->e.records_dir = places[0];
    c->e.out_dir = places[1];
    return true;
}

void say_all(const char* what, const std::vector<std::string>& lines) {
    for (const std::string& l : lines)
        std::fprintf(stderr, "export-dataset: %s%s\n", what, l.c_str());
}

// The check of the written copy, and the summary; the status.
int check(const exporter::Export& e, const std::string& replayer) {
    exporter::Check c;
    c.out_dir = e.out_dir;
    c.replayer = replayer;
    c.archive_dir = e.archive_dir;
    c.threads = e.threads;
    c.names = e.names;
    c.stop = &stopped;
    exporter::check_files(&c);
    exporter::check_replays(&c);
    if (stopped) {
        std::fprintf(
            stderr,
            "export-dataset: stopped by a signal after %zu of the copy's runs were replayed; "
            "the copy is in %s, unchecked\n",
            c.replayed, hostio::printable_path(e.out_dir).c_str());
        return kStopped;
    }
    say_all("the copy: ", c.problems);
    for (const auto& [stem, said] : c.not_identical)
        std::fprintf(stderr, "export-dataset: not identical: %s\n    %s\n", stem.c_str(),
                     said.c_str());
    std::printf(
        "export-dataset: %zu runs copied to %s (%zu names replaced); %zu of %zu replayed "
        "identical in %.1f s\n",
        e.runs.size(), hostio::printable_path(e.out_dir).c_str(), e.names.size(), c.identical,
        c.replayed, c.replay_seconds);
    const bool fine = c.problems.empty() && c.not_identical.empty() && e.problems.empty();
    return fine ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (!hostio::start_process(&argc, &argv)) return 2;
    Command c;
    std::string problem;
    if (!parse(argc, argv, &c, &problem)) return usage(problem);
    if (c.help) {
        usage("");
        return 0;
    }
    exporter::Export& e = c.e;
    const hostio::StopSignals stop_signals(note_stop);
    e.stop = &stopped;
    if (e.threads == 0) e.threads = hostio::usable_cores();
    // The machine is one per process: each replay is a process of the tracker beside us,
    // its file named as ours is (tracker.exe beside export-dataset.exe).
    const fs::path self = hostio::fs_path(hostio::executable_path());
    fs::path replayer = self.parent_path() / "tracker";
    replayer += self.extension();
    std::error_code ec;
    if (!fs::is_regular_file(replayer, ec)) {
        std::fprintf(stderr,
                     "export-dataset: cannot find the tracker beside this program (%s) to "
                     "replay the runs\n",
                     hostio::printable_path(hostio::utf8_path(replayer)).c_str());
        return 2;
    }
    if (e.archive_dir.empty())
        e.archive_dir = hostio::utf8_path(
            fs::absolute(hostio::fs_path(e.records_dir), ec).lexically_normal().parent_path());
    if (const std::string why = exporter::refusal(e); !why.empty()) {
        std::fprintf(stderr, "export-dataset: %s\n", why.c_str());
        return 2;
    }
    std::string error;
    if (!exporter::find_runs(&e, &error)) {
        std::fprintf(stderr, "export-dataset: %s\n", error.c_str());
        return 2;
    }
    say_all("left out: ", e.left_out);
    if (!exporter::write_copy(&e, &error)) {
        std::fprintf(stderr, "export-dataset: %s\n", error.c_str());
        return stopped ? kStopped : 2;
    }
    say_all("", e.notes);
    say_all("", e.problems);
    return check(e, hostio::utf8_path(replayer));
}
