// Whole runs of `tracker` in the headless front end, each in a fresh folder that holds a
// copy of the built pics.dat.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "frontend/platform.h"
#include "tests/support/run_folder.h"

namespace tracker_tests {

using test_support::RunOutput;  // results: the bytes of results.fnr

class Session : public test_support::SessionFolder {
  public:
    // A new folder; with_archive copies ${build}/assets/pics.dat into it.
    explicit Session(bool with_archive = true);

    pc::Options options() const;

    RunOutput run(const std::vector<std::string>& args, pc::Driver* driver = nullptr);
    RunOutput run(const pc::Options& options, const std::vector<std::string>& args,
                  pc::Driver* driver = nullptr);
};

std::filesystem::path built_archive();

}  // namespace tracker_tests
