#include "remote/remote.hpp"

#include <cmath>
#include <utility>

namespace tarnis::remote {

RemoteClient RemoteClient::registered(std::uint64_t id, std::string ip, std::string device, TimePoint now) {
  RemoteClient client;
  client.id = id;
  client.ip = std::move(ip);
  client.device = std::move(device);
  client.connected_at = now;
  client.fps_since = now;
  return client;
}

std::uint32_t RemoteClient::in_flight_limit() const {
  // The window is kept within its range, but a limit below one would stall
  // the viewer for good, so the floor is taken with care for odd values.
  const float floored = std::floor(window);
  std::uint32_t limit = 0;
  if (floored >= 4294967295.0f) {
    limit = 4294967295u;
  } else if (floored > 0.0f) {
    limit = static_cast<std::uint32_t>(floored);
  }
  return limit < 1 ? 1 : limit;
}

void store_client_frame(RemoteShared& shared, RemoteClient& client, FramePtr frame) {
  client.frame = std::move(frame);
  const auto waker = shared.session_wakers.find(client.id);
  if (waker != shared.session_wakers.end() && waker->second) waker->second();
}

std::string RemoteShared::name() const {
  std::lock_guard lock(name_mutex);
  return display_name;
}

}  // namespace tarnis::remote
