// Imploded members: the Shannon-Fano tree descriptions, their checks and decoding tables,
// and the sliding-window decoder that resumes between reads.
//
// Decoding takes its bits from a 64-bit look-ahead loaded straight from the handle's
// block while at least 8 bytes of the block are left (a token needs at most 48 bits:
// flag, 7 low distance bits, two 16-bit codes and the extra length byte); near the end of
// a block it falls back to the one-bit input, which loads the next block. Both leave the
// handle's OffsInBuffer/OffsInByte exactly where the one-bit input would.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>

#include "archive/pak.h"
#include "archive/reader_internal.h"
#include "pc/cost.h"

namespace archive {

namespace {

constexpr std::array<uint8_t, 256> make_reverse() {
    std::array<uint8_t, 256> r{};
    for (int i = 0; i < 256; ++i) {
        int v = 0;
        for (int b = 0; b < 8; ++b) v |= ((i >> b) & 1) << (7 - b);
        r[size_t(i)] = uint8_t(v);
    }
    return r;
}
constexpr std::array<uint8_t, 256> kReverse = make_reverse();

// A member's decoding tables take no more room than the 63 + 63 + 255 nodes of two 16-bit
// entries that decoding trees would.
static_assert(sizeof(PakLitTable) + sizeof(PakLenTable) + sizeof(PakDistTable) <=
              (63 + 63 + 255) * 2 * sizeof(uint16_t));

// The low 16 bits of v in reverse order.
inline uint32_t reverse16(uint32_t v) {
    return uint32_t(kReverse[v & 0xFF]) << 8 | kReverse[(v >> 8) & 0xFF];
}

inline uint64_t load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}

// Reads `count` bytes of a tree description. A description cut short by the end of the
// member data fails with error 4 unless the block input set its own number.
bool read_description(uint8_t* dst, int16_t count) {
    const int16_t saved = pak.Pak_errnum;
    pak.Pak_errnum = 0;
    const int16_t got = Pak_GetByteString(dst, count);
    if (got < count) {
        if (pak.Pak_errnum == 0) Pak_SetError(kPakErrShortRead);
        return false;
    }
    pak.Pak_errnum = saved;
    return true;
}

// A block of the machine's memory, given back when its holder goes.
struct PakFreer {
    void operator()(void* block) const { Pak_free(block); }
};
template <class T>
using PakBlock = std::unique_ptr<T, PakFreer>;

template <class T>
PakBlock<T> pak_block(int32_t bytes) {
    return PakBlock<T>(static_cast<T*>(Pak_alloc(bytes)));
}

bool memory_error() {
    Pak_SetError(kPakErrMemory);
    return false;
}

// The entries of a tree description as stored: per entry a bit length and the run of
// consecutive symbols that have it, the entries in file order covering symbols 0, 1,
// 2 ... Like CodeList below it is a view into a block, passed by value: through a
// reference, every byte stored through its pointers could be a store into the view
// itself (a byte store may alias anything), and the pointers would be loaded again.
struct Entries {
    int count = 0;
    uint16_t* lengths = nullptr;
    uint16_t* runs = nullptr;
    uint16_t* starts = nullptr;  // first symbol of each entry's run
};

// Reads the description of a tree for n symbols into a block of its own: a count byte,
// then count + 1 entry bytes (bit length - 1 in the low nibble, run - 1 in the high
// one). The runs must cover exactly n symbols (else error 11), which the sorted list
// below relies on.
template <int n>
bool parse_description(PakBlock<uint16_t>& block, Entries& d) {
    uint8_t c = 0;
    if (!read_description(&c, 1)) return false;
    d.count = c + 1;
    block = pak_block<uint16_t>(3 * d.count * int32_t(sizeof(uint16_t)));
    if (!block) return memory_error();
    d.lengths = block.get();
    d.runs = d.lengths + d.count;
    d.starts = d.runs + d.count;
    uint8_t raw[256];
    if (!read_description(raw, int16_t(d.count))) return false;
    int total = 0;
    for (int e = 0; e < d.count; ++e) {
        d.lengths[e] = uint16_t((raw[e] & 15) + 1);
        d.runs[e] = uint16_t((raw[e] >> 4) + 1);
        d.starts[e] = uint16_t(total);
        total += d.runs[e];
    }
    if (total != n) {
        Pak_SetError(kPakErrTree);
        return false;
    }
    return true;
}

// The lengths and codes of one tree while it is checked and its table is built, in a
// work area of kCodeListBytes: the list sorted by length, and the same by symbol.
struct CodeList {
    uint8_t* sorted_len;
    uint8_t* sorted_sym;
    uint16_t* sorted_code;
    uint16_t* sym_code;
    uint8_t* sym_len;
};
constexpr int32_t kCodeListBytes = 2048;

CodeList lay_out(uint8_t* work) {
    return {work,                                      // 256 bytes
            work + 256,                                // 256 bytes
            reinterpret_cast<uint16_t*>(work + 512),   // 256 entries
            reinterpret_cast<uint16_t*>(work + 1024),  // 256 entries
            work + 1536};                              // 256 bytes
}

// The symbols sorted by bit length, file order kept among equal lengths.
void sort_by_length(const Entries d, const CodeList list) {
    int k = 0;
    for (int len = 1; len <= 16; ++len) {
        for (int e = 0; e < d.count; ++e) {
            if (d.lengths[e] != len) continue;
            for (int r = 0; r < d.runs[e]; ++r) {
                list.sorted_len[k] = uint8_t(len);
                list.sorted_sym[k] = uint8_t(d.starts[e] + r);
                ++k;
            }
        }
    }
}

// Codes over the sorted list from the last (longest) to the first, then each symbol's
// code and length by symbol. A code of length L is the top L bits of its 16-bit value.
// The 16-bit sum wraps on purpose: an over-full description collides and is refused
// by codes_form_tree.
template <int n>
void assign_codes(const CodeList list) {
    uint16_t code = 0, increment = 0;
    int previous = 0;
    for (int i = n - 1; i >= 0; --i) {
        code = uint16_t(code + increment);
        if (list.sorted_len[i] != previous) {
            previous = list.sorted_len[i];
            increment = uint16_t(1u << (16 - previous));
        }
        list.sorted_code[i] = code;
    }
    for (int i = 0; i < n; ++i) {
        list.sym_code[list.sorted_sym[i]] = list.sorted_code[i];
        list.sym_len[list.sorted_sym[i]] = list.sorted_len[i];
    }
}

// Whether the codes make a complete prefix code, found by building its decoding tree
// in `nodes` (n - 1 nodes of two entries), symbols from n - 1 down to 0: an entry is 0
// while empty, a leaf has bit 15 set, otherwise it is a child node's index. A code on
// another's leaf, a leaf on another's path, more than n - 1 nodes or fewer (a code left
// incomplete) are refused.
template <int n>
bool codes_form_tree(const CodeList list, uint16_t* nodes) {
    std::memset(nodes, 0, size_t(n - 1) * 2 * sizeof(uint16_t));
    auto entry_of = [&](int node, uint16_t code, int bit) -> uint16_t& {
        return nodes[node * 2 + ((code & pak.Pak_bakmask[bit]) ? 1 : 0)];
    };
    int next = 1;
    for (int sym = n - 1; sym >= 0; --sym) {
        const int len = list.sym_len[sym];
        const uint16_t code = list.sym_code[sym];
        int node = 0;
        for (int i = 0; i < len - 1; ++i) {
            uint16_t& entry = entry_of(node, code, i);
            if (entry == 0) {
                if (next >= n - 1) return false;
                entry = uint16_t(next++);
            } else if (entry & 0x8000) {
                return false;
            }
            node = entry;
        }
        uint16_t& leaf = entry_of(node, code, len - 1);
        if (leaf != 0) return false;
        leaf = uint16_t(sym | 0x8000);
    }
    return next == n - 1;
}

// The decoding table of a code that passed codes_form_tree.
template <class Table>
void build_table(const CodeList list, Table& table) {
    constexpr int n = Table::kSize;
    std::memset(&table, 0, sizeof table);
    // Ascending codes run from the end of the sorted list back.
    for (int j = 0; j < n; ++j) {
        const int i = n - 1 - j;
        const int len = list.sorted_len[i];
        table.Symbols[j] = list.sorted_sym[i];
        if (table.Count[len]++ == 0) table.Index[len] = uint16_t(j);
        table.MaxLength = std::max<uint8_t>(table.MaxLength, uint8_t(len));
    }
    // For a complete code the room of the longer codes is where the codes of a length
    // start; a length without codes gets the start of the next shorter ones, which no
    // longer code reaches. Lengths above the look-up bits always stay below 2^16; a
    // length below every code may wrap to 0, which only the bit-by-bit decoding meets,
    // and it skips lengths without codes.
    uint32_t room = 0;
    for (int len = 16; len >= 1; --len) {
        table.Base[len] = uint16_t(room);
        room += uint32_t(table.Count[len]) << (16 - len);
    }
    for (int sym = 0; sym < n; ++sym) {
        const int len = list.sym_len[sym];
        if (len > Table::kBits) continue;
        const uint32_t first_bits = reverse16(list.sym_code[sym]);  // stream order, first in bit 0
        const uint16_t entry = uint16_t(len << 8 | sym);
        for (uint32_t t = 0; t < (1u << (Table::kBits - len)); ++t) {
            table.Fast[first_bits | t << len] = entry;
        }
    }
}

// Reads one tree description for Table::kSize symbols, checks it and fills the
// decoding table. The work area, the description and the check's nodes are held
// together until the end, whatever fails.
template <class Table>
bool read_tree(Table& table) {
    constexpr int n = Table::kSize;
    const PakBlock<uint8_t> work = pak_block<uint8_t>(kCodeListBytes);
    if (!work) return memory_error();
    PakBlock<uint16_t> entry_block;
    Entries entries;
    if (!parse_description<n>(entry_block, entries)) return false;
    const CodeList list = lay_out(work.get());
    sort_by_length(entries, list);
    assign_codes<n>(list);
    const PakBlock<uint16_t> nodes = pak_block<uint16_t>((n - 1) * 2 * int32_t(sizeof(uint16_t)));
    if (!nodes) return memory_error();
    if (!codes_form_tree<n>(list, nodes.get())) {
        Pak_SetError(kPakErrTree);
        return false;
    }
    build_table(list, table);
    return true;
}

// A code longer than the table's fast bits, from the next 16 stream bits (first in bit 0).
template <class Table>
inline uint32_t decode_long(const Table& t, uint32_t bits, uint32_t& length) {
    const uint32_t c = reverse16(bits);
    for (uint32_t len = Table::kBits + 1; len <= t.MaxLength; ++len) {
        if (t.Count[len] && c >= t.Base[len]) {
            length = len;
            return t.Symbols[t.Index[len] + ((c - t.Base[len]) >> (16 - len))];
        }
    }
    length = 16;  // not reached for a tree that passed its checks
    return t.Symbols[0];
}

template <class Table>
inline uint32_t decode_fast(const Table& t, uint64_t bits, uint32_t& length) {
    const uint16_t e = t.Fast[bits & ((1u << Table::kBits) - 1)];
    if (e >> 8) {
        length = e >> 8;
        return e & 0xFF;
    }
    return decode_long(t, uint32_t(bits), length);
}

template <class Table>
uint16_t decode_bitwise(const Table& t) {
    uint32_t c = 0;
    for (uint32_t len = 1; len <= t.MaxLength; ++len) {
        c = c << 1 | uint32_t(Pak_Get1Bit());
        const uint32_t lj = c << (16 - len);
        if (t.Count[len] && lj >= t.Base[len]) {
            return t.Symbols[t.Index[len] + ((lj - t.Base[len]) >> (16 - len))];
        }
    }
    return 1000;
}

struct Token {
    uint32_t literal;  // the byte, or kMatch
    uint32_t back;     // distance + 1
    uint32_t length;
};
constexpr uint32_t kMatch = 0x100;

// Bit input for one read: a view of the handle's block with the bit position counted
// from the block's first byte while the 64-bit look-ahead can be used.
struct BitView {
    PFILE* h;
    const uint8_t* buf = nullptr;
    int32_t size = 0;
    uint32_t pos = 0;  // bits
    bool active = false;

    bool can_load() const { return int32_t(pos >> 3) + 8 <= size; }

    // Takes over from the one-bit input when the block has enough bytes left.
    bool enter() {
        if (h->OffsInBuffer < 1) return false;
        buf = h->IOBuffer;
        size = h->SizeBufInfo;
        pos = uint32_t(h->OffsInBuffer - 1) * 8 + uint32_t(h->OffsInByte);
        active = can_load();
        return active;
    }

    // Hands the position back to the one-bit input.
    void leave() {
        if (!active) return;
        active = false;
        if ((pos & 7) == 0 && pos > 0) {
            h->OffsInBuffer = int16_t(pos >> 3);
            h->OffsInByte = 8;
            pak.Pak_CurByte = 0;
        } else {
            h->OffsInBuffer = int16_t((pos >> 3) + 1);
            h->OffsInByte = int16_t(pos & 7);
            pak.Pak_CurByte = uint8_t(buf[pos >> 3] >> (pos & 7));
        }
    }
};

template <bool kLitTree, int kLowBits>
struct Decoder {
    static constexpr uint32_t kMinMatch = kLitTree ? 3 : 2;
    const PakImplodeState& st;
    BitView in;

    // One token from the 64-bit look-ahead at bit position pos; advances pos.
    [[gnu::always_inline]] inline Token fast(uint32_t& pos) const {
        uint64_t v = load64(in.buf + (pos >> 3)) >> (pos & 7);
        Token t;
        if (v & 1) {
            v >>= 1;
            uint32_t len;
            if constexpr (kLitTree) {
                t.literal = decode_fast(st.LitTree, v, len);
            } else {
                t.literal = uint32_t(v & 0xFF);
                len = 8;
            }
            pos += 1 + len;
            return t;
        }
        v >>= 1;
        const uint32_t low = uint32_t(v & ((1u << kLowBits) - 1));
        v >>= kLowBits;
        uint32_t dl, ll;
        const uint32_t high = decode_fast(st.DistTree, v, dl);
        v >>= dl;
        const uint32_t lsym = decode_fast(st.LenTree, v, ll);
        v >>= ll;
        uint32_t used = 1 + kLowBits + dl + ll;
        t.length = lsym + kMinMatch;
        if (lsym == 63) {
            t.length += uint32_t(v & 0xFF);
            used += 8;
        }
        t.literal = kMatch;
        t.back = (high << kLowBits | low) + 1;
        pos += used;
        return t;
    }

    // One token through the one-bit input.
    Token slow() {
        Token t;
        if (Pak_Get1Bit()) {
            if constexpr (kLitTree) {
                t.literal = Pak_Decod(st.LitTree) & 0xFF;
            } else {
                t.literal = Pak_GetBitString(8);
            }
            return t;
        }
        const uint32_t low = Pak_GetBitString(kLowBits);
        const uint32_t high = Pak_Decod(st.DistTree) & 63;
        const uint32_t lsym = Pak_Decod(st.LenTree) & 63;
        t.length = lsym + kMinMatch;
        if (lsym == 63) t.length += Pak_GetBitString(8);
        t.literal = kMatch;
        t.back = (high << kLowBits | low) + 1;
        return t;
    }

    // Whether the look-ahead can be used for the next token; hands the position back to
    // the one-bit input when it cannot.
    inline bool fast_ready() {
        if (in.active) {
            if (in.can_load()) return true;
            in.leave();
            return false;
        }
        return in.enter();
    }
};

inline void copy_match(uint8_t* q, uint32_t back, uint32_t length) {
    const uint8_t* p = q - back;
    if (back == 1) {
        std::memset(q, q[-1], length);
    } else if (back >= 8) {
        uint32_t i = 0;
        for (; i + 8 <= length; i += 8) std::memcpy(q + i, p + i, 8);
        for (; i < length; ++i) q[i] = p[i];
    } else {
        for (uint32_t i = 0; i < length; ++i) q[i] = p[i];
    }
}

// A match in the direct phase: from earlier output, or starting in the window (the bytes
// before this chunk).
inline void put_match(uint8_t* dst, int32_t s, const Token& t, const uint8_t* window, int32_t ws) {
    if (int32_t(t.back) <= s) {
        copy_match(dst + s, t.back, t.length);
        return;
    }
    for (uint32_t i = 0; i < t.length; ++i) {
        const int32_t from = s + int32_t(i) - int32_t(t.back);
        dst[s + int32_t(i)] = from < 0 ? window[ws + from] : dst[from];
    }
}

// One token of the direct phase at s; returns where the next goes.
[[gnu::always_inline]] inline int32_t put_token(uint8_t* dst, int32_t s, const Token& t,
                                                const uint8_t* window, int32_t ws) {
    if (t.literal != kMatch) {
        dst[s] = uint8_t(t.literal);
        return s + 1;
    }
    put_match(dst, s, t, window, ws);
    return s + int32_t(t.length);
}

// As many tokens as the block's look-ahead allows, from s up to limit; returns where the
// next goes.
template <class Dec>
[[gnu::always_inline]] inline int32_t decode_fast_run(Dec& dec, uint8_t* dst, int32_t s,
                                                      int32_t limit, const uint8_t* window,
                                                      int32_t ws) {
    uint32_t pos = dec.in.pos;
    const uint32_t pos_limit = uint32_t(dec.in.size - 7) * 8;
    while (s < limit && pos < pos_limit) s = put_token(dst, s, dec.fast(pos), window, ws);
    dec.in.pos = pos;
    return s;
}

// Direct phase: tokens straight into the caller's buffer until `limit` bytes (the chunk
// less the longest match) are there or passed; returns the bytes written. *ended when
// the stream ran out first.
template <class Dec>
[[gnu::always_inline]] inline int32_t decode_direct(Dec& dec, uint8_t* dst, int32_t limit,
                                                    const uint8_t* window, int32_t ws,
                                                    bool* ended) {
    int32_t s = 0;
    while (s < limit) {
        if (dec.fast_ready()) {
            s = decode_fast_run(dec, dst, s, limit, window, ws);
            continue;
        }
        const Token t = dec.slow();
        if (pak.Pak_DataEnded) {
            *ended = true;
            return s;
        }
        s = put_token(dst, s, t, window, ws);
    }
    return s;
}

// After the direct phase wrote s bytes to dst: the window holds the last ws bytes of
// content, oldest first.
inline void slide_window(uint8_t* window, int32_t ws, const uint8_t* dst, int32_t s) {
    if (s >= ws) {
        std::memcpy(window, dst + s - ws, size_t(ws));
    } else {
        std::memmove(window, window + s, size_t(ws - s));
        std::memcpy(window + ws - s, dst, size_t(s));
    }
}

// Tail phase: the last n bytes of the chunk (fewer than a longest match and then the last
// token's overshoot) into the window, circular, over its oldest bytes; then n of them to
// dst and the window back in order, with what was decoded beyond n waiting at WindowPos.
// Returns the bytes delivered.
template <class Dec>
[[gnu::always_inline]] inline int32_t decode_tail(Dec& dec, PakImplodeState& st, uint8_t* dst,
                                                  int32_t n) {
    uint8_t* const window = st.Window;
    const int32_t ws = st.WindowSize;
    const uint32_t mask = uint32_t(ws - 1);
    int32_t s = 0;
    while (s < n) {
        Token t;
        if (dec.fast_ready()) {
            t = dec.fast(dec.in.pos);
        } else {
            t = dec.slow();
            if (pak.Pak_DataEnded) {
                st.StreamEnded = 1;
                const int32_t part = std::min(s, n);
                std::memcpy(dst, window, size_t(part));
                return part;
            }
        }
        if (t.literal != kMatch) {
            window[s++] = uint8_t(t.literal);
            continue;
        }
        for (uint32_t i = 0; i < t.length; ++i) {
            window[uint32_t(s) + i] = window[(uint32_t(s) + i - t.back) & mask];
        }
        s += int32_t(t.length);
    }
    dec.in.leave();
    std::memcpy(dst, window, size_t(n));
    // Back in order: the s new bytes (at most 321 + 320) to the end, the older ones down.
    std::memcpy(pak.Pak_ImpBuf, window, size_t(s));
    std::memmove(window, window + s, size_t(ws - s));
    std::memcpy(window + ws - s, pak.Pak_ImpBuf, size_t(s));
    st.WindowPos = uint16_t(ws - s + n);
    return n;
}

// Decodes n content bytes to dst, w bytes having been delivered from the window before;
// returns all delivered. The phases are inlined here, so that the decoder stays a local
// object that stores through dst cannot reach (its fields stay in registers).
template <bool kLitTree, int kLowBits>
int32_t decode_chunk(PFILE* h, PakImplodeState& st, uint8_t* dst, int32_t n, int32_t w) {
    Decoder<kLitTree, kLowBits> dec{st, BitView{h}};
    int32_t delivered = w;
    // Straight into the caller's buffer, keeping the longest match of room.
    if (n > kPakLongestMatch) {
        bool ended = false;
        const int32_t s =
            decode_direct(dec, dst, n - kPakLongestMatch, st.Window, st.WindowSize, &ended);
        if (ended) {
            st.StreamEnded = 1;
            return delivered + s;
        }
        slide_window(st.Window, st.WindowSize, dst, s);
        dst += s;
        n -= s;
        delivered += s;
    }
    return delivered + decode_tail(dec, st, dst, n);
}

}  // namespace

uint16_t Pak_Decod(const PakLitTable& table) {
    return decode_bitwise(table);
}
uint16_t Pak_Decod(const PakLenTable& table) {
    return decode_bitwise(table);
}

int16_t Pak_ImplodeAlloc(PFILE* h) {
    Pak_StartByteStream(h);
    auto* st = static_cast<PakImplodeState*>(Pak_alloc(sizeof(PakImplodeState)));
    if (!st) {
        Pak_SetError(kPakErrMemory);
        return 0;
    }
    std::memset(st, 0, sizeof *st);
    st->WindowSize = (h->BitFlag & kPakFlagWindow8K) ? 8192 : 4096;
    st->Window = static_cast<uint8_t*>(Pak_alloc(st->WindowSize));
    if (!st->Window) {
        Pak_free(st);
        Pak_SetError(kPakErrMemory);
        return 0;
    }
    h->CrcCount = 0xFFFFFFFFu;
    h->Position = 0;
    st->WindowPos = st->WindowSize;
    std::memset(st->Window, 0, st->WindowSize);
    const bool ok = (!(h->BitFlag & kPakFlagLiteralTree) || read_tree(st->LitTree)) &&
                    read_tree(st->LenTree) && read_tree(st->DistTree);
    if (!ok) {
        Pak_free(st->Window);
        Pak_free(st);
        return 0;
    }
    h->Data = st;
    return 1;
}

int32_t pakfreadimplpart(PFILE* h, uint8_t* dst, int32_t n) {
    auto* st = static_cast<PakImplodeState*>(h->Data);
    if (!st || n <= 0) return 0;
    n = std::min(n, kPakMaxChunk);
    const int32_t w = st->WindowSize - st->WindowPos;
    if (w >= n) {
        std::memcpy(dst, st->Window + st->WindowPos, size_t(n));
        st->WindowPos = uint16_t(st->WindowPos + n);
        return n;
    }
    std::memcpy(dst, st->Window + st->WindowPos, size_t(w));
    st->WindowPos = st->WindowSize;
    dst += w;
    n -= w;
    if (st->StreamEnded || !Pak_StartBitStream(h)) return w;
    const bool lit = (h->BitFlag & kPakFlagLiteralTree) != 0;
    if (st->WindowSize == 8192) {
        return lit ? decode_chunk<true, 7>(h, *st, dst, n, w)
                   : decode_chunk<false, 7>(h, *st, dst, n, w);
    }
    return lit ? decode_chunk<true, 6>(h, *st, dst, n, w)
               : decode_chunk<false, 6>(h, *st, dst, n, w);
}

int32_t pakfreadi(PFILE* h, uint8_t* dst, int32_t count) {
    pak.Pak_EOS = 0;
    if (!h->Data) return 0;
    const uint32_t before = h->Position;
    int32_t left = int32_t(
        std::min<int64_t>(std::max<int32_t>(count, 0), int64_t(h->UnCompressSize) - h->Position));
    int32_t total = 0;
    while (left > 0) {
        const int32_t piece = std::min(left, kPakMaxChunk);
        const int32_t got = pakfreadimplpart(h, dst + total, piece);
        total += got;
        if (got < piece) break;
        left -= piece;
    }
    // The decoder's own instructions, by the bytes it put out.
    pc::charge(pc::CostOp::explode, uint32_t(total));
    h->Position += uint32_t(total);
    Pak_CrcAfterRead(h, dst, total, before);
    return total;
}

}  // namespace archive
