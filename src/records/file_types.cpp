#include "records/file_types.h"

#include "platform/paths.h"
#include "records/database.h"
#include "records/definitions.h"
#include "records/stage_data.h"
#include "records/system_data.h"
#include "records/user_data.h"
#include "records/world_map.h"

namespace kestrova::records {

bool FileType::matches(std::string_view fileName) const {
  std::string name = paths::foldCase(fileName);
  for (const std::string& pattern : patterns) {
    std::string folded = paths::foldCase(pattern);
    if (folded.starts_with('.')) {
      size_t dot = name.rfind('.');
      if (dot != std::string::npos && std::string_view(name).substr(dot).starts_with(folded)) return true;
    } else if (name == folded) {
      return true;
    }
  }
  return false;
}

bool FileType::CheckByLoading(DataRecord& record, const std::filesystem::path& path) {
  const LoadResult result = record.LoadFromPath(path);
  if (result) return true;
  ReportLoadFailure(path.string(), result.tooNew);
  return false;
}

namespace {

// The stage check: the end marker first, then the read, with the stage loader's messages.
bool CheckStageFile(DataRecord& record, const std::filesystem::path& path) {
  return LoadStageFile(path, path.string(), static_cast<StageData&>(record)) == StageLoadResult::Ok;
}

std::vector<std::string> StorySlotNames() {
  std::vector<std::string> names;
  for (int slot = 0; slot < kStorySlots; ++slot) {
    std::string path = StorySlotPath(slot);
    names.push_back(path.substr(path.rfind('\\') + 1));
  }
  return names;
}

}  // namespace

const std::vector<FileType>& FileTypes() {
  static const std::vector<FileType> types = {
      FileType::Make<AnimeSetFile>("AnimeSet", {"AnimeSet.dat"}),
      FileType::Make<AnimeFile>("Anime", {"Anime.dat"}),
      FileType::Make<BmpCharaExcFile>("Bmp_CharaExc", {"Bmp_CharaExc.dat"}),
      FileType::Make<SwordTypeFile>("SwordType", {"SwordType.dat"}),
      FileType::Make<EffectFile>("Effect", {"Effect.dat"}),
      FileType::Make<CharaEffectFile>("CharaEffect", {"CharaEffect.dat"}),
      FileType::Make<ScreenEffectFile>("ScrEffect", {"ScrEffect.dat"}),
      FileType::Make<PictureFile>("Picture", {"Picture.dat"}),
      FileType::Make<SoundFile>("Sound", {"Sound.dat"}),
      FileType::Make<BgmFile>("Bgm", {"Bgm.dat"}),
      FileType::Make<SystemData>("System", {"System.dat"}),
      FileType::Make<StageData>("Stage", {".stg4_"}, CheckStageFile),
      FileType::Make<CommonPalette>("CommonPalette", {"CommonPalette.cplt4"}),
      FileType::Make<WorldMap>("WorldMap", {"WorldMap.dat"}),
      FileType::Make<BootSettings>("Boot", {"Boot.dat"}),
      FileType::Make<WindowPlacement>("Window", {"Window.dat"}),
      FileType::Make<OptionSettings>("Option", {"Option.dat"}),
      FileType::Make<PlayState>("Story", StorySlotNames()),
      FileType::Make<PlayState>("Challenge", {"Challenge.dat"}),
  };
  return types;
}

const FileType* FindFileType(std::string_view name) {
  std::string folded = paths::foldCase(name);
  for (const FileType& type : FileTypes()) {
    if (paths::foldCase(type.name) == folded) return &type;
  }
  return nullptr;
}

const FileType* FileTypeFor(const std::filesystem::path& path) {
  std::string fileName = path.filename().string();
  for (const FileType& type : FileTypes()) {
    if (type.matches(fileName)) return &type;
  }
  return nullptr;
}

}  // namespace kestrova::records
