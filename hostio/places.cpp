#include "hostio/places.h"

#include <filesystem>

namespace hostio {

namespace fs = std::filesystem;

// std::filesystem::equivalent compares what the system says identifies a file (device and
// inode, or volume and file index): portable, with no side per host system.
bool same_file(const std::string& a, const std::string& b) {
    std::error_code ec;
    return fs::equivalent(a, b, ec) && !ec;
}

bool lies_inside(const std::string& path, const std::string& folder) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return false;
    // Links and ".." resolved where the folders exist; the rest of the name as written.
    fs::path at = fs::weakly_canonical(fs::absolute(path, ec), ec);
    if (ec) return false;
    at = at.lexically_normal();
    if (!at.has_filename()) at = at.parent_path();  // "out/" names the folder out
    while (at.has_relative_path()) {
        at = at.parent_path();
        if (fs::equivalent(at, folder, ec) && !ec) return true;
    }
    return false;
}

}  // namespace hostio
