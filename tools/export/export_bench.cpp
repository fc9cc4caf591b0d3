// export-bench [--runs N] [--threads N] [--machine NAME]: export of a record folder of N whole runs
// made by the real programs (tracker at levels 1 to 9 with a moving mouse, every third run the
// labyrinth's scripted walk; on a period machine with --machine), as "name value unit" lines: the
// copy, the check of its files and the replay of every run from it.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "hostio/figures.h"
#include "hostio/files.h"
#include "hostio/process.h"
#include "hostio/system.h"
#include "tools/export/check.h"
#include "tools/export/export.h"
#include "tools/export/parallel.h"

namespace {

namespace fs = std::filesystem;

// Uses the steady clock, so a change of the system's time during a long run does not distort a
// figure.
double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Reports a failure itself, so callers only need to return. Syncing is off because the scripts are
// scratch files of this one run.
bool write(const fs::path& p, const std::string& text) {
    std::string error;
    hostio::OutputOptions how;
    how.sync = false;
    if (hostio::write_file(p.string(), text, how, &error)) return true;
    std::fprintf(stderr, "export-bench: %s\n", error.c_str());
    return false;
}

// The mouse sweeping the track for the whole test, a move every 0.1 s.
std::string mouse_script() {
    // The loop adds 1499 moves, about 150 s of them. The x position steps by 37 and wraps at 440,
    // so it stays within 100 to 539: move 11 goes to 507 and move 12 to 104.
    std::string s = "0.5 mouse 100 330\n";
    for (int i = 1; i < 1500; ++i)
        s += "+0.1 mouse " + std::to_string(100 + (i * 37) % 440) + " 330\n";
    return s;
}

// The record folder's N runs, made `threads` at a time; false when one failed.
bool make_runs(const fs::path& dir, size_t runs, unsigned threads, const std::string& machine) {
    // The programs are expected in the same folder as this one.
    const fs::path bin = fs::path(hostio::executable_path()).parent_path();
    // Both scripts are written before the workers start, because all runs read the same two files.
    if (!write(dir / "mouse.txt", mouse_script()) ||
        !write(dir / "walk.txt",
               "1 press Space\n+2 press Up\n+3 press Up\n+1 press Left\n+1 "
               "press Esc\n+3 press Esc\n+2 press Space\n"))
        return false;
    // Atomic because several workers may clear it at once. It is never set back to true, and a
    // failed run does not keep the others from being started.
    std::atomic<bool> ok{true};
    exporter::parallel_for(runs, threads, [&](size_t i) {
        // Runs 2, 5, 8 and so on are the labyrinth's.
        const bool maze = i % 3 == 2;
        char start[32];
        // Each run starts one simulated minute after the one before, which keeps the start times
        // distinct for 28 days of minutes, or 40320 runs. Run 1501 gets day 1 + 1, hour 25 % 24 =
        // 1 and minute 1: "1994-03-02T01:01:00".
        std::snprintf(start, sizeof start, "1994-03-%02zuT%02zu:%02zu:00", 1 + i / 1440 % 28,
                      i / 60 % 24, i % 60);
        // Code and name both come from i % 50, so runs 3 and 53 belong to the same subject S3
        // under the same name. The level and the name come last, after the options. The name is
        // not plain ASCII, so the export also has to replace characters of more than one byte.
        std::vector<std::string> w = {(bin / (maze ? "labyrinth" : "tracker")).string(),
                                      "--headless",
                                      "--no-sound",
                                      "--max-time",
                                      "1200",
                                      "--dir",
                                      dir.string(),
                                      "--start-time",
                                      start,
                                      "--subject-id",
                                      "S" + std::to_string(i % 50),
                                      "--input",
                                      (dir / (maze ? "walk.txt" : "mouse.txt")).string(),
                                      std::to_string(maze ? 5 : 1 + i % 9),
                                      "Испытуемый " + std::to_string(i % 50)};
        // Inserted right behind the program's name, which leaves the level and the name at the
        // end.
        if (!machine.empty()) w.insert(w.begin() + 1, {"--machine", machine});
        const hostio::ProcessEnd e = hostio::run_process(w, 4096);
        // A tracker run must end with status 0, while a labyrinth run may end with any status that
        // is not negative.
        if (!e.started || e.status < 0 || (!maze && e.status != 0)) {
            std::fprintf(stderr, "export-bench: a run failed: %s%s\n", e.error.c_str(),
                         e.err.c_str());
            ok = false;
        }
    });
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    // Gets the addresses of argc and argv and can change both, so it has to come before the
    // arguments are read.
    if (!hostio::start_process(&argc, &argv)) return 2;
    size_t runs = 200;
    unsigned threads = hostio::usable_cores();
    std::string machine;
    // Takes the arguments in pairs. A last option without its value is not read here; it makes
    // argc even, as in "export-bench --runs" with argc 2, and the test below then prints the
    // usage.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--runs")
            runs = std::strtoul(argv[i + 1], nullptr, 10);
        else if (a == "--threads")
            threads = unsigned(std::strtoul(argv[i + 1], nullptr, 10));
        else if (a == "--machine")
            machine = argv[i + 1];
        else
            runs = 0;
    }
    if (runs == 0 || threads == 0 || argc % 2 == 0) {
        std::fprintf(stderr, "usage: export-bench [--runs N] [--threads N] [--machine NAME]\n");
        return 2;
    }
    std::random_device device;
    // Two random numbers in the name keep benches that run at the same time apart.
    const fs::path base = fs::temp_directory_path() /
                          ("export-bench-" + std::to_string(device()) + std::to_string(device()));
    // The copy goes beside the session folder, not into it, since refusal turns down a target that
    // lies inside the record folder or holds it.
    const fs::path session = base / "session", out = base / "shared";
    std::error_code ec;
    fs::create_directories(session, ec);
    // Both the runs and the later replays get this folder as their --dir, so the archives are
    // needed in it before the first run starts.
    for (const char* archive : {"pics.dat", "lab.pak"})
        fs::copy_file(fs::path(DT_BINARY_DIR) / "assets" / archive, session / archive, ec);
    if (ec) {
        std::fprintf(stderr, "export-bench: cannot make %s: %s\n", session.c_str(),
                     ec.message().c_str());
        return 1;
    }
    auto t = std::chrono::steady_clock::now();
    if (!make_runs(session, runs, threads, machine)) return 1;
    hostio::figure("export_runs", double(runs), "runs");
    hostio::figure("export_threads", threads, "threads");
    hostio::figure("export_make_records_s", seconds_since(t), "s");

    exporter::Export e;
    e.records_dir = (session / "records").string();
    e.out_dir = out.string();
    e.threads = threads;
    std::string error;
    t = std::chrono::steady_clock::now();
    // The order matters: find_runs fills e.runs, and write_copy then copies those runs and cuts
    // the list down to the ones that succeeded.
    if (!exporter::refusal(e).empty() || !exporter::find_runs(&e, &error) ||
        !exporter::write_copy(&e, &error)) {
        std::fprintf(stderr, "export-bench: %s\n", error.c_str());
        return 1;
    }
    hostio::figure("export_copy_s", seconds_since(t), "s");
    uintmax_t bytes = 0;
    for (const auto& f : fs::recursive_directory_iterator(out))
        if (f.is_regular_file()) bytes += f.file_size();
    // Megabytes of 1,000,000 bytes, counted over the regular files of the finished copy.
    hostio::figure("export_copy_mb", double(bytes) / 1e6, "MB");

    exporter::Check c;
    c.out_dir = e.out_dir;
    c.replayer = (fs::path(hostio::executable_path()).parent_path() / "tracker").string();
    c.archive_dir = session.string();
    c.threads = threads;
    // Filled by write_copy, so it can be handed over only after the copy; these are the names that
    // must no longer occur in it.
    c.names = e.names;
    c.progress = false;
    t = std::chrono::steady_clock::now();
    exporter::check_files(&c);
    hostio::figure("export_check_files_s", seconds_since(t), "s");
    exporter::check_replays(&c);
    // Replays are timed by check_replays itself, so t covers only the check of the files.
    hostio::figure("export_replay_s", c.replay_seconds, "s");
    hostio::figure("export_replay_runs_per_s", double(c.replayed) / c.replay_seconds, "runs/s");
    hostio::figure("export_replay_not_identical", double(c.not_identical.size()), "runs");
    fs::remove_all(base, ec);
    // Status 0 needs both a clean check of the files and no run in not_identical; the figures are
    // printed either way.
    return c.problems.empty() && c.not_identical.empty() ? 0 : 1;
}
