/*
 * Sets one bind-time option on a listening socket and returns 0 or the system's error code, read
 * right after the failing call, before another can overwrite it.
 */
#include "platform/listen_socket.hpp"

#if defined(_WIN32)
#include <winsock2.h>
#else
#include <cerrno>
#include <sys/socket.h>
#endif

namespace tarnis::platform {

int set_listen_address_reuse(NativeSocket socket) {
#if defined(_WIN32)
  const BOOL on = TRUE;
  if (::setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on) != 0)
    return WSAGetLastError();
#else
  const int on = 1;
  if (::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) return errno;
#endif
  return 0;
}

}  // namespace tarnis::platform
