#pragma once
// Notices to the editor that started a test play. With $KESTROVA_EDITOR_SOCKET set, each
// notice is one datagram on that Unix socket: int32 kind, int32 value (little-endian).
// Without it nothing is sent, as when no editor window exists.
#include <cstdint>

namespace kestrova::app {

enum class EditorNotice : int32_t { WindowDestroyed = 0, WindowCreated = 1 };

void sendEditorNotice(int32_t kind, int32_t value);

}  // namespace kestrova::app
