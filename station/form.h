// Without a study file: a small form on the station's screen that asks for the tests in
// order with their levels and writes a study file from them, which the station then runs.
#pragma once

#include <string>

namespace station {

// Shows the form (in the station state's texts and options); true with the written file's
// name in *file; false when the operator left it (state.status 0) or a screen could not be
// shown or the input ran out (state.status says how).
bool study_form(std::string* file);

}  // namespace station
