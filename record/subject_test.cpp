#include "record/subject.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "hostio/test_files.h"
#include "record/sha256.h"

namespace {

namespace fs = std::filesystem;

struct Folder {
    hostio::fixtures::TestFolder dir{"subject_test_"};
};

TEST(SubjectId, OnlyLettersAndDigits) {
    for (const char* ok : {"S01", "a", "Z9z9", "0123456789abcdefghijABCDEFGHIJ"})
        EXPECT_TRUE(record::valid_subject_id(ok)) << ok;
    for (const char* bad : {"", "S 1", "S_1", "S-1", "../x", "S1\n", "Ив", "a/b", "é"})
        EXPECT_FALSE(record::valid_subject_id(bad)) << bad;
    EXPECT_FALSE(record::valid_subject_id(std::string(65, 'a')));
}

TEST(SubjectId, DerivedCodeIsKeyedPerFolderAndHidesTheName) {
    Folder a, b;
    std::string id1, id2, id3, other, error;
    ASSERT_TRUE(record::derived_subject_id(a.dir.str(), "Иванов", &id1, &error)) << error;
    ASSERT_TRUE(record::derived_subject_id(a.dir.str(), "Иванов", &id2, &error)) << error;
    ASSERT_TRUE(record::derived_subject_id(a.dir.str(), "Петров", &id3, &error)) << error;
    ASSERT_TRUE(record::derived_subject_id(b.dir.str(), "Иванов", &other, &error)) << error;
    EXPECT_EQ(id1, id2);  // the same name, the same code in one folder
    EXPECT_NE(id1, id3);
    EXPECT_NE(id1, other);  // another folder has another key
    EXPECT_EQ(id1.size(), 10u);
    EXPECT_TRUE(record::valid_subject_id(id1));
    // Without the key the code is not the plain hash of the name.
    EXPECT_NE(id1, record::hex(record::sha256("Иванов")).substr(0, 10));
    // The key is private to its owner.
    struct stat st;
    ASSERT_EQ(::stat((a.dir / ".subject-key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(SubjectId, ADamagedKeyIsRefusedNotReplaced) {
    Folder f;
    hostio::fixtures::write_fixture(f.dir / ".subject-key", "not a key\n");
    std::string id, error;
    EXPECT_FALSE(record::derived_subject_id(f.dir.str(), "x", &id, &error));
    EXPECT_NE(error.find(".subject-key"), std::string::npos) << error;
    std::ifstream in(f.dir / ".subject-key");
    std::string kept;
    std::getline(in, kept);
    EXPECT_EQ(kept, "not a key");
}

// A fixed key: bytes 00 01 ... 1f. The codes below were computed from it outside the project
// (HMAC-SHA-256 of the UTF-8 bytes, first 10 hexadecimal digits).
const char* const kKeyHex = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";

std::string fixed_key() {
    std::string key;
    for (int i = 0; i < 32; ++i) key += char(i);
    return key;
}

int mode_of(const fs::path& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

TEST(NameCode, SpellingsOfOneNameGiveOneCode) {
    const struct {
        const char* name;
        const char* code;
    } cases[] = {
        {"petrov", "250e576d3f"},
        {"Petrov", "250e576d3f"},
        {" Petrov ", "250e576d3f"},
        {"PETROV", "250e576d3f"},
        {"\tPetrov\r\n", "250e576d3f"},
        {"\u3000Petrov\u00a0\u2028", "250e576d3f"},  // ideographic, no-break space, line sep.
        {"Петров", "c94537ebbe"},
        {"ПЕТРОВ ", "c94537ebbe"},
        {"e\u0301", "2445a1fe5e"},  // e and a combining acute accent
        {"\u00e9", "2445a1fe5e"},   // the precomposed letter
        {"\u00c9", "2445a1fe5e"},   // its capital
        {"ivanov", "5b960f9cc4"},
        {"Stra\u00dfe", "1e0bbf148a"},  // full case folding: sharp s is "ss"
        {"STRASSE", "1e0bbf148a"},
        {"\ufb01", "61421ecd3e"},  // the ligature folds to "fi"
        {"FI", "61421ecd3e"},
        {"\uff30etrov", "d99455733d"},  // a full-width letter stays one: NFC, not NFKC
    };
    for (const auto& c : cases) {
        std::string id, error;
        ASSERT_TRUE(record::nfc_subject_id(fixed_key(), c.name, &id, &error)) << error;
        EXPECT_EQ(id, c.code) << c.name;
    }
    // Inside a name white space counts: "Pet rov" is another name.
    std::string a, b, error;
    ASSERT_TRUE(record::nfc_subject_id(fixed_key(), "Pet rov", &a, &error));
    ASSERT_TRUE(record::nfc_subject_id(fixed_key(), "Petrov", &b, &error));
    EXPECT_NE(a, b);
}

TEST(NameCode, ANameThatIsNotUtf8IsRefused) {
    for (const char* bad : {"Petrov\xff", "\xc0\xaf", "\xed\xa0\x80", "\xe9t\xe9"}) {
        std::string out = "kept", error;
        EXPECT_FALSE(record::normalized_name(bad, &out, &error)) << bad;
        EXPECT_NE(error.find("UTF-8"), std::string::npos) << error;
        EXPECT_EQ(out, "kept");
    }
    std::string out, error;
    ASSERT_TRUE(record::normalized_name(" \t ", &out, &error)) << error;
    EXPECT_EQ(out, "");
}

TEST(StationFolder, TheOptionThenXdgDataHomeThenHome) {
    std::string error;
    const struct {
        std::string option;
        const char* xdg;
        const char* home;
        std::string dir;
    } cases[] = {
        {"st/", "/x", "/h", "st"},
        {"", "/x/data/", "/h", "/x/data/dostests"},
        {"", "relative", "/h", "/h/.local/share/dostests"},  // ignored, as XDG says
        {"", "", "/h/", "/h/.local/share/dostests"},
        {"", nullptr, "/home/op", "/home/op/.local/share/dostests"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(record::station_dir_in(c.option, c.xdg, c.home, &error), c.dir) << c.option;
    EXPECT_EQ(record::station_dir_in("", nullptr, nullptr, &error), "");
    EXPECT_NE(error.find("--station-dir"), std::string::npos) << error;
}

TEST(StationFolder, MadePrivateWithItsParentsAndKeyOnce) {
    Folder f;
    const fs::path dir = f.dir / "a" / "b" / "station";
    std::string key1, key2, error;
    ASSERT_TRUE(record::station_key(dir.string(), &key1, &error)) << error;
    EXPECT_EQ(mode_of(dir), 0700);
    EXPECT_EQ(mode_of(dir / "subject-key"), 0600);
    EXPECT_EQ(key1.size(), 32u);
    ASSERT_TRUE(record::station_key(dir.string(), &key2, &error)) << error;
    EXPECT_EQ(key1, key2);  // the key is made once, then read
    // A folder that is there already keeps its mode; a file in its place is refused.
    fs::create_directory(f.dir / "open");
    fs::permissions(f.dir / "open", fs::perms(0755));
    ASSERT_TRUE(record::make_station_dir((f.dir / "open").string(), &error)) << error;
    EXPECT_EQ(mode_of(f.dir / "open"), 0755);
    hostio::fixtures::write_fixture(f.dir / "file", "x");
    EXPECT_FALSE(record::make_station_dir((f.dir / "file").string(), &error));
    EXPECT_NE(error.find("not a folder"), std::string::npos) << error;
}

TEST(StationFolder, ACopiedKeyGivesTheSameCodes) {
    Folder a, b;
    hostio::fixtures::write_fixture(a.dir / "subject-key", std::string(kKeyHex) + "\n");
    fs::copy_file(a.dir / "subject-key", b.dir / "subject-key");
    std::string id_a, id_b, error;
    ASSERT_TRUE(record::derived_nfc_subject_id(a.dir.str(), "Petrov", &id_a, &error)) << error;
    ASSERT_TRUE(record::derived_nfc_subject_id(b.dir.str(), "petrov ", &id_b, &error)) << error;
    EXPECT_EQ(id_a, "250e576d3f");
    EXPECT_EQ(id_b, id_a);
}

TEST(RunCode, ALegacyFolderKeepsItsOldCodes) {
    Folder records, station;
    hostio::fixtures::write_fixture(records.dir / ".subject-key", std::string(kKeyHex) + "\n");
    const fs::path station_dir = station.dir / "st";
    // The old derivation: the name's bytes as given, no folding.
    const struct {
        const char* name;
        const char* code;
    } cases[] = {{"Petrov", "c7afbe80f6"}, {" Petrov ", "902de87966"}, {"petrov", "250e576d3f"}};
    for (const auto& c : cases) {
        record::DerivedId d;
        std::string error;
        ASSERT_TRUE(record::derive_run_subject_id(records.dir.str(), station_dir.string(), c.name,
                                                  &d, &error))
            << error;
        EXPECT_EQ(d.id, c.code) << c.name;
        EXPECT_EQ(d.source, "derived");
        EXPECT_NE(d.warning.find(".subject-key"), std::string::npos) << d.warning;
        EXPECT_NE(d.warning.find(station_dir.string()), std::string::npos) << d.warning;
        EXPECT_EQ(d.warning.find('\n'), std::string::npos) << d.warning;
    }
    EXPECT_FALSE(fs::exists(station_dir));  // nothing made where nothing is needed
    // A damaged legacy key is an error, not a reason to change derivation.
    hostio::fixtures::write_fixture(records.dir / ".subject-key", "damaged\n");
    record::DerivedId d;
    std::string error;
    EXPECT_FALSE(
        record::derive_run_subject_id(records.dir.str(), station_dir.string(), "x", &d, &error));
    EXPECT_NE(error.find(".subject-key"), std::string::npos) << error;
}

TEST(RunCode, ANewFolderUsesTheStationKeyAndHoldsNoKey) {
    Folder records, station;
    hostio::fixtures::write_fixture(station.dir / "subject-key", std::string(kKeyHex) + "\n");
    record::DerivedId d;
    std::string error;
    ASSERT_TRUE(
        record::derive_run_subject_id(records.dir.str(), station.dir.str(), " PETROV", &d, &error))
        << error;
    EXPECT_EQ(d.id, "250e576d3f");
    EXPECT_EQ(d.source, "derived-nfc");
    EXPECT_EQ(d.warning, "");
    EXPECT_FALSE(fs::exists(records.dir / ".subject-key"));
}

}  // namespace
