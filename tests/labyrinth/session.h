// Whole runs of `labyrinth` in the headless front end, each in a fresh folder that holds
// a copy of the built lab.pak (or an archive a test puts together).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "frontend/platform.h"
#include "tests/support/run_folder.h"

namespace labyrinth_tests {

using test_support::RunOutput;  // results: results.lab afterwards; out: the DOS console

// Centiseconds since 1970 of a DOS clock time, for pc::Options::start_time_cs.
int64_t start_time(int year, int month, int day, int hour, int minute, int second);

class Session : public test_support::SessionFolder {
  public:
    // A new folder; with_archive copies the built lab.pak into it.
    explicit Session(bool with_archive = true);

    // Headless options for this folder, no sound card, the given start time.
    pc::Options options(int64_t start_cs = 76425840000) const;

    RunOutput run(const std::vector<std::string>& args, pc::Driver* driver = nullptr);
    RunOutput run(const pc::Options& options, const std::vector<std::string>& args,
                  pc::Driver* driver = nullptr);

    // Replaces lab.pak by an archive of the built members, without those named in
    // `leave_out`, and with the members of `replace` (name, content) instead of the
    // built ones. Uses the pak tool.
    void make_archive(const std::vector<std::string>& leave_out,
                      const std::vector<std::pair<std::string, std::string>>& replace = {});
};

std::filesystem::path built_archive();
std::filesystem::path pak_tool();

// The content of one member of the built lab.pak.
std::string built_member(const std::string& name);

// How long a sound member plays, in seconds: each byte holds its level for 2, 4, 6 or 8
// sample periods of 64 timer ticks.
double sound_seconds(const std::string& bytes);

}  // namespace labyrinth_tests
