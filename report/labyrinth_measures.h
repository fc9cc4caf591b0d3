// The labyrinth's measures (docs/measures.md) and what its page draws, from one run's record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "report/page_texts.h"
#include "report/records.h"
#include "report/tracker_measures.h"

namespace report {

// Wall sides as bits.
enum : uint8_t { kSideN = 1, kSideS = 2, kSideW = 4, kSideE = 8 };

// "NSWE" letters into bits; "-" is none. false for anything else.
bool parse_walls(std::string_view letters, uint8_t* walls);

struct MazeRoom {
    bool visited = false;
    bool in_drawing = false;
    uint8_t true_walls = 0, drawn_walls = 0;
    bool counted_wrong = false;  // as the record says
    bool wrong = false;          // as the rule gives it from the walls
};

// One wall segment: the side of a room (each segment named once, by the room north or west
// of it where there is one).
struct WallSegment {
    int row = 0, col = 0;
    uint8_t side = 0;
    bool operator<(const WallSegment& o) const {
        return std::tie(row, col, side) < std::tie(o.row, o.col, o.side);
    }
    bool operator==(const WallSegment& o) const = default;
};

struct Move {
    double time = 0;
    double interval = kNA;  // since the previous key (or the walk's start)
    std::string key, outcome;
    int row_before = 0, col_before = 0, row_after = 0, col_after = 0;
};

struct LabyrinthAnalysis {
    int rows = 0, cols = 0;
    std::vector<MazeRoom> rooms;  // row-major
    std::pair<int, int> entrance{-1, -1}, exit{-1, -1};
    std::vector<Move> moves;
    std::vector<std::pair<int, int>> shortest_route;  // rooms from the entrance to the exit
    std::vector<WallSegment> omitted, invented;
    int edits = 0, wall_toggles = 0;
    double recall_s = kNA;  // first to last editor action
    Measures measures;
    std::optional<LabyrinthResults> results;
    std::vector<Note> notes;

    const MazeRoom& room(int row, int col) const { return rooms[size_t(row * cols + col)]; }
};

bool analyse_labyrinth(const RunInfo& run, const LabyrinthRecord& record, LabyrinthAnalysis* out,
                       std::string* error);

}  // namespace report
