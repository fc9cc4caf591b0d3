// The steps of a program that shows a subject texts: before the run, the translation file
// the options name is read and checked (a problem stops the run with status 2 before the
// test starts); on the booted machine, before the program's main, it is put in use.
#pragma once

#include <string>

#include "pc/program.h"

namespace languages {

bool check_choice(const pc::Options& options, std::string* error);
void use_choice(const pc::Options& options);

}  // namespace languages
