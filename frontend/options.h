// The platform options of both front ends, parsed from the front of a command line.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/platform.h"

namespace pc {

struct ParsedCommandLine {
    Options options;
    std::vector<std::string> args;  // the program's own command line, untouched
    bool help = false;
};

// Parses platform options (and the program's extra options) from argv[1...]; the first
// argument that is not an option, or everything after "--", is the program's. On a bad
// option returns nothing with a one-line message in *error.
std::optional<ParsedCommandLine> parse_command_line(int argc, char** argv, const Program& program,
                                                    std::string* error);

// The data folder of a program installed as `executable` (its archives and language files):
// the install's data folder for the program, found from the program's bin folder (in an
// installed tree, BIN/../share/NAME), as a full path; "" when there is no such folder (a
// program run from the build tree). installed_data_dir() is that of this process's own
// executable; parse_command_line puts it in the options.
std::string data_dir_of(const std::string& executable);
std::string installed_data_dir();

// YYYY-MM-DDTHH:MM:SS[.cc] as centiseconds since 1970-01-01T00:00:00, or nothing.
std::optional<int64_t> parse_start_time(std::string_view text);

// Centiseconds since 1970 as YYYY-MM-DDTHH:MM:SS.cc.
std::string format_start_time(int64_t cs);

// The options that decide what the machine does, as platform option words that give them
// back (the start time always, the program's own options included): what a replay of the
// run needs. Outputs, the front end and the window's look are left out.
std::vector<std::string> machine_option_words(const Options& options, const Program& program);

// The --help text.
std::string options_help(const Program& program);

}  // namespace pc
