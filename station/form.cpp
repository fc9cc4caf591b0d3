#include "station/form.h"

#include <cstdio>

namespace station {

bool study_form(std::string* file) {
    (void)file;
    std::fprintf(stderr, "station: name a study file (examples/study.toml shows one)\n");
    return false;
}

}  // namespace station
