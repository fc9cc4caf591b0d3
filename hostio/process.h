// Child processes a tool starts and waits for, and where the running program lies: a tool
// that needs a machine of its own for each piece of work (one virtual PC a process) runs
// its sibling programs through here.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace hostio {

// How a child process ended and what it wrote.
struct ProcessEnd {
    bool started = false;  // false: it could not be started (`error` says why)
    int status = -1;       // its exit status; -1 when a signal ended it
    int signal = 0;        // the signal that ended it, 0 for none
    std::string out, err;  // its standard output and error, each cut at the limit asked for
    std::string error;
};

// Runs the program file argv[0] with the arguments argv (argv[0] included) and waits for
// it: its standard input is the null device, its standard output and error are captured
// (at most `max_bytes` of each is kept; the rest is read and dropped, so the child never
// blocks on a full pipe). Safe to call from several threads at once: a child inherits no
// descriptor of another's.
ProcessEnd run_process(const std::vector<std::string>& argv, size_t max_bytes = 1u << 20);

// Whether standard error is a terminal (a progress line may then be drawn over itself).
bool standard_error_is_terminal();

}  // namespace hostio
