// The labyrinth test's console texts, code page 866 bytes made at compile time from UTF-8,
// and where its screen texts stand.
#pragma once

#include <cstdint>

#include "pc/codepage.h"

namespace labyrinth::texts {

using pc::cp866::text;

// Console messages of the two emergency ends (no results line).
inline constexpr auto kNoMemory = text("Мало памяти ...\n");
inline constexpr auto kInternalError = text("Internal error ...\n");

// The screen texts come from the language's table (languages/): the keys of the three
// pages and where their text areas start.
inline constexpr int16_t kTextCol = 42;  // the instructions of both pages, from row 3
inline constexpr int16_t kTextRow = 3;
inline constexpr int16_t kTitleCol = 12;  // the page's heading over the left half
inline constexpr int16_t kAttentionCol = 52;
inline constexpr int16_t kTruthTitleCol = 48;
inline constexpr int16_t kPressKeyCol = 16, kPressKeyRow = 24;

}  // namespace labyrinth::texts
