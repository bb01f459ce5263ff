// kestrova-fixtures DIR: writes sample stage, palette, world-map and player files into DIR,
// current and old layouts, as seeds for fuzzing and as examples for kestrova-data.
#include <cstdio>
#include <filesystem>

#include "records/stage_fixtures.h"

int main(int argc, char** argv) {
  using namespace kestrova::records;
  if (argc != 2) {
    std::fprintf(stderr, "usage: kestrova-fixtures DIR\n");
    return 2;
  }
  InitSerialization();
  if (!WriteFixtureFiles(argv[1])) {
    std::fprintf(stderr, "kestrova-fixtures: could not write every file into %s\n", argv[1]);
    return 1;
  }
  return 0;
}
