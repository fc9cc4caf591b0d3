// pccheck [platform options]: the station check in the front end the options select.
#include "frontend/platform.h"
#include "hostio/files.h"
#include "pccheck/station_check.h"

namespace {

// Before the check starts: its language, and where the speaker goes. The headless front end
// has no sound device (its --wav still records the speaker); the window has one when it could
// open it.
void prepare(const pc::Options& options) {
    if (pccheck::program.prepare) pccheck::program.prepare(options);  // the language
    pccheck::setup.sound =
        pccheck::sound_route(options.sound, options.sound_device, !options.wav_file.empty());
}

}  // namespace

int main(int argc, char** argv) {
    if (!hostio::start_process(&argc, &argv)) return 2;
    pc::Program program = pccheck::program;
    program.prepare = prepare;
    return pc::host_main(argc, argv, program);
}
