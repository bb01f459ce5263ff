/*
 * Sends each notice as an 8-byte datagram through a socket opened and closed within the call, and
 * returns silently on failure, so the caller cannot tell whether it arrived.
 */
#include "app/editor_link.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace kestrova::app {

void sendEditorNotice(int32_t kind, int32_t value) {
  const char* path = std::getenv("KESTROVA_EDITOR_SOCKET");
  if (!path || !*path) return;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Equality is refused too, because strcpy also writes the terminating zero: a 108-byte sun_path
  // holds at most 107 characters.
  if (std::strlen(path) >= sizeof address.sun_path) return;
  std::strcpy(address.sun_path, path);
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  uint8_t message[8];
  for (int i = 0; i < 4; ++i) {
    message[i] = static_cast<uint8_t>(static_cast<uint32_t>(kind) >> (8 * i));
    message[4 + i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
  }
  // No answer is expected; a missing editor is not an error.
  ::sendto(fd, message, sizeof message, MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&address),
           sizeof address);
  ::close(fd);
}

}  // namespace kestrova::app
