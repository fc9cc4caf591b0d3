// Whole headless runs of a program in a folder of their own, for the whole-program tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/platform.h"
#include "hostio/test_files.h"

namespace test_support {

// Machine time after which a whole headless run of a test is stopped (--max-time,
// pc::Options::max_time_ticks), fitted to the longest run of its kind with room to spare:
// only a fault reaches it, and a fault that keeps a program waiting (a retrace that never
// comes, a key that is never taken) fails its test in about a second of real time instead
// of holding it to CTest's limit.
inline constexpr uint32_t kTrackerRunSeconds = 300;     // the test lasts 150 s
inline constexpr uint32_t kLabyrinthRunSeconds = 1200;  // a 20 x 20 walked whole: ~370 s
inline constexpr uint32_t kBatteryRunSeconds = kTrackerRunSeconds + kLabyrinthRunSeconds;
// A run that ends at its start (a wrong argument, a missing archive).
inline constexpr uint32_t kFailingRunSeconds = 60;

// The command line of a headless run of a built program (build/bin/NAME), stopped after
// max_seconds of machine time: NAME --headless --max-time SECONDS WORDS...
std::vector<std::string> headless_command(const std::string& name, uint32_t max_seconds,
                                          const std::vector<std::string>& words);

// A new empty folder under the system's temporary folder: stem, process id, counter.
std::filesystem::path fresh_dir(const std::string& stem);

// The bytes of a file, "" when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// Fixture and golden files are written whole (hostio/test_files.h).
using hostio::fixtures::append_fixture;
using hostio::fixtures::write_fixture;

// Makes the front ends keep records and replay them, with the programs as the executables
// compose them (shell/tracker_main.cpp, shell/labyrinth_main.cpp).
void install_records();

// The folder of one test's runs of a program: a folder of its own holding copies of the
// built archives the program reads (pics.dat, lab.pak), removed at the end.
class SessionFolder {
  public:
    SessionFolder(const std::string& stem, const std::vector<std::string>& archives);

    const std::filesystem::path& dir() const { return folder_.path(); }
    // Headless options for a run here: no sound card, stopped after `max_seconds` of
    // machine time (a fault that keeps a program waiting fails its test instead of holding
    // it).
    pc::Options headless_options(uint32_t max_seconds) const;
    // Writes an input script (or any fixture) into the folder and returns its path.
    std::string script(const std::string& name, const std::string& text) const;

  private:
    hostio::fixtures::TestFolder folder_;
};

struct RunOutput {
    pc::RunResult result;
    std::string results;  // the bytes of the results file afterwards ("" when there is none)
    bool results_exist = false;
    std::string out, err;  // what the run wrote on standard output and standard error
};

// Runs the program headless with stdout and stderr captured, then reads the results file.
// A record is taken as the programs take one (in "records" of the run's folder unless the
// options say otherwise).
RunOutput run_captured(const pc::Program& program, const pc::Options& options,
                       const std::vector<std::string>& args, pc::Driver* driver,
                       const std::filesystem::path& results_file);

// How a child process ended and what it wrote on standard error.
struct ChildEnd {
    int status = -1;  // exit status; -1 when a signal ended it
    int signal = 0;   // the signal that ended it, 0 for none
    std::string err;
};

// Runs `body` in a forked child, with its standard error captured and, when
// file_size_limit is not 0, a limit on the size of the files it writes (RLIMIT_FSIZE).
// The body's result is the child's exit status.
ChildEnd run_in_child(const std::function<int()>& body, uint64_t file_size_limit = 0);

// Runs a program file (argv[0] its path) in a child process, as run_in_child.
ChildEnd run_program(const std::vector<std::string>& argv, uint64_t file_size_limit = 0);

// A built program of build/bin.
std::filesystem::path built_program(const std::string& name);

}  // namespace test_support
