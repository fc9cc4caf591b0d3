// What the host systems' sides of files.h share: moving an output, and a line appended
// through an AppendFile.
#include "hostio/files.h"

#include <utility>

namespace hostio {

Output::Output(Output&& other) noexcept {
    *this = std::move(other);
}

Output& Output::operator=(Output&& other) noexcept {
    if (this != &other) {
        abandon();
        fd_ = other.fd_;
        own_fd_ = other.own_fd_;
        path_ = std::move(other.path_);
        target_ = std::move(other.target_);
        temp_ = std::move(other.temp_);
        must_not_exist_ = other.must_not_exist_;
        sync_ = other.sync_;
        size_ = other.size_;
        errno_ = other.errno_;
        failed_what_ = std::move(other.failed_what_);
        other.fd_ = -1;
        other.temp_.clear();
    }
    return *this;
}

Output::~Output() {
    abandon();
}

bool append_line(const std::string& path, std::string_view line, std::string* error) {
    AppendFile f;
    if (!f.open(path, error)) return false;
    if (!f.append(line, error)) {
        f.close(nullptr);
        return false;
    }
    return f.close(error);
}

}  // namespace hostio
