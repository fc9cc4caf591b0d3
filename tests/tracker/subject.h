// A scripted subject for whole-program runs of the tracking test: it watches every frame
// as a person would, finds the target by its colours on the track it watches, and steers
// towards it with the mouse or the arrow keys after a reaction delay, with a little
// noise in where it aims.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <random>

#include "frontend/platform.h"
#include "pc/input.h"

namespace tracker_tests {

struct SubjectSettings {
    enum class Hand { idle, mouse, keys } hand = Hand::mouse;
    int reaction_frames = 12;  // 200 ms at 60 frames a second
    double aim_noise = 1.0;    // standard deviation of the aim, pixels
    double lead = 1.0;         // how far ahead (in frames of the target's own speed) it aims
    uint32_t seed = 1;
};

// Where the target and the cursor sprites are on a frame (top-left corners), found from
// the sprites' colours alone; nullopt when not visible.
std::optional<int> target_on_horizontal_track(const pc::Frame& frame);
std::optional<int> target_on_vertical_track(const pc::Frame& frame);
struct Point {
    int x, y;
};
std::optional<Point> cursor_on_screen(const pc::Frame& frame);

class Subject : public pc::Driver {
  public:
    explicit Subject(SubjectSettings settings = {});
    void on_start() override;
    void on_frame(const pc::Frame& frame) override;

    int frames_seen() const { return frames_; }
    int frames_with_target() const { return sightings_; }

  private:
    void steer_mouse(double aim_x);
    void steer_keys(double aim_x, const pc::Frame& frame);
    void hold(std::optional<pc::Key> key);

    SubjectSettings settings_;
    std::mt19937 random_;
    std::normal_distribution<double> noise_;
    std::deque<std::optional<int>> seen_;  // target x per frame, newest last
    std::optional<pc::Key> held_;
    int frames_ = 0;
    int sightings_ = 0;
};

}  // namespace tracker_tests
