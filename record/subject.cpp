#include "record/subject.h"

#include <errno.h>

#include <algorithm>
#include <cstring>

#include "hostio/files.h"
#include "hostio/system.h"
#include "hostio/text.h"
#include "record/sha256.h"

namespace record {

namespace {

constexpr size_t kKeyBytes = 32;
constexpr const char* kKeyFile = ".subject-key";

// The key file holds the key as hexadecimal digits and a line end.
bool read_key(const std::string& path, std::string* key, std::string* error) {
    // The name itself, a link not followed.
    const hostio::FileInfo info = hostio::file_info(path, false);
    if (info.kind == hostio::FileKind::missing) {
        if (info.error != ENOENT && error)
            *error = path + ": cannot read: " + std::strerror(info.error);
        return false;
    }
    std::string text;
    if (info.kind != hostio::FileKind::regular ||
        !hostio::read_regular(path, 2 * kKeyBytes + 2, &text, nullptr) ||
        text.size() < 2 * kKeyBytes) {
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
// file, then linked to the name (which fails if another run made one first).
bool make_key(const std::string& /*dir*/, const std::string& path, std::string* error) {
    uint8_t bytes[kKeyBytes];
    if (const int err = hostio::random_bytes(bytes, sizeof bytes); err != 0) {
        if (error) *error = std::string("no random numbers for a subject key: ") + std::strerror(err);
        return false;
    }
    const std::string text = hex(bytes, sizeof bytes) + "\n";
    // A new file only (another run's key is never replaced), readable by its owner only.
    hostio::OutputOptions options;
    options.owner_only = true;
    std::string why;
    if (hostio::write_file(path, text, options, &why)) return true;
    // Another run made one first: that key is the folder's.
    if (hostio::file_info(path, false).kind == hostio::FileKind::regular) return true;
    if (error)
        *error = path + ": cannot write a subject key: " +
                 why.substr(std::min(why.size(), hostio::printable_path(path).size() + 2));
    return false;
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
    const std::string path = record_dir + "/" + kKeyFile;
    std::string key;
    std::string why;
    if (!read_key(path, &key, &why)) {
        if (!why.empty()) {
            if (error) *error = why;
            return false;
        }
        if (!make_key(record_dir, path, error)) return false;
        if (!read_key(path, &key, error)) return false;
    }
    *id = hex(hmac_sha256(key, name)).substr(0, 10);
    return true;
}

}  // namespace record
