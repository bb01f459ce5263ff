#pragma once
// Every bitmap of the demo project, drawn by code and from the text art in demo/art.
#include "kestrova-demo/raster.h"

#include <map>
#include <string>
#include <vector>

namespace kestrova::demo {

struct NamedBitmap {
  std::string path;  // relative to the project folder, '/' separated
  Indexed image;
};

// Draws all bitmaps. `art` holds the parsed text art by name.
std::vector<NamedBitmap> drawBitmaps(const std::map<std::string, ArtBlock>& art);

}  // namespace kestrova::demo
