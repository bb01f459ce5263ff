#pragma once
// Runs the whole player headless on an input script, the way the scene tests drive it, and
// reads back the state lines it dumped.
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace kestrova::testing {

// Writes `input` (one frame a line) to input.txt in `project`, then runs `exe --headless
// --fast --frames N --input ... -C project EXTRA` with the dummy SDL drivers, as many frames
// as the script has lines. `extra` is pasted into the command as it stands (quote paths in it).
// Returns the exit status, -1 when the program did not exit normally.
int runPlayer(const std::filesystem::path& exe, const std::filesystem::path& project,
              const std::vector<std::string>& input, const std::string& extra);

// The JSON lines of a --dump-state file.
std::vector<nlohmann::json> readDump(const std::filesystem::path& file);

// `path` in single quotes for the shell.
std::string quoted(const std::filesystem::path& path);

}  // namespace kestrova::testing
