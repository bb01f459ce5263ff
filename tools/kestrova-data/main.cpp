// kestrova-data: dump a project or player file as JSON, pack JSON back into the file, check a
// file as the player loads it.
#include <iostream>

#include "data_tool.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return kestrova::datatool::Run(args, std::cout, std::cerr);
}
