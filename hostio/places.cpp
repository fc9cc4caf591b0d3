#include "hostio/places.h"

#include <sys/stat.h>

#include <filesystem>

namespace hostio {

namespace {

bool identity(const std::string& path, dev_t* dev, ino_t* ino) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return false;
    *dev = st.st_dev;
    *ino = st.st_ino;
    return true;
}

}  // namespace

bool same_file(const std::string& a, const std::string& b) {
    dev_t da, db;
    ino_t ia, ib;
    return identity(a, &da, &ia) && identity(b, &db, &ib) && da == db && ia == ib;
}

bool lies_inside(const std::string& path, const std::string& folder) {
    namespace fs = std::filesystem;
    dev_t fdev;
    ino_t fino;
    if (!identity(folder, &fdev, &fino)) return false;
    std::error_code ec;
    // Links and ".." resolved where the folders exist; the rest of the name as written.
    fs::path at = fs::weakly_canonical(fs::absolute(path, ec), ec);
    if (ec) return false;
    at = at.lexically_normal();
    if (!at.has_filename()) at = at.parent_path();  // "out/" names the folder out
    while (at.has_relative_path()) {
        at = at.parent_path();
        dev_t d;
        ino_t i;
        if (identity(at.string(), &d, &i) && d == fdev && i == fino) return true;
    }
    return false;
}

}  // namespace hostio
