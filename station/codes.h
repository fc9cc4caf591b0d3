// Subject codes typed on the Subject screen: checked against the study's pattern and its
// optional check digit before anything is run, with a reason the screen shows.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "station/study.h"

namespace station {

// true when `code` may be used in `study`: a valid record subject code (1 to 64 letters
// A-Z, a-z and digits), matching the study's pattern as a whole, ending in its Luhn check
// digit when the study asks for one, and holding a digit when the study picks its order by
// the code's last digit. Else false with *reason, one plain sentence for the screen, e.g.
// "the code does not match the study's pattern [A-Z]{2}[0-9]{3}".
bool check_subject_code(const Study& study, std::string_view code, std::string* reason);

// The Luhn (mod 10) check digit of the decimal digits in `digits` (other characters are
// skipped), as '0'..'9'.
char luhn_digit(std::string_view digits);

// true when the code's last character is a digit and the Luhn check digit of the code's
// other digits (letters are skipped).
bool luhn_valid(std::string_view code);

// The command `subject-code [--station-dir DIR] [--] NAME` (args without the program's
// name): *out gets the code and a line end (the new derivation under the station key, made
// when missing), *err the messages. Returns the exit status: 0, 1 when the key cannot be
// read or made, 2 for a wrong command line (--help: the usage on *err, status 0).
int subject_code_command(const std::vector<std::string>& args, std::string* out, std::string* err);

}  // namespace station
