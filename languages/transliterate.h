// Names in code page 866: the results lines keep the subject's name in code page 866,
// which has no Latin letters with diacritics. A name is written with the letters of this
// table instead (ü -> u, ß -> ss, Ø -> O, Œ -> OE, ...; docs/languages.md), never with '?'.
#pragma once

#include <string>
#include <string_view>

namespace languages {

// The UTF-8 name with each character code page 866 lacks written as its table's Latin
// letters; a character the table does not know either is left out. *changed tells whether
// anything was replaced or left out.
std::string transliterate(std::string_view utf8, bool* changed);

// The table, "ÀA ÁA ... ßss ...": each entry a character and its letters.
std::string_view transliteration_table();

}  // namespace languages
