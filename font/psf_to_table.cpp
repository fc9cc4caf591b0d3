// Build-time generator: reads an 8 x 14 PSF1 console font and writes the C++ table of
// its first 256 glyphs (font8x14::glyphs). Fails with a message on anything that is not
// such a font, so a wrong or missing font file stops the build with a clear reason.
//
// PSF1 layout: bytes 36h 04h (magic), mode, character size in bytes (= height for an
// 8-pixel-wide font); then 256 glyphs (512 with mode bit 0) of `charsize` bytes each,
// top row first, bit 7 leftmost; an optional Unicode table follows (mode bit 1).
//
//   psf_to_table [--force] [--latin] FONT.psf OUTPUT.cpp
//
// An existing OUTPUT.cpp is replaced only with --force (the build gives it). With --latin
// the table is the Latin font's (font8x14::latin_glyphs, font/latin8x14.h) and the font's
// Unicode table is written too (font8x14::latin_map): which glyph draws which character.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "hostio/files.h"
#include "hostio/text.h"

namespace {

constexpr int kGlyphs = 256;
constexpr int kHeight = 14;
// A PSF1 font of 512 glyphs with its Unicode table is some KiB.
constexpr size_t kMaxFont = 1u << 20;

int fail(const std::string& what) {
    std::fprintf(stderr, "font generator: %s\n", what.c_str());
    return 1;
}

// The PSF1 Unicode table as C++ initialisers {code point, glyph}: after the glyphs, for
// each glyph 16-bit little-endian code points up to FFFFh (FFFEh starts a sequence of
// several code points drawn as one glyph, which is skipped).
bool unicode_map(const std::vector<unsigned char>& data, unsigned mode, std::string* out,
                 std::string* error) {
    if (!(mode & 2)) {
        *error = "has no Unicode table (PSF1 mode bit 1)";
        return false;
    }
    const int glyphs = (mode & 1) ? 512 : 256;
    size_t at = 4 + size_t(glyphs) * kHeight;
    char buf[48];
    for (int g = 0; g < glyphs; ++g) {
        bool in_sequence = false;
        for (;;) {
            if (at + 2 > data.size()) {
                *error = "its Unicode table is cut short";
                return false;
            }
            const unsigned cp = data[at] | unsigned(data[at + 1]) << 8;
            at += 2;
            if (cp == 0xFFFF) break;
            if (cp == 0xFFFE) in_sequence = true;
            if (in_sequence || g >= kGlyphs) continue;
            std::snprintf(buf, sizeof buf, "    {0x%04X, 0x%02X},\n", cp, g);
            *out += buf;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (!hostio::start_process(&argc, &argv)) return 2;
    std::vector<std::string> args;
    bool force = false, latin = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--force") == 0) {
            force = true;
        } else if (std::strcmp(argv[i], "--latin") == 0) {
            latin = true;
        } else {
            args.push_back(argv[i]);
        }
    }
    if (args.size() != 2)
        return fail("usage: psf_to_table [--force] [--latin] FONT.psf OUTPUT.cpp");
    const std::string& in_path = args[0];
    const std::string& out_name = args[1];
    // As the name shows in messages and in the generated comment (whole, escaped).
    const std::string in_name = hostio::printable(in_path, std::string::npos);

    std::string text, error;
    if (!hostio::read_regular(in_path, kMaxFont, &text, &error))
        return fail(error +
                    " (the console-cyrillic package provides the font: apt-get install "
                    "console-cyrillic)");
    const std::vector<unsigned char> data(text.begin(), text.end());

    if (data.size() < 4 || data[0] != 0x36 || data[1] != 0x04)
        return fail(in_name + " is not a PSF1 font (no 36 04 magic)");
    const unsigned mode = data[2], charsize = data[3];
    if (charsize != kHeight)
        return fail(in_name + " has " + std::to_string(charsize) +
                    "-byte glyphs; an 8 x 14 font has 14");
    if (mode > 7) return fail(in_name + " has an unknown PSF1 mode " + std::to_string(mode));
    const size_t needed = 4 + size_t(kGlyphs) * kHeight;
    if (data.size() < needed)
        return fail(in_name + " is truncated: " + std::to_string(data.size()) +
                    " bytes, 256 glyphs need " + std::to_string(needed));

    std::string out;
    out += "// Generated at build time from " + in_name + "; do not edit.\n";
    out += latin ? "#include \"font/latin8x14.h\"\n\n" : "#include \"font/font8x14.h\"\n\n";
    out += latin ? "namespace font8x14 {\n\nconst uint8_t latin_glyphs[256][kHeight] = {\n"
                 : "namespace font8x14 {\n\nconst uint8_t glyphs[256][kHeight] = {\n";
    char buf[16];
    for (int c = 0; c < kGlyphs; ++c) {
        out += "    {";
        for (int r = 0; r < kHeight; ++r) {
            std::snprintf(buf, sizeof buf, "%s0x%02X", r ? ", " : "", data[4 + c * kHeight + r]);
            out += buf;
        }
        std::snprintf(buf, sizeof buf, "},  // %02X\n", c);
        out += buf;
    }
    out += "};\n";
    if (latin) {
        std::string map;
        if (!unicode_map(data, mode, &map, &error)) return fail(in_name + ": " + error);
        out += "\nconst UnicodeGlyph latin_map[] = {\n" + map + "};\n";
        out += "const size_t latin_map_size = sizeof latin_map / sizeof latin_map[0];\n";
    }
    out += "\n}  // namespace font8x14\n";

    if (!hostio::write_file(out_name, out, {.replace = force}, &error)) return fail(error);
    return 0;
}
