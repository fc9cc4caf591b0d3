// labpic: converts a 640 x 350 PNG drawn in the labyrinth's picture palette into the
// labyrinth's picture file, and back for a look.
//
//   labpic [--force] IN.png OUT.pic        every pixel must be one of the 16 palette colours
//   labpic [--force] --decode IN.pic OUT.png
//
// An existing output is replaced only with --force (the build gives it).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "hostio/files.h"
#include "hostio/text.h"
#include "labyrinth_display/picture_encoder.h"
#include "tools/labpic/png_image.h"

namespace {

int fail(const std::string& msg) {
    std::fprintf(stderr, "labpic: %s\n", msg.c_str());
    return 1;
}

// A picture file is 4 planes of run-coded 28,000 bytes and a header: far below this.
constexpr size_t kMaxPicture = 1u << 20;

int to_picture(const std::string& in, const std::string& out, bool force) {
    labyrinth_display::Image image;
    std::string error;
    if (!labpic::read_png_image(in, image, &error)) return fail(error);
    const std::vector<uint8_t> file = labyrinth_display::encode_picture(image);
    const std::string_view bytes(reinterpret_cast<const char*>(file.data()), file.size());
    if (!hostio::write_file(out, bytes, {.replace = force}, &error)) return fail(error);
    return 0;
}

int to_png(const std::string& in, const std::string& out, bool force) {
    std::string bytes, error;
    if (!hostio::read_regular(in, kMaxPicture, &bytes, &error)) return fail(error);
    const std::vector<uint8_t> file(bytes.begin(), bytes.end());
    labyrinth_display::Image image;
    if (!labyrinth_display::decode_picture(file, image)) {
        return fail(hostio::printable(in) + ": incomplete picture data");
    }
    if (!labpic::write_png_image(out, image, force, &error)) return fail(error);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (!hostio::start_process(&argc, &argv)) return 2;
    std::vector<std::string> args;
    bool force = false, decode = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--force") == 0) {
            force = true;
        } else if (std::strcmp(argv[i], "--decode") == 0) {
            decode = true;
        } else {
            args.push_back(argv[i]);
        }
    }
    if (args.size() == 2)
        return decode ? to_png(args[0], args[1], force) : to_picture(args[0], args[1], force);
    std::fprintf(stderr,
                 "usage: labpic [--force] IN.png OUT.pic | labpic [--force] --decode IN.pic "
                 "OUT.png\n");
    return 2;
}
