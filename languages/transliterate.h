// Names in code page 866: the results lines keep the subject's name in the machine's code
// page; under code page 866, which has no Latin letters with diacritics, a name is written
// with the letters of the platform's table instead (pc/transliterate.h: ü -> u, ß -> ss,
// Ø -> O, Œ -> OE, ...; docs/languages.md), never with '?'.
#pragma once

#include <string>
#include <string_view>

#include "pc/codepage.h"
#include "pc/transliterate.h"

namespace languages {

// The UTF-8 name with each character code page 866 lacks written as its table's Latin
// letters; a character the table does not know either is left out. *changed tells whether
// anything was replaced or left out.
inline std::string transliterate(std::string_view utf8, bool* changed) {
    return pc::transliterate(utf8, pc::codepage::kCyrillic, changed);
}

using pc::transliteration_table;

}  // namespace languages
