// png_to_square: turns a 16-colour PNG into a square picture of the tracker's display
// library (a rectangle of whole bytes with its screen position, four run-coded planes).
//
//   png_to_square [--force] IN.png X Y OUT
//
// X and Y are the screen position of the picture's top-left corner (X a multiple of 8);
// the PNG's width must be a multiple of 8. Each pixel takes the nearest colour of the
// EGA's default palette, so a picture drawn in that palette keeps its exact indexes.
// An existing OUT is replaced only with --force (the build gives it).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "ega_library/picture_encoder.h"
#include "frontend/media_files.h"
#include "hostio/files.h"
#include "hostio/text.h"
#include "pc/screen.h"

int main(int argc, char** argv) {
    if (!hostio::start_process(&argc, &argv)) return 2;
    std::vector<std::string> args;
    bool force = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--force") == 0) {
            force = true;
        } else {
            args.push_back(argv[i]);
        }
    }
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: png_to_square [--force] IN.png X Y OUT\n");
        return 2;
    }
    ega_library::SquarePixels square;
    square.x = std::atoi(args[1].c_str());
    square.y = std::atoi(args[2].c_str());
    std::string error;
    pc::IndexedImage picture;
    if (!pc::read_indexed_png(args[0], pc::kDefaultPalette, pc::ColourMatch::nearest, &picture,
                              &error)) {
        std::fprintf(stderr, "png_to_square: %s\n", error.c_str());
        return 1;
    }
    square.pixels.width = picture.width;
    square.pixels.height = picture.height;
    square.pixels.index = std::move(picture.index);
    std::vector<uint8_t> coded;
    try {
        coded = ega_library::encode_square_picture(square);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "png_to_square: %s: %s\n", hostio::printable(args[0]).c_str(),
                     e.what());
        return 1;
    }
    const std::string_view bytes(reinterpret_cast<const char*>(coded.data()), coded.size());
    if (!hostio::write_file(args[3], bytes, {.replace = force}, &error)) {
        std::fprintf(stderr, "png_to_square: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
