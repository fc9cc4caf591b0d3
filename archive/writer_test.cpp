// The writer and the implode compressor, read back through the archive reader.
#include "archive/writer.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <queue>
#include <random>
#include <string>
#include <vector>

#include "archive/crc32.h"
#include "archive/crypt.h"
#include "archive/implode_encoder.h"
#include "archive/pak.h"
#include "archive/shannon_fano.h"
#include "hostio/files.h"
#include "hostio/test_files.h"
#include "pc/host.h"

namespace archive {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes random_bytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    return b;
}

// Words from a small vocabulary with punctuation: text-like statistics.
Bytes text_like(size_t n, uint32_t seed) {
    static const char* const kWords[] = {"the",   "archive", "member", "window", "tree",  "of",
                                         "a",     "match",   "length", "code",   "and",   "is",
                                         "bytes", "reader",  "shall",  "not",    "offset"};
    std::mt19937 rng(seed);
    Bytes b;
    while (b.size() < n) {
        const char* w = kWords[rng() % std::size(kWords)];
        b.insert(b.end(), w, w + std::strlen(w));
        b.push_back(rng() % 11 == 0 ? '\n' : ' ');
    }
    b.resize(n);
    return b;
}

// A random block followed by an exact copy: every byte of the copy has its only
// match exactly `distance` bytes back.
Bytes repeat_at(size_t distance, uint32_t seed) {
    Bytes b = random_bytes(distance, seed);
    const Bytes copy = b;
    b.insert(b.end(), copy.begin(), copy.end());
    return b;
}

struct Sample {
    const char* name;
    Bytes content;
};

std::vector<Sample> samples() {
    std::vector<Sample> s;
    s.push_back({"empty", {}});
    s.push_back({"one", {0x5A}});
    s.push_back({"two", {0, 0}});
    s.push_back({"same", Bytes(100000, 0xE5)});
    s.push_back({"random", random_bytes(50000, 7)});
    s.push_back({"text", text_like(70000, 3)});
    s.push_back({"rep4096", repeat_at(4096, 11)});
    s.push_back({"rep8192", repeat_at(8192, 12)});
    // Several segments of the parallel search, runs longer than the longest match,
    // and changes of character between them.
    Bytes mixed = text_like(90000, 5);
    const Bytes r = random_bytes(30000, 9);
    mixed.insert(mixed.end(), r.begin(), r.end());
    mixed.insert(mixed.end(), 5000, 0);
    const Bytes t = text_like(150000, 6);
    mixed.insert(mixed.end(), t.begin(), t.end());
    for (int k = 0; k < 3000; ++k) mixed.push_back(static_cast<uint8_t>(k % 7 == 0 ? 0xFF : k & 3));
    s.push_back({"mixed", mixed});
    // Short members of two symbols: matches that end exactly at the end of the
    // content, and lengths around the longest a token holds.
    static const char* const kShort[] = {"s3", "s4", "s5", "s17", "s320", "s321", "s322", "s1000"};
    const size_t sizes[] = {3, 4, 5, 17, 320, 321, 322, 1000};
    std::mt19937 rng(77);
    for (size_t k = 0; k < std::size(sizes); ++k) {
        Bytes b(sizes[k]);
        for (auto& x : b) x = rng() % 5 == 0 ? 'b' : 'a';
        s.push_back({kShort[k], b});
    }
    return s;
}

// A fresh folder of this test's own; removed again when the test ends.
struct TempFolder : hostio::fixtures::TestFolder {
    TempFolder() : TestFolder("writer_test_") {}
};

void write_bytes(const std::filesystem::path& path, const Bytes& b) {
    std::string error;
    ASSERT_TRUE(hostio::write_file(
        path.string(), std::string_view(reinterpret_cast<const char*>(b.data()), b.size()),
        {.replace = true, .sync = false}, &error))
        << error;
}

// Opens the archive file with the reader on a freshly booted machine.
int16_t open_with_reader(const std::filesystem::path& dir, const char* file) {
    pc::BootOptions options;
    options.dir = dir.string();
    pc::boot(options);
    pak = {};
    return pakopen(file);
}

// Reads a member whole with the CRC check on; err receives the reader's error.
Bytes read_member(const std::string& name, int16_t& err, const std::string& password = "") {
    err = 0;
    if (!password.empty()) {
        paksetpassword(reinterpret_cast<const uint8_t*>(password.data()),
                       static_cast<int16_t>(password.size()));
    }
    PFILE* h = pakfopenname(name.c_str());
    if (!h) {
        err = pakgeterror();
        return {};
    }
    pak.PakCrcFlag = 1;
    Bytes out(static_cast<size_t>(pakfilelength(h)));
    const int32_t got = pakfread(h, out.data(), static_cast<int32_t>(out.size()));
    err = pakgeterror();
    pakfclose(h);
    out.resize(static_cast<size_t>(std::max(0, got)));
    return out;
}

struct Setting {
    const char* label;
    WriteOptions options;
    uint16_t method;  // expected for compressible members
    uint16_t flags;   // expected flag bits 1 and 2 for imploded members
};

WriteOptions with(MethodChoice m, uint16_t window, TreeChoice tree) {
    WriteOptions o;
    o.method = m;
    o.window = window;
    o.literal_tree = tree;
    return o;
}

void PrintTo(const Setting& s, std::ostream* os) {
    *os << s.label;
}

class WriterRoundTrip : public testing::TestWithParam<Setting> {};

TEST_P(WriterRoundTrip, EveryMemberReadsBackIntact) {
    const Setting& s = GetParam();
    const auto all = samples();
    std::vector<EncodedMember> members;
    for (const Sample& m : all) members.push_back(encode_member(m.name, m.content, s.options));
    for (const EncodedMember& m : members) {
        if (s.method == kMethodImploded && s.options.method == MethodChoice::implode) {
            EXPECT_EQ(m.method, kMethodImploded) << m.name;
            EXPECT_EQ(m.bit_flag & 6, s.flags) << m.name;
        }
        if (s.options.method == MethodChoice::stored) {
            EXPECT_EQ(m.method, kMethodStored) << m.name;
        }
        EXPECT_EQ((m.bit_flag & kFlagEncrypted) != 0, s.options.password.has_value()) << m.name;
    }
    const TempFolder dir;
    write_bytes(dir / "rt.pak", build_archive(members));
    ASSERT_EQ(open_with_reader(dir, "rt.pak"), static_cast<int16_t>(all.size()));
    for (const Sample& m : all) {
        int16_t err = 0;
        const Bytes back = read_member(m.name, err, s.options.password.value_or(""));
        EXPECT_EQ(err, 0) << m.name;
        EXPECT_TRUE(back == m.content) << m.name << ": " << back.size() << " of "
                                       << m.content.size() << " bytes, or content differs";
    }
    pakclose();
}

WriteOptions encrypted(const char* password) {
    WriteOptions o;
    o.password = password;
    return o;
}

INSTANTIATE_TEST_SUITE_P(
    Settings, WriterRoundTrip,
    testing::Values(
        Setting{"stored", with(MethodChoice::stored, 0, TreeChoice::automatic), 0, 0},
        Setting{"w4096_two", with(MethodChoice::implode, 4096, TreeChoice::no), 6, 0},
        Setting{"w4096_three", with(MethodChoice::implode, 4096, TreeChoice::yes), 6, 4},
        Setting{"w8192_two", with(MethodChoice::implode, 8192, TreeChoice::no), 6, 2},
        Setting{"w8192_three", with(MethodChoice::implode, 8192, TreeChoice::yes), 6, 6},
        Setting{"automatic", WriteOptions{}, 6, 0},
        Setting{"encrypted", encrypted("s3cret pass"), 6, 0}),
    [](const testing::TestParamInfo<Setting>& info) { return std::string(info.param.label); });

size_t imploded_size(const Bytes& content, uint16_t window, bool tree) {
    ImplodeSettings s;
    s.window = window;
    s.literal_tree = tree;
    return implode(content, s).data.size();
}

TEST(WriterImplode, MatchesReachTheWholeWindow) {
    // The copy can only be coded by matches of exactly the window's distance; with
    // them the member is little more than half its size.
    for (const uint16_t w : {uint16_t{4096}, uint16_t{8192}}) {
        const Bytes b = repeat_at(w, 21);
        for (const bool tree : {false, true}) {
            EXPECT_LT(imploded_size(b, w, tree), b.size() * 6 / 10)
                << "window " << w << " tree " << tree;
        }
    }
    // One byte further is out of reach: nothing to gain from the copy.
    const Bytes far = repeat_at(4097, 22);
    EXPECT_GT(imploded_size(far, 4096, false), far.size());
}

TEST(WriterImplode, RunsAndEmptyInput) {
    const Bytes same(100000, 0x41);
    // At least 312 matches of the longest length, each 17 or 18 bits.
    EXPECT_LT(imploded_size(same, 8192, true), 800u);
    EXPECT_LT(imploded_size(same, 4096, false), 800u);
    // Empty content: only the tree descriptions, each a count byte and its entries.
    ImplodeSettings s;
    const ImplodedData empty = implode({}, s);
    EXPECT_EQ(empty.bit_flag, kFlagWindow8192 | kFlagLiteralTree);
    EXPECT_LE(empty.data.size(), 3u * 18u);
}

// The compressor's output, byte for byte, as it has been: members already written stay
// reproducible and a change to the search or the parse that alters a single bit shows here.
// Each row: sample, setting, method, flag bits, size and CRC-32 of the member data.
TEST(WriterImplode, OutputIsTheSameAsItHasBeen) {
    struct Row {
        const char* sample;
        const char* setting;
        uint16_t method;
        uint16_t flags;
        size_t size;
        uint32_t crc;
    };
    static const Row kRows[] = {
        {"empty", "auto", 0, 0, 0, 0x00000000u},
        {"one", "auto", 0, 0, 1, 0x59bc5767u},
        {"two", "auto", 0, 0, 2, 0x41d912ffu},
        {"same", "auto", 6, 6, 745, 0x7d766e62u},
        {"same", "4096-no", 6, 0, 692, 0x960c5db7u},
        {"same", "8192-no", 6, 2, 724, 0x9cc4bb07u},
        {"same", "4096-yes", 6, 4, 708, 0x1481b129u},
        {"random", "auto", 0, 0, 50000, 0xde903a3bu},
        {"random", "4096-no", 6, 0, 54874, 0x7ebb86acu},
        {"random", "8192-no", 6, 2, 54412, 0x74452885u},
        {"random", "4096-yes", 6, 4, 56270, 0x55c97a29u},
        {"text", "auto", 6, 6, 12886, 0x13e1a1f3u},
        {"text", "4096-no", 6, 0, 13774, 0x99633616u},
        {"text", "8192-no", 6, 2, 13305, 0x3c28931eu},
        {"text", "4096-yes", 6, 4, 13287, 0x18e9babbu},
        {"rep4096", "auto", 6, 0, 4631, 0x49c831f8u},
        {"rep4096", "4096-no", 6, 0, 4631, 0x49c831f8u},
        {"rep4096", "8192-no", 6, 2, 4613, 0x1f086cd1u},
        {"rep4096", "4096-yes", 6, 4, 4703, 0x9136528bu},
        {"rep8192", "auto", 6, 6, 9325, 0x9f0611aau},
        {"rep8192", "4096-no", 6, 0, 18043, 0x60fca173u},
        {"rep8192", "8192-no", 6, 2, 9143, 0x5b3ae054u},
        {"rep8192", "4096-yes", 6, 4, 18470, 0xefa73667u},
        {"mixed", "auto", 6, 6, 78923, 0x0a399e45u},
        {"mixed", "4096-no", 6, 0, 80774, 0xbd5650ebu},
        {"mixed", "8192-no", 6, 2, 79058, 0x2ca7cdeeu},
        {"mixed", "4096-yes", 6, 4, 80616, 0xdcd1b587u},
        {"s3", "auto", 0, 0, 3, 0xd96c9eb7u},
        {"s4", "auto", 0, 0, 4, 0xad98e545u},
        {"s5", "auto", 0, 0, 5, 0xecea2de0u},
        {"s17", "auto", 0, 0, 17, 0xf970c523u},
        {"s320", "auto", 6, 0, 74, 0xe3255f43u},
        {"s321", "auto", 6, 0, 79, 0x97248112u},
        {"s322", "auto", 6, 0, 77, 0x1fae1abfu},
        {"s1000", "auto", 6, 6, 179, 0xee82ba8eu},
        {"s1000", "4096-no", 6, 0, 183, 0x901c8da7u},
        {"s1000", "8192-no", 6, 2, 184, 0x48787aabu},
        {"s1000", "4096-yes", 6, 4, 179, 0xa031e283u},
    };
    const std::map<std::string, WriteOptions> settings = {
        {"auto", WriteOptions{}},
        {"4096-no", with(MethodChoice::implode, 4096, TreeChoice::no)},
        {"8192-no", with(MethodChoice::implode, 8192, TreeChoice::no)},
        {"4096-yes", with(MethodChoice::implode, 4096, TreeChoice::yes)},
    };
    std::map<std::string, Bytes> content;
    for (Sample& s : samples()) content[s.name] = std::move(s.content);
    for (const Row& r : kRows) {
        SCOPED_TRACE(std::string(r.sample) + " " + r.setting);
        const EncodedMember m = encode_member("x", content.at(r.sample), settings.at(r.setting));
        EXPECT_EQ(m.method, r.method);
        EXPECT_EQ(m.bit_flag, r.flags);
        EXPECT_EQ(m.data.size(), r.size);
        EXPECT_EQ(crc32_of(m.data.data(), m.data.size()), r.crc);
    }
}

TEST(WriterImplode, OutputDoesNotDependOnTheNumberOfThreads) {
    // Large enough for several segments of the parallel search and parse.
    Bytes b = text_like(300000, 31);
    const Bytes r = random_bytes(20000, 32);
    b.insert(b.begin() + 100000, r.begin(), r.end());
    ImplodeSettings one, three, all;
    one.threads = 1;
    three.threads = 3;
    const ImplodedData a = implode(b, one);
    EXPECT_TRUE(a.data == implode(b, three).data);
    EXPECT_TRUE(a.data == implode(b, all).data);
}

TEST(Writer, AutomaticFallsBackToStoredAndPicksThePair) {
    const Bytes noise = random_bytes(40000, 99);
    const EncodedMember r = encode_member("noise", noise, WriteOptions{});
    EXPECT_EQ(r.method, kMethodStored);
    EXPECT_TRUE(r.data == noise);

    const Bytes text = text_like(200000, 1);
    const EncodedMember big = encode_member("big", text, WriteOptions{});
    EXPECT_EQ(big.method, kMethodImploded);
    EXPECT_EQ(big.bit_flag, kFlagWindow8192 | kFlagLiteralTree);

    // A given window picks its pair's tree, a given tree its pair's window.
    WriteOptions w4 = with(MethodChoice::automatic, 4096, TreeChoice::automatic);
    EXPECT_EQ(encode_member("x", text, w4).bit_flag, 0);
    WriteOptions t3 = with(MethodChoice::automatic, 0, TreeChoice::yes);
    EXPECT_EQ(encode_member("x", text, t3).bit_flag, kFlagWindow8192 | kFlagLiteralTree);
    // Small members try both pairs and never take another combination.
    const EncodedMember small = encode_member("small", text_like(3000, 2), WriteOptions{});
    EXPECT_TRUE(small.bit_flag == 0 || small.bit_flag == (kFlagWindow8192 | kFlagLiteralTree));
}

TEST(Writer, EncryptionHeaderCarriesTheCrcAndRandomBytes) {
    const Bytes content = text_like(5000, 4);
    WriteOptions o = encrypted("pw");
    const EncodedMember a = encode_member("a", content, o);
    const EncodedMember b = encode_member("a", content, o);
    ASSERT_EQ(a.crc32, crc32_of(content.data(), content.size()));
    auto header = [](const EncodedMember& m) {
        CryptKeys keys;
        keys.update('p');
        keys.update('w');
        Bytes h;
        for (int i = 0; i < kCryptHeaderSize; ++i) h.push_back(keys.decrypt(m.data[i]));
        return h;
    };
    const Bytes ha = header(a), hb = header(b);
    EXPECT_EQ(ha[10], static_cast<uint8_t>(a.crc32 >> 16));
    EXPECT_EQ(ha[11], static_cast<uint8_t>(a.crc32 >> 24));
    EXPECT_FALSE(std::equal(ha.begin(), ha.begin() + 10, hb.begin())) << "header bytes repeat";

    // The reader takes the right password and refuses a wrong one with error 12.
    const TempFolder dir;
    write_bytes(dir / "enc.pak", build_archive({a}));
    ASSERT_EQ(open_with_reader(dir, "enc.pak"), 1);
    int16_t err = 0;
    EXPECT_TRUE(read_member("A", err, "pw") == content);
    EXPECT_EQ(err, 0);
    read_member("a", err, "wrong");
    EXPECT_EQ(err, kPakErrPassword);
    pakclose();
}

uint32_t get32(const Bytes& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t{b[at + 3]} << 24);
}

TEST(Writer, LayoutIsSortedByUpperCasedNameWithHeadersWhereTheDirectorySays) {
    std::vector<EncodedMember> ms;
    for (const char* name : {"b", "A", "c", "aa", "\xE9x", "Ab"}) {
        const std::string n = name;
        ms.push_back(encode_member(n, Bytes(n.begin(), n.end()),
                                   with(MethodChoice::stored, 0, TreeChoice::automatic)));
    }
    const Bytes file = build_archive(ms);
    EXPECT_EQ(file[0] | (file[1] << 8), 6);
    EXPECT_EQ(get32(file, 2), file.size());
    std::vector<std::string> order;
    size_t at = 6;
    for (int i = 0; i < 6; ++i) {
        const uint32_t offset = get32(file, at);
        const size_t len = file[at + 4] | (file[at + 5] << 8);
        const std::string name(file.begin() + at + 6, file.begin() + at + 6 + len);
        order.push_back(name);
        at += 6 + len;
        ASSERT_LE(offset + 16 + len, file.size());
        EXPECT_EQ(get32(file, offset), len) << name;      // stored size
        EXPECT_EQ(get32(file, offset + 4), len) << name;  // content size
        EXPECT_TRUE(Bytes(file.begin() + offset + 16, file.begin() + offset + 16 + len) ==
                    Bytes(name.begin(), name.end()))
            << name << " at " << offset;
    }
    EXPECT_EQ(order, (std::vector<std::string>{"A", "aa", "Ab", "b", "c", "\xE9x"}));

    // The same members come back out of the file for copying.
    const auto split = split_archive(file);
    ASSERT_EQ(split.size(), 6u);
    EXPECT_EQ(split[1].name, "aa");
    EXPECT_TRUE(split[1].data == Bytes({'a', 'a'}));
    EXPECT_THROW(split_archive(Bytes(file.begin(), file.end() - 1)), WriteError);
}

TEST(Writer, RefusesArchivesTheReaderCannotRead) {
    auto member = [](std::string name) {
        return encode_member(name, Bytes{1}, with(MethodChoice::stored, 0, TreeChoice::automatic));
    };
    const std::vector<std::vector<EncodedMember>> bad = {
        {},
        {member("")},
        {member(std::string("a\0b", 3))},
        {member(std::string(4097, 'n'))},
        {member("Beam.snd"), member("BEAM.SND")},
    };
    for (const auto& set : bad) {
        EXPECT_THROW(build_archive(set), WriteError) << set.size() << " members";
        EXPECT_THROW(build_zip(set), WriteError) << set.size() << " members";
    }
    std::vector<EncodedMember> many;
    for (int i = 0; i < 8190; ++i) many.push_back(member("m" + std::to_string(i)));
    EXPECT_THROW(build_archive(many), WriteError);
    many.pop_back();
    const TempFolder dir;
    write_bytes(dir / "many.pak", build_archive(many));
    EXPECT_EQ(open_with_reader(dir, "many.pak"), 8189);
    pakclose();
    EXPECT_THROW(encode_member("x", Bytes{1}, with(MethodChoice::implode, 2048, TreeChoice::no)),
                 WriteError);
}

// Total cost of an optimal (unlimited) prefix code, the sum of the internal node
// weights of a Huffman tree, and that tree's depth.
std::pair<uint64_t, int> huffman_cost(const std::vector<uint32_t>& freq) {
    using Node = std::pair<uint64_t, int>;  // weight, depth
    std::priority_queue<Node, std::vector<Node>, std::greater<>> q;
    for (uint32_t f : freq) q.push({f, 0});
    uint64_t cost = 0;
    while (q.size() > 1) {
        const Node a = q.top();
        q.pop();
        const Node b = q.top();
        q.pop();
        cost += a.first + b.first;
        q.push({a.first + b.first, std::max(a.second, b.second) + 1});
    }
    return {cost, q.top().second};
}

// Content that can only be read through read(), as from a file, so the compressor
// copies what it needs. Counts the bytes read; the bytes may be changed meanwhile.
class CopiedContent final : public Content {
  public:
    explicit CopiedContent(Bytes bytes) : bytes_(std::move(bytes)) {}
    uint64_t size() const override { return bytes_.size(); }
    void read(uint64_t offset, uint8_t* out, size_t size) const override {
        if (fail) throw WriteError("cannot read it");
        ASSERT_LE(offset + size, bytes_.size());
        std::memcpy(out, bytes_.data() + offset, size);
        bytes_read += size;
    }
    Bytes bytes_;
    bool fail = false;
    mutable std::atomic<uint64_t> bytes_read{0};
};

class BytesSink final : public Sink {
  public:
    void write(const uint8_t* data, size_t size) override {
        if (before_first_write) {
            before_first_write();
            before_first_write = nullptr;
        }
        bytes.insert(bytes.end(), data, data + size);
    }
    Bytes bytes;
    std::function<void()> before_first_write;
};

TEST(WriterStreaming, SameArchiveForAnyBudgetAndNumberOfThreads) {
    const auto all = samples();
    std::vector<std::unique_ptr<CopiedContent>> contents;
    std::vector<MemberSource> sources;
    for (const Sample& m : all) {
        contents.push_back(std::make_unique<CopiedContent>(m.content));
        sources.push_back({m.name, contents.back().get()});
    }
    struct Run {
        size_t keep;
        int threads;
    };
    for (const auto& [label, options] : std::vector<std::pair<const char*, WriteOptions>>{
             {"auto", WriteOptions{}},
             {"4096-no", with(MethodChoice::implode, 4096, TreeChoice::no)},
             {"stored", with(MethodChoice::stored, 0, TreeChoice::automatic)}}) {
        std::vector<EncodedMember> members;
        for (const Sample& m : all) members.push_back(encode_member(m.name, m.content, options));
        const Bytes reference = build_archive(members);
        for (const Run r : {Run{0, 1}, Run{1 << 16, 3}, Run{kDefaultKeepBytes, 0}}) {
            SCOPED_TRACE(std::string(label) + " keep " + std::to_string(r.keep) + " threads " +
                         std::to_string(r.threads));
            WriteOptions o = options;
            o.keep_bytes = r.keep;
            o.threads = r.threads;
            BytesSink sink;
            write_archive(sources, o, sink);
            EXPECT_TRUE(sink.bytes == reference);
        }
    }
}

TEST(WriterStreaming, BudgetIsGivenBackWhenTheDataAreWritten) {
    const Bytes content = text_like(300000, 8);
    const MemoryContent source(content);
    MemoryBudget budget(4 << 20);
    ImplodeSettings s;
    s.budget = &budget;
    {
        ImplodePlan plan(source, std::span<const ImplodeSettings>(&s, 1));
        // The tokens of the chosen pass are kept for writing; the match tables are not.
        EXPECT_LT(budget.left(), size_t{4} << 20);
        EXPECT_GT(budget.left(), size_t{3} << 20);
        BytesSink sink;
        plan.write(sink);
        EXPECT_EQ(sink.bytes.size(), plan.size());
        EXPECT_TRUE(sink.bytes == implode(content, ImplodeSettings{}).data);
        EXPECT_EQ(budget.left(), size_t{4} << 20);
    }
    // A plan dropped before writing gives back what it kept too.
    { ImplodePlan unused(source, std::span<const ImplodeSettings>(&s, 1)); }
    EXPECT_EQ(budget.left(), size_t{4} << 20);
}

TEST(WriterStreaming, ContentThatChangesWhileItIsWrittenIsRefused) {
    for (const MethodChoice method : {MethodChoice::stored, MethodChoice::implode}) {
        CopiedContent content(text_like(100000, 9));
        BytesSink sink;
        // Between planning and writing (the archive's head goes out first), one byte
        // of the content changes, as a file being edited would.
        sink.before_first_write = [&] { content.bytes_[5000] ^= 1; };
        WriteOptions o = with(method, 0, TreeChoice::automatic);
        try {
            write_archive({{"m", &content}}, o, sink);
            ADD_FAILURE() << "a member of changed content was written as intact";
        } catch (const WriteError& e) {
            EXPECT_NE(std::string(e.what()).find("changed while it was read"), std::string::npos)
                << e.what();
        }
    }
}

TEST(WriterStreaming, NothingIsWrittenBeforeEveryMemberIsPlanned) {
    CopiedContent good(text_like(5000, 10)), bad(text_like(5000, 11));
    bad.fail = true;
    BytesSink sink;
    EXPECT_THROW(write_archive({{"good", &good}, {"bad", &bad}}, WriteOptions{}, sink), WriteError);
    EXPECT_TRUE(sink.bytes.empty());
    // The layout is checked before anything goes out as well.
    CopiedContent a(Bytes{1}), b(Bytes{2});
    EXPECT_THROW(write_archive({{"same", &a}, {"SAME", &b}}, WriteOptions{}, sink), WriteError);
    EXPECT_TRUE(sink.bytes.empty());
}

// The codec corpus (generated by the build with scripts/make-codec-corpus, the same bytes
// everywhere) comes out as it did before the compressor read members in segments from a
// budget: every file through write_archive without a budget and with one thread equals
// encode_member's result, and that result is the one recorded here, which the compressor
// gave before segments (the one that read each member whole).
TEST(WriterStreaming, CodecCorpusIsCompressedAsBefore) {
    const std::filesystem::path dir = DT_CODEC_CORPUS;
    struct Recorded {
        const char* file;
        size_t size;
        uint32_t crc;
        size_t auto_size;  // member data at the default setting
        uint32_t auto_crc;
        size_t w4096_size;  // imploded, 4096 window, no literal tree
        uint32_t w4096_crc;
    };
    static const Recorded kFiles[] = {
        {"prose.txt", 35000, 0xa44715fcu, 9433, 0xe3fa4e9au, 10750, 0xa635f863u},
        {"licences.txt", 153000, 0xdbf32e28u, 38950, 0x4475430au, 44938, 0x1e194e8au},
        {"headers.h", 520000, 0xc7552417u, 116425, 0x2e3aa045u, 133935, 0x962b0b46u},
        {"screen.raw", 112000, 0x1700738du, 10171, 0x32e8d7bcu, 11063, 0x41aa4324u},
        {"code.bin", 1048576, 0xbc6f91bfu, 372666, 0xf8c2b3a6u, 385203, 0x06cc06deu},
        {"all.bin", 1868576, 0x961a96f9u, 557434, 0xb2f94883u, 588341, 0xf0aa68afu},
    };
    for (const Recorded& f : kFiles) {
        SCOPED_TRACE(f.file);
        std::string text;
        std::string error;
        ASSERT_TRUE(hostio::read_regular((dir / f.file).string(), size_t{1} << 26, &text, &error))
            << error << " (the build generates the corpus)";
        const Bytes b(text.begin(), text.end());
        // A changed generator makes another corpus: its results are to be recorded anew.
        ASSERT_EQ(b.size(), f.size) << "the corpus is not the one recorded";
        ASSERT_EQ(crc32_of(b.data(), b.size()), f.crc) << "the corpus is not the one recorded";
        const WriteOptions w4096 = with(MethodChoice::implode, 4096, TreeChoice::no);
        for (const WriteOptions& o : {WriteOptions{}, w4096}) {
            const EncodedMember m = encode_member(f.file, b, o);
            const bool is_auto = o.window == 0;
            EXPECT_EQ(m.data.size(), is_auto ? f.auto_size : f.w4096_size);
            EXPECT_EQ(crc32_of(m.data.data(), m.data.size()), is_auto ? f.auto_crc : f.w4096_crc);
            const CopiedContent source(b);
            WriteOptions streamed = o;
            streamed.keep_bytes = 0;
            streamed.threads = 1;
            BytesSink sink;
            write_archive({{f.file, &source}}, streamed, sink);
            EXPECT_TRUE(sink.bytes == build_archive({m})) << "differs when streamed";
        }
    }
}

TEST(WriterShannonFano, LengthsAreCompleteLimitedAndOptimal) {
    std::vector<std::vector<uint32_t>> tables;
    tables.push_back(std::vector<uint32_t>(256, 0));  // nothing used
    tables.push_back(std::vector<uint32_t>(64, 5));   // uniform
    std::vector<uint32_t> one(64, 0);
    one[17] = 1000;
    tables.push_back(one);
    std::vector<uint32_t> fib(64, 0);  // unlimited, these would need codes of 40+ bits
    uint64_t a = 1, b = 1;
    for (auto& f : fib) {
        f = static_cast<uint32_t>(std::min<uint64_t>(a, 0xFFFFFFFFu));
        const uint64_t c = a + b;
        a = b;
        b = c;
    }
    tables.push_back(fib);
    std::mt19937 rng(5);
    std::vector<uint32_t> skewed(256);
    for (auto& f : skewed) f = 50 + (rng() % 1000) * (rng() % 3 == 0 ? 40 : 1);
    tables.push_back(skewed);

    for (size_t t = 0; t < tables.size(); ++t) {
        const auto& freq = tables[t];
        const std::vector<uint8_t> len = code_lengths(freq);
        ASSERT_EQ(len.size(), freq.size());
        uint64_t kraft = 0, cost = 0;
        for (size_t s = 0; s < len.size(); ++s) {
            ASSERT_GE(len[s], 1) << "table " << t;
            ASSERT_LE(len[s], 16) << "table " << t;
            kraft += uint64_t{1} << (16 - len[s]);
            cost += uint64_t{freq[s]} * len[s];
        }
        EXPECT_EQ(kraft, uint64_t{1} << 16) << "table " << t << ": code not complete";
        if (t == 4) {
            const auto [best, depth] = huffman_cost(freq);
            ASSERT_LE(depth, 16) << "the table must not need the length limit";
            EXPECT_EQ(cost, best) << "not optimal";
        }
        if (t == 3) {
            EXPECT_EQ(*std::max_element(len.begin(), len.end()), 16);
        }
    }
}

TEST(WriterShannonFano, CodesArePrefixFreeAndDescriptionsRoundTrip) {
    std::mt19937 rng(8);
    std::vector<uint32_t> freq(256);
    for (auto& f : freq) f = rng() % 50 == 0 ? 0 : rng() % 5000;
    const std::vector<uint8_t> len = code_lengths(freq);
    const std::vector<uint16_t> code = assign_codes(len);
    const std::vector<uint16_t> rev = reversed_codes(len);
    for (size_t x = 0; x < len.size(); ++x) {
        // reversed_codes is the bit mirror of the code.
        for (int k = 0; k < len[x]; ++k) {
            ASSERT_EQ((rev[x] >> k) & 1, (code[x] >> (len[x] - 1 - k)) & 1) << x;
        }
        for (size_t y = 0; y < len.size(); ++y) {
            if (x == y || len[x] > len[y]) continue;
            ASSERT_NE(code[y] >> (len[y] - len[x]), code[x]) << x << " is a prefix of " << y;
        }
    }
    // Counting starts at zero with the last symbol of the longest length and goes
    // down through the symbol numbers.
    const uint8_t longest = *std::max_element(len.begin(), len.end());
    std::vector<size_t> of_longest;
    for (size_t x = len.size(); x-- > 0;) {
        if (len[x] == longest) of_longest.push_back(x);
    }
    ASSERT_GE(of_longest.size(), 2u);
    EXPECT_EQ(code[of_longest[0]], 0);
    EXPECT_EQ(code[of_longest[1]], 1);

    const std::vector<uint8_t> desc = describe_lengths(len);
    EXPECT_EQ(desc.size(), description_size(len));
    EXPECT_EQ(desc[0] + 2u, desc.size());
    std::vector<uint8_t> back;
    for (size_t i = 1; i < desc.size(); ++i)
        back.insert(back.end(), (desc[i] >> 4) + 1, (desc[i] & 15) + 1);
    EXPECT_EQ(back, len);
}

}  // namespace
}  // namespace archive
