// hostio/files.h on Windows. Names are UTF-8 in the project and UTF-16 for Windows: every
// call here takes the wide form, so a name with spaces or any letters works. Descriptors are
// the C library's (open, read, write and close work on them as elsewhere); a descriptor's
// Windows handle does what the library has no call for (exclusive creation, locks, renames).
#include <windows.h>
// After windows.h, which they need:
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "hostio/descriptor.h"
#include "hostio/files.h"
#include "hostio/text.h"
#include "hostio/windows/wide.h"

namespace hostio {

namespace {

bool set_error(std::string* error, const std::string& path, const std::string& problem) {
    if (error) *error = printable_path(path) + ": " + problem;
    return false;
}

bool set_errno(std::string* error, const std::string& path, const char* what, int err) {
    return set_error(error, path, std::string(what) + ": " + std::strerror(err));
}

bool set_last_error(std::string* error, const std::string& path, const char* what, DWORD code) {
    return set_error(error, path, std::string(what) + ": " + windows::message_of(code));
}

std::string folder_of(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos) return ".";
    if (slash == 0 || (slash == 2 && path[1] == ':')) return path.substr(0, slash + 1);
    return path.substr(0, slash);
}

std::string leaf_of(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

HANDLE handle_of(int fd) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

// A handle made a C library descriptor, which then owns it; -1 (the handle closed) when the
// library has no descriptor left.
int descriptor_of(HANDLE h, int flags) {
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), flags | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        errno = EMFILE;
    }
    return fd;
}

// What a name stands for: nothing, a regular file, a directory, or something written
// through (the NUL device, a console, a named pipe).
enum class Kind { none, regular, directory, through };

struct Looked {
    Kind kind = Kind::none;
    DWORD error = 0;  // why it could not be looked at, when kind is none and not "missing"
};

Looked look_at(const std::string& path) {
    Looked l;
    // Attributes only: opens any file (one another program holds open too), a directory with
    // backup semantics, a device.
    const HANDLE h = CreateFileW(windows::wide(path).c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) l.error = code;
        return l;
    }
    const DWORD type = GetFileType(h);
    BY_HANDLE_FILE_INFORMATION info{};
    if (type != FILE_TYPE_DISK)
        l.kind = Kind::through;
    else if (GetFileInformationByHandle(h, &info) &&
             (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        l.kind = Kind::directory;
    else
        l.kind = Kind::regular;
    CloseHandle(h);
    return l;
}

bool folder_usable(const std::string& path, std::string* error) {
    const DWORD a = GetFileAttributesW(windows::wide(folder_of(path)).c_str());
    if (a == INVALID_FILE_ATTRIBUTES)
        return set_last_error(error, path, "its folder cannot be used", GetLastError());
    if (!(a & FILE_ATTRIBUTE_DIRECTORY))
        return set_error(error, path, "its folder is not a directory");
    return true;
}

// Looks at a name to be written: false (with *error) for a directory, a folder that is not
// there, or a name that cannot be looked at.
bool resolve(const std::string& path, Looked* l, std::string* error) {
    if (path.empty()) return set_error(error, path, "empty file name");
    *l = look_at(path);
    if (l->error != 0) return set_last_error(error, path, "cannot look at it", l->error);
    if (l->kind == Kind::directory) return set_error(error, path, "is a directory");
    if (l->kind != Kind::through && !folder_usable(path, error)) return false;
    return true;
}

int open_through(const std::string& path, std::string* error) {
    const HANDLE h =
        CreateFileW(windows::wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        set_last_error(error, path, "cannot open", GetLastError());
        return -1;
    }
    return descriptor_of(h, 0);
}

// A new file for writing, created exclusively (CREATE_NEW never opens what is there).
HANDLE create_new(const std::string& path) {
    return CreateFileW(windows::wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                       CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
}

int create_temp(const std::string& target, std::string* temp) {
    static const char kHex[] = "0123456789abcdef";
    std::random_device entropy;
    std::string leaf = leaf_of(target);
    if (leaf.size() > 200) leaf.resize(200);
    for (int attempt = 0; attempt < 64; ++attempt) {
        uint64_t r = (uint64_t(entropy()) << 32) ^ entropy();
        std::string suffix;
        for (int k = 0; k < 12; ++k, r >>= 4) suffix += kHex[r & 15];
        std::string folder = folder_of(target);
        if (folder.back() != '/' && folder.back() != '\\') folder += '/';
        *temp = folder + "." + leaf + "." + suffix + ".tmp";
        const HANDLE h = create_new(*temp);
        if (h != INVALID_HANDLE_VALUE) return descriptor_of(h, 0);
        const DWORD code = GetLastError();
        if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) {
            errno = windows::errno_of(code);
            return -1;
        }
    }
    errno = EEXIST;
    return -1;
}

bool remove_name(const std::string& path) {
    return DeleteFileW(windows::wide(path).c_str()) != 0;
}

bool write_all(int fd, const void* data, size_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const unsigned chunk = unsigned(std::min<size_t>(size, 1u << 30));
        const int n = ::_write(fd, p, chunk);
        if (n < 0) return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        p += n;
        size -= size_t(n);
    }
    return true;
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
        fd_ = _fileno(stdout);
        _setmode(fd_, _O_BINARY);
        own_fd_ = false;
        return true;
    }
    Looked l;
    if (!resolve(path, &l, error)) return false;
    target_ = path;
    if (l.kind == Kind::through) {
        fd_ = open_through(path, error);
        own_fd_ = true;
        return fd_ >= 0;
    }
    if (l.kind == Kind::regular && !options.replace)
        return set_error(error, path, "exists already and is not replaced");
    must_not_exist_ = l.kind == Kind::none;
    const int fd = create_temp(target_, &temp_);
    if (fd < 0) {
        temp_.clear();
        return set_errno(error, path, "cannot create a file in its folder", errno);
    }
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
    // The C library has no positioned write: seek there, write, and go back to the end,
    // where write() goes on.
    if (_lseeki64(fd_, int64_t(offset), SEEK_SET) < 0 || !write_all(fd_, data, size)) {
        fail(errno, "cannot write");
        return false;
    }
    if (_lseeki64(fd_, 0, SEEK_END) < 0) {
        fail(errno, "cannot write");
        return false;
    }
    return true;
}

void Output::close_fd() {
    if (fd_ >= 0 && own_fd_) ::_close(fd_);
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
        if (own && ::_close(fd) != 0) return set_errno(error, path_, "cannot write", errno);
        return true;
    }
    if (sync_ && !FlushFileBuffers(handle_of(fd_))) {
        const DWORD code = GetLastError();
        abandon();
        return set_last_error(error, path_, "cannot write", code);
    }
    const int fd = fd_;
    fd_ = -1;
    if (::_close(fd) != 0) {
        const int err = errno;
        remove_name(temp_);
        temp_.clear();
        return set_errno(error, path_, "cannot write", err);
    }
    // Without MOVEFILE_REPLACE_EXISTING the move fails on a name that appeared meanwhile.
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (must_not_exist_ ? 0 : MOVEFILE_REPLACE_EXISTING);
    if (!MoveFileExW(windows::wide(temp_).c_str(), windows::wide(target_).c_str(), flags)) {
        const DWORD code = GetLastError();
        remove_name(temp_);
        temp_.clear();
        if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS)
            return set_error(error, path_, "appeared while it was written; left as it is");
        return set_last_error(error, path_, "cannot put it in place", code);
    }
    temp_.clear();
    return true;
}

void Output::abandon() {
    close_fd();
    if (!temp_.empty()) remove_name(temp_);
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
    const HANDLE h =
        CreateFileW(windows::wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    FILE_STANDARD_INFO info{};
    FILE_ATTRIBUTE_TAG_INFO tag{};
    bool ok = GetFileType(h) == FILE_TYPE_DISK &&
              GetFileInformationByHandleEx(h, FileStandardInfo, &info, sizeof info) &&
              GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag) &&
              !info.Directory && !(tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
              uint64_t(info.AllocationSize.QuadPart) >= text.size();
    DWORD put = 0;
    ok = ok && WriteFile(h, text.data(), DWORD(text.size()), &put, nullptr) && put == text.size();
    ok = ok && SetEndOfFile(h);
    return CloseHandle(h) && ok;
}

bool check_output(const std::string& path, const OutputOptions& options, std::string* error) {
    if (path == "-") return true;
    Looked l;
    if (!resolve(path, &l, error)) return false;
    if (l.kind == Kind::through) {
        const int fd = open_through(path, error);
        if (fd < 0) return false;
        ::_close(fd);
        return true;
    }
    if (l.kind == Kind::regular && !options.replace)
        return set_error(error, path, "exists already and is not replaced");
    std::string temp;
    const int fd = create_temp(path, &temp);
    if (fd < 0) return set_errno(error, path, "cannot create a file in its folder", errno);
    ::_close(fd);
    remove_name(temp);
    return true;
}

// --- results files ---

namespace {

constexpr DWORD kLockPauseMs = 20;  // between tries for a lock or a file held open

bool waited_too_long(ULONGLONG start) {
    return GetTickCount64() - start >= ULONGLONG(kLockWaitSeconds) * 1000;
}

std::string held_for() {
    return "cannot write: another process has held its lock for " +
           std::to_string(kLockWaitSeconds) + " s";
}

}  // namespace

AppendFile::~AppendFile() {
    if (fd_ >= 0) ::_close(fd_);
}

bool AppendFile::open(const std::string& path, std::string* error) {
    if (fd_ >= 0) ::_close(fd_);
    fd_ = -1;
    path_ = path;
    if (path.empty()) return set_error(error, path, "empty file name");
    const Looked l = look_at(path);
    if (l.kind == Kind::directory) return set_error(error, path, "is a directory");
    if (l.kind == Kind::through) return set_error(error, path, "is a device");
    // A program that holds the file open without sharing it for writing (as spreadsheets
    // do) is a lock held by another process: waited for as long as a lock.
    const std::wstring name = windows::wide(path);
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        HANDLE h = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED)
            h = CreateFileW(name.c_str(), GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            fd_ = descriptor_of(h, 0);
            if (fd_ < 0) return set_errno(error, path, "cannot open", errno);
            return true;
        }
        const DWORD code = GetLastError();
        if (code != ERROR_SHARING_VIOLATION && code != ERROR_LOCK_VIOLATION)
            return set_last_error(error, path, "cannot open", code);
        if (waited_too_long(start)) return set_error(error, path, held_for());
        Sleep(kLockPauseMs);
    }
}

namespace {

// The exclusive lock of the whole file (every byte it may ever have), waited for as on
// Linux: kLockWaitSeconds at most.
bool lock_exclusive(HANDLE h, std::string* error, const std::string& path) {
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        OVERLAPPED at{};
        if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                       MAXDWORD, &at))
            return true;
        const DWORD code = GetLastError();
        if (code != ERROR_LOCK_VIOLATION && code != ERROR_IO_PENDING)
            return set_last_error(error, path, "cannot lock", code);
        if (waited_too_long(start)) return set_error(error, path, held_for());
        Sleep(kLockPauseMs);
    }
}

bool seek_to(HANDLE h, int64_t offset, DWORD from) {
    LARGE_INTEGER to;
    to.QuadPart = offset;
    return SetFilePointerEx(h, to, nullptr, from) != 0;
}

}  // namespace

bool AppendFile::append(std::string_view line, std::string* error) {
    if (fd_ < 0) return set_error(error, path_, "not open");
    const HANDLE h = handle_of(fd_);
    if (!lock_exclusive(h, error, path_)) return false;
    struct Unlock {
        HANDLE h;
        ~Unlock() {
            OVERLAPPED at{};
            UnlockFileEx(h, 0, MAXDWORD, MAXDWORD, &at);
        }
    } unlock{h};
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(h, &size))
        return set_last_error(error, path_, "cannot look at it", GetLastError());
    const int64_t before = size.QuadPart;
    std::string text;
    if (before > 0) {
        char last = '\n';
        DWORD got = 0;
        OVERLAPPED at{};
        at.Offset = DWORD(uint64_t(before - 1) & 0xffffffffu);
        at.OffsetHigh = DWORD(uint64_t(before - 1) >> 32);
        if (ReadFile(h, &last, 1, &got, &at) && got == 1 && last != '\n') {
            const bool crlf = line.size() >= 2 && line.substr(line.size() - 2) == "\r\n";
            text = crlf ? "\r\n" : "\n";
        }
    }
    text.append(line);
    DWORD put = 0;
    bool ok = seek_to(h, before, FILE_BEGIN) &&
              WriteFile(h, text.data(), DWORD(text.size()), &put, nullptr) && put == text.size();
    DWORD code = ok ? 0 : GetLastError();
    if (ok && !FlushFileBuffers(h)) {
        ok = false;
        code = GetLastError();
    }
    if (ok) return true;
    if (code == 0) code = ERROR_DISK_FULL;  // a short write says no reason of its own
    if (!seek_to(h, before, FILE_BEGIN) || !SetEndOfFile(h))
        return set_error(error, path_,
                         "cannot write: " + windows::message_of(code) +
                             "; and the part written could not be removed: " +
                             windows::message_of(GetLastError()));
    return set_error(error, path_, "cannot write: " + windows::message_of(code));
}

bool AppendFile::close(std::string* error) {
    if (fd_ < 0) return true;
    const int fd = fd_;
    fd_ = -1;
    if (::_close(fd) != 0) return set_errno(error, path_, "cannot close", errno);
    return true;
}

// Windows has neither SIGPIPE nor SIGXFSZ: a failed write returns its error already.
void ignore_write_signals() {}

// --- stop signals: the console's Ctrl+C, Ctrl+Break and close ---

namespace {

// The handler in force (the newest StopSignals'); null once it has run, so that a second
// event ends the process, as SA_RESETHAND does on Linux.
std::atomic<void (*)(int)> stop_handler{nullptr};

BOOL WINAPI on_console_event(DWORD event) {
    int sig;
    switch (event) {
        case CTRL_C_EVENT:
            sig = SIGINT;
            break;
        case CTRL_BREAK_EVENT:
            sig = SIGTERM;
            break;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            sig = 1;
            break;  // SIGHUP's number: the terminal went away
        default:
            return FALSE;
    }
    void (*handler)(int) = stop_handler.exchange(nullptr);
    if (!handler) return FALSE;  // the default: the process ends
    handler(sig);
    // After a close the process is ended when this returns: the run is given the time to
    // stop at its next call into the machine and write its record's end.
    if (sig == 1) Sleep(2000);
    return TRUE;
}

}  // namespace

struct StopSignals::Saved {
    void (*before)(int) = nullptr;
};

StopSignals::StopSignals(void (*on_stop)(int)) : saved_(std::make_unique<Saved>()) {
    static const bool registered = SetConsoleCtrlHandler(on_console_event, TRUE) != 0;
    (void)registered;
    saved_->before = stop_handler.exchange(on_stop);
}

StopSignals::~StopSignals() {
    stop_handler.store(saved_->before);
}

bool open_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (_get_osfhandle(fd) != -1) continue;
        // Opened the wrong way round, as on Linux: reading or writing through it still fails.
        const int opened = ::_wopen(L"NUL", (fd == 0 ? _O_WRONLY : _O_RDONLY) | _O_BINARY);
        if (opened < 0) return false;
        if (opened != fd) {
            const int moved = ::_dup2(opened, fd);
            ::_close(opened);
            if (moved != 0) return false;
        }
    }
    return true;
}

bool start_process() {
    const bool open = open_standard_descriptors();
    ignore_write_signals();
    // What the programs print is UTF-8, byte for byte as on Linux: no CR added before LF, and
    // a console shows it as UTF-8.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    SetConsoleOutputCP(CP_UTF8);
    return open;
}

bool start_process(int* argc, char*** argv) {
    const bool open = start_process();
    // The arguments as Windows has them, UTF-16, made UTF-8: the narrow ones the C library
    // gives main are in the process's code page, which may lack letters of the name.
    int count = 0;
    LPWSTR* wide_args = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide_args) return open;
    static std::vector<std::string> kept;
    static std::vector<char*> pointers;
    kept.clear();
    for (int i = 0; i < count; ++i) kept.push_back(windows::narrow(wide_args[i]));
    LocalFree(wide_args);
    pointers.clear();
    for (auto& s : kept) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    *argc = count;
    *argv = pointers.data();
    return open;
}

unsigned usable_cores() {
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
        return unsigned(std::popcount(uint64_t(process)));
    return std::max(1u, std::thread::hardware_concurrency());
}

// --- reading ---

int open_regular(const std::string& path, std::string* error) {
    if (path.empty()) {
        set_error(error, path, "empty file name");
        return -1;
    }
    const HANDLE h = CreateFileW(windows::wide(path).c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        set_errno(error, path, "cannot open", windows::errno_of(code));
        return -1;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const DWORD type = GetFileType(h);
    const char* kind = nullptr;
    if (type != FILE_TYPE_DISK)
        kind = type == FILE_TYPE_PIPE ? "is a FIFO" : "is a device";
    else if (GetFileInformationByHandle(h, &info) &&
             (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        kind = "is a directory";
    if (kind) {
        CloseHandle(h);
        set_error(error, path, kind);
        return -1;
    }
    const int fd = descriptor_of(h, _O_RDONLY);
    if (fd < 0) set_errno(error, path, "cannot open", errno);
    return fd;
}

namespace descriptor {

int create_exclusive(const std::string& path) {
    const HANDLE h = create_new(path);
    if (h == INVALID_HANDLE_VALUE) {
        errno = windows::errno_of(GetLastError());
        return -1;
    }
    return descriptor_of(h, 0);
}

bool truncate_to(int fd, uint64_t size) {
    return _chsize_s(fd, int64_t(size)) == 0;
}

}  // namespace descriptor

bool read_regular(const std::string& path, size_t max_bytes, std::string* out, std::string* error) {
    const int fd = open_regular(path, error);
    if (fd < 0) return false;
    struct Closer {
        int fd;
        ~Closer() { ::_close(fd); }
    } closer{fd};
    const int64_t size = _filelengthi64(fd);
    if (size >= 0 && uint64_t(size) > max_bytes)
        return set_error(error, path, "larger than " + std::to_string(max_bytes) + " bytes");
    out->clear();
    char buf[65536];
    for (;;) {
        const int n = ::_read(fd, buf, sizeof buf);
        if (n < 0) return set_errno(error, path, "cannot read", errno);
        if (n == 0) break;
        if (out->size() + size_t(n) > max_bytes)
            return set_error(error, path, "larger than " + std::to_string(max_bytes) + " bytes");
        out->append(buf, size_t(n));
    }
    return true;
}

}  // namespace hostio
