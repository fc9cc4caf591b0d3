// tracker [platform options] [shell options] [level [name [mode]]]: the tracking test with
// the shell's prepared screen before it, in the front end the options select, keeping its
// record.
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
    return pc::host_main(argc, argv, shell::tracker_program());
}
