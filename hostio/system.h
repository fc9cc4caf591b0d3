// What the programs ask of the host system besides whole files (hostio/files.h): what is at
// a name, folders, random bytes, the local time, sleeping on a word until another thread
// changes it. Each host system's side (hostio/posix/, hostio/windows/) gives these, so that
// nothing else of ours calls the system directly. Names are UTF-8 on every system.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace hostio {

enum class FileKind { missing, regular, directory, fifo, device, socket, link, other };

struct FileInfo {
    FileKind kind = FileKind::missing;
    // errno when the name could not be looked at (ENOENT, ENOTDIR: kind is missing).
    int error = 0;
    // Which file it is: the same two numbers are the same file, through any name.
    uint64_t volume = 0;
    uint64_t file = 0;
    uint64_t size = 0;
};

// What is at `path`: with follow, what a symbolic link names (stat), else the link itself
// (lstat).
FileInfo file_info(const std::string& path, bool follow = true);
inline bool is_directory(const std::string& path) {
    return file_info(path).kind == FileKind::directory;
}

// Whether folders and files can be made in the existing folder `folder`; else errno.
int can_make_in(const std::string& folder);
// Makes one folder (its parent must exist); 0 or errno (EEXIST when the name is taken).
int make_directory(const std::string& path);
// Removes a file (not a folder); 0 or errno.
int remove_file(const std::string& path);
// Makes a new folder named `pattern` with its last six characters (XXXXXX) replaced, as
// mkdtemp does, readable by its owner only where the system has owners; "" when it cannot.
std::string make_temp_directory(const std::string& pattern);
// The folder for temporary files: TMPDIR, else /tmp (Windows: its own, TMP or TEMP).
std::string temp_folder();
// The names in a folder, "." and ".." left out; false with errno in *err when it cannot be
// read.
bool folder_names(const std::string& folder, std::vector<std::string>* names, int* err);

// Where a system keeps a user's data of programs when it has no HOME: Windows's local
// application data folder (%LOCALAPPDATA%); "" on Linux, where HOME and XDG_DATA_HOME say.
std::string user_data_folder();

// The computer's name on its network (Linux: the kernel's host name; Windows: the computer's
// DNS host name), "" when the system does not say.
std::string host_name();

// The full path of the running program's executable, "" when the system does not say.
std::string executable_path();

// Fills out with random bytes from the system; 0 or errno.
int random_bytes(void* out, size_t n);

// A file-system path from a UTF-8 name and back: std::filesystem takes a plain string in the
// system's code page, which on Windows is not UTF-8.
std::filesystem::path fs_path(std::string_view utf8);
std::string utf8_path(const std::filesystem::path& path);
// The same with "/" between folders on every system (a link in a page).
inline std::string utf8_generic_path(const std::filesystem::path& path) {
    const std::u8string s = path.generic_u8string();
    return std::string(s.begin(), s.end());
}

// The calendar time t in the host's time zone, and how far east of UTC that zone is at t, in
// seconds.
std::tm local_time(std::time_t t, int64_t* utc_offset_s = nullptr);
std::tm utc_time(std::time_t t);

// Lets the calling thread sleep as finely as the system can (Linux: 1 ns of timer slack
// instead of 50 µs; Windows: 1-ms timer periods), for a thread that keeps machine time on
// the wall clock.
void fine_sleeps();
// Sleeps until `word` no longer holds `seen`, until the monotonic clock (CLOCK_MONOTONIC, in
// ns) reaches `until_ns`, or spuriously; wake_one() ends the sleep of one thread after the
// word was changed.
void wait_on(std::atomic<uint32_t>& word, uint32_t seen, int64_t until_ns);
void wake_one(std::atomic<uint32_t>& word);

// The sound library of the host (ALSA on Linux) prints its own complaints on standard error
// (every card it did not find); they are silenced where it offers a way.
void quiet_sound_library();

}  // namespace hostio
