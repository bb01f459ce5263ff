#pragma once
// Golden images: a picture compared with tests/golden/NAME.png pixel for pixel (colour only).
// A mismatch writes NAME.actual.png beside the golden. With KESTROVA_UPDATE_GOLDENS set (to
// anything but 0) the golden is written instead, and so is the record of the fonts text
// goldens were drawn with (tests/golden/fonts.txt).
#include <cstdint>
#include <string>

namespace kestrova::testing {

struct Picture {
  const uint32_t* pixels = nullptr;  // 0xAARRGGBB, alpha ignored
  int width = 0;
  int height = 0;
  int pitch = 0;  // pixels per row
};

enum class GoldenText {
  None,  // no text in the picture
  // Text drawn with the installed fonts: when they are not the ones the goldens were made with,
  // the comparison is skipped with a message instead of failing on every glyph.
  InstalledFonts,
};

void expectGolden(const Picture& picture, const std::string& name, GoldenText text = GoldenText::None);

// The installed fonts the game's faces resolve to, one line per face: family, file name, size.
std::string installedFontsRecord();

}  // namespace kestrova::testing
