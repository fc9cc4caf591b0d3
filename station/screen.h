// The station's screens as the virtual PC shows them: a page of text in the 640 x 350 mode
// (80 columns by 25 rows of the language's 8 x 14 font, as the station check draws), with
// up to a few input fields, shown by a short program that ends at the operator's key. Each
// screen is one boot of the machine that keeps no record; what the operator typed and
// which key ended it is read back from `screen` after the run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frontend/platform.h"

namespace station {

constexpr int kColumns = 80, kRows = 25;

// Colour indexes of the EGA's default palette.
enum Colour : uint8_t {
    kBlack = 0,
    kBlue = 1,
    kCyan = 3,
    kGrey = 7,
    kDarkGrey = 8,
    kLightGreen = 10,
    kLightCyan = 11,
    kLightRed = 12,
    kYellow = 14,
    kWhite = 15,
};

// A row of text at a cell: bytes of the language's font (its code page), cut at the
// screen's right edge.
struct PageRow {
    int row = 0, col = 0;
    std::string text;
    uint8_t colour = kGrey;
};

// An input field: `width` cells from (row, col), holding plain ASCII as typed.
struct PageField {
    int row = 0, col = 0, width = 0;
    std::string value;
    // A code takes letters (in capitals, whichever was typed) and digits; a name also
    // blanks, '-', '\'' and '.'.
    bool name = false;
};

struct Page {
    std::string name;  // "study", "subject", ... (the layout log's page)
    std::vector<PageRow> rows;
    std::vector<PageField> fields;
    int focus = 0;  // the field typed into first
    // Keys that end the page besides Enter and Esc: characters ("1234", "YN"; letters
    // upper case, and taken only while no field is shown) and F5 when `f5`.
    std::string keys;
    bool f5 = false;
};

// How a page ended: "Enter", "Esc", "F5", or the character ("1", "Y"); the fields' values.
struct PageAnswer {
    std::string key;
    std::vector<std::string> values;
};

struct ScreenState {
    Page page;
    PageAnswer answer;
};
extern ScreenState screen;

// The program that shows screen.page and fills screen.answer.
const pc::Program& screen_program();

}  // namespace station
