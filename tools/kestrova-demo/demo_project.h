#pragma once
// Builds the demo project folder: bitmaps, sounds, music, settings and data files.
#include <filesystem>
#include <string>

namespace kestrova::demo {

// Writes the whole project into `folder` (created when missing). `sources` is the demo/
// folder holding the text art and scores. False with `error` set when anything failed.
bool buildDemoProject(const std::filesystem::path& folder, const std::filesystem::path& sources,
                      std::string& error);

}  // namespace kestrova::demo
