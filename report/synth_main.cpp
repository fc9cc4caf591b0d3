// report-synth DIR [--big]: a small record folder of synthetic runs with known answers, for
// trying the report and collect and for the browser check: two tracker runs and two labyrinth
// runs started by hand, then a small study made at a station (six subjects in a first
// session, each a practice tracker run, a tracker run and a labyrinth run, two of them back
// for a second session; the station gives the screen's size and the viewing distance); with
// --big also a 150-s level-9 tracker run of about 130,000 passes.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "hostio/files.h"
#include "report/synthetic.h"

namespace {

namespace syn = report::synthetic;

// One subject's visit to the station: a practice run, then the tracker and the labyrinth.
void write_visit(const std::string& dir, int subject, int session,
                 std::vector<std::string>* stems) {
    syn::RunContext context;
    context.session = std::to_string(session);
    context.screen_width_mm = 280;
    context.screen_height_mm = 210;
    context.viewing_distance_mm = 600;
    const std::string id = "P" + std::to_string(10 + subject);
    // Each visit on its own day, ten minutes a run.
    const std::string day = "199404" + std::to_string(10 + 7 * (session - 1) + subject / 2);
    const std::string hour = std::to_string(10 + subject % 2 * 2);
    syn::TrackerSpec t;
    t.context = context;
    t.context.practice = true;
    t.subject = id;
    t.stamp = day + "T" + hour + "0000";
    t.level = 2;
    t.pass_s = 0.01;
    t.seed = uint32_t(100 + subject * 10 + session);
    t.jitter_px = 4;
    t.gain = 0.6;
    stems->push_back(syn::write_tracker(dir, t).stem);
    t.context.practice = false;
    t.stamp = day + "T" + hour + "1000";
    t.level = 5;
    // Better with each subject and in the second session.
    t.lag_s = 0.3 - 0.03 * subject - 0.05 * (session - 1);
    t.gain = 0.7 + 0.04 * subject;
    t.jitter_px = 1 + 0.5 * subject;
    t.watcher_pull_px = 2 + subject;
    stems->push_back(syn::write_tracker(dir, t).stem);
    syn::LabyrinthSpec l;
    l.context = context;
    l.subject = id;
    l.stamp = day + "T" + hour + "2000";
    l.level = 4;
    l.seed = uint32_t(200 + subject * 10 + session);
    l.wander = subject % 2 == 1;
    l.omit = (subject * 3) % 5;
    l.invent_visited = subject % 3;
    stems->push_back(syn::write_labyrinth(dir, l).stem);
}

}  // namespace

int main(int argc, char** argv) {
    if (!hostio::start_process(&argc, &argv)) return 2;
    const bool big = argc == 3 && std::string(argv[2]) == "--big";
    // A folder name that starts with '-' is an option mistyped (--help), not a folder.
    if ((argc != 2 && !big) || argv[1][0] == '-') {
        const bool help =
            argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h");
        std::fprintf(help ? stdout : stderr, "usage: report-synth DIR [--big]\n");
        return help ? 0 : 2;
    }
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
        std::vector<std::string> study;
        for (int subject = 0; subject < 6; ++subject) write_visit(argv[1], subject, 1, &study);
        for (int subject = 0; subject < 2; ++subject) write_visit(argv[1], subject, 2, &study);
        for (const std::string& s : study) std::printf("%s\n", s.c_str());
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
