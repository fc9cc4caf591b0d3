#include "hostio/growing_file.h"

#include <errno.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "hostio/descriptor.h"

namespace hostio {

namespace {

// Rows wait at most this long in memory before the helper thread writes them.
constexpr auto kFlushPeriod = std::chrono::milliseconds(250);
// The helper thread is woken early each time this many more bytes are waiting; past the
// high water mark the appending thread writes them out itself (the helper has fallen far
// behind), which bounds the memory a fast writer can take.
constexpr size_t kWakeEvery = 1 << 20;
constexpr size_t kHighWater = 16 << 20;

}  // namespace

GrowingFile::~GrowingFile() {
    std::string ignored;
    close(&ignored);
}

bool GrowingFile::create(const std::string& path, std::string* error, bool* exists) {
    if (exists) *exists = false;
    if (fd_ >= 0) {
        if (error) *error = path + ": already open as " + path_;
        return false;
    }
    const int fd = descriptor::create_exclusive(path);
    if (fd < 0) {
        const int err = errno;
        if (exists) *exists = err == EEXIST;
        if (error) *error = path + ": cannot create: " + std::strerror(err);
        return false;
    }
    fd_ = fd;
    path_ = path;
    failed_ = false;
    error_.clear();
    written_ = 0;
    stop_ = false;
    pending_.clear();
    thread_ = std::thread([this] { flusher(); });
    return true;
}

bool GrowingFile::append(std::string_view rows) {
    size_t before, buffered;
    {
        std::lock_guard<std::mutex> lock(mu_);
        if (failed_ || fd_ < 0) return false;
        before = pending_.size();
        pending_.append(rows);
        buffered = pending_.size();
    }
    if (buffered >= kHighWater)
        write_out();
    else if (before / kWakeEvery != buffered / kWakeEvery)
        wake_.notify_one();
    return true;
}

bool GrowingFile::flush() {
    write_out();
    return !failed();
}

void GrowingFile::flusher() {
    std::unique_lock<std::mutex> lock(mu_);
    while (!stop_) {
        wake_.wait_for(lock, kFlushPeriod);
        if (stop_ || pending_.empty()) continue;
        lock.unlock();
        write_out();
        lock.lock();
    }
}

void GrowingFile::fail(int err, const char* what) {
    std::lock_guard<std::mutex> lock(mu_);
    if (failed_) return;
    failed_ = true;
    pending_.clear();
    error_ = path_ + ": " + what + " (" + std::strerror(err) + "); it holds the first " +
             std::to_string(written_) + " bytes, whole rows";
}

void GrowingFile::write_out() {
    std::lock_guard<std::mutex> io(io_mu_);
    uint64_t base;
    {
        std::lock_guard<std::mutex> lock(mu_);
        if (failed_ || fd_ < 0 || pending_.empty()) return;
        writing_.swap(pending_);
        base = written_;
    }
    size_t done = 0;
    while (done < writing_.size()) {
        const ssize_t n = ::write(fd_, writing_.data() + done, writing_.size() - done);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        const int err = n < 0 ? errno : ENOSPC;
        // Keep the rows that went out whole; a row cut by the failure goes.
        const size_t last = writing_.rfind('\n', done == 0 ? 0 : done - 1);
        const size_t keep = done == 0 || last == std::string::npos ? 0 : last + 1;
        if (keep < done && !descriptor::truncate_to(fd_, base + keep)) {
            // The cut row stays; nothing more can be done about it.
        }
        {
            std::lock_guard<std::mutex> lock(mu_);
            written_ = base + keep;
        }
        writing_.clear();
        fail(err, "cannot write more rows");
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mu_);
        written_ = base + done;
    }
    writing_.clear();
}

bool GrowingFile::close(std::string* error) {
    if (fd_ < 0) return true;
    {
        std::lock_guard<std::mutex> lock(mu_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    write_out();
    if (::close(fd_) != 0) fail(errno, "cannot close");
    fd_ = -1;
    std::lock_guard<std::mutex> lock(mu_);
    if (failed_ && error) *error = error_;
    return !failed_;
}

bool GrowingFile::failed() const {
    std::lock_guard<std::mutex> lock(mu_);
    return failed_;
}

std::string GrowingFile::error() const {
    std::lock_guard<std::mutex> lock(mu_);
    return error_;
}

uint64_t GrowingFile::written() const {
    std::lock_guard<std::mutex> lock(mu_);
    return written_;
}

}  // namespace hostio
