/*
 * Shows message boxes and records requests to close the program, passing both to installed
 * handlers. The error helpers all funnel into showBox, which falls back to stderr when no box
 * handler is set. Running out of memory shows its box first and only then requests the close.
 */
#include "diag/error_box.h"

#include "diag/report_log.h"

#include <atomic>
#include <cstdio>

namespace kestrova::diag {
namespace {

BoxHandler boxHandler;
CloseHandler closeHandler;
std::atomic<int> closeCount{0};

BoxAnswer stderrBox(std::string_view text, std::string_view caption, BoxStyle style) {
  std::fprintf(stderr, "[%.*s] %.*s\n", static_cast<int>(caption.size()), caption.data(),
               static_cast<int>(text.size()), text.data());
  // Nobody can answer on stderr, so a yes/no question counts as refused.
  return style == BoxStyle::YesNo ? BoxAnswer::No : BoxAnswer::Ok;
}

}  // namespace

void setBoxHandler(BoxHandler handler) {
  boxHandler = std::move(handler);
}
void setCloseHandler(CloseHandler handler) {
  closeHandler = std::move(handler);
}

BoxAnswer showBox(std::string_view text, std::string_view caption, BoxStyle style) {
  if (boxHandler) return boxHandler(text, caption, style);
  return stderrBox(text, caption, style);
}

void errorBox(std::string_view text) {
  showBox(text.substr(0, 1023), kErrorCaption, BoxStyle::Ok);
}

void errorBoxf(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string s = vformat(fmt, args);
  va_end(args);
  errorBox(s);
}

void outOfMemory() {
  errorBox(kOutOfMemoryText);
  requestClose();
}

void requestClose() {
  // Counted before the handler runs, so closeRequests() called from inside it already includes
  // this request.
  ++closeCount;
  if (closeHandler) closeHandler();
}

int closeRequests() {
  return closeCount;
}

}  // namespace kestrova::diag
