// record-bench: what the research record costs, printed as "name value unit" lines
// (measured, not asserted).
//
//   record_tracker9_wall_without / _with   wall time of a headless 150-s tracker run at
//                                          level 9 without and with its record (median
//                                          of 21 runs of each, taken in pairs)
//   record_tracker9_overhead               how much longer the run with its record takes
//                                          (median of the pairs' ratios)
//   record_tracker9_cpu_without / _with    the same in CPU time of the whole process (the
//   record_tracker9_cpu_overhead           record's writer thread included): steadier than
//                                          wall time on a busy machine
//   record_tracker9_size                   bytes of that run's record (all its files)
//   record_tracker9_samples_rows           rows of its rec-samples
//   record_tracker9_replay_wall            wall time of --replay of that record
//
// Targets: overhead <= 10 %, size < 10 MB.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "frontend/platform.h"
#include "hostio/figures.h"
#include "hostio/files.h"
#include "record/record.h"
#include "shell/tracker_screen.h"
#include "tests/support/run_folder.h"

namespace {

namespace fs = std::filesystem;

using hostio::figure;
double median(const std::vector<double>& v) {
    return hostio::percentile(v, 0.5);
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double process_cpu() {
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Timing {
    double wall, cpu;
};

// One run in `dir`; the record goes to dir/records when wanted.
Timing timed_run(const fs::path& dir, bool with_record) {
    fs::remove_all(dir / "records");
    fs::remove(dir / "results.fnr");
    pc::Options o;
    o.headless = true;
    o.sound = false;
    o.dir = dir.string();
    o.record = with_record;
    const double cpu0 = process_cpu();
    const auto t0 = std::chrono::steady_clock::now();
    const pc::RunResult r = pc::run_headless(shell::tracker_program(), o, {"9", "Bench"});
    const Timing t{seconds_since(t0), process_cpu() - cpu0};
    if (r.status != 0) std::fprintf(stderr, "record-bench: the run ended with %d\n", r.status);
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        const bool help = std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h";
        std::fprintf(help ? stdout : stderr,
                     "usage: record-bench\n  what the record costs a headless 150-s level-9 "
                     "tracker run: wall and CPU time\n  with and without it (21 pairs), its "
                     "size and a replay's time, as 'name value unit'\n");
        return help ? 0 : 2;
    }
    hostio::ignore_write_signals();  // a reader that goes away must not leave the folder behind
    test_support::install_records();
    const fs::path dir = test_support::fresh_dir("record_bench_");
    fs::copy_file(fs::path(DT_BINARY_DIR) / "assets" / "pics.dat", dir / "pics.dat");
    // The runs' own messages are not figures.
    const int quiet = ::open("/dev/null", O_WRONLY);
    ::dup2(quiet, 2);
    timed_run(dir, true);  // warm up
    // Runs in pairs, the order turned each time; the overhead is the median of the pairs'
    // ratios, which a busy machine disturbs less than it does the times themselves.
    std::vector<double> without, with, cpu_without, cpu_with, ratio, cpu_ratio;
    for (int i = 0; i < 21; ++i) {
        Timing a, b;
        if (i % 2 == 0) {
            a = timed_run(dir, false);
            b = timed_run(dir, true);
        } else {
            b = timed_run(dir, true);
            a = timed_run(dir, false);
        }
        without.push_back(a.wall);
        cpu_without.push_back(a.cpu);
        with.push_back(b.wall);
        cpu_with.push_back(b.cpu);
        ratio.push_back(b.wall / a.wall);
        cpu_ratio.push_back(b.cpu / a.cpu);
    }
    figure("record_tracker9_wall_without", median(without), "s");
    figure("record_tracker9_wall_with", median(with), "s");
    figure("record_tracker9_overhead", (median(ratio) - 1) * 100, "%");
    figure("record_tracker9_cpu_without", median(cpu_without), "s");
    figure("record_tracker9_cpu_with", median(cpu_with), "s");
    figure("record_tracker9_cpu_overhead", (median(cpu_ratio) - 1) * 100, "%");

    uint64_t bytes = 0, rows = 0;
    fs::path session;
    for (const auto& e : fs::recursive_directory_iterator(dir / "records")) {
        if (!e.is_regular_file()) continue;
        const std::string name = e.path().filename().string();
        if (name.find("_session.json") != std::string::npos) session = e.path();
        if (name.find("_rec-samples_data.csv") != std::string::npos) {
            const std::string text = test_support::read_file(e.path());
            rows = uint64_t(std::count(text.begin(), text.end(), '\n')) - 1;
        }
        if (name.find("sub-") == 0) bytes += e.file_size();
    }
    figure("record_tracker9_size", double(bytes) / 1e6, "MB");
    figure("record_tracker9_samples_rows", double(rows), "rows");

    pc::Options o;
    o.replay = session.string();
    o.dir = dir.string();
    std::fflush(stdout);
    const int saved = ::dup(1);
    ::dup2(quiet, 1);
    const auto t0 = std::chrono::steady_clock::now();
    const int status = record::replay(o);
    const double replay_wall = seconds_since(t0);
    std::fflush(stdout);
    ::dup2(saved, 1);
    figure("record_tracker9_replay_wall", replay_wall, "s");
    if (status != 0) std::printf("record_tracker9_replay_status %d\n", status);
    fs::remove_all(dir);
    return 0;
}
