// DOS services: exit, vectors, the clock (kept from the BIOS tick count, as DOS does),
// memory blocks from a budget, files relative to the current directory with text-mode
// line ends and code page conversion, and console output.
#include "pc/dos.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "hostio/files.h"
#include "hostio/system.h"
#include "hostio/text.h"
#include "pc/bios.h"
#include "pc/clock.h"
#include "pc/codepage.h"
#include "pc/cost.h"
#include "pc/devices.h"
#include "pc/observe.h"

namespace pc {

int64_t days_from_civil(int y, int m, int d) {
    y -= m <= 2;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

CivilTime civil_from_cs(int64_t cs) {
    int64_t days = cs / 8640000;
    int64_t rest = cs % 8640000;
    if (rest < 0) rest += 8640000, --days;
    CivilTime t{};
    // Days to date (proleptic Gregorian).
    int64_t z = days + 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    t.day = int(doy - (153 * mp + 2) / 5 + 1);
    t.month = int(mp < 10 ? mp + 3 : mp - 9);
    t.year = int(yoe + era * 400 + (t.month <= 2));
    t.hour = int(rest / 360000);
    t.minute = int(rest / 6000 % 60);
    t.second = int(rest / 100 % 60);
    t.hundredths = int(rest % 100);
    t.day_of_week = int(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
    return t;
}

}  // namespace pc

namespace dos {

using pc::detail::machine;

void exit(int status) {
    throw ProgramExit{status};
}

pc::Handler getvect(uint8_t n) {
    pc::detail::touch();
    pc::charge(pc::CostOp::dos);
    return pc::vector(n);
}

void setvect(uint8_t n, pc::Handler handler) {
    pc::charge(pc::CostOp::dos);
    pc::set_vector(n, handler);
}

namespace {

// The DOS clock: time of day from the BIOS tick count; the date moves on when DOS
// sees the midnight flag.
void clock_read(uint32_t* cs_of_day) {
    pc::detail::poll();
    pc::charge(pc::CostOp::dos);
    uint8_t* bda = &machine.ram[pc::bda::kLinear];
    if (bda[bios::kMidnightFlag]) {
        bda[bios::kMidnightFlag] = 0;
        auto& d = machine.dos;
        int64_t days = pc::days_from_civil(d.year, d.month, d.day) + 1;
        auto ct = pc::civil_from_cs(days * 8640000);
        d.year = uint16_t(ct.year);
        d.month = uint8_t(ct.month);
        d.day = uint8_t(ct.day);
    }
    uint32_t ticks = uint32_t(bda[bios::kTickCount]) | (uint32_t(bda[bios::kTickCount + 1]) << 8) |
                     (uint32_t(bda[bios::kTickCount + 2]) << 16) |
                     (uint32_t(bda[bios::kTickCount + 3]) << 24);
    *cs_of_day = uint32_t(uint64_t(ticks) * 6553600 / pc::kTimerHz);
}

}  // namespace

Time get_time() {
    uint32_t cs;
    clock_read(&cs);
    return Time{uint8_t(cs / 360000), uint8_t(cs / 6000 % 60), uint8_t(cs / 100 % 60),
                uint8_t(cs % 100)};
}

Date get_date() {
    uint32_t cs;
    clock_read(&cs);
    const auto& d = machine.dos;
    int64_t days = pc::days_from_civil(d.year, d.month, d.day);
    return Date{d.year, d.month, d.day, uint8_t(((days % 7) + 11) % 7)};
}

int32_t calendar_time() {
    uint32_t cs;
    clock_read(&cs);
    const auto& d = machine.dos;
    int64_t days = pc::days_from_civil(d.year, d.month, d.day);
    return int32_t(days * 86400 + cs / 100);
}

void delay(uint16_t ms) {
    pc::observe::WaitWatcher* watcher = pc::observe::wait_watcher();
    if (watcher) watcher->pause_begins(ms);
    pc::detail::touch();
    // The pause counts from here: time the program's work was charged before it is not
    // taken from it.
    const pc::Ticks start = machine.now;
    pc::Ticks target = machine.now + pc::ms_to_ticks(ms);
    while (machine.now < target) pc::detail::wait_until(target);
    pc::detail::note_pause(pc::ms_to_ticks(ms), start);
    if (watcher) watcher->pause_ended();
}

// --- memory ---

struct BlockHeader {
    uint32_t cost;
    uint32_t magic;
    uint64_t pad;
};
constexpr uint32_t kMagic = 0x4D43420A;

// A block costs its size in 16-byte paragraphs plus one paragraph of arena header.
static uint32_t block_cost(uint32_t bytes) {
    return ((bytes + 15) / 16 + 1) * 16;
}

void* alloc(uint32_t bytes) {
    pc::detail::touch();
    pc::charge(pc::CostOp::dos);
    auto& d = machine.dos;
    uint32_t cost = block_cost(bytes);
    if (bytes > 0xFFFFF || cost > d.memory_budget - std::min(d.memory_budget, d.memory_used))
        return nullptr;
    auto* h = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + bytes));
    if (!h) return nullptr;
    h->cost = cost;
    h->magic = kMagic;
    d.memory_used += cost;
    d.blocks.insert(h + 1);
    return h + 1;
}

void free(void* block) {
    pc::charge(pc::CostOp::dos);
    auto& d = machine.dos;
    // Only blocks this machine gave out (and not yet freed) are taken back.
    if (!block || !d.blocks.erase(block)) return;
    auto* h = static_cast<BlockHeader*>(block) - 1;
    h->magic = 0;
    d.memory_used -= std::min(d.memory_used, h->cost);
    std::free(h);
}

uint32_t free_memory() {
    pc::detail::touch();
    pc::charge(pc::CostOp::dos);
    const auto& d = machine.dos;
    return d.memory_used >= d.memory_budget ? 0 : d.memory_budget - d.memory_used;
}

// --- files ---

// A file as the C runtime holds it. Reading goes through a host stream on a regular file;
// writing ("w") goes to a new file that takes the name only when it is closed whole; a
// file opened for appending ("a") collects what is written and appends it in one piece
// when it is flushed or closed, so that a results line is whole in the file or not there
// at all, and the flush or close that could not append it says so.
struct File {
    enum class Kind { read, write, append };
    Kind kind = Kind::read;
    std::FILE* f = nullptr;      // read
    hostio::Output out;          // write
    hostio::AppendFile appends;  // append
    std::string pending;         // append: written since the last flush
    bool text = false;
    bool convert = false;  // text between the machine's code page (program) and UTF-8 (file)
    bool error = false;
};

namespace {

// The reason as the program sees it: in code page 866 like everything DOS gives it (an
// ellipsis, which the code page lacks, as three dots; other characters outside it as '?').
void set_error(const std::string& host_message) {
    std::string text;
    for (size_t i = 0; i < host_message.size(); ++i) {
        if (host_message.compare(i, 3, "\u2026") == 0) {
            text += "...";
            i += 2;
        } else {
            text += host_message[i];
        }
    }
    machine.dos.last_error = pc::codepage::from_utf8(machine.dos.code_page, text, nullptr, true);
}

bool same_name(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        char x = *a, y = *b;
        if (x >= 'A' && x <= 'Z') x = char(x + 32);
        if (y >= 'A' && y <= 'Z') y = char(y + 32);
        if (x != y) return false;
    }
    return *a == *b;
}

// The host path of a DOS name: relative to the folder `dir` (the current directory), '\'
// as separator, matched case-insensitively against what is there.
std::string host_path(const std::string& dir, const char* name) {
    std::string n = pc::codepage::to_utf8(machine.dos.code_page, name);
    for (char& c : n)
        if (c == '\\') c = '/';
    if (n.size() >= 2 && n[1] == ':') n = n.substr(2);
    while (!n.empty() && n[0] == '/') n.erase(0, 1);
    std::string sub, leaf = n;
    auto slash = n.rfind('/');
    if (slash != std::string::npos) {
        sub = n.substr(0, slash);
        leaf = n.substr(slash + 1);
    }
    std::string folder = sub.empty() ? dir : dir + "/" + sub;
    // In the host's current directory the name needs no "./" (it shows in messages).
    const std::string prefix = folder == "." ? std::string() : folder + "/";
    std::string exact = prefix + leaf;
    if (hostio::file_info(exact, false).kind != hostio::FileKind::missing) return exact;
    std::vector<std::string> names;
    if (hostio::folder_names(folder, &names, nullptr)) {
        for (const std::string& e : names) {
            if (same_name(e.c_str(), leaf.c_str())) {
                exact = prefix + e;
                break;
            }
        }
    }
    return exact;
}

std::string host_path(const char* name) {
    return host_path(machine.dos.dir.empty() ? "." : machine.dos.dir, name);
}

// A name without a drive or a folder: only such a name is looked for in the data folder.
bool plain_name(const char* name) {
    if (!*name) return false;
    for (const char* p = name; *p; ++p)
        if (*p == '\\' || *p == '/' || *p == ':') return false;
    return true;
}

// Opens a file to read: from the current directory, or, when nothing of that name is there
// and the name is a plain one, from the installed data folder. A file in neither place is one
// line on standard error naming both; the program is given the current directory's reason.
int open_for_reading(const char* name) {
    const std::string path = host_path(name);
    std::string error;
    int fd = hostio::open_regular(path, &error);
    if (fd >= 0) return fd;
    const bool absent = hostio::file_info(path, false).error == ENOENT;
    if (absent && !machine.dos.data_dir.empty() && plain_name(name)) {
        const std::string installed = host_path(machine.dos.data_dir, name);
        std::string why;
        fd = hostio::open_regular(installed, &why);
        if (fd >= 0) return fd;
        std::string said = pc::codepage::to_utf8(machine.dos.code_page, name);
        for (char& c : said)
            if (c >= 'A' && c <= 'Z') c = char(c + 32);
        if (!machine.dos.missing_said.insert(said).second) {
            set_error(error);
            return -1;
        }
        std::error_code ec;
        const std::string here = hostio::utf8_path(
            std::filesystem::absolute(hostio::fs_path(path), ec).lexically_normal());
        std::fprintf(
            stderr,
            "DOS: %s is not in the current folder (%s) nor readable in the data "
            "folder: %s\n",
            hostio::printable_path(pc::codepage::to_utf8(machine.dos.code_page, name)).c_str(),
            hostio::printable_path(ec ? path : here).c_str(), why.c_str());
    }
    set_error(error);
    return -1;
}

int read_byte(File* f) {
    int c = std::fgetc(f->f);
    if (c == EOF || !f->text) return c;
    if (c == '\r') {
        int next = std::fgetc(f->f);
        if (next == '\n') return '\n';
        if (next != EOF) std::ungetc(next, f->f);
        return '\r';
    }
    if (f->convert && c >= 0x80) {
        std::string seq(1, char(c));
        int extra = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 0;
        for (int k = 0; k < extra; ++k) {
            int n = std::fgetc(f->f);
            if (n == EOF) break;
            if ((n & 0xC0) != 0x80) {
                std::ungetc(n, f->f);
                break;
            }
            seq += char(n);
        }
        std::string b = pc::codepage::from_utf8(machine.dos.code_page, seq);
        return b.empty() ? '?' : (unsigned char)b[0];
    }
    return c;
}

// Bytes as they go to the host file (after the text-mode conversions).
bool put_bytes(File* f, const char* bytes, size_t n) {
    switch (f->kind) {
        case File::Kind::write:
            if (f->out.write(bytes, n)) return true;
            f->error = true;
            return false;
        case File::Kind::append:
            f->pending.append(bytes, n);
            return true;
        case File::Kind::read:
            break;
    }
    f->error = true;
    return false;
}

// Appends what an append-mode file has collected, in one piece.
bool flush_pending(File* f) {
    if (f->kind != File::Kind::append || f->pending.empty()) return true;
    std::string error;
    const bool ok = f->appends.append(f->pending, &error);
    f->pending.clear();
    if (ok) return true;
    f->error = true;
    set_error(error);
    return false;
}

}  // namespace

File* fopen(const char* name, const char* mode) {
    pc::detail::touch();
    pc::charge(pc::CostOp::dos);
    if (!name || !mode) return nullptr;
    std::string m;
    bool binary = false;
    for (const char* p = mode; *p; ++p) {
        if (*p == 'b')
            binary = true;
        else if (*p == 't')
            binary = false;
        else
            m += *p;
    }
    // The programs read whole files, write new ones and append lines; a file is never
    // updated in place ("+").
    if (m != "r" && m != "w" && m != "a") {
        set_error(std::string("file mode '") + mode + "' is not supported");
        return nullptr;
    }
    const std::string path = host_path(name);
    auto file = std::make_unique<File>();
    std::string error;
    if (m == "r") {
        // A directory, a FIFO or a device is refused at once instead of read (or waited on).
        const int fd = open_for_reading(name);
        if (fd < 0) return nullptr;
        file->f = ::fdopen(fd, "rb");
        if (!file->f) {
            set_error(hostio::printable_path(path) + ": " + std::strerror(errno));
            ::close(fd);
            return nullptr;
        }
        file->kind = File::Kind::read;
    } else if (m == "w") {
        // DOS truncates the file it names: here the old one is replaced when the new one
        // is closed whole.
        hostio::OutputOptions o;
        o.replace = true;
        if (!file->out.open(path, o, &error)) {
            set_error(error);
            return nullptr;
        }
        file->kind = File::Kind::write;
    } else {
        if (!file->appends.open(path, &error)) {
            set_error(error);
            return nullptr;
        }
        file->kind = File::Kind::append;
    }
    file->text = !binary;
    file->convert = !binary && !machine.dos.files_cp866;
    machine.dos.files.insert(file.get());
    return file.release();
}

int fclose(File* f) {
    pc::detail::touch();
    pc::charge(pc::CostOp::dos);
    if (!f || !machine.dos.files.erase(f)) return EOF;
    std::unique_ptr<File> owned(f);
    bool ok = true;
    std::string error;
    switch (f->kind) {
        case File::Kind::read:
            ok = std::fclose(f->f) == 0;
            break;
        case File::Kind::write:
            ok = f->out.commit(&error);
            if (!ok) set_error(error);
            break;
        case File::Kind::append:
            ok = flush_pending(f);
            if (!f->appends.close(&error)) {
                if (ok) set_error(error);
                ok = false;
            }
            break;
    }
    return ok ? 0 : EOF;
}

size_t fread(void* buf, size_t size, size_t count, File* f) {
    pc::detail::touch();
    pc::charge(pc::CostOp::dos);
    if (!f || size == 0 || count == 0) return 0;
    if (f->kind != File::Kind::read) {
        f->error = true;
        return 0;
    }
    if (!f->text) {
        size_t n = std::fread(buf, size, count, f->f);
        if (std::ferror(f->f)) f->error = true;
        pc::charge(pc::CostOp::disk, uint32_t(n * size));
        return n;
    }
    size_t total = size * count, got = 0;
    auto* out = static_cast<unsigned char*>(buf);
    while (got < total) {
        int c = read_byte(f);
        if (c == EOF) break;
        out[got++] = (unsigned char)c;
    }
    pc::charge(pc::CostOp::disk, uint32_t(got));
    return got / size;
}

size_t fwrite(const void* buf, size_t size, size_t count, File* f) {
    pc::detail::touch();
    pc::charge(pc::CostOp::dos);
    if (!f || size == 0 || count == 0) return 0;
    size_t total = size * count;
    pc::charge(pc::CostOp::disk, uint32_t(total));
    const auto* in = static_cast<const char*>(buf);
    if (!f->text) return put_bytes(f, in, total) ? count : 0;
    std::string out;
    out.reserve(total + total / 8);
    for (size_t i = 0; i < total; ++i) {
        char c = in[i];
        if (c == '\n') {
            out += "\r\n";
        } else if (f->convert && (unsigned char)c >= 0x80) {
            out += pc::codepage::to_utf8(machine.dos.code_page, std::string_view(&in[i], 1));
        } else {
            out += c;
        }
    }
    return put_bytes(f, out.data(), out.size()) ? count : 0;
}

int fputs(const char* s, File* f) {
    size_t n = std::strlen(s);
    if (n == 0) return 0;
    return fwrite(s, 1, n, f) == n ? 0 : EOF;
}

int vfprintf(File* f, const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n < 0) return n;
    std::string s(size_t(n) + 1, '\0');
    std::vsnprintf(s.data(), s.size(), format, args);
    s.resize(size_t(n));
    if (n > 0 && fwrite(s.data(), 1, s.size(), f) != s.size()) return -1;
    return n;
}

int fprintf(File* f, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = vfprintf(f, format, args);
    va_end(args);
    return n;
}

int fseek(File* f, int32_t offset, int whence) {
    pc::detail::touch();
    pc::charge(pc::CostOp::dos);
    if (!f) return -1;
    if (f->kind == File::Kind::write) {
        // A new file is written from start to end: only its end is a place to be.
        const uint64_t size = f->out.size();
        const bool at_end = (whence == SEEK_END && offset == 0) ||
                            (whence == SEEK_CUR && offset == 0) ||
                            (whence == SEEK_SET && offset >= 0 && uint64_t(offset) == size);
        return at_end ? 0 : -1;
    }
    if (f->kind != File::Kind::read) return -1;
    return std::fseek(f->f, offset, whence) == 0 ? 0 : -1;
}

int32_t ftell(File* f) {
    pc::detail::touch();
    pc::charge(pc::CostOp::dos);
    if (!f) return -1;
    if (f->kind == File::Kind::write) return int32_t(f->out.size());
    if (f->kind != File::Kind::read) return -1;
    return int32_t(std::ftell(f->f));
}

int32_t filelength(File* f) {
    pc::detail::touch();
    pc::charge(pc::CostOp::dos);
    if (!f) return -1;
    if (f->kind == File::Kind::write) return int32_t(f->out.size());
    if (f->kind != File::Kind::read) return -1;
    struct stat st;
    if (::fstat(fileno(f->f), &st) != 0) return -1;
    return int32_t(st.st_size);
}

int fflush(File* f) {
    pc::charge(pc::CostOp::dos);
    if (!f) return EOF;
    if (f->kind == File::Kind::append) return flush_pending(f) ? 0 : EOF;
    if (f->kind == File::Kind::write) return f->error ? EOF : 0;
    return 0;
}

int ferror(File* f) {
    return f && (f->error || (f->kind == File::Kind::read && std::ferror(f->f))) ? 1 : 0;
}

const char* last_error() {
    return machine.dos.last_error.c_str();
}

}  // namespace dos

namespace pc::detail {

void dos_release_all() {
    flush_open_files();
    auto& d = machine.dos;
    for (void* b : d.blocks) std::free(static_cast<dos::BlockHeader*>(b) - 1);
    d.blocks.clear();
    d.memory_used = 0;
    for (dos::File* f : d.files) {
        if (f->f) std::fclose(f->f);
        delete f;
    }
    d.files.clear();
}

}  // namespace pc::detail

namespace pc {

void flush_open_files() {
    // DOS closes the files of a program that ends: what they hold is written.
    auto& d = detail::machine.dos;
    for (dos::File* f : d.files) {
        std::string error;
        if (f->kind == dos::File::Kind::append && !f->pending.empty()) {
            std::string lost;
            for (char c : f->pending)
                if (c != '\r') lost += c;
            if (!f->appends.append(f->pending, &error))
                std::fprintf(stderr, "DOS: %s; these lines were not written:\n%s", error.c_str(),
                             lost.c_str());
            f->pending.clear();
        } else if (f->kind == dos::File::Kind::write && f->out.is_open()) {
            if (!f->out.commit(&error)) std::fprintf(stderr, "DOS: %s\n", error.c_str());
        }
    }
}

}  // namespace pc

namespace dos {

// --- console ---

namespace {

void show_on_host(std::FILE* to, const std::string& cp866_text) {
    if (cp866_text.empty()) return;
    std::string s = pc::codepage::to_utf8(machine.dos.code_page, cp866_text);
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
        out += s[i];
    }
    std::fwrite(out.data(), 1, out.size(), to);
    std::fflush(to);
}

// The console device: standard output and standard error both go to it. A bell goes to
// the BIOS teletype, which beeps on the speaker and returns when the beep is over; it
// never reaches the host. The text the machine does not draw is shown on the host's
// stream, in order with the bells.
void write_text(std::FILE* to, const char* cp866_text) {
    pc::detail::touch();
    pc::charge(pc::CostOp::dos);
    std::string pending;
    for (const char* p = cp866_text; *p; ++p) {
        if (*p == '\a') {
            show_on_host(to, pending);
            pending.clear();
            bios::teletype(0x07);
        } else {
            pending += *p;
        }
    }
    show_on_host(to, pending);
}

int print_text(std::FILE* to, const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n < 0) return n;
    std::string s(size_t(n) + 1, '\0');
    std::vsnprintf(s.data(), s.size(), format, args);
    s.resize(size_t(n));
    write_text(to, s.c_str());
    return n;
}

}  // namespace

void console_write(const char* cp866_text) {
    write_text(stdout, cp866_text);
}

int console_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = print_text(stdout, format, args);
    va_end(args);
    return n;
}

void error_write(const char* cp866_text) {
    write_text(stderr, cp866_text);
}

int error_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = print_text(stderr, format, args);
    va_end(args);
    return n;
}

}  // namespace dos
