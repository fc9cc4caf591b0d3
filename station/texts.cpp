/*
 * Loads the station's texts and places them on a page. Loading picks the table and, from its font,
 * the code page; the lookups hand out the table's rows as they are, while UTF-8 text from
 * elsewhere has to be converted before it is placed. The layout helpers only append to the page's
 * list of rows; none of them draws.
 */
#include "station/texts.h"

#include <algorithm>

#include "pc/transliterate.h"

namespace station {

bool load_texts(const std::string& code, const std::string& dir, const std::string& data_dir,
                Texts* out, std::string* error) {
    if (code.empty() || code == "ru") {
        out->table = languages::original();
    } else if (!languages::load(code, dir, &out->table, error, data_dir)) {
        return false;
    }
    out->code_page = languages::code_page(out->table.font);
    return true;
}

const std::vector<std::string>& rows(const Texts& t, std::string_view key) {
    // Shared by all missing keys and kept after the call, so the returned reference stays valid
    // and such a key simply places no rows.
    static const std::vector<std::string> kNone;
    const auto it = t.table.rows.find(key);
    return it == t.table.rows.end() ? kNone : it->second;
}

const std::string& text(const Texts& t, std::string_view key) {
    static const std::string kEmpty;
    const std::vector<std::string>& r = rows(t, key);
    return r.empty() ? kEmpty : r[0];
}

std::string bytes(const Texts& t, std::string_view utf8) {
    bool changed = false;
    std::string out = pc::transliterate(utf8, t.code_page, &changed, "?");
    // No control character reaches the screen as a glyph.
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return out;
}

void add(Page& page, int row, int col, const std::string& text, uint8_t colour) {
    page.rows.push_back({row, col, text, colour});
}

void add_key(Page& page, const Texts& t, int row, int col, std::string_view key, uint8_t colour) {
    for (const std::string& r : rows(t, key)) add(page, row++, col, r, colour);
}

void add_title(Page& page, const Texts& t, std::string_view key) {
    const std::string& s = text(t, key);
    add(page, 0, (kColumns - int(s.size())) / 2, s, kYellow);
}

void add_label(Page& page, const Texts& t, int row, std::string_view key, const std::string& value,
               uint8_t colour) {
    add(page, row, kLabelCol, text(t, key), kGrey);
    // Cuts by bytes at the page's right edge, so the value must already be in the code page.
    add(page, row, kValueCol, value.substr(0, size_t(kColumns - kValueCol)), colour);
}

int add_wrapped(Page& page, int row, int col, int width, const std::string& text, int max_rows,
                uint8_t colour) {
    size_t at = 0;
    int used = 0;
    while (at < text.size() && used < max_rows) {
        size_t n = std::min(text.size() - at, size_t(width));
        if (at + n < text.size()) {
            // Broken at the last blank of the row when there is one.
            const size_t blank = text.rfind(' ', at + n);
            // The blank stays at the end of its row: "ab cd ef" at width 4 gives "ab ", "cd ",
            // "ef". The blank that ended the previous row lies at at - 1; without blank > at, a
            // long word would find it again and n would be 0.
            if (blank != std::string::npos && blank > at) n = blank - at + 1;
        }
        std::string piece = text.substr(at, n);
        // On the last row allowed, with text left over, the final three characters become dots, so
        // the row keeps its length.
        if (used + 1 == max_rows && at + n < text.size() && piece.size() >= 3)
            piece.replace(piece.size() - 3, 3, "...");
        add(page, row + used, col, piece, colour);
        at += n;
        ++used;
    }
    return used;
}

}  // namespace station
