// Fuzz target with an oracle: what the compressor makes, the reader gives back. The input
// is content; it is imploded with the settings the input chooses, optionally encrypted,
// put into a one-member archive and read through the reader on the virtual PC with its
// CRC check on: the reader must deliver the same bytes, leave no error, and after a seek
// deliver the content from there on. With the memory knob set, a step may fail, but only
// for want of memory (error 1), and what was delivered is still the content.
//
// Input: the memory knob (two bytes, fuzz_common.h); settings (bit 0 the 8,192-byte
// window, bit 1 the literal tree, bit 2 encrypted, bits 3 and 4 the reader's block size,
// bits 5 and 6 the read piece, bit 7 the content is stretched past one 64,000-byte chunk
// of the imploded reader by repeating it); effort (bits 0-2 search depth, bits 3 and 4
// the nice length, bits 5 and 6 the passes, bit 7 nothing kept between passes); the
// password's length (0 to 15); two bytes that choose where the seek goes; the password;
// then the content.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "archive/crc32.h"
#include "archive/crypt.h"
#include "archive/implode_encoder.h"
#include "archive/pak.h"
#include "pc/dos.h"
#include "tests/fuzz/fuzz_common.h"

namespace {

using namespace archive;

constexpr size_t kSettingsBytes = 5;
constexpr size_t kStretched = kPakMaxChunk + 2000;

struct Choice {
    ImplodeSettings implode;
    bool keep_nothing = false;
    bool encrypted = false;
    int16_t block = 2048;
    int32_t piece = 64001;
    uint16_t seek = 0;
};

Choice choose(const uint8_t* s) {
    static const int kDepths[8] = {1, 2, 3, 8, 16, 24, 48, 64};
    static const int kNice[4] = {3, 8, 32, 258};
    static const int kPasses[4] = {1, 2, 3, 1};
    static const int16_t kBlocks[4] = {2048, 1, 9, 700};
    static const int32_t kPieces[4] = {64001, 1, 321, 4096};
    Choice c;
    c.implode.window = (s[0] & 1) ? 8192 : 4096;
    c.implode.literal_tree = (s[0] & 2) != 0;
    c.encrypted = (s[0] & 4) != 0;
    c.block = kBlocks[(s[0] >> 3) & 3];
    c.piece = kPieces[(s[0] >> 5) & 3];
    c.implode.search_depth = kDepths[s[1] & 7];
    c.implode.nice_length = kNice[(s[1] >> 3) & 3];
    c.implode.passes = kPasses[(s[1] >> 5) & 3];
    c.implode.threads = 1;
    c.keep_nothing = (s[1] & 0x80) != 0;
    c.seek = uint16_t(s[3] | s[4] << 8);
    return c;
}

// The content repeated, each copy after a byte that counts the copies, until it is longer
// than one chunk of the imploded reader.
std::vector<uint8_t> stretch(std::span<const uint8_t> content) {
    std::vector<uint8_t> out(content.begin(), content.end());
    for (uint8_t copy = 0; out.size() < kStretched; ++copy) {
        out.push_back(copy);
        out.insert(out.end(), content.begin(), content.end());
    }
    return out;
}

// Encrypts member data under the password behind a 12-byte header whose last two bytes
// are the CRC's upper half, as the reader's password check expects.
std::vector<uint8_t> encrypt(std::span<const uint8_t> data, std::span<const uint8_t> password,
                             uint32_t crc) {
    CryptKeys keys;
    for (uint8_t p : password) keys.update(p);
    std::vector<uint8_t> plain = {
        1, 2, 3, 4, 5, 6, 7, 8, 9, 10, uint8_t(crc >> 16), uint8_t(crc >> 24)};
    plain.insert(plain.end(), data.begin(), data.end());
    for (uint8_t& b : plain) b = keys.encrypt(b);
    return plain;
}

// A step that failed: allowed only for want of memory, and only when the knob took some.
void failed(bool short_of_memory) {
    if (!short_of_memory || pakgeterror() != kPakErrMemory) __builtin_trap();
}

// Reads to the end in pieces; the bytes must be `expected`, with no error on the way.
void read_rest(PFILE* f, int32_t piece, std::span<const uint8_t> expected) {
    static std::vector<uint8_t> buf(70000);
    size_t at = 0;
    for (;;) {
        const int32_t got = pakfread(f, buf.data(), piece);
        if (got < 0 || got > piece || at + size_t(got) > expected.size()) __builtin_trap();
        if (!std::equal(buf.data(), buf.data() + got, expected.begin() + ptrdiff_t(at)))
            __builtin_trap();
        at += size_t(got);
        if (got == 0) break;
    }
    if (at != expected.size() || pakgeterror() != kPakErrNone) __builtin_trap();
}

void read_back(const Choice& c, std::span<const uint8_t> password, std::span<const uint8_t> content,
               bool short_of_memory) {
    if (pakopen("F.PAK") != 1) return failed(short_of_memory);
    if (!password.empty() && !paksetpassword(password.data(), int16_t(password.size())))
        return failed(short_of_memory);
    PFILE* f = pakfopennum(0);
    if (!f) return failed(short_of_memory);
    read_rest(f, c.piece, content);
    const uint32_t to = c.seek % uint32_t(content.size() + 1);
    if (!pakfseek(f, to)) return failed(short_of_memory);
    read_rest(f, 4096, content.subspan(to));
    pakfclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint32_t left = fuzz::memory_knob(data, size);
    if (size < kSettingsBytes || size > 20000) return 0;
    Choice c = choose(data);
    const size_t pw_len = std::min<size_t>(data[2] & 15, size - kSettingsBytes);
    const std::span<const uint8_t> password(data + kSettingsBytes, pw_len);
    std::span<const uint8_t> content(data + kSettingsBytes + pw_len,
                                     size - kSettingsBytes - pw_len);
    std::vector<uint8_t> stretched;
    if (data[0] & 0x80) {
        stretched = stretch(content);
        content = stretched;
        // One-byte reads and blocks, deep searches and more passes over 66,000 bytes
        // would take the fuzzer's time for nothing the short content does not show.
        c.block = std::max<int16_t>(c.block, 512);
        c.piece = std::max<int32_t>(c.piece, 997);
        c.implode.search_depth = std::min(c.implode.search_depth, 8);
        c.implode.passes = 1;
    }

    ImplodeSettings settings = c.implode;
    MemoryBudget nothing(0);
    if (c.keep_nothing) settings.budget = &nothing;
    const ImplodedData packed = implode(content, settings);
    // The flags say the window and tree set asked for.
    const uint16_t asked = uint16_t((settings.window == 8192 ? kPakFlagWindow8K : 0) |
                                    (settings.literal_tree ? kPakFlagLiteralTree : 0));
    if (packed.bit_flag != asked) __builtin_trap();
    const uint32_t crc = crc32_of(content.data(), content.size());
    uint16_t flag = packed.bit_flag;
    std::vector<uint8_t> stored = packed.data;
    if (c.encrypted) {
        stored = encrypt(packed.data, password, crc);
        flag |= kPakFlagEncrypted;
    }
    fuzz::prepare(fuzz::one_member(uint32_t(stored.size()), uint32_t(content.size()), crc, flag,
                                   kPakMethodImploded, stored.data(), stored.size()));
    fuzz::leave_memory(left);
    const uint32_t before = dos::free_memory();
    pak.PakIoBufSize = c.block;
    pak.PakCrcFlag = 1;
    read_back(c, c.encrypted ? password : std::span<const uint8_t>(), content,
              left != fuzz::kAllMemory);
    pakgeterror();
    fuzz::finish(before);
    return 0;
}
