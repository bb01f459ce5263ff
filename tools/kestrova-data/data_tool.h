#pragma once
// The commands of kestrova-data, callable from tests.
#include <iosfwd>
#include <string>
#include <vector>

namespace kestrova::datatool {

// Runs `kestrova-data ARGS...` (args without the program name); returns the exit status.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace kestrova::datatool
