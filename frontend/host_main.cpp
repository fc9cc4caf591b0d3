// host_main: platform options, then the front end they select.
#include <cstdio>
#include <ctime>

#include "frontend/options.h"
#include "frontend/platform.h"
#include "frontend/run_record.h"
#include "frontend/window.h"
#include "hostio/files.h"
#include "hostio/system.h"
#include "pc/clock.h"

namespace pc {

int host_main(int argc, char** argv, const Program& program) {
    // Standard descriptors closed at the start are opened on /dev/null before any file
    // takes their numbers; a closed standard error or a file-size limit makes writes fail,
    // reported, instead of ending the run. (The mains call this first too.)
    if (!hostio::start_process()) return 2;
    std::string error;
    auto parsed = parse_command_line(argc, argv, program, &error);
    const char* name = program.name ? program.name : "program";
    if (!parsed) {
        std::fprintf(stderr, "%s: %s\n", name, error.c_str());
        return 2;
    }
    if (parsed->help) {
        std::fputs(options_help(program).c_str(), stdout);
        return 0;
    }
    if (!parsed->options.replay.empty()) return run_replay(program, parsed->options);
    return run_front_end(program, parsed->options, parsed->args).status;
}

RunResult run_front_end(const Program& program, Options o, const std::vector<std::string>& args) {
    if (o.headless) return run_headless(program, o, args);
    if (!o.start_time_given) {
        // The window's DOS clock starts at the host's local time.
        const std::tm local = hostio::local_time(std::time(nullptr));
        int64_t days = days_from_civil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
        o.start_time_cs =
            ((days * 24 + local.tm_hour) * 60 + local.tm_min) * 6000 + int64_t(local.tm_sec) * 100;
    }
    return run_window(program, o, args);
}

}  // namespace pc
