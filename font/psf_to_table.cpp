// Build-time generator: reads an 8 x 14 PSF1 console font and writes the C++ table of
// its first 256 glyphs (font8x14::glyphs). Fails with a message on anything that is not
// such a font, so a wrong or missing font file stops the build with a clear reason.
//
// PSF1 layout: bytes 36h 04h (magic), mode, character size in bytes (= height for an
// 8-pixel-wide font); then 256 glyphs (512 with mode bit 0) of `charsize` bytes each,
// top row first, bit 7 leftmost; an optional Unicode table follows (mode bit 1).
//
//   psf_to_table [--force] FONT.psf OUTPUT.cpp
//
// An existing OUTPUT.cpp is replaced only with --force (the build gives it).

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

}  // namespace

int main(int argc, char** argv) {
    if (!hostio::start_process()) return 2;
    std::vector<std::string> args;
    bool force = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--force") == 0) {
            force = true;
        } else {
            args.push_back(argv[i]);
        }
    }
    if (args.size() != 2) return fail("usage: psf_to_table [--force] FONT.psf OUTPUT.cpp");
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
    out += "#include \"font/font8x14.h\"\n\n";
    out += "namespace font8x14 {\n\nconst uint8_t glyphs[256][kHeight] = {\n";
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
    out += "};\n\n}  // namespace font8x14\n";

    if (!hostio::write_file(out_name, out, {.replace = force}, &error)) return fail(error);
    return 0;
}
