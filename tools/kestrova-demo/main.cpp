// kestrova-demo: writes the demo project folder.
#include "kestrova-demo/demo_project.h"

#include <cstdio>
#include <cstring>

// Exits with 0 on success or help, 1 when the build fails and 2 on a wrong argument count. Help is
// tested first, so it works whatever arguments follow it.
int main(int argc, char** argv) {
  if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::printf(
        "Usage: kestrova-demo FOLDER [SOURCES]\n"
        "Builds the Kestrova Demo project into FOLDER from the demo sources (the demo/ folder of\n"
        "the source tree by default). Play it with: kestrova -C FOLDER\n");
    return 0;
  }
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: kestrova-demo FOLDER [SOURCES]\n");
    return 2;
  }
  // Starts empty, as buildDemoProject requires.
  std::string error;
  // Without a second argument the folder fixed at build time is used.
  const char* sources = argc == 3 ? argv[2] : KESTROVA_DEMO_SOURCE_DIR;
  if (!kestrova::demo::buildDemoProject(argv[1], sources, error)) {
    std::fprintf(stderr, "kestrova-demo: %s\n", error.c_str());
    return 1;
  }
  std::printf("kestrova-demo: wrote the demo project to %s\n", argv[1]);
  return 0;
}
