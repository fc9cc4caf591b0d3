// The steps of a program that shows a subject texts: before the run, the translation file
// the options name is read and checked (a problem stops the run with status 2 before the
// test starts); on the booted machine, before the program's main, it is put in use.
#pragma once

#include <cstdint>
#include <string>

#include "pc/program.h"

namespace languages {

// The check also refuses --files-codepage with a code page the language does not use.
bool check_choice(const pc::Options& options, std::string* error);
void use_choice(const pc::Options& options);

// The machine's code page under the language the options choose: 850 for a language drawn
// with the Latin font, 866 for the others (and when its file cannot be read, which the
// check refuses).
uint16_t code_page_choice(const pc::Options& options);

}  // namespace languages
