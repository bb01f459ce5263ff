/*
 * Turns the demo sources and built-in tables into the files of a project folder. Pictures, mixing
 * tables and sounds come first, then the music, the system description, the database and the
 * stages, with System.ini last. Helpers return false with a message in `error`, and the build
 * stops there, leaving what it has already written in place. Sound and music numbers used by the
 * stages are positions in the lists assembled here, so their order matters.
 */
#include "kestrova-demo/demo_project.h"

#include "kestrova-demo/audio.h"
#include "kestrova-demo/bitmaps.h"
#include "kestrova-demo/palette.h"
#include "kestrova-demo/project_data.h"
#include "kestrova-demo/raster.h"
#include "platform/files.h"
#include "records/fixture_builder.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

namespace kestrova::demo {
namespace fs = std::filesystem;
namespace {

// Used both to synthesize and to encode; two differing rates would change pitch and length.
constexpr int kSampleRate = 22050;

// Binary mode keeps line ends as they are. An empty file succeeds with an empty `out`; one that
// cannot be opened leaves `out` untouched.
bool readText(const fs::path& path, std::string& out, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path.string();
    return false;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return true;
}

// The result of making the parent folders is not looked at: an existing folder is fine, and the
// write that follows decides success.
bool writeFile(const fs::path& path, const std::vector<uint8_t>& bytes, std::string& error) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (!files::writeAtomic(path, bytes)) {
    error = "cannot write " + path.string();
    return false;
  }
  return true;
}

bool writeText(const fs::path& path, std::string_view text, std::string& error) {
  return writeFile(path, std::vector<uint8_t>(text.begin(), text.end()), error);
}

// The system sounds, in sound-table order: cursor, decide, cancel, refusal, leaving the map,
// then the game's own.
std::vector<std::pair<std::string, Effect>> soundEffects() {
  using W = Effect::Wave;
  // Positions count from 1 and are used as sound numbers: "Shot" is eleventh, and fireFlow plays
  // sound 11. Add new effects at the end, or the numbers after them shift.
  return {
      {"Cursor", {W::Square, 880, 880, 0.04, 0.35}},
      {"Decide", {W::Square, 660, 1320, 0.12, 0.4}},
      {"Cancel", {W::Square, 600, 300, 0.12, 0.4}},
      {"Buzzer", {W::Square, 140, 120, 0.25, 0.45}},
      {"Exit", {W::Triangle, 500, 1500, 0.3, 0.5}},
      {"Pause", {W::Square, 990, 990, 0.08, 0.35}},
      {"Ranking", {W::Triangle, 700, 1050, 0.15, 0.45}},
      {"Jump", {W::Square, 300, 700, 0.15, 0.35}},
      {"Damage", {W::Noise, 1800, 600, 0.25, 0.5}},
      {"Coin", {W::Square, 1320, 1760, 0.1, 0.35}},
      {"Shot", {W::Noise, 5000, 2000, 0.1, 0.4}},
      {"Explosion", {W::Noise, 900, 80, 0.5, 0.6}},
      {"Item", {W::Triangle, 520, 1560, 0.3, 0.5, 12, 0.05}},
      {"Warp", {W::Sine, 200, 1200, 0.4, 0.5, 20, 0.1}},
      {"Clear", {W::Triangle, 523, 1046, 0.6, 0.5, 6, 0.02}},
      {"GameOver", {W::Triangle, 400, 100, 0.9, 0.5, 4, 0.03}},
      {"Select", {W::Sine, 1000, 1000, 0.05, 0.4}},
  };
}

constexpr const char* kSystemIni =
    "Direct3D=1\r\n"
    "WindowMode=1\r\n"
    "Bpp=0\r\n"
    "VSync=1\r\n"
    "D3D_FontCache=0\r\n"
    "DD_FontCache=1\r\n"
    "DD_VideoStretch=0\r\n"
    "ShowFps=0\r\n"
    "FreeStage=\r\n"
    "English=0\r\n"
    "Exit\r\n";

}  // namespace

// `error` must come in empty, because an old message would be taken for a failure of parseArt.
bool buildDemoProject(const fs::path& folder, const fs::path& sources, std::string& error) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  // A folder that already exists sets no error here.
  if (ec) {
    error = "cannot create " + folder.string() + ": " + ec.message();
    return false;
  }

  std::string artText;
  if (!readText(sources / "art" / "sprites.txt", artText, error)) return false;
  std::vector<ArtBlock> blocks = parseArt(artText, error);
  if (!error.empty()) {
    error = "demo/art/sprites.txt: " + error;
    return false;
  }
  std::map<std::string, ArtBlock> art;
  // The key is copied before the block is moved from. When two blocks share a name, the first one
  // stays.
  for (ArtBlock& b : blocks) art.emplace(b.name, std::move(b));

  for (const NamedBitmap& bitmap : drawBitmaps(art))
    if (!writeFile(folder / bitmap.path, encodeBmp8(bitmap.image, demoPalette()), error)) return false;

  // The 8-bit display's colour variants and their mixing tables.
  for (int variant = 0; variant < kMixingVariants; ++variant) {
    char name[32];
    std::snprintf(name, sizeof name, "bmp/hbt/hbt%02d.dat", variant);
    if (!writeFile(folder / name, mixingTable(variant), error)) return false;
  }

  for (const auto& [name, effect] : soundEffects())
    if (!writeFile(folder / "wave" / (name + ".wav"),
                   encodeWav16(synthesize(effect, kSampleRate), kSampleRate), error))
      return false;

  for (const char* piece : {"Title"}) {
    std::string score;
    std::string lower = piece;
    // The cast to unsigned char is needed because tolower is undefined for negative values.
    // "Title" reads music/title.txt but writes bgm/Title.mid.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!readText(sources / "music" / (lower + ".txt"), score, error)) return false;
    std::vector<uint8_t> midi = compileScore(score, error);
    if (midi.empty()) {
      error = "demo/music/" + lower + ".txt: " + error;
      return false;
    }
    if (!writeFile(folder / "bgm" / (std::string(piece) + ".mid"), midi, error)) return false;
  }

  // The fortress plays Ogg Vorbis music.
  const std::vector<uint8_t> fortress = encodeOggVorbis(fortressLoop(kSampleRate), kSampleRate);
  // The encoder signals failure only by an empty result, so the message is made here.
  if (fortress.empty()) {
    error = "cannot encode the fortress music";
    return false;
  }
  if (!writeFile(folder / "bgm" / "Fortress.ogg", fortress, error)) return false;

  std::string description;
  if (!readText(sources / "system.txt", description, error)) return false;
  records::SystemData system;
  if (!parseSystemDescription(description, system, error)) {
    error = "demo/system.txt: " + error;
    return false;
  }
  std::vector<std::string> soundNames;
  // Takes the names from the same list as the wave files, so the records and the files on disk
  // agree.
  for (const auto& [name, effect] : soundEffects()) soundNames.push_back(name);
  records::ProjectDatabase database = demoDatabase(soundNames, {"Title"});
  // demoDatabase gives its music names a .mid path, so the Ogg file is added separately. It comes
  // after "Title" and so becomes music 2, the number addFortress sets.
  database.bgms.push_back(records::MakeBgm("Fortress", "bgm\\Fortress.ogg"));
  if (!records::WriteProjectFiles(folder, database, system)) {
    error = "cannot write the data files below " + folder.string();
    return false;
  }

  if (!writeWorldAndStages(folder, error)) return false;

  return writeText(folder / "System.ini", kSystemIni, error);
}

}  // namespace kestrova::demo
