// Names in the machine's code page: a letter the code page lacks (ü under code page 866,
// Ł under 850) is written with the plain Latin letters of this table instead (ü -> u,
// ß -> ss, Ø -> O, Œ -> OE, ...; docs/languages.md), so that a subject's name reaches the
// results lines readable, never as '?'.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pc {

// The UTF-8 text with each character the code page lacks written as its table's letters;
// a character the table does not know either is written as `unknown` ("" leaves it out).
// *changed tells whether anything was replaced or left out, *unknown_seen whether a
// character the table lacks was among them.
std::string transliterate(std::string_view utf8, uint16_t code_page, bool* changed,
                          std::string_view unknown = "", bool* unknown_seen = nullptr);

// A program argument (UTF-8) as the program sees it: in the code page, each letter the
// code page lacks transliterated, each character neither it nor the table has (and each
// control character, so that no argument can split a line the program writes) as '?'.
// *warning: "" when the argument is as typed, else what became of it, e.g.
// "\"Jörg\" is written \"Jorg\" (letters outside code page 866)".
std::string argument_in_code_page(std::string_view utf8, uint16_t code_page, std::string* warning);

// The table, "ÀA ÁA ... ßss ...": each entry a character and its letters.
std::string_view transliteration_table();

}  // namespace pc
