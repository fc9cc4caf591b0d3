// Files the project writes and reads on the host. Every program, front end and tool writes
// through here, so that:
//  - a new or replaced file appears under its name only when it is whole (a run stopped
//    half-way, by a signal or a full disk, leaves the name as it was);
//  - nothing is ever opened through a temporary name that someone else planted (a file or a
//    symbolic link), and nothing is created outside the folder of the name given;
//  - an existing regular file is replaced only when the caller says the user asked for it,
//    and only a regular file is ever replaced: a device, a FIFO or "-" (standard output) is
//    written through, never renamed over;
//  - a line appended to a results file is appended whole or not at all.
//
// Reading goes through here too where the project expects a regular file (an archive, an
// input script, a picture): a FIFO or a device is refused at once instead of blocking.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace hostio {

struct OutputOptions {
    // An existing regular file of that name may be replaced (the user asked, e.g. --force).
    bool replace = false;
    // Data and name are on the disk when commit() returns (fsync of the file and its folder).
    bool sync = true;
    // A new file that only its owner may read or write (mode 0600 where files have modes), a
    // key for instance.
    bool owner_only = false;
};

// One output being written.
//
// What open() does with the name:
//  - "-": standard output, written through;
//  - nothing there: a temporary file is created exclusively in the name's folder and renamed
//    to the name by commit(), which fails rather than replace something that appeared there
//    meanwhile;
//  - a regular file: refused unless options.replace; else as above, replaced by commit()
//    (the new file keeps the old one's permission bits);
//  - a symbolic link: followed; what it names is treated as the name (its folder holds the
//    temporary file), so the link stays a link;
//  - a device, a FIFO or a socket: written through (a FIFO that has no reader is refused
//    rather than waited on);
//  - a directory, or a folder that does not exist: refused.
class Output {
  public:
    Output() = default;
    Output(Output&& other) noexcept;
    Output& operator=(Output&& other) noexcept;
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    // An output that was neither committed nor abandoned is abandoned.
    ~Output();

    bool open(const std::string& path, const OutputOptions& options, std::string* error);

    // Appends bytes at the end of what was written. After a failure every later call fails
    // and commit() reports the first error.
    bool write(const void* data, size_t size);
    bool write(std::string_view text) { return write(text.data(), text.size()); }
    // Overwrites bytes already written (a header completed at the end); only where seekable().
    bool write_at(uint64_t offset, const void* data, size_t size);
    // A regular file (new or replaced) can be written at an offset; a device or FIFO cannot.
    bool seekable() const { return temp_.size() > 0; }
    // Bytes written so far through write().
    uint64_t size() const { return size_; }

    // Makes the output whole under its name. false (with *error) when any write failed or
    // the file could not be put in place; the name is then left as it was.
    bool commit(std::string* error);
    // Gives up: the temporary file is removed, the name is left as it was.
    void abandon();

    bool is_open() const { return fd_ >= 0; }
    // The name as given to open().
    const std::string& path() const { return path_; }

  private:
    void fail(int err, const char* what);
    void close_fd();

    int fd_ = -1;
    bool own_fd_ = false;  // false for standard output
    std::string path_;     // as given
    std::string target_;   // the name the file goes to (a link followed)
    std::string temp_;     // empty when written through
    bool must_not_exist_ = false;
    bool sync_ = true;
    uint64_t size_ = 0;
    int errno_ = 0;
    std::string failed_what_;
};

// The whole file at once, through Output.
bool write_file(const std::string& path, std::string_view bytes, const OutputOptions& options,
                std::string* error);

// Puts `text` over an existing regular file's bytes in place (a link is not followed), when it
// fits in the blocks the file holds already and under the process's file-size limit: a folder
// that has filled up has no room for the temporary file a whole replacement needs. false when
// it does not fit or cannot be written; the file may then hold part of the new text.
bool overwrite_in_place(const std::string& path, std::string_view text);

// Checks, before a program starts, that an output could be written under `path` as open()
// would write it: its folder exists and a temporary file can be created there (it is removed
// again), or it is a device or FIFO that can be opened, and an existing regular file is there
// only when options.replace. Writes nothing under the name itself.
bool check_output(const std::string& path, const OutputOptions& options, std::string* error);

// A results file: lines appended whole, one write() each.
//
// open() takes a regular file only (creating it when missing); a directory, a device, a FIFO
// (or a link to one) is refused without blocking. append() holds an exclusive lock on the
// file while it works, so that concurrent runs never interleave or cut each other's lines:
// when the file does not end in a line end, the new line starts on a line of its own (the line
// end of `line` itself is used); the text goes out in one write() and is flushed to the disk;
// a short or failed write (a full disk, a file-size limit) truncates the file back to its
// length before the call, so no fragment is left. A lock that another process holds is
// waited for kLockWaitSeconds at most; after that, or when a signal arrives during the
// wait, the line is not written and append() fails saying so.
inline constexpr int kLockWaitSeconds = 5;

class AppendFile {
  public:
    AppendFile() = default;
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;
    ~AppendFile();

    bool open(const std::string& path, std::string* error);
    bool append(std::string_view line, std::string* error);
    bool close(std::string* error);
    bool is_open() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
    std::string path_;
};

// open(), append() and close() in one call.
bool append_line(const std::string& path, std::string_view line, std::string* error);

// Makes write failures errors instead of deaths: SIGPIPE (a closed standard error or pipe)
// and SIGXFSZ (a file-size limit) are ignored, so write() returns EPIPE or EFBIG and the
// caller can report it and keep what it has. Every program's main calls this first.
void ignore_write_signals();

// While it lives, SIGINT, SIGTERM and SIGHUP (the operator's Ctrl+C, a kill, a closed
// terminal) call `on_stop` with the signal, from the signal handler, so it may only set an
// atomic flag. Each handler is reset to the default as it runs, so that a second signal ends
// the process at once. The handlers from before are put back at the end. The front ends
// and the record stop a run through this; nothing else of ours handles these signals.
class StopSignals {
  public:
    explicit StopSignals(void (*on_stop)(int signal));
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

  private:
    struct Saved;
    std::unique_ptr<Saved> saved_;
};

// Makes sure descriptors 0, 1 and 2 are open, on /dev/null where they are not, so that no
// file the program opens later takes the place of standard input, output or error (a
// program started with `>&- 2>&-` would otherwise write its messages into its data files).
// Reading or writing through a descriptor so held fails, as it did while it was closed.
// Every program's main calls this first, before it opens anything. false when one could
// not be opened (the process should then end: it cannot say why).
bool open_standard_descriptors();

// What every program's main does first: open_standard_descriptors(), then
// ignore_write_signals(). false as open_standard_descriptors().
bool start_process();
// The same, and the program's arguments as UTF-8: on Windows they are taken again from the
// command line as Windows keeps it (UTF-16), since those main is given are in a code page
// that may lack letters of a name or a path; elsewhere they are left as they are.
bool start_process(int* argc, char*** argv);

// The processors this process may run on (its affinity: `taskset -c 0-2` gives 3), at
// least 1: how many threads a tool's parallel work takes by default.
unsigned usable_cores();

// Opens a file the project reads and expects to be a regular file. A directory, a device or
// a FIFO is refused at once (the open does not block). Returns the descriptor (close it) or
// -1 with *error.
int open_regular(const std::string& path, std::string* error);

// Reads a whole regular file of at most `max_bytes` bytes.
bool read_regular(const std::string& path, size_t max_bytes, std::string* out, std::string* error);

}  // namespace hostio
