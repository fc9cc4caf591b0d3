// The machine's code pages and UTF-8: 866 (the DOS Cyrillic code page), which the
// original programs and every Russian or code-page-866 language run with, and 850 (the
// DOS Latin-1 code page) for a language drawn with the Latin font.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pc::codepage {

inline constexpr uint16_t kCyrillic = 866;
inline constexpr uint16_t kLatin1 = 850;

// 866 or 850.
bool known(uint16_t code_page);

// The code point of a byte of the code page (0x00-0x7F are ASCII).
char32_t to_unicode(uint16_t code_page, unsigned char byte);
// The byte of a code point in the code page, -1 when it has no place there.
int encode(uint16_t code_page, char32_t cp);

std::string to_utf8(uint16_t code_page, std::string_view bytes);
// Characters without a place in the code page become '?'; *lossy tells whether any did.
// With no_controls, control characters (below 20h, and 7Fh) become '?' too.
std::string from_utf8(uint16_t code_page, std::string_view utf8, bool* lossy = nullptr,
                      bool no_controls = false);

// The first character of utf8 and its length in bytes (at least 1): -1 for a byte that
// does not start a whole UTF-8 character.
int32_t next_char(std::string_view utf8, size_t* length);

}  // namespace pc::codepage

namespace pc::cp866 {

// Unicode code point of each code page 866 byte (0x00-0x7F are ASCII).
extern const char32_t kToUnicode[256];

std::string to_utf8(std::string_view cp866);

// Characters without a place in code page 866 become '?'; *lossy tells whether any did.
// With no_controls, control characters (below 20h, and 7Fh) become '?' too.
std::string from_utf8(std::string_view utf8, bool* lossy = nullptr, bool no_controls = false);

namespace detail {
constexpr char32_t kHigh[128] = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B,
    0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433,
    0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B,
    0x044C, 0x044D, 0x044E, 0x044F, 0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0};

constexpr int encode_one(char32_t cp) {
    if (cp < 0x80) return int(cp);
    for (int i = 0; i < 128; ++i)
        if (kHigh[i] == cp) return 0x80 + i;
    return -1;
}
}  // namespace detail

// A code page 866 string made at compile time from a UTF-8 literal:
//   constexpr auto kEnter = pc::cp866::text("ВХОД");   kEnter.c_str(), kEnter.size()
// A character outside the code page fails the compilation.
template <size_t N>
struct Text {
    char bytes[N] = {};
    size_t length = 0;
    constexpr const char* c_str() const { return bytes; }
    constexpr size_t size() const { return length; }
    constexpr unsigned char operator[](size_t i) const { return (unsigned char)bytes[i]; }
};

template <size_t N>
consteval Text<N> text(const char (&utf8)[N]) {
    Text<N> out;
    size_t i = 0;
    while (i + 1 < N) {
        unsigned char c = (unsigned char)utf8[i];
        char32_t cp;
        int extra;
        if (c < 0x80)
            cp = c, extra = 0;
        else if ((c & 0xE0) == 0xC0)
            cp = c & 0x1F, extra = 1;
        else if ((c & 0xF0) == 0xE0)
            cp = c & 0x0F, extra = 2;
        else if ((c & 0xF8) == 0xF0)
            cp = c & 0x07, extra = 3;
        else
            throw "malformed UTF-8";
        ++i;
        for (int k = 0; k < extra; ++k, ++i) {
            if (i + 1 >= N || ((unsigned char)utf8[i] & 0xC0) != 0x80) throw "malformed UTF-8";
            cp = (cp << 6) | ((unsigned char)utf8[i] & 0x3F);
        }
        int b = detail::encode_one(cp);
        if (b < 0) throw "character outside code page 866";
        out.bytes[out.length++] = char(b);
    }
    out.bytes[out.length] = 0;
    return out;
}

}  // namespace pc::cp866
