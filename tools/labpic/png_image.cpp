#include "tools/labpic/png_image.h"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "frontend/media_files.h"
#include "hostio/files.h"
#include "hostio/text.h"

namespace labpic {

bool read_png_image(const std::string& path, Image& image, std::string* error) {
    pc::IndexedImage picture;
    if (!pc::read_indexed_png(path, kPicturePalette, pc::ColourMatch::exact, &picture, error,
                              kWidth, kHeight))
        return false;
    image = std::move(picture.index);
    return true;
}

bool write_png_image(const std::string& path, const Image& image, bool replace,
                     std::string* error) {
    uint8_t colormap[16 * 3];
    for (int k = 0; k < 16; ++k) {
        const uint32_t c = ega_rgb(kPicturePalette[size_t(k)]);
        colormap[3 * k] = uint8_t(c >> 16);
        colormap[3 * k + 1] = uint8_t(c >> 8);
        colormap[3 * k + 2] = uint8_t(c);
    }
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    img.width = kWidth;
    img.height = kHeight;
    img.format = PNG_FORMAT_RGB_COLORMAP;
    img.colormap_entries = 16;
    // Made in memory first (a few tens of KiB), then written whole.
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&img, nullptr, &size, 0, image.data(), 0, colormap)) {
        *error = hostio::printable(path) + ": " + img.message;
        return false;
    }
    std::string bytes(size, '\0');
    if (!png_image_write_to_memory(&img, bytes.data(), &size, 0, image.data(), 0, colormap)) {
        *error = hostio::printable(path) + ": " + img.message;
        return false;
    }
    bytes.resize(size);
    return hostio::write_file(path, bytes, {.replace = replace}, error);
}

}  // namespace labpic
