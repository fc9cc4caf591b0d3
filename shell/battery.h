// A battery: both tests for one subject in turn, the tracking test first, in one session
// folder. This is the outer shell's part; the two programs know nothing of each other.
#pragma once

#include <string>
#include <vector>

#include "frontend/platform.h"

namespace shell {

struct BatteryArgs {
    std::string tracker_level;
    std::string labyrinth_level;
    std::string name;
    std::string mode = "1";
};

// The battery's command line after the platform options: TRACKER_LEVEL LABYRINTH_LEVEL NAME
// [MODE]. Nothing on a wrong number of words.
bool parse_battery_args(const std::vector<std::string>& words, BatteryArgs* out);

// Runs `tracker TRACKER_LEVEL NAME MODE` and then `labyrinth LABYRINTH_LEVEL NAME` in the
// front end the options select. The tracker takes options.extra["tracker-input"] as its
// input script, the labyrinth options.input_file; a screenshot or WAV name gets
// "-tracker" or "-labyrinth" added before its extension. When the tracking test does not
// end normally (status other than 0, the window closed, input ran out) the labyrinth is
// not started and that result is returned; otherwise the labyrinth's. A name with letters
// code page 866 lacks is transliterated first (ü -> u, ß -> ss), with one warning.
pc::RunResult run_battery(const pc::Options& options, const BatteryArgs& args);

// The Program whose options the battery's command line takes (for parsing and --help).
const pc::Program& battery_program();

}  // namespace shell
