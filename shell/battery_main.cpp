// battery [platform options] TRACKER_LEVEL LABYRINTH_LEVEL NAME [MODE]
#include <cstdio>
#include <string>

#include "frontend/options.h"
#include "frontend/run_record.h"
#include "hostio/files.h"
#include "labyrinth/program.h"
#include "record/record.h"
#include "shell/battery.h"
#include "shell/live_report.h"
#include "shell/tracker_screen.h"

int main(int argc, char** argv) {
    if (!hostio::start_process(&argc, &argv)) return 2;
    record::install(shell::tracker_program(), labyrinth::program());
    shell::report_window_runs();
    const pc::Program& program = shell::battery_program();
    std::string error;
    auto parsed = pc::parse_command_line(argc, argv, program, &error);
    if (!parsed) {
        std::fprintf(stderr, "battery: %s\n", error.c_str());
        return 2;
    }
    if (!parsed->help && !parsed->options.replay.empty())
        return pc::run_replay(program, parsed->options);
    shell::BatteryArgs args;
    if (parsed->help) {
        std::fputs(pc::options_help(program).c_str(), stdout);
        return 0;
    }
    if (!shell::parse_battery_args(parsed->args, &args)) {
        std::fprintf(stderr, "usage: battery [platform options] %s (see --help)\n",
                     program.synopsis);
        return 2;
    }
    return shell::run_battery(parsed->options, args).status;
}
