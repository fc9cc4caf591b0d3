// hostio/system.h on Linux.
#include "hostio/system.h"

#include <dirent.h>
#include <dlfcn.h>
#include <linux/futex.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>

namespace hostio {

// On failure only `error` is set and the other fields keep their defaults. The link kind can come
// up only with `follow` false, since stat resolves links.
FileInfo file_info(const std::string& path, bool follow) {
    FileInfo info;
    struct stat st;
    if ((follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) {
        info.error = errno;
        return info;
    }
    if (S_ISREG(st.st_mode))
        info.kind = FileKind::regular;
    else if (S_ISDIR(st.st_mode))
        info.kind = FileKind::directory;
    else if (S_ISFIFO(st.st_mode))
        info.kind = FileKind::fifo;
    else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        info.kind = FileKind::device;
    else if (S_ISSOCK(st.st_mode))
        info.kind = FileKind::socket;
    else if (S_ISLNK(st.st_mode))
        info.kind = FileKind::link;
    else
        info.kind = FileKind::other;
    // Device and inode number together identify a file, so two paths with the same pair name the
    // same one.
    info.volume = uint64_t(st.st_dev);
    info.file = uint64_t(st.st_ino);
    info.size = uint64_t(st.st_size);
    return info;
}

// Making an entry in a folder needs both write and search permission. Returns 0 or the errno
// value, as do the two functions below.
int can_make_in(const std::string& folder) {
    return ::access(folder.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
}

// The process umask narrows 0777; a path that already exists gives EEXIST.
int make_directory(const std::string& path) {
    return ::mkdir(path.c_str(), 0777) == 0 ? 0 : errno;
}

int remove_file(const std::string& path) {
    return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

// mkdtemp writes the chosen name over the pattern's trailing XXXXXX, hence the copy. An empty
// string means failure.
std::string make_temp_directory(const std::string& pattern) {
    std::string name = pattern;
    return ::mkdtemp(name.data()) ? name : std::string();
}

std::string temp_folder() {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    return base && *base ? base : "/tmp";
}

bool folder_names(const std::string& folder, std::vector<std::string>* names, int* err) {
    names->clear();
    DIR* d = ::opendir(folder.c_str());
    if (!d) {
        if (err) *err = errno;
        return false;
    }
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        // Names come in the order readdir gives them, unsorted.
        if (name != "." && name != "..") names->push_back(name);
    }
    ::closedir(d);
    return true;
}

std::string user_data_folder() {
    return "";
}

std::string host_name() {
    char name[256] = {};
    // Holding back one byte keeps the last zero in place, so the name is terminated even if cut.
    if (::gethostname(name, sizeof name - 1) != 0) return "";
    return name;
}

std::string executable_path() {
    std::error_code ec;
    // The error_code overload turns a failed lookup into an empty string instead of an exception.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? "" : self.string();
}

// getrandom may deliver less than asked: with 300 wanted and 256 got, p moves on 256 and 44
// remain. After an error the buffer may be partly filled.
int random_bytes(void* out, size_t n) {
    auto* p = static_cast<uint8_t*>(out);
    while (n > 0) {
        const ssize_t got = ::getrandom(p, n, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        p += got;
        n -= size_t(got);
    }
    return 0;
}

std::filesystem::path fs_path(std::string_view utf8) {
    return std::filesystem::path(utf8);
}

std::string utf8_path(const std::filesystem::path& path) {
    return path.string();
}

std::tm local_time(std::time_t t, int64_t* utc_offset_s) {
    std::tm local{};
    ::localtime_r(&t, &local);
    // Seconds east of UTC, so 3600 for one hour ahead.
    if (utc_offset_s) *utc_offset_s = local.tm_gmtoff;
    return local;
}

std::tm utc_time(std::time_t t) {
    std::tm utc{};
    ::gmtime_r(&t, &utc);
    return utc;
}

void fine_sleeps() {
    // Timer slack is per thread; the default 50 µs would be added to nearly every sleep.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

// Sleeps only if the word still equals `seen`, which the kernel checks atomically against wakes.
// It reports no reason for returning (wake, deadline, signal or changed word), so callers must
// look at the word again. A deadline of 2500000000 ns splits into 2 s and 500000000 ns.
void wait_on(std::atomic<uint32_t>& word, uint32_t seen, int64_t until_ns) {
    // FUTEX_WAIT_BITSET takes an absolute CLOCK_MONOTONIC deadline.
    const timespec ts{time_t(until_ns / 1000000000), long(until_ns % 1000000000)};
    ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_BITSET | FUTEX_PRIVATE_FLAG,
              seen, &ts, nullptr, FUTEX_BITSET_MATCH_ANY);
}

// Change the word before calling this, or the woken thread finds the old value. The private flag
// matches wait_on and limits both to threads of one process.
void wake_one(std::atomic<uint32_t>& word) {
    ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE | FUTEX_PRIVATE_FLAG, 1,
              nullptr, nullptr, 0);
}

namespace {
void ignore_sound_library_error(const char*, int, const char*, int, const char*, ...) {}
}  // namespace

void quiet_sound_library() {
    void* lib = ::dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
    if (!lib) return;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    // Without the library or this symbol, nothing is changed.
    if (auto set = reinterpret_cast<SetHandler>(::dlsym(lib, "snd_lib_error_set_handler")))
        set(ignore_sound_library_error);
    // Kept loaded: the handler stays in force for the sound driver that uses it.
}

}  // namespace hostio
