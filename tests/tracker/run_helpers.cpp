#include "tests/tracker/run_helpers.h"

#include "shell/tracker_screen.h"

namespace tracker_tests {

std::filesystem::path built_archive() {
    return std::filesystem::path(DT_BINARY_DIR) / "assets" / "pics.dat";
}

Session::Session(bool with_archive)
    : SessionFolder("tracker_run_", with_archive ? std::vector<std::string>{"pics.dat"}
                                                 : std::vector<std::string>{}) {}

pc::Options Session::options() const {
    return headless_options(test_support::kTrackerRunSeconds);
}

RunOutput Session::run(const std::vector<std::string>& args, pc::Driver* driver) {
    return run(options(), args, driver);
}

RunOutput Session::run(const pc::Options& options, const std::vector<std::string>& args,
                       pc::Driver* driver) {
    return test_support::run_captured(shell::tracker_program(), options, args, driver,
                                      dir() / "results.fnr");
}

}  // namespace tracker_tests
