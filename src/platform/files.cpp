#include "platform/files.h"

#include "platform/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace kestrova::files {

std::optional<std::vector<uint8_t>> readAll(const std::filesystem::path& path, uint64_t maxBytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  // A regular file is read straight into a buffer of its size; the loop still copes with a
  // file that grows or shrinks meanwhile, and with pipes and devices that report no size.
  uint64_t expected = S_ISREG(info.st_mode) ? static_cast<uint64_t>(info.st_size) : 0;
  std::vector<uint8_t> bytes;
  if (expected > maxBytes) {
    ::close(fd);
    return std::nullopt;
  }
  // One byte more than allowed is enough to tell a file that is too large.
  const uint64_t limit = std::min<uint64_t>(maxBytes, uint64_t{1} << 48) + 1;
  bytes.resize(static_cast<size_t>(expected > 0 ? expected + 1 : std::min<uint64_t>(65536, limit)));
  size_t used = 0;
  for (;;) {
    if (used == bytes.size()) {
      if (used >= limit) break;
      bytes.resize(static_cast<size_t>(std::min<uint64_t>(uint64_t{used} * 2, limit)));
    }
    ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  ::close(fd);
  if (used > maxBytes) return std::nullopt;
  bytes.resize(used);
  return bytes;
}

namespace {

thread_local ScopedWriteHook::Hook writeHook = nullptr;
thread_local void* writeHookContext = nullptr;

// Asks the test hook whether `step` may go on; a refused step fails with EIO.
bool allowed(WriteStep step) {
  if (!writeHook || writeHook(step, writeHookContext)) return true;
  errno = EIO;
  return false;
}

bool writeFully(int fd, const uint8_t* p, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Makes the rename itself durable. A folder that cannot be synced (some file systems refuse)
// still holds the new file, so this is not a failure of the write.
void syncFolder(const std::filesystem::path& folder) {
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

const char* writeStepName(WriteStep step) {
  switch (step) {
    case WriteStep::Open:
      return "open";
    case WriteStep::WriteFirstHalf:
      return "write (first half)";
    case WriteStep::WriteSecondHalf:
      return "write (second half)";
    case WriteStep::Sync:
      return "sync";
    case WriteStep::Close:
      return "close";
    case WriteStep::Rename:
      return "rename";
  }
  return "?";
}

ScopedWriteHook::ScopedWriteHook(Hook hook, void* context)
    : previousHook_(writeHook), previousContext_(writeHookContext) {
  writeHook = hook;
  writeHookContext = context;
}

ScopedWriteHook::~ScopedWriteHook() {
  writeHook = previousHook_;
  writeHookContext = previousContext_;
}

bool writeAtomic(const std::filesystem::path& path, const void* data, size_t size, std::string* why) {
  // The process number keeps two programs writing the same folder apart; a temporary file left
  // by a killed program is never read and is replaced by the next save of the same process id.
  const std::string temp = path.string() + ".tmp" + std::to_string(::getpid());
  const auto* p = static_cast<const uint8_t*>(data);
  const size_t half = size / 2;
  WriteStep failed = WriteStep::Open;
  int fd = -1;
  bool ok = false;
  do {
    if (!allowed(WriteStep::Open)) break;
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) break;
    failed = WriteStep::WriteFirstHalf;
    if (!allowed(failed) || !writeFully(fd, p, half)) break;
    failed = WriteStep::WriteSecondHalf;
    if (!allowed(failed) || !writeFully(fd, p + half, size - half)) break;
    failed = WriteStep::Sync;
    if (!allowed(failed) || ::fsync(fd) != 0) break;
    failed = WriteStep::Close;
    const bool closeAllowed = allowed(failed);
    const int closed = ::close(fd);
    fd = -1;
    if (!closeAllowed || closed != 0) break;
    failed = WriteStep::Rename;
    if (!allowed(failed) || std::rename(temp.c_str(), path.c_str()) != 0) break;
    ok = true;
  } while (false);
  const int error = errno;
  if (fd >= 0) ::close(fd);
  if (ok) {
    syncFolder(path.parent_path());
  } else {
    std::remove(temp.c_str());
    if (why) *why = std::string(writeStepName(failed)) + ": " + std::strerror(error);
  }
  paths::project().invalidate();
  return ok;
}

}  // namespace kestrova::files
