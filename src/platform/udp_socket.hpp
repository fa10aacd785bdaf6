#pragma once
// IPv4 UDP sockets, as the DMX listeners need them: bound with address reuse
// and broadcast, a receive that waits at most a time-out and can be woken at
// once from another thread, sends, multicast membership on one interface
// address, and the local address that faces a peer.
//
// Addresses are host-order 32-bit numbers (192.168.1.50 is 0xC0A80132);
// nothing outside this module sees a sockaddr. Failures carry the operating
// system's own error text, which callers show as it is.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "util/result.hpp"

namespace tarnis::platform {

#if defined(_WIN32)
using NativeSocket = std::uintptr_t;
inline constexpr NativeSocket kNoSocket = ~NativeSocket{0};
#else
using NativeSocket = int;
inline constexpr NativeSocket kNoSocket = -1;
#endif

struct Ipv4Endpoint {
  std::uint32_t address = 0;  // host order; 0 is 0.0.0.0
  std::uint16_t port = 0;
  bool operator==(const Ipv4Endpoint&) const = default;
};

// `a.b.c.d` from its parts.
constexpr std::uint32_t ipv4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  return (std::uint32_t{a} << 24) | (std::uint32_t{b} << 16) | (std::uint32_t{c} << 8) | d;
}

// Dotted decimal ("192.168.1.50"). The second form reuses `out`'s storage:
// at most 15 bytes, so a std::string never allocates for it.
std::string ipv4_text(std::uint32_t address);
void ipv4_text(std::uint32_t address, std::string& out);

// A flag another thread raises to end every wait that watches it. It stays
// raised: once notified, every later wait returns at once.
class WakeSignal {
 public:
  // Fails only when the system is out of descriptors.
  static util::Result<WakeSignal> create();
  WakeSignal(WakeSignal&& other) noexcept;
  WakeSignal& operator=(WakeSignal&& other) noexcept;
  WakeSignal(const WakeSignal&) = delete;
  WakeSignal& operator=(const WakeSignal&) = delete;
  ~WakeSignal();

  // Safe from any thread, any number of times.
  void notify() const;
  NativeSocket handle() const { return handle_; }

 private:
  WakeSignal() = default;
  NativeSocket handle_ = kNoSocket;
#if defined(_WIN32)
  NativeSocket sender_ = kNoSocket;  // sends the wake byte to handle_
#endif
};

// Whether UdpSocket::shutdown_receive ends a receive that is already waiting.
#if defined(_WIN32)
inline constexpr bool kShutdownEndsReceive = false;
#else
inline constexpr bool kShutdownEndsReceive = true;
#endif

// How `receive` ended without a datagram.
enum class ReceiveEnd { TimedOut, Woken, Failed };

struct Datagram {
  std::size_t size = 0;  // bytes placed in the buffer; a longer datagram is cut
  Ipv4Endpoint from;
};

// How one membership request went. `Limit`: this socket holds as many
// memberships as the system allows one socket (Linux: 20 by default); the
// same group may still be joined through another socket.
enum class JoinOutcome { Joined, Limit, Failed };

struct BindOptions {
  bool reuse_address = true;
  bool broadcast = true;
  // Also set as the socket's own receive time-out (SO_RCVTIMEO).
  std::optional<std::chrono::milliseconds> receive_timeout;
};

class UdpSocket {
 public:
  // A socket bound to `local` (address 0 for every address, port 0 for any).
  static util::Result<UdpSocket> bind(Ipv4Endpoint local, const BindOptions& options);
  // An unbound socket, enough to hold multicast memberships or to send.
  static util::Result<UdpSocket> open();
  // The local address the system would send from to reach `peer`: a
  // throw-away socket is connected to it (nothing is sent).
  static util::Result<std::uint32_t> local_address_facing(Ipv4Endpoint peer);

  UdpSocket(UdpSocket&& other) noexcept;
  UdpSocket& operator=(UdpSocket&& other) noexcept;
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;
  ~UdpSocket();

  // Waits up to `timeout` for one datagram, or until `wake` is raised.
  util::Result<Datagram, ReceiveEnd> receive(std::span<std::uint8_t> buffer, std::chrono::milliseconds timeout,
                                             const WakeSignal* wake = nullptr) const;
  // Waits as `receive` does, then takes up to out.size() datagrams already
  // queued in one call (Linux: recvmmsg; elsewhere one datagram). Datagram i
  // lands at storage[i * slot_bytes], cut to slot_bytes. Returns how many.
  util::Result<std::size_t, ReceiveEnd> receive_batch(std::span<std::uint8_t> storage, std::size_t slot_bytes,
                                                      std::span<Datagram> out, std::chrono::milliseconds timeout,
                                                      const WakeSignal* wake = nullptr) const;
  // As receive_batch, but waiting in the receive itself (one system call
  // per wake-up instead of a wait and a receive), up to the socket's own
  // time-out (BindOptions::receive_timeout); only shutdown_receive() from
  // another thread ends the wait early. Where that cannot end a waiting
  // receive (kShutdownEndsReceive false), it waits up to `timeout`.
  // Datagrams of 0 bytes may come back once the socket is shut down.
  util::Result<std::size_t, ReceiveEnd> receive_batch_blocking(std::span<std::uint8_t> storage,
                                                               std::size_t slot_bytes, std::span<Datagram> out,
                                                               std::chrono::milliseconds timeout) const;
  // Ends this socket's receives, the one waiting now and every later one.
  // Safe from another thread while the socket lives.
  void shutdown_receive() const;
  util::Result<void> send_to(std::span<const std::uint8_t> bytes, Ipv4Endpoint to) const;
  // Sends without waiting for room in the system's send buffer: false when
  // the datagram cannot be taken now (the buffer is full) or the send fails.
  bool send_now(std::span<const std::uint8_t> bytes, Ipv4Endpoint to) const;
  // The bytes of datagrams the system still holds for this socket (one to a
  // neighbour whose address is being resolved waits there, up to seconds),
  // and the send buffer's size; nothing where the system does not tell.
  struct SendBufferUse {
    std::size_t held = 0;
    std::size_t size = 0;
  };
  std::optional<SendBufferUse> send_buffer_use() const;
  // Membership of `group` on the interface holding `interface_address`
  // (0: the system's default interface); where the system takes one, on the
  // interface with `interface_index` (0: the one holding the address).
  JoinOutcome join_multicast(std::uint32_t group, std::uint32_t interface_address,
                             std::uint32_t interface_index = 0) const;
  // Ends a membership made by join_multicast with the same arguments, also
  // one whose interface has gone (its stale entry still counts against the
  // socket's limit). False when the socket holds no such membership.
  bool leave_multicast(std::uint32_t group, std::uint32_t interface_address, std::uint32_t interface_index = 0) const;
  // Asks for a kernel receive buffer of `bytes` (the system may cap it).
  util::Result<void> set_receive_buffer(int bytes) const;
  util::Result<Ipv4Endpoint> local_endpoint() const;

  NativeSocket handle() const { return handle_; }

 private:
  friend class WakeSignal;
  explicit UdpSocket(NativeSocket handle) : handle_(handle) {}
  // Nothing when the socket is readable.
  std::optional<ReceiveEnd> wait_readable(std::chrono::milliseconds timeout, const WakeSignal* wake) const;
#if !defined(_WIN32)
  util::Result<std::size_t, ReceiveEnd> receive_many(std::span<std::uint8_t> storage, std::size_t slot_bytes,
                                                     std::span<Datagram> out, bool block) const;
#endif
  NativeSocket handle_ = kNoSocket;
};

}  // namespace tarnis::platform
