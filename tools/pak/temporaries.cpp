#include "tools/pak/temporaries.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace pak {

namespace {

std::mutex g_mutex;
std::string g_temp;  // this process's temporary file while it is guarded
int g_lock = -1;     // the descriptor that holds its lock

// The folder and leaf under which the output's temporary files are made, as
// hostio::Output makes them (a link followed; the leaf cut to 200 bytes). false for an
// output written through, which has none.
bool temporary_place(const std::string& archive_path, std::string& folder, std::string& leaf) {
    if (archive_path.empty() || archive_path == "-") return false;
    std::string target = archive_path;
    struct stat st;
    if (::lstat(target.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) {
            char* real = ::realpath(target.c_str(), nullptr);
            if (!real) return false;
            target = real;
            std::free(real);
            if (::stat(target.c_str(), &st) != 0) return false;
        }
        if (!S_ISREG(st.st_mode)) return false;
    }
    const size_t slash = target.find_last_of('/');
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    leaf = slash == std::string::npos ? target : target.substr(slash + 1);
    if (leaf.size() > 200) leaf.resize(200);
    return true;
}

// ".LEAF.<12 lower-case hex digits>.tmp"
bool is_temporary_name(const std::string& name, const std::string& leaf) {
    const std::string head = "." + leaf + ".";
    if (name.size() != head.size() + 12 + 4 || name.compare(0, head.size(), head) != 0)
        return false;
    if (name.compare(name.size() - 4, 4, ".tmp") != 0) return false;
    for (size_t i = head.size(); i < head.size() + 12; ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// The temporary files of the output now in its folder, as paths.
std::vector<std::string> temporaries(const std::string& archive_path) {
    std::string folder, leaf;
    std::vector<std::string> out;
    if (!temporary_place(archive_path, folder, leaf)) return out;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return out;
    while (const dirent* e = ::readdir(dir)) {
        if (is_temporary_name(e->d_name, leaf)) out.push_back(folder + "/" + e->d_name);
    }
    ::closedir(dir);
    return out;
}

// Device and inode of every regular file this process has open for writing (a file
// inherited open for reading is not one it writes).
std::set<std::pair<dev_t, ino_t>> files_open_for_writing() {
    std::set<std::pair<dev_t, ino_t>> out;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return out;
    while (const dirent* e = ::readdir(dir)) {
        char* end = nullptr;
        const long number = std::strtol(e->d_name, &end, 10);
        if (end == e->d_name || *end != '\0') continue;
        const int fd = int(number);
        const int flags = ::fcntl(fd, F_GETFL);
        struct stat st;
        if (flags >= 0 && (flags & O_ACCMODE) != O_RDONLY && ::fstat(fd, &st) == 0 &&
            S_ISREG(st.st_mode))
            out.insert({st.st_dev, st.st_ino});
    }
    ::closedir(dir);
    return out;
}

sigset_t stopping_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, sig);
    return set;
}

// Waits for a stopping signal, removes the temporary file, and lets the signal end the
// process as it would have without us.
void watch(sigset_t set) {
    int sig = 0;
    while (sigwait(&set, &sig) != 0) {
    }
    {
        const std::lock_guard<std::mutex> lock(g_mutex);
        if (!g_temp.empty()) ::unlink(g_temp.c_str());
        g_temp.clear();
    }
    std::signal(sig, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    ::raise(sig);
    ::_exit(128 + sig);
}

}  // namespace

int remove_leftover_temporaries(const std::string& archive_path) {
    int removed = 0;
    for (const std::string& path : temporaries(archive_path)) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat held, named;
        // A lock that can be had: nobody writes the file any more.
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(path.c_str(), &named) == 0 &&
            named.st_dev == held.st_dev && named.st_ino == held.st_ino &&
            ::unlink(path.c_str()) == 0)
            ++removed;
        ::close(fd);
    }
    return removed;
}

void guard_temporary(const std::string& archive_path) {
    const std::set<std::pair<dev_t, ino_t>> open = files_open_for_writing();
    std::string ours;
    for (const std::string& path : temporaries(archive_path)) {
        struct stat st;
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            open.count({st.st_dev, st.st_ino})) {
            ours = path;
            break;
        }
    }
    if (ours.empty()) return;
    // Every thread started from now on inherits the blocked signals, so only the
    // watcher takes them.
    const sigset_t set = stopping_signals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread(watch, set).detach();
    {
        const std::lock_guard<std::mutex> lock(g_mutex);
        g_temp = ours;
    }
    // The lock says "still being written" to a later run; taken last, so that a run that
    // sees it knows the signals are watched. Another run holds it only for a moment while
    // it looks (the watcher is not kept waiting meanwhile).
    const int fd = ::open(ours.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    for (int i = 0; fd >= 0 && i < 1000 && ::flock(fd, LOCK_EX | LOCK_NB) != 0; ++i) ::usleep(1000);
    const std::lock_guard<std::mutex> lock(g_mutex);
    g_lock = fd;
}

void release_temporary() {
    const std::lock_guard<std::mutex> lock(g_mutex);
    g_temp.clear();
    if (g_lock >= 0) ::close(g_lock);
    g_lock = -1;
}

}  // namespace pak
