#pragma once
// One running copy per project folder. A lock file under $XDG_RUNTIME_DIR (or the system temp
// folder) named after the project folder holds the PID of the copy that runs; the lock itself
// is an flock, so a copy that died leaves no stale lock behind.
#include <sys/types.h>
#include <filesystem>
#include <functional>
#include <string>

namespace kestrova::app {

inline constexpr const char* kSecondCopyCaption = "二重起動";
inline constexpr const char* kSecondCopyQuestion =
    "既に起動しています。\n実行中のプログラムを閉じて再起動しますか？\n\nRunning this program now. Restart?";
inline constexpr const char* kEndOtherCopyFailed = "プログラムの終了に失敗しました。";

class SingleInstance {
 public:
  enum class Outcome {
    Running,        // we hold the lock (possibly after ending the other copy)
    Declined,       // another copy runs and the answer was no
    EndOtherFailed  // the other copy could not be ended (message already shown)
  };

  SingleInstance() = default;
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Takes the lock for `projectFolder`. When another copy holds it, `askRestart` decides:
  // no ends here; yes sends that copy SIGTERM (after checking it is this program), waits up to
  // 500 ms for it to end, and goes on.
  Outcome acquire(const std::filesystem::path& projectFolder, const std::function<bool()>& askRestart);
  void release();

  static std::filesystem::path lockPathFor(const std::filesystem::path& projectFolder);

 private:
  bool tryLock();
  int fd_ = -1;
  std::filesystem::path path_;
};

}  // namespace kestrova::app
