// pak create and pak zip: host-side writing through the archive writer.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "archive/writer.h"
#include "hostio/files.h"
#include "hostio/text.h"
#include "tools/pak/commands.h"
#include "tools/pak/temporaries.h"

namespace pak {

namespace {

const char kCreateHelp[] =
    "usage: pak create ARCHIVE [options] PATH[=NAME]...\n"
    "Builds ARCHIVE from the files given; '-' as PATH is standard input, '-' as ARCHIVE\n"
    "standard output. NAME is the member's name (default: the file's name without its\n"
    "directory); PATH and NAME are split at the last '='. Member names are compared\n"
    "without regard to the case of a-z and must differ; a name is a relative path with\n"
    "no '..' part and no control byte ('/' and '\\' both separate parts). Only regular\n"
    "files are read. An existing ARCHIVE is replaced only with --force.\n"
    "ARCHIVE is written to a hidden .ARCHIVE.XXXXXXXXXXXX.tmp beside it and takes its\n"
    "name when whole. A run stopped by SIGINT, SIGTERM or SIGHUP removes that file; one\n"
    "killed outright (SIGKILL) may leave it, and the next pak create of ARCHIVE removes it.\n"
    "options:\n"
    "  --method stored|implode|auto   auto (default) implodes and keeps the member\n"
    "                                 stored when that is not smaller; implode always\n"
    "                                 implodes\n"
    "  --window 4096|8192             imploding window (default: per member)\n"
    "  --literal-tree yes|no|auto     imploding with a literal tree (default: per member;\n"
    "                                 automatic choices use only 4096 without and 8192\n"
    "                                 with a literal tree)\n"
    "  --password-file FILE           encrypt every member with the password in FILE\n"
    "                                 (its first line, without the line end)\n"
    "  --force                        replace ARCHIVE when it exists (a regular file)\n"
    "  --                             what follows are all files\n";

const char kZipHelp[] =
    "usage: pak zip ARCHIVE OUT.zip [--force]\n"
    "Writes OUT.zip holding ARCHIVE's members with the same member data (stored,\n"
    "imploded and encrypted as they are), for checking with standard .zip tools.\n"
    "'-' as ARCHIVE is standard input, as OUT.zip standard output. An existing\n"
    "OUT.zip is replaced only with --force.\n";

// An archive to copy is read whole; this bounds what is taken.
constexpr size_t kMaxArchive = 0xFFFFFFFFu;

int usage_error(const char* help, const std::string& message) {
    std::fprintf(stderr, "pak: %s\n%s", message.c_str(), help);
    return 2;
}

std::string shown(const std::string& s) {
    return hostio::printable(s);
}

// Content read from a regular file as often as the compressor needs it, never held
// whole. Reads that come up short mean the file changed under us.
class FileContent final : public archive::Content {
  public:
    FileContent(int fd, uint64_t base, uint64_t size, std::string path)
        : fd_(fd), base_(base), size_(size), path_(std::move(path)) {}
    ~FileContent() override { ::close(fd_); }
    FileContent(const FileContent&) = delete;
    FileContent& operator=(const FileContent&) = delete;

    uint64_t size() const override { return size_; }
    void read(uint64_t offset, uint8_t* out, size_t size) const override {
        while (size > 0) {
            const ssize_t n = ::pread(fd_, out, size, static_cast<off_t>(base_ + offset));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw archive::WriteError(shown(path_) + ": " + std::strerror(errno));
            if (n == 0) throw archive::WriteError(shown(path_) + ": became shorter while read");
            out += n;
            size -= static_cast<size_t>(n);
            offset += static_cast<uint64_t>(n);
        }
    }

  private:
    int fd_;
    uint64_t base_;  // where the content starts in the file
    uint64_t size_;
    std::string path_;
};

std::string size_problem() {
    return "larger than " + std::to_string(archive::kMaxContent) +
           " bytes, the most a member can hold";
}

// Standard input that is not a regular file (a pipe, a terminal) is read to its end into
// a file without a name beside the archive (O_TMPFILE: it never appears in the folder and
// goes when it is closed), or into memory where the file system has no such files.
std::unique_ptr<archive::Content> spool_stdin(const std::string& archive_path,
                                              std::vector<uint8_t>& memory, std::string* error) {
    error->clear();
    std::string folder = ".";
    if (archive_path != "-") {
        const std::filesystem::path p(archive_path);
        if (p.has_parent_path()) folder = p.parent_path().string();
    }
    const int fd = ::open(folder.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
    uint64_t total = 0;
    std::vector<uint8_t> buf(size_t{1} << 16);
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = std::string("standard input: ") + std::strerror(errno);
            break;
        }
        if (n == 0) break;
        total += static_cast<uint64_t>(n);
        if (total > archive::kMaxContent) {
            *error = "standard input: " + size_problem();
            break;
        }
        if (fd < 0) {
            memory.insert(memory.end(), buf.data(), buf.data() + n);
            continue;
        }
        const char* p = reinterpret_cast<const char*>(buf.data());
        for (size_t left = static_cast<size_t>(n); left > 0;) {
            const ssize_t w = ::write(fd, p, left);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                *error = "standard input: cannot keep it in " + shown(folder) + ": " +
                         std::strerror(w < 0 ? errno : EIO);
                break;
            }
            p += w;
            left -= static_cast<size_t>(w);
        }
        if (!error->empty()) break;
    }
    if (!error->empty()) {
        if (fd >= 0) ::close(fd);
        return nullptr;
    }
    if (fd < 0) return std::make_unique<archive::MemoryContent>(memory);
    return std::make_unique<FileContent>(fd, 0, total, "standard input");
}

// An input file opened for reading; only a regular file, or "-" for standard input.
std::unique_ptr<archive::Content> open_input(const std::string& path,
                                             const std::string& archive_path,
                                             std::vector<uint8_t>& stdin_memory,
                                             std::string* error) {
    if (path == "-") {
        struct stat st;
        if (::fstat(STDIN_FILENO, &st) != 0) {
            *error = std::string("standard input: ") + std::strerror(errno);
            return nullptr;
        }
        if (S_ISREG(st.st_mode)) {
            // A file given as standard input: its content from where it stands.
            const off_t at = ::lseek(STDIN_FILENO, 0, SEEK_CUR);
            const uint64_t base = at > 0 ? static_cast<uint64_t>(at) : 0;
            const uint64_t size = static_cast<uint64_t>(st.st_size) > base
                                      ? static_cast<uint64_t>(st.st_size) - base
                                      : 0;
            if (size > archive::kMaxContent) {
                *error = "standard input: " + size_problem();
                return nullptr;
            }
            const int fd = ::dup(STDIN_FILENO);
            if (fd < 0) {
                *error = std::string("standard input: ") + std::strerror(errno);
                return nullptr;
            }
            return std::make_unique<FileContent>(fd, base, size, "standard input");
        }
        return spool_stdin(archive_path, stdin_memory, error);
    }
    const int fd = hostio::open_regular(path, error);
    if (fd < 0) return nullptr;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        *error = shown(path) + ": " + std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    if (static_cast<uint64_t>(st.st_size) > archive::kMaxContent) {
        *error = shown(path) + ": " + size_problem();
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<FileContent>(fd, 0, static_cast<uint64_t>(st.st_size), path);
}

// Bytes to an Output; a failed write ends the writing (the Output keeps the reason).
struct OutputFailed {};

class OutputSink final : public archive::Sink {
  public:
    explicit OutputSink(hostio::Output& out) : out_(out) {}
    void write(const uint8_t* data, size_t size) override {
        if (!out_.write(data, size)) throw OutputFailed{};
    }

  private:
    hostio::Output& out_;
};

}  // namespace

bool read_password(const std::string& path, std::string* password, std::string* error) {
    if (!hostio::read_regular(path, kMaxPasswordFile, password, error)) return false;
    const size_t eol = password->find_first_of("\r\n");
    if (eol != std::string::npos) password->resize(eol);
    return true;
}

void report_output_error(const std::string& error) {
    const bool exists = error.find("exists already") != std::string::npos;
    std::fprintf(stderr, "pak: %s%s\n", error.c_str(), exists ? " (--force replaces it)" : "");
}

bool wants_help(const std::vector<std::string>& args) {
    for (const std::string& a : args) {
        if (a == "--") return false;
        if (a == "--help" || a == "-h") return true;
    }
    return false;
}

namespace {

// What a pak create command line asks for.
struct CreateRequest {
    archive::WriteOptions options;
    std::string archive_path;
    std::vector<std::string> inputs;  // PATH[=NAME], in order
    std::string password_file;
    bool force = false;
};

// The value named by `word` among `choices`, if any.
template <class T>
std::optional<T> choice(const std::string& word,
                        std::initializer_list<std::pair<const char*, T>> choices) {
    for (const auto& [name, value] : choices) {
        if (word == name) return value;
    }
    return std::nullopt;
}

// Takes the value of an option that has one; the problem, or empty when it is taken.
std::string set_option(const std::string& option, const std::string& value, CreateRequest& r) {
    using archive::MethodChoice;
    using archive::TreeChoice;
    if (option == "--method") {
        const auto method = choice<MethodChoice>(value, {{"stored", MethodChoice::stored},
                                                         {"implode", MethodChoice::implode},
                                                         {"auto", MethodChoice::automatic}});
        if (!method) return "--method: stored, implode or auto, not '" + shown(value) + "'";
        r.options.method = *method;
    } else if (option == "--window") {
        const auto window = choice<uint16_t>(value, {{"4096", 4096}, {"8192", 8192}});
        if (!window) return "--window: 4096 or 8192, not '" + shown(value) + "'";
        r.options.window = *window;
    } else if (option == "--literal-tree") {
        const auto tree = choice<TreeChoice>(
            value,
            {{"yes", TreeChoice::yes}, {"no", TreeChoice::no}, {"auto", TreeChoice::automatic}});
        if (!tree) return "--literal-tree: yes, no or auto, not '" + shown(value) + "'";
        r.options.literal_tree = *tree;
    } else if (option == "--password-file") {
        r.password_file = value;
    } else {
        return "unknown option " + shown(option);
    }
    return {};
}

// Reads the command line into r: the archive comes first among the words that are not
// options, the inputs after it; options may stand anywhere before "--". The problem of
// a usage error, or empty.
std::string parse_create(const std::vector<std::string>& args, CreateRequest& r) {
    bool have_archive = false;
    bool files_only = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (!files_only && a == "--") {
            files_only = true;
            continue;
        }
        const bool option = !files_only && a.size() > 2 && a.compare(0, 2, "--") == 0;
        if (!option) {
            if (!have_archive) {
                r.archive_path = a;
                have_archive = true;
            } else {
                r.inputs.push_back(a);
            }
        } else if (a == "--force") {
            r.force = true;
        } else if (i + 1 >= args.size()) {
            return a + " needs a value";
        } else if (std::string problem = set_option(a, args[++i], r); !problem.empty()) {
            return problem;
        }
    }
    if (!have_archive) return "no archive named";
    if (r.inputs.empty()) return "no files to put in " + shown(r.archive_path);
    return {};
}

// PATH[=NAME] split at the last '='; without one the name is the file's name without
// its folder.
std::pair<std::string, std::string> path_and_name(const std::string& input) {
    const size_t eq = input.rfind('=');
    if (eq != std::string::npos) return {input.substr(0, eq), input.substr(eq + 1)};
    return {input, std::filesystem::path(input).filename().string()};
}

// Why a member name cannot be stored, or empty: a name is a relative path without ".."
// parts and without control bytes, for an extraction takes it as the file to write.
// Both '/' and '\\' separate parts, as they do on DOS.
std::string name_problem(const std::string& name) {
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F) return "holds a control byte";
    }
    if (!name.empty() && (name[0] == '/' || name[0] == '\\')) return "is an absolute path";
    if (name.size() >= 2 && name[1] == ':') return "names a drive";
    for (size_t start = 0; start <= name.size();) {
        const size_t end = std::min(name.find_first_of("/\\", start), name.size());
        if (name.compare(start, end - start, "..") == 0) return "has a '..' part";
        start = end + 1;
    }
    return {};
}

// A failure of the whole command, named after the archive; status 1.
int archive_failure(const std::string& archive_path, const std::string& what) {
    std::fprintf(stderr, "pak: %s: %s\n", shown(archive_path).c_str(), what.c_str());
    return 1;
}

// The inputs opened, in order, and what holds them open.
struct OpenedInputs {
    std::vector<archive::MemberSource> members;
    std::vector<std::unique_ptr<archive::Content>> contents;
    std::vector<uint8_t> stdin_memory;
};

// Opens every input of r; the exit status of the first that fails (after its message),
// or 0.
int open_inputs(const CreateRequest& r, OpenedInputs& opened) {
    bool stdin_used = false;
    std::string error;
    for (const std::string& input : r.inputs) {
        const auto [path, name] = path_and_name(input);
        if (const std::string problem = name_problem(name); !problem.empty()) {
            std::fprintf(stderr, "pak: member name '%s' %s\n", shown(name).c_str(),
                         problem.c_str());
            return 2;
        }
        if (path == "-") {
            if (stdin_used) return usage_error(kCreateHelp, "standard input given twice");
            stdin_used = true;
        }
        std::unique_ptr<archive::Content> content =
            open_input(path, r.archive_path, opened.stdin_memory, &error);
        if (!content) return archive_failure(r.archive_path, error);
        opened.members.push_back({name, content.get()});
        opened.contents.push_back(std::move(content));
    }
    return 0;
}

// Writes the archive to its place, which only a whole archive takes; the exit status.
int write_archive_file(const CreateRequest& r, const std::vector<archive::MemberSource>& members) {
    std::string error;
    hostio::Output out;
    // What a run killed outright left (no run of ours holds its lock any more).
    remove_leftover_temporaries(r.archive_path);
    if (!out.open(r.archive_path, {.replace = r.force}, &error)) {
        report_output_error(error);
        return 1;
    }
    // From here a stopping signal removes the temporary file before it ends the run.
    guard_temporary(r.archive_path);
    struct Released {
        ~Released() { release_temporary(); }
    } released;
    try {
        OutputSink sink(out);
        archive::write_archive(members, r.options, sink);
    } catch (const OutputFailed&) {
        out.commit(&error);  // fails, with the first write's reason
        std::fprintf(stderr, "pak: %s\n", error.c_str());
        return 1;
    } catch (const std::exception& e) {
        out.abandon();
        return archive_failure(r.archive_path, e.what());
    }
    if (!out.commit(&error)) {
        std::fprintf(stderr, "pak: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int cmd_create(const std::vector<std::string>& args) {
    if (wants_help(args)) {
        std::fputs(kCreateHelp, stdout);
        return 0;
    }
    CreateRequest request;
    if (const std::string problem = parse_create(args, request); !problem.empty())
        return usage_error(kCreateHelp, problem);
    if (!request.password_file.empty()) {
        std::string password, error;
        if (!read_password(request.password_file, &password, &error))
            return archive_failure(request.archive_path, error);
        request.options.password = password;
    }
    // Every input is opened, and the archive's place taken, before anything is read, so
    // that a wrong name fails at once and not after a long compression.
    OpenedInputs opened;
    if (const int status = open_inputs(request, opened); status != 0) return status;
    return write_archive_file(request, opened.members);
}

int cmd_zip(const std::vector<std::string>& args) {
    if (wants_help(args)) {
        std::fputs(kZipHelp, stdout);
        return 0;
    }
    std::vector<std::string> files;
    bool force = false;
    for (const std::string& a : args) {
        if (a == "--force") {
            force = true;
        } else if (a.size() > 1 && a[0] == '-') {
            return usage_error(kZipHelp, "unknown option " + shown(a));
        } else {
            files.push_back(a);
        }
    }
    if (files.size() != 2) return usage_error(kZipHelp, "zip takes ARCHIVE and OUT.zip");
    const std::string& in = files[0];
    std::string bytes, error;
    if (in == "-") {
        struct stat st;
        if (::fstat(STDIN_FILENO, &st) == 0 && S_ISDIR(st.st_mode)) {
            std::fprintf(stderr, "pak: standard input is a directory\n");
            return 1;
        }
        char buf[65536];
        for (;;) {
            const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                std::fprintf(stderr, "pak: standard input: %s\n", std::strerror(errno));
                return 1;
            }
            if (n == 0) break;
            if (bytes.size() + static_cast<size_t>(n) > kMaxArchive) {
                std::fprintf(stderr, "pak: standard input: larger than an archive can be\n");
                return 1;
            }
            bytes.append(buf, static_cast<size_t>(n));
        }
    } else if (!hostio::read_regular(in, kMaxArchive, &bytes, &error)) {
        std::fprintf(stderr, "pak: %s\n", error.c_str());
        return 1;
    }
    std::vector<uint8_t> zip;
    try {
        const std::span<const uint8_t> file(reinterpret_cast<const uint8_t*>(bytes.data()),
                                            bytes.size());
        zip = archive::build_zip(archive::split_archive(file));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pak: %s: %s\n", shown(in).c_str(), e.what());
        return 1;
    }
    const std::string_view data(reinterpret_cast<const char*>(zip.data()), zip.size());
    if (!hostio::write_file(files[1], data, {.replace = force}, &error)) {
        report_output_error(error);
        return 1;
    }
    return 0;
}

}  // namespace pak
