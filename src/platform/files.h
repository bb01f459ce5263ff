#pragma once
// Bounded reads and safe writes of whole files.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::files {

// Reads a whole file, refusing one larger than `maxBytes` (nothing is returned then).
std::optional<std::vector<uint8_t>> readAll(const std::filesystem::path& path,
                                            uint64_t maxBytes = 256ull << 20);

// Writes to a temporary file beside `path` (same folder, so the rename never crosses file
// systems), flushes it to the disk and renames it over the old one, then syncs the folder: a
// crash, a kill or a full disk at any point leaves either the old file or the new one, whole.
// On failure the temporary file is removed and `why` (when given) says what failed.
bool writeAtomic(const std::filesystem::path& path, const void* data, size_t size,
                 std::string* why = nullptr);
inline bool writeAtomic(const std::filesystem::path& path, const std::vector<uint8_t>& bytes,
                        std::string* why = nullptr) {
  return writeAtomic(path, bytes.data(), bytes.size(), why);
}

// The steps of writeAtomic, in order. The bytes go out in two halves so that a write can be
// interrupted in its middle.
enum class WriteStep { Open, WriteFirstHalf, WriteSecondHalf, Sync, Close, Rename };
inline constexpr WriteStep kWriteSteps[] = {
    WriteStep::Open, WriteStep::WriteFirstHalf, WriteStep::WriteSecondHalf,
    WriteStep::Sync, WriteStep::Close,          WriteStep::Rename};
const char* writeStepName(WriteStep step);

// Fault injection for tests: while an object of this type lives, writeAtomic on this thread
// calls `hook` before each step, and a false answer makes that step fail as the system call
// would (EIO). Hooks nest; the innermost one is asked.
class ScopedWriteHook {
 public:
  using Hook = bool (*)(WriteStep step, void* context);
  ScopedWriteHook(Hook hook, void* context);
  ~ScopedWriteHook();
  ScopedWriteHook(const ScopedWriteHook&) = delete;
  ScopedWriteHook& operator=(const ScopedWriteHook&) = delete;

 private:
  Hook previousHook_;
  void* previousContext_;
};

}  // namespace kestrova::files
