#include "record/subject.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utf8proc.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "hostio/text.h"
#include "record/sha256.h"

namespace record {

namespace {

constexpr size_t kKeyBytes = 32;
constexpr const char* kKeyFile = ".subject-key";
constexpr const char* kStationKeyFile = "subject-key";

// The key file holds the key as hexadecimal digits and a line end.
bool read_key(const std::string& path, std::string* key, std::string* error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno != ENOENT && error) *error = path + ": cannot read: " + std::strerror(errno);
        return false;
    }
    struct stat st;
    char text[2 * kKeyBytes + 2] = {};
    ssize_t n = -1;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) n = ::read(fd, text, sizeof text);
    ::close(fd);
    if (n < ssize_t(2 * kKeyBytes)) {
        if (error) *error = path + ": not a subject key (64 hexadecimal digits)";
        return false;
    }
    key->clear();
    for (size_t i = 0; i < kKeyBytes; ++i) {
        auto digit = [](char c) {
            return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        };
        const int hi = digit(text[2 * i]), lo = digit(text[2 * i + 1]);
        if (hi < 0 || lo < 0) {
            if (error) *error = path + ": not a subject key (64 hexadecimal digits)";
            return false;
        }
        *key += char(hi << 4 | lo);
    }
    return true;
}

// A new key appears whole under its name or not at all: written to a private temporary
// file beside it, then linked to the name (which fails if another run made one first).
bool make_key(const std::string& dir, const std::string& path, std::string* error) {
    uint8_t bytes[kKeyBytes];
    size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (error)
                *error =
                    std::string("no random numbers for a subject key: ") + std::strerror(errno);
            return false;
        }
        got += size_t(n);
    }
    const std::string text = hex(bytes, sizeof bytes) + "\n";
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());  // mode 0600
    if (fd < 0) {
        if (error) *error = dir + ": cannot write a subject key: " + std::strerror(errno);
        return false;
    }
    const bool written =
        ::write(fd, text.data(), text.size()) == ssize_t(text.size()) && ::fsync(fd) == 0;
    ::close(fd);
    const bool linked = written && (::link(temp.c_str(), path.c_str()) == 0 || errno == EEXIST);
    const int err = errno;
    ::unlink(temp.c_str());
    if (!linked && error) *error = path + ": cannot write a subject key: " + std::strerror(err);
    return linked;
}

// The key in DIR/FILE, made when there is none; a damaged one is refused, never replaced.
bool read_or_make_key(const std::string& dir, const std::string& path, std::string* key,
                      std::string* error) {
    std::string why;
    if (read_key(path, key, &why)) return true;
    if (!why.empty()) {
        if (error) *error = why;
        return false;
    }
    return make_key(dir, path, error) && read_key(path, key, error);
}

// Unicode's White_Space property (PropList.txt): what is trimmed from a name's ends.
bool white_space(utf8proc_int32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::string without_slashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

bool valid_subject_id(std::string_view id) {
    if (id.empty() || id.size() > 64) return false;
    for (char c : id)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
            return false;
    return true;
}

bool derived_subject_id(const std::string& record_dir, std::string_view name, std::string* id,
                        std::string* error) {
    std::string key;
    if (!read_or_make_key(record_dir, legacy_key_path(record_dir), &key, error)) return false;
    *id = hex(hmac_sha256(key, name)).substr(0, 10);
    return true;
}

std::string legacy_key_path(const std::string& record_dir) {
    return record_dir + "/" + kKeyFile;
}

bool has_legacy_key(const std::string& record_dir) {
    std::error_code ec;
    return std::filesystem::symlink_status(legacy_key_path(record_dir), ec).type() !=
           std::filesystem::file_type::not_found;
}

std::string station_dir(const std::string& option, std::string* error) {
    return station_dir_in(option, std::getenv("XDG_DATA_HOME"), std::getenv("HOME"), error);
}

std::string station_dir_in(const std::string& option, const char* xdg_data_home, const char* home,
                           std::string* error) {
    if (!option.empty()) return without_slashes(option);
    // The XDG base directory rules ignore a relative XDG_DATA_HOME.
    if (xdg_data_home && xdg_data_home[0] == '/')
        return without_slashes(xdg_data_home) + "/dostests";
    if (home && home[0] != '\0') return without_slashes(home) + "/.local/share/dostests";
    if (error) *error = "no station folder: HOME is not set (give one with --station-dir DIR)";
    return "";
}

bool make_station_dir(const std::string& dir, std::string* error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path path(dir);
    if (fs::is_directory(path, ec)) return true;
    auto fail = [&](const std::string& why) {
        if (error) *error = "the station folder " + hostio::printable_path(dir) + " " + why;
        return false;
    };
    if (fs::exists(fs::symlink_status(path, ec))) return fail("is not a folder");
    if (path.has_parent_path() && path.parent_path() != path) {
        fs::create_directories(path.parent_path(), ec);
        if (ec) return fail("cannot be made: " + ec.message());
    }
    // Made with the usual mode, then narrowed before anything is put in it: only its owner
    // may list it (the key in it is 0600 from its start).
    if (!fs::create_directory(path, ec) && ec) return fail("cannot be made: " + ec.message());
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::replace, ec);
    if (ec) return fail("cannot be made private: " + ec.message());
    return true;
}

std::string station_key_path(const std::string& station_dir) {
    return station_dir + "/" + kStationKeyFile;
}

bool station_key(const std::string& station_dir, std::string* key, std::string* error) {
    return make_station_dir(station_dir, error) &&
           read_or_make_key(station_dir, station_key_path(station_dir), key, error);
}

bool normalized_name(std::string_view name, std::string* out, std::string* error) {
    utf8proc_uint8_t* mapped = nullptr;
    // Decomposed, case folded, then composed again: the NFC form of the folded name, so that
    // "É", "é" and "e" + U+0301 come out as one string.
    const utf8proc_ssize_t n = utf8proc_map(
        reinterpret_cast<const utf8proc_uint8_t*>(name.data()), utf8proc_ssize_t(name.size()),
        &mapped, utf8proc_option_t(UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_CASEFOLD));
    if (n < 0) {
        if (error)
            *error = n == UTF8PROC_ERROR_INVALIDUTF8
                         ? std::string("the name is not UTF-8 text")
                         : std::string("the name cannot be compared: ") + utf8proc_errmsg(n);
        return false;
    }
    const std::string folded(reinterpret_cast<const char*>(mapped), size_t(n));
    std::free(mapped);
    // The mapped text is valid UTF-8: find the first and last characters that are not white.
    size_t begin = folded.size(), end = 0;
    for (size_t at = 0; at < folded.size();) {
        utf8proc_int32_t c = 0;
        const utf8proc_ssize_t len =
            utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(folded.data() + at),
                             utf8proc_ssize_t(folded.size() - at), &c);
        if (len <= 0) break;
        if (!white_space(c)) {
            if (begin == folded.size()) begin = at;
            end = at + size_t(len);
        }
        at += size_t(len);
    }
    *out = begin < end ? folded.substr(begin, end - begin) : std::string();
    return true;
}

bool nfc_subject_id(std::string_view key, std::string_view name, std::string* id,
                    std::string* error) {
    std::string normal;
    if (!normalized_name(name, &normal, error)) return false;
    *id = hex(hmac_sha256(key, normal)).substr(0, 10);
    return true;
}

bool derived_nfc_subject_id(const std::string& station_dir, std::string_view name, std::string* id,
                            std::string* error) {
    std::string key;
    return station_key(station_dir, &key, error) && nfc_subject_id(key, name, id, error);
}

bool derive_run_subject_id(const std::string& record_dir, const std::string& station_dir_option,
                           std::string_view name, DerivedId* out, std::string* error) {
    std::string why;
    const std::string station = station_dir(station_dir_option, &why);
    if (has_legacy_key(record_dir)) {
        // The folder's codes so far came from its own key: they stay as they were.
        std::string key;
        if (!read_key(legacy_key_path(record_dir), &key, error)) return false;
        out->id = hex(hmac_sha256(key, name)).substr(0, 10);
        out->source = "derived";
        out->warning =
            hostio::printable_path(legacy_key_path(record_dir)) +
            ": this record folder holds the key of its subject codes, which goes wherever the "
            "dataset goes; its codes are derived with it as before (new record folders use "
            "the station folder's key, " +
            (station.empty() ? std::string("--station-dir DIR")
                             : hostio::printable_path(station_key_path(station))) +
            ")";
        return true;
    }
    if (station.empty()) {
        if (error) *error = why;
        return false;
    }
    if (!derived_nfc_subject_id(station, name, &out->id, error)) return false;
    out->source = "derived-nfc";
    out->warning.clear();
    return true;
}

}  // namespace record
