#pragma once
// The report log "Report_Game.txt" and the trace log "EC_Game.txt".
//
// Every write is one open-append-close of a whole line, so the file is complete up to the
// last line even if the program dies, and lines written from several threads never overlap.
#include <cstdarg>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::diag {

inline constexpr const char* kReportLogName = "Report_Game.txt";
inline constexpr const char* kTraceLogName = "EC_Game.txt";

// Makes `path` absolute and creates the file empty. False when it cannot be created.
bool startReportLog(const std::filesystem::path& path = kReportLogName);
// Forgets the report log (writes are dropped until the next start). For tests.
void stopReportLog();
std::filesystem::path reportLogPath();

// Appends `line` and a line feed. False when the line could not be written (it is dropped).
bool report(std::string_view line);
bool reportf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// "report and copy": at most 1024 characters, to the report log and the trace log.
bool reportCopy(std::string_view line);
bool reportCopyf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// "report, copy and show": as reportCopy, then an error box with the same text.
bool reportCopyShow(std::string_view line);
bool reportCopyShowf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Collects every line written to the report log while it lives, from any thread, whether or
// not a report log is open: a tool shows them as the messages the player would have given.
class ReportCapture {
 public:
  ReportCapture();
  ~ReportCapture();
  ReportCapture(const ReportCapture&) = delete;
  ReportCapture& operator=(const ReportCapture&) = delete;
  std::vector<std::string> lines() const;

 private:
  friend bool report(std::string_view line);
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// The trace log exists but stays off for the whole run, as in the Windows player.
void setTraceLog(const std::filesystem::path& path, bool on);
bool traceOn();
bool trace(std::string_view line);
bool tracef(const char* format, ...) __attribute__((format(printf, 1, 2)));

std::string vformat(const char* format, va_list args);
std::string format(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace kestrova::diag
