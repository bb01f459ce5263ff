#include "records/file_types.h"

#include "platform/paths.h"
#include "records/database.h"
#include "records/system_data.h"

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
  if (record.LoadFromPath(path)) return true;
  ReportLoadFailure(path.string());
  return false;
}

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
