// The three text pages of the test: the introduction with the empty labyrinth, the recall
// instructions, and the true labyrinth with its entrance and exit labels.
#pragma once

#include <cstdint>

#include "labyrinth/model.h"

namespace labyrinth {

// Introduction page for a size x size labyrinth; waits for any key. Draws nothing and
// does not wait when no blank grid can be made (size below 2).
void VisAll(int16_t size);
void PutTexts1(int16_t size);
void PutTexts();

// The true labyrinth (labgo.Shir x labgo.Wys rooms) in the right half of the screen.
void visl(const Room* rooms);

// The exit room's sign in the language, over the lettering of the exit picture on page 1;
// nothing when the language's sign is the picture's own word.
void PutExitSign();

// The final page's last line, under everything (in the colour visl set).
void PressAnyKey();

// Text column of a label of `length` bytes for a room in column x of a labyrinth drawn
// at room column `left`: one room west of it, kept within the right half.
int16_t label_column(int16_t x, int16_t left, int16_t length);

}  // namespace labyrinth
