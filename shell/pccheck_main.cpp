// pccheck [platform options]: the station check in the front end the options select.
#include "frontend/platform.h"
#include "hostio/files.h"
#include "pccheck/station_check.h"

int main(int argc, char** argv) {
    if (!hostio::start_process()) return 2;
    return pc::host_main(argc, argv, pccheck::program);
}
