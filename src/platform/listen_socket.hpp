#pragma once
// The one option a listening TCP socket takes that differs by system.

#include "platform/udp_socket.hpp"

namespace tarnis::platform {

// Lets a listening socket bind its port again at once after a restart
// (a port in TIME_WAIT), without letting another program bind it too:
// SO_REUSEADDR on POSIX systems; SO_EXCLUSIVEADDRUSE on Windows, where
// SO_REUSEADDR would let a second program take the port. Call before bind.
// 0, or the system's error code.
int set_listen_address_reuse(NativeSocket socket);

}  // namespace tarnis::platform
