#pragma once
// The bodies of the "artnet" and "sacn" threads. Each binds its port on
// every address, then receives until its stop is requested, writing valid DMX
// into the store and its state line (already translated) into the store's
// status. A receive waits at most kReceiveTimeout, and the wake signal (or
// the interrupt) ends it at once, so a dropped DmxInput joins its threads
// without waiting. Where the interrupt ends its receives, they wait without
// a time-out (a timer armed and disarmed on every wake-up is a share of a
// packet's cost): the Art-Net listener has nothing to do between datagrams,
// and the sACN listener's joins then run on a second thread of its own,
// also named "sacn", that looks at its schedule every kReceiveTimeout.
//
// sACN joins the multicast group of each wanted universe (the first
// kMaxJoinedUniverses) on every interface, every few seconds, so cards that
// come up later are joined too, cards that went away are left and joined
// again when they come back, and the status tells what is joined now; and
// at once when the wanted list changes, so a newly patched universe is
// heard (and the status says so) without delay.
// With nothing wanted no group is joined: only unicast sACN arrives, and the
// status says that too. Linux allows a socket 20 memberships
// (net.ipv4.igmp_max_memberships): the rest go to extra sockets that only
// hold memberships; the bound socket still receives every joined group
// (IP_MULTICAST_ALL is on by default). At most kMaxMemberships pairs of
// universe and card are joined; more count as failed.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "lights/dmx/store.hpp"
#include "platform/neighbours.hpp"
#include "platform/udp_socket.hpp"
#include "util/result.hpp"

namespace tarnis::lights::dmx {

inline constexpr auto kReceiveTimeout = std::chrono::milliseconds(200);
inline constexpr auto kJoinInterval = std::chrono::seconds(3);
inline constexpr std::size_t kMaxJoinedUniverses = 256;
inline constexpr std::size_t kMaxMemberships = 1024;
// Asked of the system for each listening socket (it may give less): a console
// sending 128 universes back to back outruns the usual 208 KiB while the
// thread waits for a processor.
inline constexpr int kReceiveBufferBytes = 1 << 20;

// Where the system lets a socket's shutdown end a receive that is waiting
// (platform::kShutdownEndsReceive), a listener waits in the receive itself:
// one system call per datagram or burst rather than a wait and a receive,
// which is most of a listener's cost at a console's usual rates. Its owner
// stops it through this: the listener attaches its socket while it
// receives, and `interrupt` shuts down every socket attached, now or later.
class ReceiveInterrupt {
 public:
  void attach(const platform::UdpSocket* socket);
  void detach(const platform::UdpSocket* socket);
  void interrupt();

 private:
  std::mutex mutex_;
  std::vector<const platform::UdpSocket*> sockets_;
  bool interrupted_ = false;
};

// Where replies to an address go next, as the system shows it (see
// platform::NextHopQuery); tests hand in their own.
using NextHopSource = std::function<util::Result<platform::NextHop>(std::uint32_t address)>;

// What a listener thread shares with its owner.
struct ListenerLink {
  std::shared_ptr<DmxStore> store;
  std::stop_token stop;
  std::shared_ptr<const platform::WakeSignal> wake;  // may be null: the time-out alone ends waits
  // May be null: the listener then waits through `wake`.
  std::shared_ptr<ReceiveInterrupt> interrupt;
  NextHopSource next_hop;  // may be null: the system is asked
};

// An IPv4 UDP socket with address reuse and broadcast, bound to 0.0.0.0 at
// `port`, with a 200 ms receive time-out unless `timed` is false; the OS
// error text on failure.
util::Result<platform::UdpSocket> bind_udp(std::uint16_t port, bool timed = true);

// The addresses to join multicast on: the machine's IPv4 addresses without
// loopback (127/8) and link-local (169.254/16), sorted, without duplicates;
// 0.0.0.0 alone (the default interface) when none is left or the list cannot
// be read. The second form is the rule over a given list.
std::vector<std::uint32_t> multicast_interfaces();
std::vector<std::uint32_t> multicast_interfaces(const util::Result<std::vector<std::uint32_t>>& addresses);

// A status line of `tpl` formatted with `args`, in the source language.
template <typename... Args>
StatusLine status_line(std::string_view tpl, const Args&... args) {
  return {tpl, i18n::format(tpl, args...)};
}

// The sACN status line after a join pass: `ok` and `failed` joins of
// universe and card, `cards` interfaces tried.
StatusLine sacn_status_line(bool wanted_empty, std::size_t ok, std::size_t failed, std::size_t cards);

// 239.255.hi.lo.
constexpr std::uint32_t sacn_group(std::uint16_t universe) { return 0xefff0000u | universe; }

void artnet_listener(const ListenerLink& link);
void sacn_listener(const ListenerLink& link);

}  // namespace tarnis::lights::dmx
