#pragma once
// The machine's IPv4 neighbour table (address resolution): whether datagrams
// sent to an on-link address can leave. One sent to a neighbour whose
// hardware address is unknown waits in the system while it asks (seconds),
// and is dropped if nobody answers.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>

#include "util/result.hpp"

namespace tarnis::platform {

// Address (host order) to whether its hardware address is known. Only
// addresses the system holds an entry for: off-link addresses (reached
// through a gateway) and this machine's own have none.
using NeighbourTable = std::unordered_map<std::uint32_t, bool>;

// The whole table now; an error where the system does not tell. Its cost
// grows with the table (tens of thousands of entries take a large share of
// a second on Linux): a thread that must not stall asks NextHopQuery.
util::Result<NeighbourTable> ipv4_neighbours();

// The Linux text form (/proc/net/arp): a header line, then one entry a line
// ("IP address, HW type, Flags, HW address, Mask, Device"). Lines that do
// not parse are skipped.
NeighbourTable parse_proc_arp(std::string_view text);

// What the system shows of the next hop towards one IPv4 address: the
// address itself when it is on a link of this machine, else its gateway.
enum class NextHop {
  Local,      // an address of this machine (or a broadcast): nothing to resolve
  Resolved,   // the next hop's hardware address is known, or its link needs none
  Resolving,  // being resolved, or failed to resolve, or no route at all
  Unknown,    // no entry for the next hop yet: nothing sent there lately
};

// Asks the kernel about one address at a time (Linux: a route lookup and a
// neighbour lookup over rtnetlink; Windows: the best route and its
// neighbour row), so a question costs the same whatever the table holds
// and never reads the whole of it. Each answer waits at most kAnswerTime.
// One per thread; not thread-safe.
class NextHopQuery {
 public:
  static constexpr std::chrono::milliseconds kAnswerTime{50};

  NextHopQuery();
  ~NextHopQuery();
  NextHopQuery(NextHopQuery&& other) noexcept;
  NextHopQuery& operator=(NextHopQuery&& other) noexcept;
  NextHopQuery(const NextHopQuery&) = delete;
  NextHopQuery& operator=(const NextHopQuery&) = delete;

  // An error where the system does not tell (no netlink, an old kernel
  // without single neighbour lookups, a time-out).
  util::Result<NextHop> ask(std::uint32_t address);

 private:
  int handle_ = -1;
  std::uint32_t sequence_ = 0;
};

}  // namespace tarnis::platform
