/*
 * Writes scripted input to a file, runs a program on it through the shell and parses the JSON
 * lines of a finished run. The script has a fixed name in the project folder, so runs that share a
 * project must follow one another.
 */
#include "common/player_run.h"

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>

namespace kestrova::testing {

std::string quoted(const std::filesystem::path& path) {
  return "'" + path.string() + "'";
}

int runPlayer(const std::filesystem::path& exe, const std::filesystem::path& project,
              const std::vector<std::string>& input, const std::string& extra) {
  const std::filesystem::path script = project / "input.txt";
  {
    // The inner scope closes the stream, so the whole script is on disk before the program starts.
    std::ofstream out(script);
    for (const std::string& line : input) out << line << "\n";
  }
  const std::string command = "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy " + quoted(exe) +
                              " --headless --fast --frames " + std::to_string(input.size()) + " --input " +
                              quoted(script) + " -C " + quoted(project) + " " + extra + " 2>/dev/null";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<nlohmann::json> readDump(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::vector<nlohmann::json> lines;
  // An empty or malformed line makes parse throw.
  for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
  return lines;
}

}  // namespace kestrova::testing
