// The subject's code in a record's file names: the --subject-id the operator gave, or a
// code derived from the name that does not reveal it without the key. The key lives in the
// station folder, outside every dataset (docs/station-folder.md); record folders made
// before keep their own key (.subject-key) and the codes it gave.
#pragma once

#include <string>
#include <string_view>

namespace record {

// 1 to 64 letters and digits (A-Z, a-z, 0-9).
bool valid_subject_id(std::string_view id);

// The first 10 hexadecimal digits of HMAC-SHA-256 of `name` under the key in
// DIR/.subject-key, which is made (32 random bytes, mode 0600) when the folder has none.
// false with *error when the key cannot be read or made.
bool derived_subject_id(const std::string& record_dir, std::string_view name, std::string* id,
                        std::string* error);

// The name of a record folder's own key, from before the station folder: "DIR/.subject-key".
std::string legacy_key_path(const std::string& record_dir);
// true when the record folder holds a key of its own (a file or anything else of that name).
bool has_legacy_key(const std::string& record_dir);

// The station folder: `option` (--station-dir) when not "", else $XDG_DATA_HOME/dostests
// when that variable is set and absolute, else $HOME/.local/share/dostests. "" with *error
// when none of them can be found (no HOME). Trailing slashes are removed. Makes nothing.
std::string station_dir(const std::string& option, std::string* error);
// The same with the two variables given (nullptr: not set).
std::string station_dir_in(const std::string& option, const char* xdg_data_home, const char* home,
                           std::string* error);

// Makes the station folder, with the folders above it, when it is missing; the folder
// itself with mode 0700 (the key and the linking sheet are in it). An existing folder is
// left as it is. false with *error when it cannot be made or is not a folder.
bool make_station_dir(const std::string& dir, std::string* error);

// "DIR/subject-key": 32 random bytes as 64 hexadecimal digits and a line end, mode 0600.
std::string station_key_path(const std::string& station_dir);

// The station's key (32 bytes) from DIR/subject-key, made (with the folder) when missing;
// a key that is there but damaged is refused, never replaced.
bool station_key(const std::string& station_dir, std::string* key, std::string* error);

// A name as it is compared: NFC, case folded (Unicode full folding), Unicode white space
// removed at both ends. false with *error when the name is not valid UTF-8.
bool normalized_name(std::string_view name, std::string* out, std::string* error);

// The "derived-nfc" code of a name: the first 10 hexadecimal digits of HMAC-SHA-256 of
// normalized_name(name) under `key`.
bool nfc_subject_id(std::string_view key, std::string_view name, std::string* id,
                    std::string* error);

// nfc_subject_id() under the station's key (station_key(), made when missing).
bool derived_nfc_subject_id(const std::string& station_dir, std::string_view name, std::string* id,
                            std::string* error);

// The code of a run started without --subject-id, from its name argument: the old
// derivation with the record folder's own key when it has one (*source "derived"; *warning
// says that the key lies in the dataset and where the station folder is), else the new
// one under the station key (*source "derived-nfc", *warning "").
struct DerivedId {
    std::string id;
    std::string source;   // "derived" or "derived-nfc"
    std::string warning;  // one line for standard error, "" for none
};
bool derive_run_subject_id(const std::string& record_dir, const std::string& station_dir_option,
                           std::string_view name, DerivedId* out, std::string* error);

}  // namespace record
