/*
 * Converts UTF-8 text so that a given DOS code page can hold it, one character at a time.
 * transliterate tries each character against the code page first and searches the table only when
 * that fails, so the result is still UTF-8. argument_in_code_page builds on it: it encodes that
 * result into bytes, then words a warning from the flags both steps report.
 */
#include "pc/transliterate.h"

#include "pc/codepage.h"

namespace pc {

namespace {

// Latin-1 letters, Latin Extended-A and the Romanian comma letters, with their plain
// Latin letters, entries separated by blanks.
constexpr std::string_view kTable =
    "ÀA ÁA ÂA ÃA ÄA ÅA ÆAE ÇC ÈE ÉE ÊE ËE ÌI ÍI ÎI ÏI ÐD ÑN ÒO ÓO ÔO ÕO ÖO ØO ÙU ÚU ÛU ÜU "
    "ÝY ÞTH ßss àa áa âa ãa äa åa æae çc èe ée êe ëe ìi íi îi ïi ðd ñn òo óo ôo õo öo øo ùu "
    "úu ûu üu ýy þth ÿy ĀA āa ĂA ăa ĄA ąa ĆC ćc ĈC ĉc ĊC ċc ČC čc ĎD ďd ĐD đd ĒE ēe ĔE ĕe "
    "ĖE ėe ĘE ęe ĚE ěe ĜG ĝg ĞG ğg ĠG ġg ĢG ģg ĤH ĥh ĦH ħh ĨI ĩi ĪI īi ĬI ĭi ĮI įi İI ıi "
    "ĲIJ ĳij ĴJ ĵj ĶK ķk ĸk ĹL ĺl ĻL ļl ĽL ľl ĿL ŀl ŁL łl ŃN ńn ŅN ņn ŇN ňn ŉn ŊN ŋn ŌO ōo "
    "ŎO ŏo ŐO őo ŒOE œoe ŔR ŕr ŖR ŗr ŘR řr ŚS śs ŜS ŝs ŞS şs ŠS šs ŢT ţt ŤT ťt ŦT ŧt ŨU "
    "ũu ŪU ūu ŬU ŭu ŮU ůu ŰU űu ŲU ųu ŴW ŵw ŶY ŷy ŸY ŹZ źz ŻZ żz ŽZ žz ſs ȘS șs ȚT țt";

// The top bits of the lead byte give the length: 0xC3 >> 5 is 6, so two bytes. A stray
// continuation byte or 0xFF counts as one, so a caller's loop still moves on.
size_t utf8_length(unsigned char lead) {
    return lead < 0x80         ? 1
           : (lead >> 5) == 6  ? 2
           : (lead >> 4) == 14 ? 3
           : (lead >> 3) == 30 ? 4
                               : 1;
}

// The letters of a character in the table, or nothing.
std::string_view lookup(std::string_view ch) {
    for (size_t at = 0; at < kTable.size();) {
        size_t end = kTable.find(' ', at);
        if (end == std::string_view::npos) end = kTable.size();
        const std::string_view entry = kTable.substr(at, end - at);
        const size_t n = utf8_length((unsigned char)entry[0]);
        // The whole first character must match; for "ßss" two bytes are compared and "ss" is
        // returned, a view into the static table.
        if (entry.substr(0, n) == ch) return entry.substr(n);
        at = end + 1;
    }
    return {};
}

}  // namespace

std::string_view transliteration_table() {
    return kTable;
}

std::string transliterate(std::string_view utf8, uint16_t code_page, bool* changed,
                          std::string_view unknown, bool* unknown_seen) {
    std::string out;
    bool any = false, strange = false;
    for (size_t i = 0; i < utf8.size();) {
        // A sequence cut short at the end of the text must not run past it.
        const size_t n = std::min(utf8_length((unsigned char)utf8[i]), utf8.size() - i);
        const std::string_view ch = utf8.substr(i, n);
        i += n;
        bool lossy = false;
        (void)codepage::from_utf8(code_page, ch, &lossy);
        if (!lossy) {
            out += ch;
            continue;
        }
        any = true;
        const std::string_view letters = lookup(ch);
        // Noted even when `unknown` is empty and the character simply vanishes.
        if (letters.empty()) strange = true;
        out += letters.empty() ? unknown : letters;
    }
    if (changed) *changed = any;
    if (unknown_seen) *unknown_seen = strange;
    return out;
}

std::string argument_in_code_page(std::string_view utf8, uint16_t code_page, std::string* warning) {
    bool changed = false, unknown = false, lossy = false;
    const std::string letters = transliterate(utf8, code_page, &changed, "?", &unknown);
    std::string bytes = codepage::from_utf8(code_page, letters, &lossy, true);
    const std::string cp = std::to_string(code_page);
    // Decoded back from the final bytes, so the warning quotes what the program receives.
    const std::string as_typed =
        "\"" + std::string(utf8) + "\" is written \"" + codepage::to_utf8(code_page, bytes) + "\"";
    warning->clear();
    // The order matters: an unknown character also sets `changed`, and `lossy` can accompany
    // either.
    if (lossy)  // control characters, which are not shown
        *warning = "characters outside code page " + cp +
                   " and its transliteration table (or control characters) became '?'";
    else if (unknown)
        *warning = "characters outside code page " + cp +
                   " and its transliteration table became '?': " + as_typed;
    else if (changed)
        *warning = as_typed + " (letters outside code page " + cp + ")";
    return bytes;
}

}  // namespace pc
