#pragma once
// Error boxes and the request to close the program.
//
// diag knows nothing of windows: the shell installs a `BoxHandler` that shows the box (a
// real message box, a box drawn over full screen, or stderr when headless) and a close
// handler that posts the close request. Until then boxes go to stderr and close requests
// are only counted.
#include <functional>
#include <string>
#include <string_view>

namespace kestrova::diag {

inline constexpr const char* kErrorCaption = "エラー";
inline constexpr const char* kOutOfMemoryText = "メモリが不足しています！";

enum class BoxStyle { Ok, YesNo };
enum class BoxAnswer { Ok, Yes, No };

using BoxHandler = std::function<BoxAnswer(std::string_view text, std::string_view caption, BoxStyle)>;
using CloseHandler = std::function<void()>;

// Installs the handlers; an empty function restores the default. Not thread-safe: set them
// at start-up before other threads run.
void setBoxHandler(BoxHandler handler);
void setCloseHandler(CloseHandler handler);

BoxAnswer showBox(std::string_view text, std::string_view caption, BoxStyle style);
// A box captioned "エラー" with an OK button.
void errorBox(std::string_view text);
void errorBoxf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// "メモリが不足しています！", then a close request.
void outOfMemory();
// Asks the program to close in order (the WM_CLOSE of the Windows player).
void requestClose();
// How many close requests were made since start (for tests and for the shell's loop).
int closeRequests();

}  // namespace kestrova::diag
