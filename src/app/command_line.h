#pragma once
// The player's command line.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrova::app {

struct Options {
  std::string projectDir;  // -C / --project
  std::string stageFile;   // the one positional argument: played at once in free play
  bool testPlay = false;   // started by the editor
  bool headless = false;
  long long frames = -1;       // end in order after N frames; -1 = run until closed
  bool fast = false;           // no frame pacing
  std::optional<bool> answer;  // --yes / --no
  std::string screenshot;
  std::string replay;
  std::string recordInput;
  std::string input;
  std::string dumpState;
  std::string audioOut;          // --audio-out: the mixer rendered frame by frame into this WAV file
  std::optional<uint32_t> seed;  // --seed: the seed a stage start takes instead of the clock
  bool version = false;
  bool help = false;
};

struct ParseResult {
  Options options;
  std::string error;  // empty when the command line is good
};

ParseResult parseCommandLine(const std::vector<std::string>& args);
std::string helpText();
std::string versionText();

}  // namespace kestrova::app
