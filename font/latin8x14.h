// The 8 x 14 Latin screen font for languages beyond code page 866, generated at build
// time from the Lat15 console font of Debian's console-setup fonts (its 256 glyphs in the
// font's own order, which is the code page of the texts drawn with it).
#pragma once

#include <cstddef>
#include <cstdint>

#include "font/font8x14.h"

namespace font8x14 {

extern const uint8_t latin_glyphs[256][kHeight];

// Which glyph draws a character (a character may have several glyphs; the first counts).
struct UnicodeGlyph {
    char32_t code_point;
    uint8_t glyph;
};
extern const UnicodeGlyph latin_map[];
extern const size_t latin_map_size;

}  // namespace font8x14
