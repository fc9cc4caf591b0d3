#include "station/screen.h"

#include <cctype>

#include "languages/languages.h"
#include "languages/option.h"
#include "pc/bios.h"
#include "pc/machine.h"
#include "pc/ports.h"
#include "pc/screen.h"

namespace station {

ScreenState screen;

namespace {

namespace graphics = pc::graphics;

constexpr int kBytesPerRow = 80;
constexpr int kCellHeight = 14;

// BIOS key codes (scan code high, character low).
constexpr uint16_t kEnter = 0x1C0D, kKeypadEnter = 0xE00D, kEsc = 0x011B, kTab = 0x0F09,
                   kBackspace = 0x0E08, kF5 = 0x3F00, kUp = 0x4800, kDown = 0x5000;

void gc(uint8_t index, uint8_t value) {
    pc::outpw(graphics::kIndex, uint16_t(value << 8 | index));
}

// One byte of all four planes: the masked pixels take the colour (write mode 2, the
// latches loaded by the read keep the others).
void put_byte(uint16_t off, uint8_t mask, uint8_t colour) {
    if (!mask) return;
    gc(graphics::kBitMask, mask);
    (void)pc::vram_read(off);
    pc::vram_write(off, colour);
}

void put_char(int col, int row, uint8_t ch, uint8_t fg, uint8_t bg) {
    if (col < 0 || col >= kColumns || row < 0 || row >= kRows) return;
    const uint8_t* glyph = languages::glyphs()[ch];
    for (int r = 0; r < kCellHeight; ++r) {
        const uint16_t off = uint16_t((row * kCellHeight + r) * kBytesPerRow + col);
        put_byte(off, glyph[r], fg);
        put_byte(off, uint8_t(~glyph[r]), bg);
    }
}

void put_text(int col, int row, const std::string& s, uint8_t fg, uint8_t bg = kBlack) {
    for (size_t i = 0; i < s.size() && col + int(i) < kColumns; ++i)
        put_char(col + int(i), row, uint8_t(s[i]), fg, bg);
}

// A field: its value on a blue ground, the cursor a block after it while it has the focus.
void draw_field(const PageField& f, bool focused) {
    for (int i = 0; i < f.width; ++i) {
        const bool cursor = focused && i == int(f.value.size());
        const uint8_t ch = i < int(f.value.size()) ? uint8_t(f.value[size_t(i)]) : ' ';
        put_char(f.col + i, f.row, cursor ? 0xDB : ch, kWhite, kBlue);
    }
}

bool takes(const PageField& f, uint8_t c) {
    if (std::isalnum(c)) return true;
    return f.name && (c == ' ' || c == '-' || c == '\'' || c == '.');
}

// The page's end key for a BIOS code, "" when the key does not end it.
std::string end_key(const Page& page, uint16_t code) {
    if (code == kEnter || code == kKeypadEnter) return "Enter";
    if (code == kEsc) return "Esc";
    if (code == kF5 && page.f5) return "F5";
    if (!page.fields.empty()) return "";
    const char c = char(std::toupper(code & 0xFF));
    if (c != 0 && page.keys.find(c) != std::string::npos) return std::string(1, c);
    return "";
}

// A key typed into the focused field (or moving the focus); true when it changed something.
bool edit(Page& page, uint16_t code) {
    if (page.fields.empty()) return false;
    const int n = int(page.fields.size());
    if (code == kTab || code == kDown) {
        page.focus = (page.focus + 1) % n;
        return true;
    }
    if (code == kUp) {
        page.focus = (page.focus + n - 1) % n;
        return true;
    }
    PageField& f = page.fields[size_t(page.focus)];
    if (code == kBackspace) {
        if (f.value.empty()) return false;
        f.value.pop_back();
        return true;
    }
    uint8_t c = uint8_t(code & 0xFF);
    // Codes are kept in capitals, so that "ab123" and "AB123" are never two subjects.
    if (!f.name && c >= 'a' && c <= 'z') c = uint8_t(c - 'a' + 'A');
    if (!takes(f, c) || int(f.value.size()) + 1 >= f.width) return false;
    f.value.push_back(char(c));
    return true;
}

void draw_fields(const Page& page) {
    for (size_t i = 0; i < page.fields.size(); ++i)
        draw_field(page.fields[i], int(i) == page.focus);
}

int screen_main(int, char**) {
    Page& page = screen.page;
    screen.answer = {};
    languages::begin_page("station." + page.name);
    bios::set_mode(0x10);
    pc::outpw(pc::sequencer::kIndex,
              uint16_t(pc::sequencer::kAllPlanes << 8 | pc::sequencer::kMapMask));
    gc(graphics::kMode, graphics::kWriteMode2);
    for (const PageRow& r : page.rows) put_text(r.col, r.row, r.text, r.colour);
    if (page.focus < 0 || page.focus >= int(page.fields.size())) page.focus = 0;
    draw_fields(page);
    for (;;) {
        const uint16_t code = bios::read_key();
        const std::string key = end_key(page, code);
        if (!key.empty()) {
            screen.answer.key = key;
            break;
        }
        if (edit(page, code)) draw_fields(page);
    }
    for (const PageField& f : page.fields) screen.answer.values.push_back(f.value);
    return 0;
}

}  // namespace

const pc::Program& screen_program() {
    static const pc::Program kProgram{"station",
                                      screen_main,
                                      languages::use_choice,
                                      {},
                                      "",
                                      "",
                                      languages::check_choice,
                                      {},
                                      languages::code_page_choice};
    return kProgram;
}

}  // namespace station
