#include "labyrinth/program.h"

#include "archive/pak.h"
#include "labyrinth/drawing.h"
#include "labyrinth/recall.h"
#include "labyrinth/run.h"
#include "labyrinth_display/ega_primitives.h"
#include "languages/option.h"
#include "mouse/msm.h"
#include "sound/sound_effects.h"

namespace labyrinth {

void reset_modules() {
    lab = {};
    labgo = {};
    opros = {};
    curs = {};
    screen = {};
    archive::pak = {};
    labyrinth_display::egacur = {};
    sound::snd = {};
    mouse::msm = {};
}

int program_main(int argc, char** argv) {
    reset_modules();
    return labyrinth_main(argc, argv);
}

const pc::Program& program() {
    static const pc::Program kProgram{
        "labyrinth",
        program_main,
        languages::use_choice,
        {},
        "LEVEL NAME",
        "  LEVEL   1 to 17: a labyrinth of LEVEL+3 by LEVEL+3 rooms (both required)\n"
        "  NAME    the subject's name; each _ stands for a blank\n"
        "The run appends its line to results.lab; the status is the number of visited rooms\n"
        "drawn wrong, 1 on any failure.\n",
        languages::check_choice,
        {"results.lab", "lab.pak"},
        languages::code_page_choice,
    };
    return kProgram;
}

}  // namespace labyrinth
