// Writes the seed corpora of the archive and picture fuzz targets: small well-formed
// archives and member data for each combination of window and trees, stored and encrypted
// members, a directory longer than the reader's directory buffer, inputs whose memory
// knob leaves the reader short, content for the compressor's round trip and square
// pictures. (The script target's seeds are written by hand.)
// Usage: fuzz_seeds CORPUS_DIR   (writes CORPUS_DIR/<target>/seed-NN)
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <stdexcept>
#include <string>

#include "archive/reader_test_support.h"
#include "ega_library/picture_encoder.h"
#include "hostio/files.h"

using namespace archive::fixture;
namespace fs = std::filesystem;

namespace {

fs::path g_root;
std::map<std::string, int> g_count;  // seeds written per target
std::mt19937 g_rng(1);

void save(const std::string& target, const Bytes& b) {
    const fs::path dir = g_root / target;
    fs::create_directories(dir);
    char name[32];
    std::snprintf(name, sizeof name, "seed-%02d", g_count[target]++);
    std::string error;
    const std::string_view bytes(reinterpret_cast<const char*>(b.data()), b.size());
    if (!hostio::write_file((dir / name).string(), bytes, {.replace = true}, &error)) {
        std::fprintf(stderr, "fuzz_seeds: %s\n", error.c_str());
        std::exit(1);
    }
}

Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// The memory knob in front of an input (fuzz_common.h): all memory, or `left` bytes free.
constexpr int kAll = -1;
Bytes knob(int left, const Bytes& rest) {
    Bytes b = left == kAll ? Bytes{0, 0} : Bytes{uint8_t(left), uint8_t(0x80 | left >> 8)};
    b.insert(b.end(), rest.begin(), rest.end());
    return b;
}

Bytes with_length_prefix(uint8_t settings, uint32_t usize, const Bytes& data) {
    Bytes b{settings, uint8_t(usize), uint8_t(usize >> 8), uint8_t(usize >> 16)};
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

ImplodeSetup setup(int combo, bool random_trees) {
    ImplodeSetup s;
    s.window8k = combo & 1;
    s.literal_tree = combo & 2;
    if (random_trees) {
        s.lit_lengths = random_lengths(256, g_rng);
        s.len_lengths = random_lengths(64, g_rng);
        s.dist_lengths = random_lengths(64, g_rng);
    }
    return s;
}

// Members of every window and tree combination, plain and encrypted.
void member_seeds() {
    for (int combo = 0; combo < 4; ++combo) {
        for (int variant = 0; variant < 2; ++variant) {
            const ImplodeSetup s = setup(combo, variant);
            const MemberBytes m = imploded(s, random_tokens(s, variant ? 700 : 120, g_rng));
            const uint8_t settings = uint8_t(s.flag() | (variant ? 0xA8 : 0));
            save("fuzz_implode", knob(kAll, with_length_prefix(settings, m.usize, m.data)));
            save("fuzz_container",
                 knob(kAll, archive_bytes({{"pic" + std::to_string(combo), m.bytes()},
                                           {"Beam.snd", stored(text("sound bytes")).bytes()}})));
            // Plain data behind a 12-byte header whose last two bytes carry the CRC check.
            Bytes plain = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0xAB, 0xCD};
            plain.insert(plain.end(), m.data.begin(), m.data.end());
            Bytes d = {uint8_t(s.flag() | 1), uint8_t(m.usize), uint8_t(m.usize >> 8), 0,
                       uint8_t(variant ? 3 : 0)};
            for (char c : std::string(variant ? "key" : "")) d.push_back(uint8_t(c));
            d.insert(d.end(), plain.begin(), plain.end());
            save("fuzz_decrypt", knob(kAll, d));
            // The same member with memory for the archive but not for its decoder.
            if (combo == 3 && variant == 1) {
                save("fuzz_implode",
                     knob(3000, with_length_prefix(0x80 | s.flag(), m.usize, m.data)));
                save("fuzz_decrypt", knob(2500, d));
            }
        }
    }
}

// Archives of several members, damaged ones, a long directory, memory shortage.
void container_seeds() {
    MemberBytes e = stored(text("secret content of a stored member"));
    encrypt(e);
    save("fuzz_container", knob(kAll, archive_bytes({{"a", stored(text("first")).bytes()},
                                                     {"B", e.bytes()},
                                                     {"c.pic", stored(Bytes(3000, 7)).bytes()}})));
    Bytes plain = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 0x11, 0x22};
    Bytes body = text("stored behind encryption");
    plain.insert(plain.end(), body.begin(), body.end());
    Bytes d = {0, uint8_t(body.size()), 0, 0, 0};
    d.insert(d.end(), plain.begin(), plain.end());
    save("fuzz_decrypt", knob(kAll, d));
    Bytes cut = archive_bytes({{"x", stored(text("x")).bytes()}, {"y", stored(text("y")).bytes()}});
    cut.resize(cut.size() - 20);
    save("fuzz_container", knob(kAll, cut));
    save("fuzz_container", knob(kAll, archive_bytes({{"m", stored(text("m")).bytes()}}, 8190)));
    save("fuzz_container", knob(kAll, Bytes{1, 0, 0}));
    // A directory of 5,600 bytes: the reader's 4,096-byte buffer is refilled in the
    // middle of a name.
    std::vector<std::pair<std::string, Bytes>> many;
    for (int i = 0; i < 280; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "member%03d.pi", i);
        many.push_back({name, stored(Bytes{uint8_t(i)}).bytes()});
    }
    save("fuzz_container", knob(kAll, archive_bytes(many)));
    // Memory short of any directory buffer, and short of the reader's work buffer.
    const Bytes three = archive_bytes({{"first.pic", stored(text("one")).bytes()},
                                       {"second.pic", stored(text("two")).bytes()},
                                       {"third.snd", stored(text("three")).bytes()}});
    save("fuzz_container", knob(1800, three));
    save("fuzz_container", knob(1700, three));
}

// The read-size oracle: imploded members of every combination, short and longer than
// one of the reader's 64,000-byte chunks, plain and encrypted, with right and wrong CRC
// fields, small and one-byte blocks; stored members; one whose stream ends early.
void read_size_seeds() {
    auto seed = [&](uint8_t settings, uint32_t usize, uint16_t where, const Bytes& data) {
        Bytes b{settings,       uint8_t(usize),     uint8_t(usize >> 8), uint8_t(usize >> 16),
                uint8_t(where), uint8_t(where >> 8)};
        b.insert(b.end(), data.begin(), data.end());
        save("fuzz_read_sizes", b);
    };
    for (int combo = 0; combo < 4; ++combo) {
        const ImplodeSetup s = setup(combo, true);
        const MemberBytes shorter = imploded(s, random_tokens(s, 3000, g_rng));
        const MemberBytes longer = imploded(s, random_tokens(s, 68000, g_rng));
        const uint8_t base = uint8_t(1 | s.flag());
        seed(uint8_t(base | 0x40), shorter.usize, uint16_t(combo * 977), shorter.data);
        seed(uint8_t(base | 0x40 | (combo << 3)), longer.usize, uint16_t(combo * 31 + 7),
             longer.data);
        seed(uint8_t(base | 0x20 | (combo & 1 ? 0x40 : 0)), shorter.usize, uint16_t(combo + 1),
             shorter.data);
        if (combo == 3) {
            Bytes half = longer.data;
            half.resize(half.size() / 2);
            seed(uint8_t(base | 0x40), longer.usize, 4242, half);
        }
    }
    seed(0x40, 5000, 1234, Bytes(5000, 'q'));
    seed(0x48, 70000, 99, Bytes(65000, 'r'));
    seed(0x60, 100, 5, text("a stored member behind encryption, a hundred bytes long or so"));
}

// The compressor's round trip: settings, effort, password length, seek, password, content.
void roundtrip_seeds() {
    auto seed = [&](int left, uint8_t settings, uint8_t effort, const std::string& password,
                    uint16_t where, const Bytes& content) {
        Bytes b{settings, effort, uint8_t(password.size()), uint8_t(where), uint8_t(where >> 8)};
        b.insert(b.end(), password.begin(), password.end());
        b.insert(b.end(), content.begin(), content.end());
        save("fuzz_roundtrip", knob(left, b));
    };
    const Bytes prose = text(
        "The subject follows the target with the cursor; the target moves along the track, "
        "and the subject follows it with the cursor while the track scrolls past.");
    Bytes noise(600);
    for (uint8_t& b : noise) b = uint8_t(g_rng());
    Bytes runs;
    for (int i = 0; i < 40; ++i) runs.insert(runs.end(), size_t(5 + i % 7), uint8_t('a' + i % 3));
    seed(kAll, 0x03, 0x05, "", 40, prose);              // 8 KiB window, literal tree
    seed(kAll, 0x00 | 0x28, 0x2A, "", 7, runs);         // 4 KiB window, one-byte reads
    seed(kAll, 0x06 | 0x70, 0x9F, "pass", 300, noise);  // encrypted, nothing kept
    seed(kAll, 0x81 | 0x18, 0x44, "", 65000, prose);    // stretched past a chunk
    seed(kAll, 0x00, 0x00, "", 0, Bytes{});             // empty content
    seed(6000, 0x07, 0x05, "k", 20, prose);             // short of memory
}

// Square pictures: a one-byte-wide square, a wider one with runs, one at the page's end,
// and a truncated one.
void picture_seeds() {
    auto square = [](int x, int y, int w, int h, int pattern) {
        ega_library::SquarePixels sq;
        sq.x = x;
        sq.y = y;
        sq.pixels.width = w;
        sq.pixels.height = h;
        for (int i = 0; i < w * h; ++i)
            sq.pixels.index.push_back(uint8_t(pattern ? (i / pattern) % 16 : (i * 7) % 16));
        return ega_library::encode_square_picture(sq);
    };
    save("square_picture_fuzz", square(0, 0, 8, 1, 0));
    save("square_picture_fuzz", square(96, 40, 48, 20, 5));
    save("square_picture_fuzz", square(624, 340, 16, 10, 0));
    Bytes cut = square(8, 8, 24, 12, 0);
    cut.resize(cut.size() / 2);
    save("square_picture_fuzz", cut);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds CORPUS_DIR\n");
        return 2;
    }
    g_root = argv[1];
    member_seeds();
    container_seeds();
    read_size_seeds();
    roundtrip_seeds();
    picture_seeds();
    for (const auto& [target, n] : g_count) std::printf("%s %d seeds\n", target.c_str(), n);
    return 0;
}
