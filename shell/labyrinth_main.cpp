// labyrinth [platform options] level name: the labyrinth test in the front end the options
// select, keeping its record.
#include "frontend/platform.h"
#include "hostio/files.h"
#include "labyrinth/program.h"
#include "record/record.h"
#include "shell/live_report.h"
#include "shell/tracker_screen.h"

int main(int argc, char** argv) {
    if (!hostio::start_process(&argc, &argv)) return 2;
    record::install(shell::tracker_program(), labyrinth::program());
    shell::report_window_runs();
    return pc::host_main(argc, argv, labyrinth::program());
}
