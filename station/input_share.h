// One input script for a whole headless station session, shared out over its boots (each
// screen, each test): every boot starts its clock at 0, and the first event left comes its
// `+S` after the boot's start, the rest at their gaps after it. A key's release (or a
// button's) whose press went to an earlier boot is dropped: it was the end of that boot's
// input. Each test's record keeps what its own boot took, so each replays alone.
#pragma once

#include <cstddef>
#include <memory>
#include <set>
#include <string>

#include "frontend/script.h"

namespace station {

struct InputShare {
    pc::Script all;
    size_t next = 0;              // the first event not taken yet
    std::set<pc::Key> keys_down;  // pressed in an earlier boot, not yet released
    std::set<pc::MouseButton> buttons_down;
};

// Reads a station script: as any script, and every time relative (+S). false with one line
// in *error ("FILE:LINE: problem").
bool load_station_script(const std::string& path, InputShare* share, std::string* error);

// The events left for the next boot, placed from its start.
std::shared_ptr<const pc::Script> next_share(const InputShare& share);

// The next boot took the first `taken` events of its share.
void took(InputShare* share, size_t taken);

// Whether every event is taken.
bool share_ended(const InputShare& share);

}  // namespace station
