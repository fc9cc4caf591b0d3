#include "hostio/text.h"

#include <cstdint>

namespace hostio {

namespace {

// Length of the well-formed UTF-8 sequence at text[i], or 0 when the byte there does not
// start one (overlong forms, surrogates and values past U+10FFFF are not well-formed) or it
// encodes a C1 control character (U+0080-U+009F: U+009B is a terminal's CSI).
size_t utf8_length(std::string_view text, size_t i) {
    const auto byte = [&](size_t k) { return uint8_t(text[k]); };
    const uint8_t b = byte(i);
    size_t n;
    uint32_t min, cp;
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2, min = 0x80, cp = b & 0x1Fu;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3, min = 0x800, cp = b & 0x0Fu;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4, min = 0x10000, cp = b & 0x07u;
    } else {
        return 0;
    }
    if (i + n > text.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (byte(i + k) & 0x3Fu);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || cp < 0xA0) return 0;
    return n;
}

}  // namespace

std::string printable(std::string_view text, size_t max_chars, bool backslash_as_is) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    size_t chars = 0;
    for (size_t i = 0; i < text.size();) {
        if (chars == max_chars) {
            out += "\xE2\x80\xA6";  // U+2026, "…"
            break;
        }
        const uint8_t b = uint8_t(text[i]);
        if (b >= 0x20 && b < 0x7F) {
            if (b == '\\' && !backslash_as_is) out += '\\';
            out += char(b);
            ++i;
        } else if (size_t n = b >= 0x80 ? utf8_length(text, i) : 0; n > 0) {
            out.append(text.substr(i, n));
            i += n;
        } else {
            out += "\\x";
            out += kHex[b >> 4];
            out += kHex[b & 15];
            ++i;
        }
        ++chars;
    }
    return out;
}

}  // namespace hostio
