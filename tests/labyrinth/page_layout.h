// Checks of a rendered page's text layout, for every language: the rows of text the
// programs drew (languages::state.drawn) against each text's area, the screen, each other
// and the page's pictures; and screenshots read back as pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "languages/languages.h"

namespace page_layout {

// A pixel rectangle, x1 and y1 exclusive.
struct Rect {
    int x0, y0, x1, y1;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
};
bool overlap(const Rect& a, const Rect& b);
bool inside(const Rect& inner, const Rect& outer);
std::string show(const Rect& r);

// The area a key's text may cover on its screen: its room from its place (the labyrinth's
// two labels: the right half, rows 1 to 22).
Rect area(const languages::Key& key);

// What is wrong with the rows drawn on `page`: each must lie in its text's area and on the
// screen, no two may overlap, none may touch a picture. One message a problem.
std::vector<std::string> problems(const std::vector<languages::Drawn>& drawn,
                                  const std::vector<Rect>& pictures);

// A PNG screenshot as RGB bytes, row by row (empty when it cannot be read).
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};
Picture read_png(const std::string& path);

// The smallest rectangle around the pixels of `rgb` colour within `within` (with
// other_than, around the pixels of any other colour).
Rect bounds_of(const Picture& p, uint32_t rgb, const Rect& within, bool other_than = false);

}  // namespace page_layout
