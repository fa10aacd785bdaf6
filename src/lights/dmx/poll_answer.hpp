#pragma once
// Whom an ArtPoll is answered to, and how often. A poll is ten bytes and
// anyone can forge its sender; unbounded, it would draw up to 64 × 3 replies
// of 239 bytes each towards a port and an address of the forger's choice.
// So:
//   - replies go to the poller at 6454 (where Art-Net 4 expects them), and to
//     its source port too when that is not 6454 (a controller sharing its
//     computer with another Art-Net program listens there);
//   - the 255.255.255.255 copy goes only to pollers on this machine, where a
//     unicast to a shared port 6454 may reach our own socket instead;
//   - one answered poll per poller address per second, whatever its source
//     port (a host rotating its ports is still one poller), and at most
//     kReplyBudget reply datagrams in any one second; other polls are
//     dropped whole (a console given half its list would show half a node);
//   - pollers sending from port 6454 (consoles and nodes, as Art-Net has
//     them send) come first: the others may spend only kOtherPollersBudget
//     of the second's budget, so a host polling from rotating ports cannot
//     leave a console's poll unanswered.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "lights/dmx/store.hpp"
#include "platform/udp_socket.hpp"

namespace tarnis::lights::dmx {

inline constexpr std::size_t kReplyBudget = 512;
inline constexpr std::size_t kOtherPollersBudget = kReplyBudget / 2;

// True for 127/8 and for the machine's own interface addresses.
bool is_local_poller(std::uint32_t address, std::span<const std::uint32_t> local_addresses);

// The destinations of every reply, in sending order; none for a poller
// whose address no host can have (0.0.0.0/8, multicast and above), since a
// reply "to" it would reach many.
std::vector<platform::Ipv4Endpoint> poll_reply_destinations(platform::Ipv4Endpoint poller, bool poller_is_local);

class PollLimiter {
 public:
  // Whether a poll from `poller` that would send `datagrams` replies may be
  // answered at `now`; an answered poll is counted.
  bool admit(platform::Ipv4Endpoint poller, std::size_t datagrams, Instant now);

 private:
  std::unordered_map<std::uint32_t, Instant> last_answer_;  // by poller address
  std::deque<std::pair<Instant, std::size_t>> window_;        // answered in the last second
  std::size_t window_datagrams_ = 0;
};

}  // namespace tarnis::lights::dmx
