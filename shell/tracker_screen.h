// The tracking test's prepared screen: what the outer shell puts on the display before
// `tracker` starts, which expects mode 10h with page 0 visible and its background drawn;
// and the program composed with it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frontend/platform.h"

namespace shell {

// Where the background's elements lie (pixels of the 640 x 350 screen).
constexpr int kHorizontalTrackTop = 330, kHorizontalTrackBottom = 343;
constexpr int kHorizontalTrackLeft = 252, kHorizontalTrackRight = 635;
constexpr int kVerticalTrackLeft = 6, kVerticalTrackRight = 13;
constexpr int kBarLeft = 55;
constexpr int kTimeBarTop = 200, kTimeBarBottom = 204;
constexpr int kOnTargetBarTop = 225, kOnTargetBarBottom = 229;

// A 640 x 350 picture of colour indexes 0..15, row by row.
using IndexImage = std::vector<uint8_t>;

// The default background without the watcher figure: tracks, cursor area, bar frames,
// title and labels.
IndexImage default_background();

// A PNG file as a 640 x 350 picture in the EGA's default colours (each pixel the nearest
// of the 16); a smaller picture is padded with black, a larger one cut. Empty, with
// *error set, when the file cannot be read as a PNG.
IndexImage load_background_png(const std::string& path, std::string* error);

// Writes the picture into page 0 of the display memory, plane by plane.
void show_image(const IndexImage& image);

// Draws the member "NINJA" of pics.dat in the current directory at its stored place;
// false when the archive or the member cannot be read.
bool draw_watcher_from_archive();

// Checks before the run that a --background picture can be read (false with a one-line
// message).
bool check_tracker_screen(const pc::Options& options, std::string* error);

// The prepare step of the `tracker` program: mode 10h, page 0 visible, then the default
// background with the watcher figure, or --background FILE.png instead, or nothing with
// --no-background. A background file that cannot be read stops the run with status 2.
void prepare_tracker_screen(const pc::Options& options);

// `tracker` as the shell runs it: the program with the prepared screen before it, and the
// shell's --background and --no-background options.
const pc::Program& tracker_program();

}  // namespace shell
