// hostio/system.h on Windows: the wide calls, names converted from UTF-8.
#include <windows.h>
// After windows.h, which they need:
#include <bcrypt.h>
#include <io.h>
#include <timeapi.h>

#include <cerrno>
#include <random>

#include "hostio/system.h"
#include "hostio/windows/wide.h"

namespace hostio {

FileInfo file_info(const std::string& path, bool follow) {
    FileInfo info;
    // A link itself is opened with FILE_FLAG_OPEN_REPARSE_POINT; a folder needs backup
    // semantics to be opened at all.
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    const HANDLE h = CreateFileW(windows::wide(path).c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        info.error = windows::errno_of(GetLastError());
        return info;
    }
    const DWORD type = GetFileType(h);
    BY_HANDLE_FILE_INFORMATION bh{};
    if (type == FILE_TYPE_CHAR) {
        info.kind = FileKind::device;
    } else if (type == FILE_TYPE_PIPE) {
        info.kind = FileKind::fifo;
    } else if (GetFileInformationByHandle(h, &bh)) {
        if (!follow && (bh.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
            info.kind = FileKind::link;
        else if (bh.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            info.kind = FileKind::directory;
        else
            info.kind = FileKind::regular;
        info.volume = bh.dwVolumeSerialNumber;
        info.file = (uint64_t(bh.nFileIndexHigh) << 32) | bh.nFileIndexLow;
        info.size = (uint64_t(bh.nFileSizeHigh) << 32) | bh.nFileSizeLow;
    } else {
        info.kind = FileKind::other;
    }
    CloseHandle(h);
    return info;
}

int can_make_in(const std::string& folder) {
    // Windows says whether a folder can be made only by making one: a probe is made and
    // removed again.
    std::random_device entropy;
    const std::string probe = folder + "/.probe-" + std::to_string(entropy());
    if (!CreateDirectoryW(windows::wide(probe).c_str(), nullptr))
        return windows::errno_of(GetLastError());
    RemoveDirectoryW(windows::wide(probe).c_str());
    return 0;
}

int make_directory(const std::string& path) {
    return CreateDirectoryW(windows::wide(path).c_str(), nullptr)
               ? 0
               : windows::errno_of(GetLastError());
}

int remove_file(const std::string& path) {
    return DeleteFileW(windows::wide(path).c_str()) ? 0 : windows::errno_of(GetLastError());
}

std::string make_temp_directory(const std::string& pattern) {
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    if (pattern.size() < 6) return {};
    std::random_device entropy;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = pattern;
        for (size_t i = name.size() - 6; i < name.size(); ++i) name[i] = kChars[entropy() % 36];
        if (CreateDirectoryW(windows::wide(name).c_str(), nullptr)) return name;
        if (GetLastError() != ERROR_ALREADY_EXISTS) return {};
    }
    return {};
}

std::string temp_folder() {
    wchar_t buf[MAX_PATH + 2];
    const DWORD n = GetTempPathW(MAX_PATH + 2, buf);
    std::string folder =
        n > 0 && n <= MAX_PATH + 1 ? windows::narrow(std::wstring_view(buf, n)) : ".";
    while (folder.size() > 3 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
    return folder;
}

bool folder_names(const std::string& folder, std::vector<std::string>* names, int* err) {
    names->clear();
    WIN32_FIND_DATAW found;
    const HANDLE h = FindFirstFileW(windows::wide(folder + "/*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND) return true;  // an empty folder (a drive's root)
        if (err) *err = windows::errno_of(code);
        return false;
    }
    do {
        const std::string name = windows::narrow(found.cFileName);
        if (name != "." && name != "..") names->push_back(name);
    } while (FindNextFileW(h, &found));
    FindClose(h);
    return true;
}

std::string user_data_folder() {
    const DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", nullptr, 0);
    if (n == 0) return "";
    std::wstring value(n, L'\0');
    const DWORD got = GetEnvironmentVariableW(L"LOCALAPPDATA", value.data(), n);
    return got == 0 || got >= n ? "" : windows::narrow(std::wstring_view(value.data(), got));
}

std::string host_name() {
    wchar_t name[256];
    DWORD n = 256;
    if (!GetComputerNameExW(ComputerNameDnsHostname, name, &n)) return "";
    return windows::narrow(std::wstring_view(name, n));
}

std::string executable_path() {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buf.data(), DWORD(buf.size()));
        if (n == 0) return "";
        if (n < buf.size()) return windows::narrow(std::wstring_view(buf.data(), n));
        buf.resize(buf.size() * 2);  // cut short: a longer path
    }
}

int random_bytes(void* out, size_t n) {
    const NTSTATUS s = BCryptGenRandom(nullptr, static_cast<PUCHAR>(out), ULONG(n),
                                       BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    return s == 0 ? 0 : EIO;
}

std::filesystem::path fs_path(std::string_view utf8) {
    return std::filesystem::path(windows::wide(utf8));
}

std::string utf8_path(const std::filesystem::path& path) {
    return windows::narrow(path.native());
}

std::tm local_time(std::time_t t, int64_t* utc_offset_s) {
    std::tm local{};
    localtime_s(&local, &t);
    if (utc_offset_s) {
        // The zone's offset at t: the local calendar time read as if it were UTC, less t.
        std::tm as_utc = local;
        *utc_offset_s = int64_t(_mkgmtime(&as_utc)) - int64_t(t);
    }
    return local;
}

std::tm utc_time(std::time_t t) {
    std::tm utc{};
    gmtime_s(&utc, &t);
    return utc;
}

void fine_sleeps() {
    // The system's timer ticks every 15.6 ms unless a program asks for 1 ms; asked once for
    // the process (Windows keeps the request until the process ends).
    static const bool asked = timeBeginPeriod(1) == TIMERR_NOERROR;
    (void)asked;
}

void wait_on(std::atomic<uint32_t>& word, uint32_t seen, int64_t until_ns) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t left_ns = until_ns - (int64_t(now.tv_sec) * 1000000000 + now.tv_nsec);
    if (left_ns <= 0) return;
    // WaitOnAddress counts whole milliseconds (the system's timer ticks each 1 ms once
    // fine_sleeps asked for it): what is left is rounded to the nearest, and under half a
    // millisecond is left to the caller's closing spin.
    const DWORD ms = DWORD((left_ns + 500000) / 1000000);
    if (ms == 0) return;
    WaitOnAddress(reinterpret_cast<volatile void*>(&word), &seen, sizeof seen, ms);
}

void wake_one(std::atomic<uint32_t>& word) {
    WakeByAddressSingle(reinterpret_cast<void*>(&word));
}

// The sound driver on Windows prints nothing of its own.
void quiet_sound_library() {}

}  // namespace hostio
