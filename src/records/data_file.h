#pragma once
// Opening data files for reading and saving them: the 4-byte version header, the refusal of
// files newer than this program, and the messages of a failed load.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "records/interim_io.h"

namespace kestrova::records {

struct DataFile {
  std::vector<uint8_t> bytes;  // the whole file, header included
  uint32_t version = 0;

  // A reader over what follows the header.
  DataReader reader() const { return DataReader(std::span<const uint8_t>(bytes).subspan(4), version); }
};

enum class OpenResult { Ok, Missing, TooNew };

// Largest data file accepted; every project and player file is far smaller.
inline constexpr uint64_t kMaxDataFileBytes = 256ull << 20;

// Reads the file and its header. A missing, unreadable or header-less file is Missing; a
// header above DataVersion is TooNew (and sets FileTooNew, which is cleared otherwise).
OpenResult openDataFile(const std::filesystem::path& path, DataFile& file);
OpenResult openDataBytes(std::vector<uint8_t> bytes, DataFile& file);

// Writes through a temporary file renamed over the old one.
bool saveDataFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

// "%s の読み込みに失敗しました！", with the newer-version line when `tooNew`.
std::string loadFailureMessage(std::string_view displayPath, bool tooNew);

}  // namespace kestrova::records
