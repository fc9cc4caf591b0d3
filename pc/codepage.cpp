// The machine's code pages and UTF-8.
#include "pc/codepage.h"

namespace pc::codepage {

namespace {

// Code page 850, bytes 80h-FFh, as the code page's published layout gives them: the
// Latin-1 letters and signs, with the box-drawing characters of the original PC set
// where those sit in the same places.
constexpr char32_t kHigh850[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80h
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88h
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90h
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192,  // 98h
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0h
    0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8h
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0,  // B0h
    0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510,  // B8h
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,  // C0h
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,  // C8h
    0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE,  // D0h
    0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,  // D8h
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,  // E0h
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4,  // E8h
    0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,  // F0h
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,  // F8h
};

const char32_t* high_half(uint16_t code_page) {
    return code_page == kLatin1 ? kHigh850 : cp866::detail::kHigh;
}

void put_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

}  // namespace

bool known(uint16_t code_page) {
    return code_page == kCyrillic || code_page == kLatin1;
}

char32_t to_unicode(uint16_t code_page, unsigned char byte) {
    return byte < 0x80 ? char32_t(byte) : high_half(code_page)[byte - 0x80];
}

int encode(uint16_t code_page, char32_t cp) {
    if (cp < 0x80) return int(cp);
    const char32_t* high = high_half(code_page);
    for (int i = 0; i < 128; ++i)
        if (high[i] == cp) return 0x80 + i;
    return -1;
}

std::string to_utf8(uint16_t code_page, std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) put_utf8(out, to_unicode(code_page, c));
    return out;
}

int32_t next_char(std::string_view utf8, size_t* length) {
    const auto c = (unsigned char)utf8[0];
    int32_t cp;
    int extra;
    if (c < 0x80) {
        cp = c, extra = 0;
    } else if ((c & 0xE0) == 0xC0) {
        cp = c & 0x1F, extra = 1;
    } else if ((c & 0xF0) == 0xE0) {
        cp = c & 0x0F, extra = 2;
    } else if ((c & 0xF8) == 0xF0) {
        cp = c & 0x07, extra = 3;
    } else {
        *length = 1;  // a stray continuation or invalid byte
        return -1;
    }
    size_t j = 1;
    for (int k = 0; k < extra; ++k, ++j) {
        if (j >= utf8.size() || ((unsigned char)utf8[j] & 0xC0) != 0x80) {
            *length = j;  // cut short: the byte that is not a continuation starts anew
            return -1;
        }
        cp = (cp << 6) | ((unsigned char)utf8[j] & 0x3F);
    }
    *length = j;
    return cp;
}

std::string from_utf8(uint16_t code_page, std::string_view utf8, bool* lossy, bool no_controls) {
    std::string out;
    out.reserve(utf8.size());
    bool lost = false;
    for (size_t i = 0; i < utf8.size();) {
        size_t n = 1;
        const int32_t cp = next_char(utf8.substr(i), &n);
        i += n;
        const int b = cp < 0 || (no_controls && (cp < 0x20 || cp == 0x7F))
                          ? -1
                          : encode(code_page, char32_t(cp));
        if (b < 0) {
            out += '?';
            lost = true;
        } else {
            out += char(b);
        }
    }
    if (lossy) *lossy = lost;
    return out;
}

}  // namespace pc::codepage

namespace pc::cp866 {

namespace {

struct Table {
    char32_t t[256];
    constexpr Table() : t{} {
        for (int i = 0; i < 128; ++i) t[i] = char32_t(i);
        for (int i = 0; i < 128; ++i) t[128 + i] = detail::kHigh[i];
    }
};
constexpr Table kTable;

}  // namespace

const char32_t kToUnicode[256] = {
#define ROW(i)                                                                                    \
    kTable.t[i], kTable.t[i + 1], kTable.t[i + 2], kTable.t[i + 3], kTable.t[i + 4],              \
        kTable.t[i + 5], kTable.t[i + 6], kTable.t[i + 7], kTable.t[i + 8], kTable.t[i + 9],      \
        kTable.t[i + 10], kTable.t[i + 11], kTable.t[i + 12], kTable.t[i + 13], kTable.t[i + 14], \
        kTable.t[i + 15]
    ROW(0),   ROW(16),  ROW(32),  ROW(48),  ROW(64),  ROW(80),  ROW(96),  ROW(112),
    ROW(128), ROW(144), ROW(160), ROW(176), ROW(192), ROW(208), ROW(224), ROW(240),
#undef ROW
};

std::string to_utf8(std::string_view cp866) {
    return codepage::to_utf8(codepage::kCyrillic, cp866);
}

std::string from_utf8(std::string_view utf8, bool* lossy, bool no_controls) {
    return codepage::from_utf8(codepage::kCyrillic, utf8, lossy, no_controls);
}

}  // namespace pc::cp866
