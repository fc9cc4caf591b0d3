// The window front end: SDL2 picture, sound and input, machine time on the wall clock.
#pragma once

#include <string>
#include <vector>

#include "frontend/platform.h"

namespace pc {

// Runs the program in a window; the program runs on its own thread. Arguments in
// UTF-8. Without a display: a message that suggests --headless, RunEnd::failed.
RunResult run_window(const Program& program, const Options& options,
                     const std::vector<std::string>& args);

}  // namespace pc
