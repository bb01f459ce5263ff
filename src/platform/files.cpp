#include "platform/files.h"

#include "platform/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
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

bool writeAtomic(const std::filesystem::path& path, const void* data, size_t size) {
  std::string temp = path.string() + ".tmp" + std::to_string(::getpid());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const auto* p = static_cast<const uint8_t*>(data);
  size_t done = 0;
  bool ok = true;
  while (done < size) {
    ssize_t n = ::write(fd, p + done, size - done);
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (ok && std::rename(temp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) std::remove(temp.c_str());
  paths::project().invalidate();
  return ok;
}

}  // namespace kestrova::files
