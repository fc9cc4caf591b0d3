/*
 * Joins the stem, process id and a running counter into a path, creates that folder empty, and
 * lists it in a static object whose destructor deletes every listed folder at normal program exit.
 */
#include "report/test_folder.h"

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <vector>

namespace report {

namespace {

// The folders made, removed when the test program ends.
struct Made {
    std::vector<std::filesystem::path> dirs;
    ~Made() {
        std::error_code ec;
        for (const auto& d : dirs) std::filesystem::remove_all(d, ec);
    }
};

}  // namespace

std::string testing_folder(const std::string& stem) {
    static Made made;
    static std::atomic<int> counter{0};
    const auto d =
        std::filesystem::temp_directory_path() /
        ("report_" + stem + "_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    // A killed run whose process id has been reused may have left files under this name.
    std::filesystem::remove_all(d);
    std::filesystem::create_directories(d);
    made.dirs.push_back(d);
    return d.string();
}

}  // namespace report
