#include "shell/battery.h"

#include <cstdio>

#include "frontend/media_files.h"
#include "labyrinth/program.h"
#include "languages/option.h"
#include "pc/transliterate.h"
#include "shell/tracker_screen.h"

namespace shell {

namespace {

// "dir/end.png" + "-tracker" -> "dir/end-tracker.png"; no name stays no name.
std::string with_suffix(const std::string& name, const char* suffix) {
    return name.empty() ? name : pc::insert_before_extension(name, suffix);
}

int no_main(int, char**) {
    return 0;
}

}  // namespace

bool parse_battery_args(const std::vector<std::string>& words, BatteryArgs* out) {
    if (words.size() != 3 && words.size() != 4) return false;
    out->tracker_level = words[0];
    out->labyrinth_level = words[1];
    out->name = words[2];
    out->mode = words.size() == 4 ? words[3] : "1";
    return true;
}

pc::RunResult run_battery(const pc::Options& options, const BatteryArgs& given) {
    // The name goes into both results lines in the machine's code page: letters it lacks
    // are written as plain Latin letters (pc/transliterate.h), said once.
    BatteryArgs args = given;
    bool changed = false;
    const uint16_t code_page = languages::code_page_choice(options);
    args.name = pc::transliterate(given.name, code_page, &changed, "?");
    if (changed)
        std::fprintf(stderr,
                     "battery: warning: the name has letters code page %u lacks; it is "
                     "written as %s\n",
                     unsigned(code_page), args.name.c_str());
    pc::Options t = options;
    t.screenshot_file = with_suffix(options.screenshot_file, "-tracker");
    t.wav_file = with_suffix(options.wav_file, "-tracker");
    const auto script = options.extra.find("tracker-input");
    t.input_file = script != options.extra.end() ? script->second : std::string();
    pc::Options l = options;
    l.screenshot_file = with_suffix(options.screenshot_file, "-labyrinth");
    l.wav_file = with_suffix(options.wav_file, "-labyrinth");

    // Both tests' scripts and files are checked before the first starts: a mistake in the
    // second is found before the subject has done the first.
    std::string error;
    if (!pc::check_run(shell::tracker_program(), t, &error) ||
        !pc::check_run(labyrinth::program(), l, &error)) {
        std::fprintf(stderr, "battery: %s\n", error.c_str());
        return {pc::RunEnd::failed, 2};
    }

    pc::RunResult r =
        pc::run_front_end(shell::tracker_program(), t, {args.tracker_level, args.name, args.mode});
    if (r.end != pc::RunEnd::exited || r.status != 0) {
        std::fprintf(stderr,
                     "battery: the tracking test ended with status %d; the labyrinth test "
                     "was not started\n",
                     r.status);
        return r;
    }
    return pc::run_front_end(labyrinth::program(), l, {args.labyrinth_level, args.name});
}

const pc::Program& battery_program() {
    static const pc::Program kProgram{
        "battery",
        no_main,
        nullptr,
        {
            {"background", "FILE.png", "the tracking test's background picture (640x350)"},
            {"no-background", nullptr, "leave the screen black before the tracking test"},
            {"tracker-input", "FILE",
             "input script for the tracking test (headless; --input is the labyrinth's)"},
        },
        "TRACKER_LEVEL LABYRINTH_LEVEL NAME [MODE]",
        "  TRACKER_LEVEL    the tracking test's level, 1 to 9\n"
        "  LABYRINTH_LEVEL  the labyrinth test's level, 1 to 17\n"
        "  NAME             the subject's name (each _ a blank in results.lab)\n"
        "  MODE             the tracking test's mode, 1 or 2 (default 1)\n"
        "Runs the tracking test and then the labyrinth test for one subject in the current\n"
        "folder (or --dir), which holds pics.dat and lab.pak and receives results.fnr and\n"
        "results.lab. A screenshot or WAV name gets -tracker or -labyrinth before its\n"
        "extension.\n",
        nullptr,
        {"results.fnr", "pics.dat", "results.lab", "lab.pak"},
        languages::code_page_choice,
    };
    return kProgram;
}

}  // namespace shell
