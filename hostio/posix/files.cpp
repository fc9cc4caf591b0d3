#include "hostio/files.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <random>
#include <thread>

#include "hostio/descriptor.h"
#include "hostio/text.h"

namespace hostio {

namespace {

std::string shown(const std::string& path) {
    return printable_path(path);
}

bool set_error(std::string* error, const std::string& path, const std::string& problem) {
    if (error) *error = shown(path) + ": " + problem;
    return false;
}

bool set_errno(std::string* error, const std::string& path, const char* what, int err) {
    return set_error(error, path, std::string(what) + ": " + std::strerror(err));
}

std::string folder_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string leaf_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

const char* kind_of(mode_t mode) {
    if (S_ISDIR(mode)) return "is a directory";
    if (S_ISFIFO(mode)) return "is a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device";
    if (S_ISSOCK(mode)) return "is a socket";
    return "is not a regular file";
}

bool write_all(int fd, const void* data, size_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        p += n;
        size -= size_t(n);
    }
    return true;
}

void clear_nonblock(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

// Opens a device, FIFO or socket for writing through, without waiting for a FIFO's reader.
int open_through(const std::string& path, std::string* error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENXIO)
            set_error(error, path, "is a FIFO that nobody reads");
        else
            set_errno(error, path, "cannot open", errno);
        return -1;
    }
    clear_nonblock(fd);
    return fd;
}

// What a name stands for, for writing: the name to write to (a link followed) and what is
// there now.
struct Target {
    std::string name;
    bool exists = false;
    struct stat st {};
};

bool resolve(const std::string& path, Target* t, std::string* error) {
    if (path.empty()) return set_error(error, path, "empty file name");
    t->name = path;
    struct stat lst;
    if (::lstat(path.c_str(), &lst) != 0) {
        if (errno == ENOTDIR) return set_error(error, path, "its folder is not a directory");
        if (errno != ENOENT) return set_errno(error, path, "cannot look at it", errno);
        t->exists = false;
    } else if (S_ISLNK(lst.st_mode)) {
        char* real = ::realpath(path.c_str(), nullptr);
        if (!real) return set_error(error, path, "is a symbolic link to nothing that exists");
        t->name = real;
        std::free(real);
        if (::stat(t->name.c_str(), &t->st) != 0)
            return set_errno(error, path, "cannot look at it", errno);
        t->exists = true;
    } else {
        t->st = lst;
        t->exists = true;
    }
    if (t->exists && S_ISDIR(t->st.st_mode)) return set_error(error, path, "is a directory");
    if (!t->exists || S_ISREG(t->st.st_mode)) {
        struct stat folder;
        const std::string dir = folder_of(t->name);
        if (::stat(dir.c_str(), &folder) != 0)
            return set_errno(error, path, "its folder cannot be used", errno);
        if (!S_ISDIR(folder.st_mode))
            return set_error(error, path, "its folder is not a directory");
    }
    return true;
}

// Creates a temporary file beside `target`, exclusively: O_EXCL never opens anything that is
// there already, a symbolic link included.
int create_temp(const std::string& target, std::string* temp, mode_t mode = 0666) {
    static const char kHex[] = "0123456789abcdef";
    std::random_device entropy;
    std::string leaf = leaf_of(target);
    if (leaf.size() > 200) leaf.resize(200);  // the temporary name stays under NAME_MAX
    for (int attempt = 0; attempt < 64; ++attempt) {
        uint64_t r = (uint64_t(entropy()) << 32) ^ entropy();
        std::string suffix;
        for (int k = 0; k < 12; ++k, r >>= 4) suffix += kHex[r & 15];
        *temp = folder_of(target) + "/." + leaf + "." + suffix + ".tmp";
        const int fd =
            ::open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

void sync_folder(const std::string& target) {
    const int dir = ::open(folder_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    ::fsync(dir);
    ::close(dir);
}

}  // namespace

bool Output::open(const std::string& path, const OutputOptions& options, std::string* error) {
    abandon();
    path_ = path;
    sync_ = options.sync;
    size_ = 0;
    errno_ = 0;
    failed_what_.clear();
    if (path == "-") {
        fd_ = STDOUT_FILENO;
        own_fd_ = false;
        return true;
    }
    Target t;
    if (!resolve(path, &t, error)) return false;
    target_ = t.name;
    if (t.exists && !S_ISREG(t.st.st_mode)) {
        fd_ = open_through(target_, error);
        own_fd_ = true;
        return fd_ >= 0;
    }
    if (t.exists && !options.replace)
        return set_error(error, path, "exists already and is not replaced");
    must_not_exist_ = !t.exists;
    const int fd = create_temp(target_, &temp_, options.owner_only ? 0600 : 0666);
    if (fd < 0) {
        temp_.clear();
        return set_errno(error, path, "cannot create a file in its folder", errno);
    }
    if (t.exists) ::fchmod(fd, t.st.st_mode & 07777);
    fd_ = fd;
    own_fd_ = true;
    return true;
}

void Output::fail(int err, const char* what) {
    if (errno_ == 0) {
        errno_ = err;
        failed_what_ = what;
    }
}

bool Output::write(const void* data, size_t size) {
    if (fd_ < 0 || errno_ != 0) return false;
    if (!write_all(fd_, data, size)) {
        fail(errno, "cannot write");
        return false;
    }
    size_ += size;
    return true;
}

bool Output::write_at(uint64_t offset, const void* data, size_t size) {
    if (fd_ < 0 || errno_ != 0 || !seekable()) return false;
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::pwrite(fd_, p, size, off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            fail(n < 0 ? errno : EIO, "cannot write");
            return false;
        }
        p += n;
        size -= size_t(n);
        offset += uint64_t(n);
    }
    return true;
}

void Output::close_fd() {
    if (fd_ >= 0 && own_fd_) ::close(fd_);
    fd_ = -1;
}

bool Output::commit(std::string* error) {
    if (fd_ < 0) return set_error(error, path_, "not open");
    if (errno_ != 0) {
        const int err = errno_;
        const std::string what = failed_what_;
        abandon();
        return set_errno(error, path_, what.c_str(), err);
    }
    if (temp_.empty()) {  // written through
        const bool own = own_fd_;
        const int fd = fd_;
        fd_ = -1;
        if (own && ::close(fd) != 0 && errno != EINTR)
            return set_errno(error, path_, "cannot write", errno);
        return true;
    }
    if (sync_ && ::fsync(fd_) != 0) {
        const int err = errno;
        abandon();
        return set_errno(error, path_, "cannot write", err);
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) {
        const int err = errno;
        ::unlink(temp_.c_str());
        temp_.clear();
        return set_errno(error, path_, "cannot write", err);
    }
    int renamed;
    if (must_not_exist_) {
        renamed = ::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE);
        if (renamed != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // A file system without RENAME_NOREPLACE: link() fails on an existing name too.
            renamed = ::link(temp_.c_str(), target_.c_str());
            if (renamed == 0) ::unlink(temp_.c_str());
        }
    } else {
        renamed = ::rename(temp_.c_str(), target_.c_str());
    }
    if (renamed != 0) {
        const int err = errno;
        ::unlink(temp_.c_str());
        temp_.clear();
        if (err == EEXIST)
            return set_error(error, path_, "appeared while it was written; left as it is");
        return set_errno(error, path_, "cannot put it in place", err);
    }
    temp_.clear();
    if (sync_) sync_folder(target_);
    return true;
}

void Output::abandon() {
    close_fd();
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
}

bool write_file(const std::string& path, std::string_view bytes, const OutputOptions& options,
                std::string* error) {
    Output out;
    if (!out.open(path, options, error)) return false;
    out.write(bytes);
    return out.commit(error);
}

bool overwrite_in_place(const std::string& path, std::string_view text) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        text.size() > limit.rlim_cur)
        return false;
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st;
    bool ok =
        ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_blocks) * 512 >= text.size();
    for (size_t done = 0; ok && done < text.size();) {
        const ssize_t n = ::pwrite(fd, text.data() + done, text.size() - done, off_t(done));
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += size_t(n);
    }
    ok = ok && ::ftruncate(fd, off_t(text.size())) == 0;
    return ::close(fd) == 0 && ok;
}

bool check_output(const std::string& path, const OutputOptions& options, std::string* error) {
    if (path == "-") return true;
    Target t;
    if (!resolve(path, &t, error)) return false;
    if (t.exists && !S_ISREG(t.st.st_mode)) {
        const int fd = open_through(t.name, error);
        if (fd < 0) return false;
        ::close(fd);
        return true;
    }
    if (t.exists && !options.replace)
        return set_error(error, path, "exists already and is not replaced");
    std::string temp;
    const int fd = create_temp(t.name, &temp);
    if (fd < 0) return set_errno(error, path, "cannot create a file in its folder", errno);
    ::close(fd);
    ::unlink(temp.c_str());
    return true;
}

// --- results files ---

AppendFile::~AppendFile() {
    if (fd_ >= 0) ::close(fd_);
}

bool AppendFile::open(const std::string& path, std::string* error) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    path_ = path;
    if (path.empty()) return set_error(error, path, "empty file name");
    // Without O_NONBLOCK a FIFO would block here until someone read it. Read access lets
    // append() look at the last byte; a file that may be written but not read is appended to
    // without that look.
    const int flags = O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    int fd = ::open(path.c_str(), O_RDWR | flags, 0666);
    if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_WRONLY | flags, 0666);
    if (fd < 0) {
        if (errno == ENXIO) return set_error(error, path, "is a FIFO");
        return set_errno(error, path, "cannot open", errno);
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return set_errno(error, path, "cannot look at it", err);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return set_error(error, path, kind_of(st.st_mode));
    }
    clear_nonblock(fd);
    fd_ = fd;
    return true;
}

namespace {

// Takes the exclusive lock of a results file, waiting kLockWaitSeconds at most for another
// process to let it go: a finished run must not hang on someone else's lock. A signal
// during the wait (a stop asked for) ends it at once.
bool lock_exclusive(int fd, std::string* error, const std::string& path) {
    timespec start{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return set_errno(error, path, "cannot lock", errno);
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        const int64_t waited_ns = (int64_t(now.tv_sec) - start.tv_sec) * 1000000000 +
                                  (int64_t(now.tv_nsec) - start.tv_nsec);
        if (waited_ns >= int64_t(kLockWaitSeconds) * 1000000000)
            return set_error(error, path,
                             "cannot write: another process has held its lock for " +
                                 std::to_string(kLockWaitSeconds) + " s");
        const timespec pause{0, 20 * 1000 * 1000};  // 20 ms between tries
        if (::nanosleep(&pause, nullptr) != 0 && errno == EINTR)
            return set_error(error, path,
                             "cannot write: a signal came while another process held its lock");
    }
}

}  // namespace

bool AppendFile::append(std::string_view line, std::string* error) {
    if (fd_ < 0) return set_error(error, path_, "not open");
    if (!lock_exclusive(fd_, error, path_)) return false;
    struct Unlock {
        int fd;
        ~Unlock() { ::flock(fd, LOCK_UN); }
    } unlock{fd_};
    struct stat st;
    if (::fstat(fd_, &st) != 0) return set_errno(error, path_, "cannot look at it", errno);
    const off_t before = st.st_size;
    std::string text;
    if (before > 0) {
        char last = '\n';
        if (::pread(fd_, &last, 1, before - 1) == 1 && last != '\n') {
            const bool crlf = line.size() >= 2 && line.substr(line.size() - 2) == "\r\n";
            text = crlf ? "\r\n" : "\n";
        }
    }
    text.append(line);
    // One write(): whole, or rolled back below. SIGXFSZ must be ignored (see
    // ignore_write_signals) so that a file-size limit shows here as a short write or EFBIG.
    ssize_t n;
    do {
        n = ::write(fd_, text.data(), text.size());
    } while (n < 0 && errno == EINTR);
    int err = n < 0 ? errno : 0;
    bool ok = n == ssize_t(text.size());
    if (ok && ::fdatasync(fd_) != 0) {
        ok = false;
        err = errno;
    }
    if (ok) return true;
    if (n >= 0 && size_t(n) < text.size() && err == 0) {
        // A short write: the rest, written now, fails with the reason (EFBIG at a file-size
        // limit, ENOSPC on a full disk); it is rolled back below all the same.
        ssize_t rest;
        do {
            rest = ::write(fd_, text.data() + n, text.size() - size_t(n));
        } while (rest < 0 && errno == EINTR);
        err = rest < 0 ? errno : ENOSPC;
    }
    if (::ftruncate(fd_, before) != 0) {
        return set_error(
            error, path_,
            std::string("cannot write: ") + std::strerror(err) +
                "; and the part written could not be removed: " + std::strerror(errno));
    }
    return set_error(error, path_, std::string("cannot write: ") + std::strerror(err));
}

bool AppendFile::close(std::string* error) {
    if (fd_ < 0) return true;
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) return set_errno(error, path_, "cannot close", errno);
    return true;
}

void ignore_write_signals() {
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

namespace {
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
}  // namespace

struct StopSignals::Saved {
    struct sigaction before[std::size(kStopSignals)];
};

StopSignals::StopSignals(void (*on_stop)(int)) : saved_(std::make_unique<Saved>()) {
    struct sigaction act {};
    act.sa_handler = on_stop;
    sigemptyset(&act.sa_mask);
    act.sa_flags = SA_RESETHAND;  // a second signal ends the process at once
    for (size_t i = 0; i < std::size(kStopSignals); ++i)
        ::sigaction(kStopSignals[i], &act, &saved_->before[i]);
}

StopSignals::~StopSignals() {
    for (size_t i = 0; i < std::size(kStopSignals); ++i)
        ::sigaction(kStopSignals[i], &saved_->before[i], nullptr);
}

bool open_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // The lowest free descriptor: this one, as those below it are open. It is opened
        // the wrong way round (standard input for writing, output and error for reading), so
        // that reading or writing through it still fails as on the closed descriptor: `pak
        // list >&-` can then tell that its listing went nowhere.
        const int opened = ::open("/dev/null", (fd == 0 ? O_WRONLY : O_RDONLY) | O_NOCTTY);
        if (opened < 0) return false;
        if (opened != fd) {
            const int moved = ::dup2(opened, fd);
            ::close(opened);
            if (moved != fd) return false;
        }
    }
    return true;
}

bool start_process() {
    const bool open = open_standard_descriptors();
    ignore_write_signals();
    return open;
}

bool start_process(int*, char***) {
    return start_process();
}

unsigned usable_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return unsigned(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

// --- reading ---

int open_regular(const std::string& path, std::string* error) {
    if (path.empty()) {
        set_error(error, path, "empty file name");
        return -1;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        set_errno(error, path, "cannot open", errno);
        return -1;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        set_errno(error, path, "cannot look at it", errno);
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        set_error(error, path, kind_of(st.st_mode));
        ::close(fd);
        return -1;
    }
    clear_nonblock(fd);
    return fd;
}

namespace descriptor {

int create_exclusive(const std::string& path) {
    // O_EXCL with O_CREAT refuses any name that is there, a symbolic link included.
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
}

bool truncate_to(int fd, uint64_t size) {
    return ::ftruncate(fd, off_t(size)) == 0;
}

}  // namespace descriptor

bool read_regular(const std::string& path, size_t max_bytes, std::string* out, std::string* error) {
    const int fd = open_regular(path, error);
    if (fd < 0) return false;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st;
    if (::fstat(fd, &st) != 0) return set_errno(error, path, "cannot look at it", errno);
    if (uint64_t(st.st_size) > max_bytes)
        return set_error(error, path, "larger than " + std::to_string(max_bytes) + " bytes");
    out->clear();
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return set_errno(error, path, "cannot read", errno);
        if (n == 0) break;
        if (out->size() + size_t(n) > max_bytes)
            return set_error(error, path, "larger than " + std::to_string(max_bytes) + " bytes");
        out->append(buf, size_t(n));
    }
    return true;
}

}  // namespace hostio
