// Input scripts of any content: every line becomes at most one frame, and what the recorder
// writes reads back to the same frames.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "input/input_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const kestrova::InputScript script = kestrova::parseInputScript(text, "fuzz");
  size_t lines = 1;
  for (const char c : text) lines += c == '\n';
  if (script.frames.size() > lines) std::abort();
  if (static_cast<size_t>(script.badLines) > script.frames.size()) std::abort();
  const auto again =
      kestrova::parseInputScript(kestrova::formatInputScript(script.frames, script.texts), "fuzz");
  if (again.frames != script.frames || again.texts != script.texts || again.badLines != 0) std::abort();
  return 0;
}
