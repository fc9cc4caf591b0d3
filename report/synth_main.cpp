// report-synth DIR [--big]: a small record folder of synthetic runs (two tracker runs, two
// labyrinth runs) with known answers, for trying the report and for the browser check; with
// --big also a 150-s level-9 tracker run of about 130,000 passes.
#include <cstdio>
#include <exception>
#include <string>

#include "hostio/files.h"
#include "report/synthetic.h"

int main(int argc, char** argv) {
    if (!hostio::start_process()) return 2;
    const bool big = argc == 3 && std::string(argv[2]) == "--big";
    // A folder name that starts with '-' is an option mistyped (--help), not a folder.
    if ((argc != 2 && !big) || argv[1][0] == '-') {
        const bool help =
            argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h");
        std::fprintf(help ? stdout : stderr, "usage: report-synth DIR [--big]\n");
        return help ? 0 : 2;
    }
    namespace syn = report::synthetic;
    try {
        syn::TrackerSpec t1;
        t1.subject = "S01";
        t1.level = 5;
        t1.jitter_px = 1.5;
        t1.watcher_pull_px = 6;
        const auto a = syn::write_tracker(argv[1], t1);
        syn::TrackerSpec t2;
        t2.subject = "S02";
        t2.stamp = "19940321T143000";
        t2.level = 3;
        t2.mode = 2;
        t2.pass_s = 0.008;
        t2.lag_s = 0.3;
        t2.gain = 0.9;
        const auto b = syn::write_tracker(argv[1], t2);
        syn::LabyrinthSpec l1;
        l1.subject = "S01";
        l1.level = 3;
        const auto c = syn::write_labyrinth(argv[1], l1);
        syn::LabyrinthSpec l2;
        l2.subject = "S02";
        l2.stamp = "19940321T144000";
        l2.level = 7;
        l2.seed = 5;
        l2.wander = true;
        l2.omit = 2;
        l2.invent_visited = 1;
        l2.invent_unvisited = 2;
        l2.keep_outline = true;
        const auto d = syn::write_labyrinth(argv[1], l2);
        for (const std::string* s : {&a.stem, &b.stem, &c.stem, &d.stem})
            std::printf("%s\n", s->c_str());
        if (big) {
            syn::TrackerSpec t3;
            t3.subject = "S03";
            t3.stamp = "19940321T150000";
            t3.level = 9;
            t3.pass_s = 0.001;
            t3.lag_s = 0.15;
            t3.gain = 0.9;
            t3.jitter_px = 1;
            std::printf("%s\n", syn::write_tracker(argv[1], t3).stem.c_str());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "report-synth: %s\n", e.what());
        return 1;
    }
    return 0;
}
