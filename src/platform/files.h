#pragma once
// Bounded reads and safe writes of whole files.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace kestrova::files {

// Reads a whole file, refusing one larger than `maxBytes` (nothing is returned then).
std::optional<std::vector<uint8_t>> readAll(const std::filesystem::path& path,
                                            uint64_t maxBytes = 256ull << 20);

// Writes to a temporary file beside `path` and renames it over the old one, so a crash or a
// full disk never destroys the previous file.
bool writeAtomic(const std::filesystem::path& path, const void* data, size_t size);
inline bool writeAtomic(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  return writeAtomic(path, bytes.data(), bytes.size());
}

}  // namespace kestrova::files
