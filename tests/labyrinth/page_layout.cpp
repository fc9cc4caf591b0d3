/*
 * Checks text placement with half-open pixel rectangles, and measures coloured regions in PNG
 * files. For drawn rows, problems() looks up each key, derives its permitted rectangle through
 * area(), and collects messages instead of stopping at the first fault. Separately, read_png()
 * produces the packed pixels that bounds_of() scans. No state is kept between calls.
 */
#include "tests/labyrinth/page_layout.h"

#include <png.h>

#include <algorithm>

namespace page_layout {

bool overlap(const Rect& a, const Rect& b) {
    // Strict comparisons let neighbours touch: spans 0-8 and 8-16 share no pixel.
    return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

bool inside(const Rect& inner, const Rect& outer) {
    return inner.x0 >= outer.x0 && inner.y0 >= outer.y0 && inner.x1 <= outer.x1 &&
           inner.y1 <= outer.y1;
}

std::string show(const Rect& r) {
    return "(" + std::to_string(r.x0) + "," + std::to_string(r.y0) + ")-(" + std::to_string(r.x1) +
           "," + std::to_string(r.y1) + ")";
}

Rect area(const languages::Key& key) {
    const std::string name = key.name;
    if (name == "labyrinth.entrance" || name == "labyrinth.exit") return {320, 14, 640, 23 * 14};
    // The last row adds only its glyph height, not a whole pitch: 3 rows at pitch 16 and scale 1
    // span 2 * 16 + 14 = 46 pixels.
    return {key.x, key.y, key.x + key.cols * key.cell_w,
            key.y + (key.rows - 1) * key.pitch + 14 * key.scale};
}

std::vector<std::string> problems(const std::vector<languages::Drawn>& drawn,
                                  const std::vector<Rect>& pictures) {
    std::vector<std::string> out;
    const Rect screen{0, 0, 640, 350};
    for (size_t i = 0; i < drawn.size(); ++i) {
        const languages::Drawn& d = drawn[i];
        const Rect r{d.x0, d.y0, d.x1, d.y1};
        const languages::Key* key = languages::find_key(d.key);
        if (!key) {
            out.push_back(d.key + ": drawn, but no such key");
            continue;
        }
        if (!inside(r, area(*key)))
            out.push_back(d.key + ": a row at " + show(r) + " outside its area " +
                          show(area(*key)));
        if (!inside(r, screen)) out.push_back(d.key + ": a row at " + show(r) + " off the screen");
        // Starting at i + 1 reports a pair once and never compares a row with itself.
        for (size_t j = i + 1; j < drawn.size(); ++j) {
            const Rect q{drawn[j].x0, drawn[j].y0, drawn[j].x1, drawn[j].y1};
            if (overlap(r, q))
                out.push_back(d.key + " " + show(r) + " overlaps " + drawn[j].key + " " + show(q));
        }
        for (const Rect& p : pictures)
            if (overlap(r, p))
                out.push_back(d.key + " " + show(r) + " lies on a picture " + show(p));
    }
    return out;
}

Picture read_png(const std::string& path) {
    Picture p;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return p;
    image.format = PNG_FORMAT_RGB;
    // PNG_IMAGE_SIZE depends on the format, so that must be set first.
    p.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, p.rgb.data(), 0, nullptr)) {
        p.rgb.clear();
        return p;
    }
    // Dimensions are set only after a full read, so a failed one stays 0 by 0 and bounds_of()
    // scans nothing.
    p.width = int(image.width);
    p.height = int(image.height);
    return p;
}

Rect bounds_of(const Picture& p, uint32_t rgb, const Rect& within, bool other_than) {
    // Starts inside out so the first match sets all four edges; without a match it stays inverted
    // and empty() holds.
    Rect r{within.x1, within.y1, within.x0, within.y0};
    for (int y = std::max(0, within.y0); y < std::min(p.height, within.y1); ++y)
        for (int x = std::max(0, within.x0); x < std::min(p.width, within.x1); ++x) {
            const uint8_t* px = &p.rgb[(size_t(y) * size_t(p.width) + size_t(x)) * 3];
            // Skips non-matching pixels normally, matching ones when other_than is set.
            if (((uint32_t(px[0]) << 16 | uint32_t(px[1]) << 8 | px[2]) == rgb) == other_than)
                continue;
            r.x0 = std::min(r.x0, x);
            r.y0 = std::min(r.y0, y);
            r.x1 = std::max(r.x1, x + 1);
            r.y1 = std::max(r.y1, y + 1);
        }
    return r;
}

}  // namespace page_layout
