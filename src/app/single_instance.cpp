#include "app/single_instance.h"

#include "diag/error_box.h"
#include "diag/report_log.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace kestrova::app {
namespace fs = std::filesystem;

namespace {

// FNV-1a: a stable name for the folder, the same for every build of the program.
uint64_t fnv1a(const std::string& s) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

std::string exeName(pid_t pid) {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  if (ec) return {};
  std::string name = exe.filename().string();
  // A binary replaced while running shows as "name (deleted)".
  if (auto cut = name.find(" (deleted)"); cut != std::string::npos) name.resize(cut);
  return name;
}

bool alive(pid_t pid) {
  return ::kill(pid, 0) == 0 || errno == EPERM;
}

}  // namespace

SingleInstance::~SingleInstance() {
  release();
}

fs::path SingleInstance::lockPathFor(const fs::path& projectFolder) {
  std::error_code ec;
  fs::path canonical = fs::weakly_canonical(fs::absolute(projectFolder, ec), ec);
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  fs::path dir =
      runtime && *runtime && fs::is_directory(runtime, ec) ? fs::path(runtime) : fs::temp_directory_path(ec);
  char name[64];
  std::snprintf(name, sizeof name, "kestrova-%016llx.lock",
                static_cast<unsigned long long>(fnv1a(canonical.string())));
  return dir / name;
}

bool SingleInstance::tryLock() {
  if (fd_ < 0) fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0) return false;
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) return false;
  std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd_, 0) == 0) {
    ssize_t written = ::pwrite(fd_, pid.data(), pid.size(), 0);
    (void)written;
  }
  return true;
}

SingleInstance::Outcome SingleInstance::acquire(const fs::path& projectFolder,
                                                const std::function<bool()>& askRestart) {
  path_ = lockPathFor(projectFolder);
  if (tryLock()) return Outcome::Running;
  if (fd_ < 0) {
    // No lock file can be made there: nothing can detect a second copy, so run.
    diag::reportf("single-instance lock %s cannot be created", path_.c_str());
    return Outcome::Running;
  }

  if (!askRestart || !askRestart()) {
    release();
    return Outcome::Declined;
  }

  pid_t other = 0;
  {
    char buffer[32] = {};
    ssize_t n = ::pread(fd_, buffer, sizeof buffer - 1, 0);
    if (n > 0) other = static_cast<pid_t>(std::atoi(buffer));
  }
  if (other > 0 && other != ::getpid() && alive(other)) {
    // Only a copy of this program is ended, never whatever process took over a stale PID.
    std::string ours = exeName(::getpid());
    std::string theirs = exeName(other);
    if (theirs.empty() || theirs != ours || ::kill(other, SIGTERM) != 0) {
      diag::showBox(kEndOtherCopyFailed, kSecondCopyCaption, diag::BoxStyle::Ok);
      release();
      return Outcome::EndOtherFailed;
    }
  }
  // Wait up to 500 ms for the other copy to end and let go of the lock.
  for (int i = 0; i < 500; ++i) {
    if (tryLock()) return Outcome::Running;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  diag::report("the other copy has not ended within 500 ms; starting anyway");
  return Outcome::Running;
}

void SingleInstance::release() {
  if (fd_ >= 0) {
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
  }
}

}  // namespace kestrova::app
