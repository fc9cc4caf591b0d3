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

// From now on run_window keeps its window and sound device open after each run, for the
// next run of this process (the operator's station shows its screens and the tests in one
// window). The person closing the window ends the run in it as before; the window stays
// for the next run unless another client destroyed it, when the next run opens a new one.
void keep_window_open();
// Closes the window kept open, if any; later runs each open and close their own again.
void close_window();

}  // namespace pc
