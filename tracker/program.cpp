#include "tracker/program.h"

#include "tracker/game.h"

namespace tracker {

const pc::Program& program() {
    static const pc::Program kProgram{
        "tracker",
        tracker_main,
        nullptr,
        {},
        "[LEVEL [NAME [MODE]]]",
        "  LEVEL   difficulty 1 to 9 (default 1); others are taken as the nearest\n"
        "  NAME    the subject's name, up to 29 characters (default \"No Name\")\n"
        "  MODE    1: one horizontal track, 2: a horizontal and a vertical track (default 1)\n"
        "The test runs 150 s and appends its line to results.fnr; status 0.\n",
        nullptr,
        {"results.fnr", "pics.dat"},
    };
    return kProgram;
}

}  // namespace tracker
