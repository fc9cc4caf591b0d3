// Wall time of whole headless runs of a 20 x 20 labyrinth, sounds included:
//   route:   an input script walks the shortest way from the entrance to the exit, then
//            redraws every room it walked through with the mouse, ends the editor and
//            the final page (no test driver, so no frame is captured);
//   subject: the blind subject explores every room by steps and bumps, walks out through
//            the exit and redraws the whole labyrinth (a frame at every retrace).
// Run: build/bin/labyrinth_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "frontend/platform.h"
#include "labyrinth/model.h"
#include "tests/labyrinth/session.h"
#include "tests/labyrinth/subject.h"

namespace labyrinth_tests {
namespace {

using labyrinth::WALL_E;
using labyrinth::WALL_N;
using labyrinth::WALL_S;
using labyrinth::WALL_W;

const int64_t kStart = start_time(1994, 3, 21, 14, 0, 0);
constexpr int kSide = 20;

// The script: the shortest route and the drawing of the rooms on it.
std::string route_script(const SubjectConfig& timing) {
    pc::boot(pc::Options{});
    labyrinth::lab = {};
    labyrinth::lab.RndSeed = uint32_t(kStart / 100);
    labyrinth::lab.RndSeeded = 1;
    labyrinth::Room* rooms = labyrinth::genlab(kSide, kSide);
    const labyrinth::LabState lab = labyrinth::lab;
    std::vector<uint8_t> walls(kSide * kSide);
    for (int i = 0; i < kSide * kSide; ++i) walls[size_t(i)] = rooms[i].Walls;
    labyrinth::freelab(rooms);
    walls[size_t(lab.InY * kSide + lab.InX)] &= uint8_t(~WALL_S);  // the entrance gap

    // Breadth first from the entrance.
    const int dx[4] = {0, -1, 1, 0}, dy[4] = {-1, 0, 0, 1};
    const uint8_t bit[4] = {WALL_N, WALL_W, WALL_E, WALL_S};
    const char* key[4] = {"Up", "Left", "Right", "Down"};
    std::vector<int> from(kSide * kSide, -1);
    std::deque<int> todo{lab.InY * kSide + lab.InX};
    from[size_t(todo.front())] = 4;
    while (!todo.empty()) {
        const int at = todo.front();
        todo.pop_front();
        for (int d = 0; d < 4; ++d) {
            const int x = at % kSide + dx[d], y = at / kSide + dy[d];
            if ((walls[size_t(at)] & bit[d]) || x < 0 || y < 0 || x >= kSide || y >= kSide)
                continue;
            if (from[size_t(y * kSide + x)] != -1) continue;
            from[size_t(y * kSide + x)] = d;
            todo.push_back(y * kSide + x);
        }
    }
    std::vector<int> moves;
    std::vector<bool> visited(kSide * kSide);
    for (int at = lab.OutY * kSide + lab.OutX; at != lab.InY * kSide + lab.InX;) {
        const int d = from[size_t(at)];
        moves.insert(moves.begin(), d);
        visited[size_t(at)] = true;
        at -= dy[d] * kSide + dx[d];
    }
    int min_x = lab.InX, max_x = lab.InX, min_y = lab.InY, max_y = lab.InY;
    for (int i = 0; i < kSide * kSide; ++i)
        if (visited[size_t(i)]) {
            min_x = std::min(min_x, i % kSide), max_x = std::max(max_x, i % kSide);
            min_y = std::min(min_y, i / kSide), max_y = std::max(max_y, i / kSide);
        }

    char line[96];
    std::string s = "0.3 press Space\n+0.5 press Up\n";
    std::snprintf(line, sizeof line, "+%.3f press %s\n", timing.melody, key[moves[0]]);
    s += line;
    for (size_t i = 1; i < moves.size(); ++i) {
        std::snprintf(line, sizeof line, "+%.3f press %s\n", timing.step_listen, key[moves[i]]);
        s += line;
    }
    std::snprintf(line, sizeof line, "+%.3f press Up\n+%.3f mouse 0 0\n", timing.step_listen,
                  timing.melody);
    s += line;  // out through the exit; the pointer waits for the editor
    // The drawing lies where those rooms lie: room cell (x, y + 2), 16 x 14 pixels each.
    // Each segment of a visited room that differs from the blank outline is clicked.
    const int bw = max_x - min_x + 1, bh = max_y - min_y + 1;
    auto outline = [&](int c, int r, int d) {
        return (d == 0 && r == 0) || (d == 3 && r == bh - 1) || (d == 1 && c == 0) ||
               (d == 2 && c == bw - 1);
    };
    static constexpr int kPx[4] = {8, 0, 15, 8}, kPy[4] = {0, 7, 7, 13};
    auto seen = [&](int x, int y) {
        return x >= min_x && x <= max_x && y >= min_y && y <= max_y &&
               visited[size_t(y * kSide + x)];
    };
    // Every segment once: the north and west sides of each room of the drawing, and the
    // south and east outline; drawn as the labyrinth has it when a visited room touches it.
    for (int r = 0; r < bh; ++r)
        for (int c = 0; c < bw; ++c) {
            const int x = min_x + c, y = min_y + r;
            for (int d = 0; d < 4; ++d) {
                if ((d == 3 && r != bh - 1) || (d == 2 && c != bw - 1)) continue;
                if (!seen(x, y) && !seen(x + dx[d], y + dy[d])) continue;
                const bool wall = walls[size_t(y * kSide + x)] & bit[d];
                if (wall == outline(c, r, d)) continue;
                std::snprintf(line, sizeof line, "+0.07 mouse %d %d\n+0.01 click left\n",
                              16 * x + kPx[d], 14 * (y + 2) + kPy[d]);
                s += line;
            }
        }
    return s + "+0.1 click right\n+0.5 press Space\n+0.5 end\n";
}

void BM_RouteToExit20x20(benchmark::State& state) {
    const SubjectConfig timing = config_for_built_sounds();
    Session s;
    pc::Options o = s.options(kStart);
    o.input_file = s.script("route.txt", route_script(timing));
    int status = -1;
    std::string line;
    for (auto _ : state) {
        std::filesystem::remove(s.dir() / "results.lab");
        const RunOutput r = s.run(o, {"17", "Bench"});
        status = r.result.status;
        line = r.results;
    }
    state.counters["status"] = status;
    std::printf("route run: %s", line.c_str());
}
BENCHMARK(BM_RouteToExit20x20)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_SubjectExplores20x20(benchmark::State& state) {
    const SubjectConfig timing = config_for_built_sounds();
    Session s;
    int status = -1;
    std::string line;
    for (auto _ : state) {
        std::filesystem::remove(s.dir() / "results.lab");
        BlindSubject subject(timing);
        const RunOutput r = s.run(s.options(kStart), {"17", "Bench"}, &subject);
        status = r.result.status;
        line = r.results;
    }
    state.counters["status"] = status;
    std::printf("subject run: %s", line.c_str());
}
BENCHMARK(BM_SubjectExplores20x20)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
}  // namespace labyrinth_tests

BENCHMARK_MAIN();
