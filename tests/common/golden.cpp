/*
 * Compares a drawn picture with a stored PNG pixel by pixel and fails the running test where they
 * differ. In update mode it writes the PNG instead and compares nothing. Pictures with text depend
 * on the installed fonts, so a record of those is stored beside the PNGs and checked first; a
 * mismatch skips the test. A failed comparison leaves the drawn picture next to the golden one,
 * and the next pass or update removes it.
 */
#include "common/golden.h"

#include "gfx/font.h"
#include "gfx/png.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kestrova::testing {
namespace fs = std::filesystem;

namespace {

// The source folder is fixed when compiling, so the working folder of the test run does not
// matter.
fs::path goldenFolder() {
  return fs::path(KESTROVA_SOURCE_DIR) / "tests" / "golden";
}

// Unset, empty and "0" mean off; any other value, even "no", means on.
bool updating() {
  const char* update = std::getenv("KESTROVA_UPDATE_GOLDENS");
  return update && *update && std::string(update) != "0";
}

// A file that cannot be opened gives an empty string, so a missing font record counts as a
// mismatch.
std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

bool writePicture(const fs::path& path, const Picture& picture) {
  return gfx::writePng(path, FrameView{picture.pixels, picture.width, picture.height, picture.pitch});
}

}  // namespace

std::string installedFontsRecord() {
  std::string record;
  for (int face = 0; face < 4; ++face) {
    const std::string family = gfx::fontFaceName(face);
    record += family + " ";
    std::error_code ec;
    if (auto file = gfx::findFontFace(family)) {
      // The folder is left out so that the same font installed elsewhere still matches, while the
      // size tells apart different files of one name.
      record += fs::path(file->path).filename().string() + " " + std::to_string(file->index) + " " +
                std::to_string(fs::file_size(file->path, ec));
    } else {
      record += "none";
    }
    record += "\n";
  }
  return record;
}

// The gtest macros here return from this function only; the calling test goes on after a failure
// or a skip.
void expectGolden(const Picture& picture, const std::string& name, GoldenText text) {
  const fs::path golden = goldenFolder() / (name + ".png");
  const fs::path actual = goldenFolder() / (name + ".actual.png");
  const fs::path fontsFile = goldenFolder() / "fonts.txt";
  if (updating()) {
    ASSERT_TRUE(writePicture(golden, picture)) << golden;
    fs::remove(actual);
    // One record covers all text goldens, so after a font change they need to be drawn again
    // together.
    if (text == GoldenText::InstalledFonts)
      std::ofstream(fontsFile, std::ios::binary) << installedFontsRecord();
    return;
  }
  if (text == GoldenText::InstalledFonts) {
    const std::string made = readText(fontsFile), installed = installedFontsRecord();
    if (made != installed) {
      GTEST_SKIP() << name << ": the text goldens were drawn with other fonts than the ones installed here.\n"
                   << "made with:\n"
                   << made << "installed:\n"
                   << installed << "(KESTROVA_UPDATE_GOLDENS=1 draws them again with these)";
    }
  }
  auto expected = gfx::readPng(golden);
  if (!expected) {
    writePicture(actual, picture);
    FAIL() << "golden image " << golden << " is missing (set KESTROVA_UPDATE_GOLDENS=1 to create it)";
  }
  ASSERT_EQ(expected->width, picture.width) << name;
  ASSERT_EQ(expected->height, picture.height) << name;
  int differing = 0, firstX = -1, firstY = -1;
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x) {
      // The decoded PNG has `width` pixels a row, while the drawn picture may have padding, so its
      // rows are `pitch` apart.
      const uint32_t want = expected->pixels[static_cast<size_t>(y) * picture.width + x];
      const uint32_t got = picture.pixels[static_cast<size_t>(y) * picture.pitch + x];
      // The top byte is ignored. The count goes up only on a mismatch, and the position is kept
      // only while it was still 0.
      if ((want & 0xFFFFFF) != (got & 0xFFFFFF) && differing++ == 0) {
        firstX = x;
        firstY = y;
      }
    }
  if (differing) {
    writePicture(actual, picture);
    ADD_FAILURE() << name << ": " << differing << " pixels differ, first at (" << firstX << ", " << firstY
                  << "); the picture drawn is in " << actual;
  } else {
    fs::remove(actual);
  }
}

}  // namespace kestrova::testing
