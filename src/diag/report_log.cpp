/*
 * Appends lines to a report log and to a switchable trace log, and hands report lines to the live
 * ReportCapture objects. The printf-style variants format through vformat and pass the text to
 * their plain counterparts; reportCopy feeds both logs, and reportCopyShow adds an error box.
 * Paths are copied out under pathMutex, so no file is opened or written by appendLine while that
 * lock is held.
 */
#include "diag/report_log.h"

#include "diag/error_box.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>

namespace kestrova::diag {
namespace {

// The paths change only at start-up (before other threads exist) and in tests; the mutex
// guards the strings themselves, not the writes.
std::mutex pathMutex;
std::filesystem::path reportPath;
std::filesystem::path tracePath = kTraceLogName;
std::atomic<bool> traceSwitch{false};
std::atomic<bool> traceTouched{false};

std::filesystem::path currentReportPath() {
  std::lock_guard lock(pathMutex);
  return reportPath;
}

// One write() of the whole line on an O_APPEND descriptor: lines from several threads may
// interleave but never overlap.
bool appendLine(const std::filesystem::path& path, std::string_view line, bool truncate) {
  // An empty path means the log is not started.
  if (path.empty()) return false;
  std::string buffer(line);
  buffer.push_back('\n');
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (truncate ? O_TRUNC : O_APPEND);
  int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0) return false;
  size_t done = 0;
  bool ok = true;
  while (done < buffer.size()) {
    // A short write resumes where it stopped. On failure, the part already written stays in the
    // file.
    ssize_t n = ::write(fd, buffer.data() + done, buffer.size() - done);
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  return ok;
}

std::string limited(std::string_view line) {
  constexpr size_t kLimit = 1023;  // the Windows player formats into a 1024-byte buffer
  return std::string(line.substr(0, kLimit));
}

}  // namespace

std::string vformat(const char* format, va_list args) {
  // Measuring consumes a va_list, so the first pass works on a copy and leaves args for the
  // second.
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n), '\0');
  // n excludes the terminating zero; the extra byte lets vsnprintf put it over the string's own
  // terminator.
  std::vsnprintf(out.data(), out.size() + 1, format, args);
  return out;
}

std::string format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string s = vformat(fmt, args);
  va_end(args);
  return s;
}

bool startReportLog(const std::filesystem::path& path) {
  std::error_code ec;
  // Fixed as absolute now, so a later change of working directory does not move the log.
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) return false;
  // Opened only to prove the file can be created and to empty it. reportPath is set after that, so
  // a failed start keeps the previous log.
  int fd = ::open(absolute.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  ::close(fd);
  std::lock_guard lock(pathMutex);
  reportPath = absolute;
  return true;
}

void stopReportLog() {
  std::lock_guard lock(pathMutex);
  reportPath.clear();
}

std::filesystem::path reportLogPath() {
  return currentReportPath();
}

namespace {
std::mutex captureMutex;
std::vector<ReportCapture*> captures;
}  // namespace

ReportCapture::ReportCapture() {
  std::lock_guard lock(captureMutex);
  captures.push_back(this);
}

ReportCapture::~ReportCapture() {
  // Waits for a report() that is still walking the list, so a capture is not destroyed while a
  // line is being added to it.
  std::lock_guard lock(captureMutex);
  std::erase(captures, this);
}

std::vector<std::string> ReportCapture::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

bool report(std::string_view line) {
  {
    std::lock_guard lock(captureMutex);
    for (ReportCapture* capture : captures) {
      // Lock order is captureMutex, then the capture's own mutex_. lines() takes only the latter,
      // so the two cannot deadlock.
      std::lock_guard captureLock(capture->mutex_);
      capture->lines_.emplace_back(line);
    }
  }
  // The result speaks for the file alone: with no log open it is false even though the captures
  // received the line.
  return appendLine(currentReportPath(), line, false);
}

bool reportf(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string s = vformat(fmt, args);
  va_end(args);
  return report(s);
}

bool reportCopy(std::string_view line) {
  std::string text = limited(line);
  bool ok = report(text);
  trace(text);
  return ok;
}

bool reportCopyf(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string s = vformat(fmt, args);
  va_end(args);
  return reportCopy(s);
}

bool reportCopyShow(std::string_view line) {
  std::string text = limited(line);
  bool ok = reportCopy(text);
  errorBox(text);
  return ok;
}

bool reportCopyShowf(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string s = vformat(fmt, args);
  va_end(args);
  return reportCopyShow(s);
}

void setTraceLog(const std::filesystem::path& path, bool on) {
  {
    std::lock_guard lock(pathMutex);
    tracePath = path;
  }
  // Reset before the switch goes on, so the first trace() afterwards empties the file.
  traceTouched = false;
  traceSwitch = on;
}

bool traceOn() {
  return traceSwitch;
}

bool trace(std::string_view line) {
  // Tested before traceTouched is changed, so calls made while tracing is off neither create the
  // file nor use up its one truncation.
  if (!traceSwitch) return false;
  std::filesystem::path path;
  {
    std::lock_guard lock(pathMutex);
    path = tracePath;
  }
  // The first write of a run empties the file.
  bool first = !traceTouched.exchange(true);
  return appendLine(path, line, first);
}

bool tracef(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string s = vformat(fmt, args);
  va_end(args);
  return trace(s);
}

}  // namespace kestrova::diag
