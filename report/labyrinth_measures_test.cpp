// The labyrinth's measures: against synthetic runs (the results line scored by the program's
// own function) and against hand-made drawings whose count is worked out by hand.
#include "report/labyrinth_measures.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "hostio/test_files.h"
#include "report/synthetic.h"
#include "report/test_folder.h"

namespace report {
namespace {

namespace syn = synthetic;

void write(const std::string& path, const std::string& text) {
    hostio::fixtures::write_fixture(path, text);
}

bool analyse_dir(const std::string& dir, const std::string& stem, RunInfo* run,
                 LabyrinthAnalysis* a, std::string* error) {
    if (!read_run_info(dir + "/data/" + stem + "_session.json", run, error)) return false;
    LabyrinthRecord record;
    if (!read_labyrinth_record(*run, &record, error)) return false;
    return analyse_labyrinth(*run, record, a, error);
}

struct WalkCase {
    const char* name;
    int level;
    uint32_t seed;
    bool wander, esc;
    int omit, invent_visited, invent_unvisited;
    bool keep_outline;
};

class WalkTest : public testing::TestWithParam<WalkCase> {};

// Every measure that the synthetic run knows comes back; the count of rooms drawn wrong is
// the results line's, which the program's own scoring made.
TEST_P(WalkTest, MeasuresMatchTheRun) {
    const WalkCase& c = GetParam();
    syn::LabyrinthSpec spec;
    spec.level = c.level;
    spec.seed = c.seed;
    spec.wander = c.wander;
    spec.esc_half_way = c.esc;
    spec.omit = c.omit;
    spec.invent_visited = c.invent_visited;
    spec.invent_unvisited = c.invent_unvisited;
    spec.keep_outline = c.keep_outline;
    const std::string dir = testing_folder("labyrinth_measures");
    const syn::LabyrinthTruth truth = syn::write_labyrinth(dir, spec);
    RunInfo run;
    LabyrinthAnalysis a;
    std::string error;
    ASSERT_TRUE(analyse_dir(dir, truth.stem, &run, &a, &error)) << error;
    const Measures& m = a.measures;
    EXPECT_TRUE(a.notes.empty()) << note_text(a.notes.front(), Language::en);
    ASSERT_TRUE(a.results.has_value());
    EXPECT_EQ(a.results->wrong, truth.wrong);
    EXPECT_EQ(m.at("rooms_wrong"), double(truth.wrong));
    EXPECT_EQ(m.at("rooms_visited"), double(truth.visited));
    EXPECT_EQ(m.at("steps"), double(truth.steps));
    EXPECT_EQ(m.at("bumps"), double(truth.bumps));
    EXPECT_EQ(m.at("revisits"), double(truth.revisits));
    EXPECT_EQ(m.at("keys"), double(truth.keys));
    EXPECT_EQ(m.at("shortest_route"), double(truth.shortest));
    EXPECT_EQ(m.at("reached_exit"), truth.reached_exit ? 1.0 : 0.0);
    EXPECT_NEAR(m.at("first_step_s"), truth.first_key_s, 1e-6);
    if (!c.wander && !c.esc) {
        // The shortest route walked: path efficiency 1.
        EXPECT_EQ(m.at("path_efficiency"), 1.0);
        EXPECT_EQ(m.at("revisits"), 0.0);
        EXPECT_EQ(m.at("bumps"), 0.0);
    } else if (c.esc) {
        EXPECT_TRUE(is_na(m.at("path_efficiency")));
    } else {
        EXPECT_DOUBLE_EQ(m.at("path_efficiency"), double(truth.shortest) / truth.steps);
        EXPECT_EQ(m.at("path_efficiency") < 1.0, truth.steps > truth.shortest);
    }
    // A drawing made exactly has no differences.
    if (c.omit + c.invent_visited + c.invent_unvisited == 0 && !c.keep_outline) {
        EXPECT_EQ(m.at("omitted_walls"), 0.0);
        EXPECT_EQ(m.at("invented_walls"), 0.0);
        EXPECT_EQ(m.at("rooms_wrong"), 0.0);
    }
    if (c.omit > 0) {
        EXPECT_GE(m.at("omitted_walls"), 1.0);
    }
    if (c.invent_visited + c.invent_unvisited > 0) {
        EXPECT_GE(m.at("invented_walls"), 1.0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Walks, WalkTest,
    testing::Values(WalkCase{"shortest_small", 1, 1, false, false, 0, 0, 0, false},
                    WalkCase{"shortest_large", 17, 2, false, false, 0, 0, 0, false},
                    WalkCase{"wander", 6, 3, true, false, 0, 0, 0, false},
                    WalkCase{"wander_spoilt", 9, 4, true, false, 2, 1, 2, false},
                    WalkCase{"outline_kept", 5, 5, true, false, 0, 0, 0, true},
                    WalkCase{"omissions", 12, 6, false, false, 4, 0, 0, false},
                    WalkCase{"invented_only_unvisited", 8, 7, true, false, 0, 0, 3, false},
                    WalkCase{"esc", 7, 8, true, true, 1, 1, 1, false}),
    [](const testing::TestParamInfo<WalkCase>& i) { return std::string(i.param.name); });

// A 3 x 3 labyrinth with no inner walls, where the walls of the middle room (1, 1) are
// drawn as each case says; which rooms are visited decides what an extra wall costs.
struct RuleCase {
    const char* name;
    const char* visited;      // 9 characters, row by row: 1 visited
    const char* middle_true;  // the middle room's walls in the labyrinth
    const char* middle_drawn;
    int wrong;  // worked out by hand
};

class RuleTest : public testing::TestWithParam<RuleCase> {};

TEST_P(RuleTest, RoomsWrongByTheProgramsRule) {
    const RuleCase& c = GetParam();
    const std::string dir = testing_folder("labyrinth_rule");
    std::filesystem::create_directories(dir + "/data");
    const std::string stem = "sub-R1_task-labyrinth_run-19940321T140000";
    const std::string base = dir + "/data/" + stem;
    // The outline closed but for the exit (0, 1) and the entrance (2, 1); no inner walls,
    // except what a case gives the middle room (on both sides in the labyrinth).
    const char* outline[9] = {"NW", "-", "NE", "W", "-", "E", "SW", "-", "SE"};
    std::string recall =
        "row,col,visited,true_walls,drawn_walls,omitted_walls,invented_walls,counted_wrong\n";
    uint8_t middle_true = 0;
    ASSERT_TRUE(parse_walls(c.middle_true, &middle_true));
    for (int r = 0; r < 3; ++r)
        for (int col = 0; col < 3; ++col) {
            const int k = r * 3 + col;
            std::string walls = outline[k];
            // The neighbours' sides of the middle room's walls.
            auto add = [&](char side) {
                if (walls == "-") walls.clear();
                walls += side;
                std::string ordered;
                for (char s : std::string("NSWE"))
                    if (walls.find(s) != std::string::npos) ordered += s;
                walls = ordered;
            };
            if (k == 1 && (middle_true & kSideN)) add('S');
            if (k == 7 && (middle_true & kSideS)) add('N');
            if (k == 3 && (middle_true & kSideW)) add('E');
            if (k == 5 && (middle_true & kSideE)) add('W');
            const std::string truth = k == 4 ? c.middle_true : walls;
            const std::string drawn = k == 4 ? c.middle_drawn : truth;
            recall += std::to_string(r) + "," + std::to_string(col) + "," + c.visited[k] + "," +
                      truth + "," + drawn + ",-,-,0\n";
        }
    write(base + "_rec-recall_data.csv", recall);
    write(base + "_rec-moves_data.csv",
          "step,time_s,key,row_before,col_before,row_after,col_after,outcome,sound,sound_s,"
          "visits\n1,7.000000,Up,2,1,1,1,step,step,0.250000,1\n");
    write(base + "_rec-edits_data.csv",
          "edit,time_s,input,cursor_x_px,cursor_y_px,row,col,side,change\n");
    write(base + "_session.json",
          "{\"task\": \"labyrinth\", \"stem\": \"" + stem +
              "\", \"level\": 0, \"size\": 3, \"completed\": true, \"entrance\": [2, 1], "
              "\"exit\": [0, 1], \"walk_start_s\": 6.5, \"results_line\": null}\n");
    RunInfo run;
    LabyrinthAnalysis a;
    std::string error;
    ASSERT_TRUE(analyse_dir(dir, stem, &run, &a, &error)) << error;
    EXPECT_EQ(a.measures.at("rooms_wrong"), double(c.wrong));
    EXPECT_EQ(a.room(1, 1).wrong, c.wrong == 1);
}

INSTANTIATE_TEST_SUITE_P(
    Drawings, RuleTest,
    testing::Values(RuleCase{"exact", "010111010", "-", "-", 0},
                    RuleCase{"extra_wall_towards_unvisited", "000011010", "-", "W", 0},
                    RuleCase{"extra_wall_towards_visited", "000111010", "-", "W", 1},
                    RuleCase{"missing_wall", "000011010", "E", "-", 1},
                    RuleCase{"two_extra_walls_towards_unvisited", "000010010", "-", "NW", 1},
                    RuleCase{"one_extra_among_true_walls", "000010010", "S", "SE", 0},
                    RuleCase{"wrong_wall_swapped", "000010010", "N", "W", 1},
                    RuleCase{"unvisited_middle_not_scored", "010101010", "-", "NSWE", 0}),
    [](const testing::TestParamInfo<RuleCase>& i) { return std::string(i.param.name); });

// Esc as the first key: no room left, so no recall and no score; the results line has
// zeros, and the drawing's measures are missing rather than zero.
TEST(LabyrinthMeasures, NoDrawingWhenTheWalkNeverLeftOneRoom) {
    syn::LabyrinthSpec spec;
    spec.esc_at_once = true;
    const std::string dir = testing_folder("labyrinth_nodrawing");
    const auto truth = syn::write_labyrinth(dir, spec);
    RunInfo run;
    LabyrinthAnalysis a;
    std::string error;
    ASSERT_TRUE(analyse_dir(dir, truth.stem, &run, &a, &error)) << error;
    ASSERT_TRUE(a.results.has_value());
    EXPECT_EQ(a.results->wrong, 0);
    EXPECT_EQ(a.results->rooms, 0);
    EXPECT_EQ(a.measures.at("rooms_visited"), 0.0);
    EXPECT_EQ(a.measures.at("keys"), 1.0);
    for (const char* m : {"rooms_wrong", "omitted_walls", "invented_walls", "path_efficiency",
                          "first_step_s", "time_per_step_s"})
        EXPECT_TRUE(is_na(a.measures.at(m))) << m;
    ASSERT_EQ(a.notes.size(), 1u);
    EXPECT_EQ(a.notes[0].key, Text::note_no_drawing) << note_text(a.notes[0], Language::en);
}

// A run stopped in the editor, before its drawing was scored: rec-recall holds no rooms.
// The walk is measured as ever; what needs the walls is missing, and a note says why.
TEST(LabyrinthMeasures, ARunStoppedBeforeTheRecallKeepsItsWalk) {
    syn::LabyrinthSpec spec;
    spec.wander = true;
    spec.seed = 4;
    spec.stopped_in_recall = true;
    const std::string dir = testing_folder("labyrinth_stopped");
    const auto truth = syn::write_labyrinth(dir, spec);
    RunInfo run;
    LabyrinthAnalysis a;
    std::string error;
    ASSERT_TRUE(analyse_dir(dir, truth.stem, &run, &a, &error)) << error;
    EXPECT_FALSE(a.results.has_value());
    EXPECT_EQ(a.rows, spec.level + 3);
    EXPECT_EQ(a.measures.at("keys"), double(truth.keys));
    EXPECT_EQ(a.measures.at("steps"), double(truth.steps));
    EXPECT_EQ(a.measures.at("bumps"), double(truth.bumps));
    EXPECT_EQ(a.measures.at("reached_exit"), truth.reached_exit ? 1.0 : 0.0);
    EXPECT_FALSE(is_na(a.measures.at("walk_time_s")));
    for (const char* m : {"rooms_visited", "rooms_wrong", "omitted_walls", "invented_walls",
                          "shortest_route", "path_efficiency"})
        EXPECT_TRUE(is_na(a.measures.at(m))) << m;
    ASSERT_FALSE(a.notes.empty());
    EXPECT_EQ(a.notes[0].key, Text::note_no_walls) << note_text(a.notes[0], Language::en);
}

// A wall drawn on the labyrinth's edge where it has a gap is never forgiven: the visited
// entrance room drawn with the blank grid's outline under it counts wrong.
TEST(LabyrinthMeasures, OutlineAcrossTheEntranceGapIsWrong) {
    syn::LabyrinthSpec spec;
    spec.level = 2;
    spec.wander = true;  // a bump or a return marks the entrance room visited
    spec.keep_outline = true;
    const std::string dir = testing_folder("labyrinth_outline");
    const auto truth = syn::write_labyrinth(dir, spec);
    RunInfo run;
    LabyrinthAnalysis a;
    std::string error;
    ASSERT_TRUE(analyse_dir(dir, truth.stem, &run, &a, &error)) << error;
    const auto [er, ec] = a.entrance;
    ASSERT_GE(er, 0);
    const MazeRoom& entrance = a.room(er, ec);
    if (entrance.visited) {
        EXPECT_TRUE(entrance.wrong);
    }
    EXPECT_EQ(a.measures.at("rooms_wrong"), double(truth.wrong));
    EXPECT_GE(a.measures.at("invented_walls"), 1.0);  // the gap drawn closed
}

TEST(LabyrinthMeasures, WallLetters) {
    struct Case {
        const char* text;
        bool ok;
        uint8_t walls;
    };
    for (const Case& c :
         {Case{"-", true, 0}, Case{"N", true, kSideN}, Case{"NSWE", true, 15},
          Case{"SE", true, uint8_t(kSideS | kSideE)}, Case{"ES", false, 0}, Case{"NN", false, 0},
          Case{"X", false, 0}, Case{"", false, 0}, Case{"NA", false, 0}}) {
        uint8_t w = 99;
        EXPECT_EQ(parse_walls(c.text, &w), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(w, c.walls) << c.text;
        }
    }
}

}  // namespace
}  // namespace report
