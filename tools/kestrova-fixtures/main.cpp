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
  std::filesystem::path dir = argv[1];
  bool ok = true;
  StageData stage = SampleStage();
  for (uint32_t version : {814u, 753u, 199u, 172u})
    ok &= SaveStageFile(dir / ("sample_" + std::to_string(version) + ".stg4_001"), stage, version);
  CommonPalette palette = SampleCommonPalette();
  ok &= SaveFixture(dir / "CommonPalette.cplt4", palette);
  WorldMap map = SampleWorldMap();
  ok &= SaveFixture(dir / "WorldMap.dat", map);
  ok &= SaveFixture(dir / "WorldMap_811.dat", map, 811);
  PlayState state = SamplePlayState();
  ok &= SaveFixture(dir / "Story01.dat", state);
  ok &= SaveFixture(dir / "Story02.dat", state, 500);
  BootSettings boot;
  ok &= SaveFixture(dir / "Boot.dat", boot);
  WindowPlacement window;
  ok &= SaveFixture(dir / "Window.dat", window);
  OptionSettings options;
  ok &= SaveFixture(dir / "Option.dat", options);
  if (!ok) std::fprintf(stderr, "kestrova-fixtures: could not write every file into %s\n", argv[1]);
  return ok ? 0 : 1;
}
