// A fresh folder of its own for each test (under the system's temporary folder).
#pragma once

#include <string>

namespace report {

std::string testing_folder(const std::string& stem);

}  // namespace report
