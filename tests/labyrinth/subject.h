// A scripted subject for whole runs of `labyrinth`: it walks the labyrinth knowing only what
// a blind walker learns, remembers what it met, and redraws it in the editor.
//
// What it goes by is the screen alone. In the dark walk a step shows nothing, a bump
// lights the screen with the bump picture while its sound plays, and the exit room stays
// lit while the walker stands in it. So after each arrow key the subject waits as long as
// a listener would for the sound to end, and then knows: dark all the time = a step, lit
// for a while = a bump, lit at the end = now in the exit room; in the exit room, still
// lit = a bump, dark = stepped out. Its position is counted from the entrance room; it
// probes every side of every room it reaches (depth first), walks to the exit and leaves
// it northwards. In the editor it finds the drawing on the screen and draws every wall it
// remembers, with the mouse or with the arrow keys and Enter.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frontend/platform.h"
#include "pc/input.h"

namespace labyrinth_tests {

struct SubjectConfig {
    bool use_mouse = true;  // false: arrow keys and Enter, Esc to finish
    // Listening times after an arrow key, in seconds: longer than the step sound, and
    // longer than the bump sound (which tells a bump's flash from the exit room's light).
    double step_listen = 0.25;
    double settle = 0.45;
    double melody = 1.4;  // longer than the entrance melody
    // Inner walls the subject knows but does not draw (chosen by forget_seed).
    int forget_walls = 0;
    uint32_t forget_seed = 1;
    // Ends the walk with Esc after this many arrow keys (0: walks out through the exit).
    int esc_after = 0;
    // Arrow key presses given per frame in the editor with the keyboard.
    int keys_per_frame = 3;
};

// Listening times from the sound members of the built lab.pak.
SubjectConfig config_for_built_sounds();

class BlindSubject : public pc::Driver {
  public:
    explicit BlindSubject(SubjectConfig config = {});

    void on_frame(const pc::Frame& frame) override;
    bool input_ended() override { return phase_ == Phase::done; }

    // What happened, for the tests.
    int steps() const { return steps_; }
    int bumps() const { return bumps_; }
    int toggles() const { return int(toggles_.size()); }
    int forgotten() const { return forgotten_; }
    bool found_exit() const { return exit_x_ != kUnknown; }
    bool finished() const { return phase_ == Phase::done; }
    int rooms_known() const;
    // Things it saw that did not fit what it remembered (empty in a good run).
    const std::vector<std::string>& troubles() const { return troubles_; }

  private:
    enum class Phase { intro, entrance, melody, walk, leaving, drawing, closing, done };
    enum Side : uint8_t { kUnknownSide = 0, kWall = 1, kOpen = 2 };
    static constexpr int kUnknown = 1000;
    static constexpr int kSpan = 41;  // rooms are kept relative to the entrance: -20..20
    struct Room {
        uint8_t side[4] = {};  // N, W, E, S
        bool stood = false;    // stood in it when a key was handled there
    };
    struct Toggle {
        int col, row, dir;
    };

    Room& room(int x, int y) { return rooms_[size_t((y + 20) * kSpan + (x + 20))]; }
    const Room& room(int x, int y) const { return rooms_[size_t((y + 20) * kSpan + (x + 20))]; }
    void press_arrow(int dir);
    void press(pc::Key key);
    void start_action(int dir, bool probing, const pc::Frame& frame);
    void finish_action(bool moved, bool in_exit_now);
    void decide(const pc::Frame& frame);
    bool plan_route_to_exit();
    void plan_drawing(const pc::Frame& frame);
    void draw_step();

    SubjectConfig config_;
    Phase phase_ = Phase::intro;
    pc::Ticks phase_start_ = 0;
    int frames_in_phase_ = 0;

    std::vector<Room> rooms_ = std::vector<Room>(size_t(kSpan * kSpan));
    int x_ = 0, y_ = 0;  // position, the entrance room being (0, 0)
    int exit_x_ = kUnknown, exit_y_ = kUnknown;
    std::vector<int> back_;   // directions that retrace the depth-first walk
    std::vector<int> route_;  // planned moves to the exit, last move first

    // The arrow key being listened to.
    bool acting_ = false;
    int action_dir_ = 0;
    bool action_probe_ = false;
    bool action_from_exit_ = false;
    bool action_saw_lit_ = false;
    pc::Ticks action_start_ = 0;

    // The editor.
    int draw_x0_ = 0, draw_y0_ = 0, draw_w_ = 0, draw_h_ = 0;
    std::vector<Toggle> toggles_;
    size_t next_toggle_ = 0;
    bool button_held_ = false;
    bool right_held_ = false;
    int cur_x_ = 0, cur_y_ = 0;  // the keyboard cursor, pixels from the drawing's corner
    int forgotten_ = 0;

    int steps_ = 0, bumps_ = 0;
    std::vector<std::string> troubles_;
};

// The frame's light: video on and a palette that is not all black.
bool lit(const pc::Frame& frame);

}  // namespace labyrinth_tests
