/*
 * Wraps the system's IPv4 datagram sockets for Windows and POSIX, plus a flag that ends waits from
 * another thread. Socket factories hand back an owning object or the system's error text, and
 * host-order addresses are converted to network order at the edge of each call. A timed receive
 * first polls the socket together with the optional wake handle, then reads without blocking on
 * POSIX; the blocking batch receive skips the poll there and relies on the socket's own time-out.
 * The batch paths meet in receive_many, which picks a plain recvfrom for one slot and recvmmsg for
 * more.
 */
#include "platform/udp_socket.hpp"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <utility>

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#include <mutex>
#else
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif
#if defined(__linux__)
#include <linux/sockios.h>
#endif

namespace tarnis::platform {

namespace {

#if defined(_WIN32)
int last_error() { return WSAGetLastError(); }
void close_socket(NativeSocket s) { closesocket(s); }
bool is_limit_error(int e) { return e == WSAENOBUFS; }
// Tells a repeated join apart from a real failure, so that join_multicast can report a membership
// the socket already holds as joined.
bool is_already_member(int e) { return e == WSAEADDRINUSE; }
using OptLen = int;

// Windows sockets need one start-up per process; it is never undone, so
// sockets stay usable until the process ends.
void ensure_winsock() {
  static std::once_flag once;
  // Threads that race to create the first socket all wait here until the start-up call has
  // returned, so none reaches socket() too early.
  std::call_once(once, [] {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  });
}
#else
int last_error() { return errno; }
void close_socket(NativeSocket s) { ::close(s); }
bool is_limit_error(int e) { return e == ENOBUFS; }
bool is_already_member(int e) { return e == EADDRINUSE; }
using OptLen = socklen_t;
void ensure_winsock() {}
#endif

// On Windows the system category understands Winsock codes, elsewhere errno values, so one line
// serves both. Callers must fetch the code before another system call can overwrite it.
util::Error os_error(int code) { return util::Error(std::system_category().message(code)); }

sockaddr_in to_sockaddr(Ipv4Endpoint endpoint) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(endpoint.address);
  addr.sin_port = htons(endpoint.port);
  return addr;
}

Ipv4Endpoint from_sockaddr(const sockaddr_storage& storage) {
  if (storage.ss_family != AF_INET) return {};
  sockaddr_in addr;
  // Copying the bytes out avoids reading the storage through a pointer to an unrelated type.
  std::memcpy(&addr, &storage, sizeof addr);
  return {ntohl(addr.sin_addr.s_addr), ntohs(addr.sin_port)};
}

NativeSocket new_udp_socket() {
  ensure_winsock();
#if defined(_WIN32)
  return ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
#else
  // Setting close-on-exec in the same call leaves no moment in which another thread could start a
  // child program that inherits the socket.
  return ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
#endif
}

// The option's length is taken from T, so the argument must have exactly the type the system
// expects for that option: an int for switches, but a DWORD or a timeval for the receive time-out.
template <typename T>
bool set_option(NativeSocket s, int level, int name, const T& value) {
  return ::setsockopt(s, level, name, reinterpret_cast<const char*>(&value), sizeof value) == 0;
}

// A value of 0 means no time-out at all to the system, so a receive would then wait without limit.
bool set_receive_timeout(NativeSocket s, std::chrono::milliseconds timeout) {
#if defined(_WIN32)
  const DWORD ms = static_cast<DWORD>(timeout.count());
  return set_option(s, SOL_SOCKET, SO_RCVTIMEO, ms);
#else
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  // The remainder below one second goes in as microseconds: 1500 ms gives tv_sec 1 and tv_usec
  // 500000.
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  return set_option(s, SOL_SOCKET, SO_RCVTIMEO, tv);
#endif
}

}  // namespace

void ipv4_text(std::uint32_t address, std::string& out) {
  // Once per received packet: plain digits, no format parsing.
  char text[16];
  std::size_t n = 0;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const unsigned part = (address >> shift) & 0xffu;
    if (part >= 100) text[n++] = static_cast<char>('0' + part / 100);
    // The test is on the whole part, not on the tens digit, so an inner zero is kept: 105 gives 1,
    // then 105 / 10 % 10 = 0, then 5.
    if (part >= 10) text[n++] = static_cast<char>('0' + part / 10 % 10);
    text[n++] = static_cast<char>('0' + part % 10);
    if (shift > 0) text[n++] = '.';
  }
  out.assign(text, n);
}

std::string ipv4_text(std::uint32_t address) {
  std::string out;
  ipv4_text(address, out);
  return out;
}

// ---- WakeSignal ----

util::Result<WakeSignal> WakeSignal::create() {
  WakeSignal signal;
#if defined(_WIN32)
  // Windows cannot poll an event together with sockets: the flag is a
  // loopback datagram that nobody reads, so the socket stays readable.
  auto receiver = UdpSocket::bind({ipv4(127, 0, 0, 1), 0}, BindOptions{false, false, std::nullopt});
  if (!receiver) return std::move(receiver).error();
  // The receiver was bound to port 0, so the port the system chose has to be read back before the
  // sender can be connected to it.
  auto local = receiver->local_endpoint();
  if (!local) return std::move(local).error();
  const NativeSocket sender = new_udp_socket();
  if (sender == kNoSocket) return os_error(last_error());
  const sockaddr_in to = to_sockaddr(*local);
  if (::connect(sender, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    const int e = last_error();
    // The sender is still a bare handle with no owner, so it is closed by hand; the error code was
    // saved first because closing may change it.
    close_socket(sender);
    return os_error(e);
  }
  signal.handle_ = receiver->handle_;
  // Ownership moves to the signal. Without this reset the receiver's destructor would close the
  // handle the signal now holds.
  receiver->handle_ = kNoSocket;
  signal.sender_ = sender;
#else
  // The counter starts at 0, which is not readable; the first notify makes it readable, and
  // nothing here reads it back to 0. Being non-blocking, a write that would overflow the counter
  // fails instead of waiting, and the flag is raised by then anyway.
  signal.handle_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (signal.handle_ < 0) return os_error(errno);
#endif
  return signal;
}

WakeSignal::WakeSignal(WakeSignal&& other) noexcept
    : handle_(std::exchange(other.handle_, kNoSocket))
#if defined(_WIN32)
      ,
      sender_(std::exchange(other.sender_, kNoSocket))
#endif
{
}

// Swapping hands the old handles to the other object, whose destructor closes them later; they are
// not closed at this point.
WakeSignal& WakeSignal::operator=(WakeSignal&& other) noexcept {
  if (this != &other) {
    std::swap(handle_, other.handle_);
#if defined(_WIN32)
    std::swap(sender_, other.sender_);
#endif
  }
  return *this;
}

WakeSignal::~WakeSignal() {
  if (handle_ != kNoSocket) close_socket(handle_);
#if defined(_WIN32)
  if (sender_ != kNoSocket) close_socket(sender_);
#endif
}

void WakeSignal::notify() const {
#if defined(_WIN32)
  const char byte = 1;
  ::send(sender_, &byte, 1, 0);
#else
  const std::uint64_t one = 1;
  // The result is dropped on purpose: notify has no way to report it, and naming it keeps the
  // compiler from warning about an ignored return value.
  [[maybe_unused]] const auto written = ::write(handle_, &one, sizeof one);
#endif
}

// ---- UdpSocket ----

util::Result<UdpSocket> UdpSocket::bind(Ipv4Endpoint local, const BindOptions& options) {
  const NativeSocket s = new_udp_socket();
  if (s == kNoSocket) return os_error(last_error());
  UdpSocket socket(s);  // closes on every failing step
  const int on = 1;
  // Address reuse has to be set before the bind call below, since that is when the system checks
  // for a conflict. On failure the error code is read while the return value is built, before the
  // destructor closes the socket.
  if (options.reuse_address && !set_option(s, SOL_SOCKET, SO_REUSEADDR, on)) return os_error(last_error());
  if (options.broadcast && !set_option(s, SOL_SOCKET, SO_BROADCAST, on)) return os_error(last_error());
  const sockaddr_in addr = to_sockaddr(local);
  if (::bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return os_error(last_error());
  if (options.receive_timeout && !set_receive_timeout(s, *options.receive_timeout)) return os_error(last_error());
  return socket;
}

util::Result<UdpSocket> UdpSocket::open() {
  const NativeSocket s = new_udp_socket();
  if (s == kNoSocket) return os_error(last_error());
  return UdpSocket(s);
}

util::Result<std::uint32_t> UdpSocket::local_address_facing(Ipv4Endpoint peer) {
  // Broadcast allowed: a lighting network without a default route is only
  // reached through its broadcast address, which connect() refuses otherwise.
  auto probe = bind({0, 0}, BindOptions{false, true, std::nullopt});
  if (!probe) return std::move(probe).error();
  const sockaddr_in to = to_sockaddr(peer);
  if (::connect(probe->handle_, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    return os_error(last_error());
  }
  auto local = probe->local_endpoint();
  if (!local) return std::move(local).error();
  return local->address;
}

UdpSocket::UdpSocket(UdpSocket&& other) noexcept : handle_(std::exchange(other.handle_, kNoSocket)) {}

UdpSocket& UdpSocket::operator=(UdpSocket&& other) noexcept {
  if (this != &other) std::swap(handle_, other.handle_);
  return *this;
}

UdpSocket::~UdpSocket() {
  if (handle_ != kNoSocket) close_socket(handle_);
}

std::optional<ReceiveEnd> UdpSocket::wait_readable(std::chrono::milliseconds timeout, const WakeSignal* wake) const {
#if defined(_WIN32)
  WSAPOLLFD fds[2] = {};
  fds[0].fd = handle_;
  fds[0].events = POLLRDNORM;
  ULONG count = 1;
  if (wake != nullptr) {
    fds[1].fd = wake->handle();
    fds[1].events = POLLRDNORM;
    count = 2;
  }
  const int ready = WSAPoll(fds, count, static_cast<INT>(timeout.count()));
#else
  pollfd fds[2] = {};
  fds[0].fd = handle_;
  fds[0].events = POLLIN;
  nfds_t count = 1;
  if (wake != nullptr) {
    fds[1].fd = wake->handle();
    fds[1].events = POLLIN;
    count = 2;
  }
  const int ready = ::poll(fds, count, static_cast<int>(timeout.count()));
#endif
  if (ready < 0) return ReceiveEnd::Failed;
  if (ready == 0) return ReceiveEnd::TimedOut;
  // The wake handle is checked before the socket, so a raised signal wins even when a datagram is
  // waiting; that datagram stays queued.
  if (count == 2 && fds[1].revents != 0) return ReceiveEnd::Woken;
  if (fds[0].revents == 0) return ReceiveEnd::TimedOut;
  // Error conditions on the socket also set revents and end up here, so that the receive call that
  // follows can meet the error itself.
  return std::nullopt;
}

util::Result<Datagram, ReceiveEnd> UdpSocket::receive(std::span<std::uint8_t> buffer,
                                                      std::chrono::milliseconds timeout,
                                                      const WakeSignal* wake) const {
  if (const auto end = wait_readable(timeout, wake)) return *end;
  sockaddr_storage from{};
  OptLen from_len = sizeof from;
#if defined(_WIN32)
  int n = ::recvfrom(handle_, reinterpret_cast<char*>(buffer.data()), static_cast<int>(buffer.size()), 0,
                     reinterpret_cast<sockaddr*>(&from), &from_len);
  if (n < 0 && last_error() == WSAEMSGSIZE) n = static_cast<int>(buffer.size());  // cut to the buffer
#else
  // Readiness seen by the poll may be gone by now, for example when another reader took the
  // datagram; the flag keeps this call from waiting past the caller's time-out.
  const ssize_t n = ::recvfrom(handle_, buffer.data(), buffer.size(), MSG_DONTWAIT,
                               reinterpret_cast<sockaddr*>(&from), &from_len);
#endif
  if (n < 0) return ReceiveEnd::Failed;
  return Datagram{static_cast<std::size_t>(n), from_sockaddr(from)};
}

util::Result<std::size_t, ReceiveEnd> UdpSocket::receive_batch(std::span<std::uint8_t> storage, std::size_t slot_bytes,
                                                               std::span<Datagram> out,
                                                               std::chrono::milliseconds timeout,
                                                               const WakeSignal* wake) const {
  // A batch is bounded by both spans: 3000 bytes of storage with 1500-byte slots and room for 8
  // entries gives min(8, 2) = 2 slots. The zero test avoids a division by zero, and no usable slot
  // at all counts as a failure.
  const std::size_t slots = std::min(out.size(), slot_bytes == 0 ? 0 : storage.size() / slot_bytes);
  if (slots == 0) return ReceiveEnd::Failed;
#if defined(_WIN32)
  // At least one slot fits, as checked above, so taking the first slot_bytes of storage stays in
  // range.
  const auto one = receive(storage.first(slot_bytes), timeout, wake);
  if (!one) return one.error();
  out[0] = *one;
  return std::size_t{1};
#else
  if (const auto end = wait_readable(timeout, wake)) return *end;
  return receive_many(storage, slot_bytes, out.first(slots), false);
#endif
}

util::Result<std::size_t, ReceiveEnd> UdpSocket::receive_batch_blocking(std::span<std::uint8_t> storage,
                                                                        std::size_t slot_bytes,
                                                                        std::span<Datagram> out,
                                                                        std::chrono::milliseconds timeout) const {
  const std::size_t slots = std::min(out.size(), slot_bytes == 0 ? 0 : storage.size() / slot_bytes);
  if (slots == 0) return ReceiveEnd::Failed;
#if defined(_WIN32)
  return receive_batch(storage, slot_bytes, out, timeout, nullptr);
#else
  (void)timeout;  // the socket's own time-out bounds the wait
  // No poll precedes this, so a socket bound without a receive time-out waits here until a
  // datagram arrives or its receives are shut down.
  return receive_many(storage, slot_bytes, out.first(slots), true);
#endif
}

#if !defined(_WIN32)
namespace {

// Reads errno, so it must be called straight after the failing receive. An expired socket time-out
// shows up as EAGAIN, and a signal's interruption is reported the same way, so the caller can
// simply try again.
ReceiveEnd receive_error() {
  const int error = errno;
  return error == EAGAIN || error == EWOULDBLOCK || error == EINTR ? ReceiveEnd::TimedOut : ReceiveEnd::Failed;
}

// The batch call, out of line: its message headers fill a frame of kilobytes
// that a lone datagram's receive, waking the thread it ran on, would
// otherwise spread over several pages of stack.
__attribute__((noinline)) util::Result<std::size_t, ReceiveEnd> receive_batch_of(
    int handle, std::span<std::uint8_t> storage, std::size_t slot_bytes, std::span<Datagram> out, bool block) {
  constexpr std::size_t kMaxBatch = 64;
  // A caller offering 100 entries gets at most 64 per call; further datagrams stay queued for the
  // next one.
  const std::size_t count = std::min(out.size(), kMaxBatch);
  // Only the entries in use are filled: this runs once per wake-up.
  mmsghdr messages[kMaxBatch];
  iovec pieces[kMaxBatch];
  sockaddr_in senders[kMaxBatch];
  for (std::size_t i = 0; i < count; ++i) {
    // Slots lie back to back: with 1500-byte slots, datagram 2 starts at byte 3000. The caller has
    // already made sure that this many slots fit in the storage.
    pieces[i].iov_base = storage.data() + i * slot_bytes;
    pieces[i].iov_len = slot_bytes;
    // The array starts uninitialised, and the kernel would otherwise read stray values for the
    // control data fields, which are not set below.
    std::memset(&messages[i], 0, sizeof messages[i]);
    messages[i].msg_hdr.msg_iov = &pieces[i];
    messages[i].msg_hdr.msg_iovlen = 1;
    messages[i].msg_hdr.msg_name = &senders[i];
    // Goes in as the room available and comes back as the length of the address actually written,
    // which is what the check after the call relies on.
    messages[i].msg_hdr.msg_namelen = sizeof senders[i];
  }
  // When blocking, MSG_WAITFORONE waits for the first datagram and then takes whatever else is
  // queued without waiting, so a single packet is not held back until the batch fills.
  const int n = ::recvmmsg(handle, messages, static_cast<unsigned>(count), block ? MSG_WAITFORONE : MSG_DONTWAIT,
                           nullptr);
  if (n < 0) return receive_error();
  if (n == 0) return ReceiveEnd::Failed;
  for (int i = 0; i < n; ++i) {
    const sockaddr_in& from = senders[i];
    // The length is tested first because the sender entries are not zeroed: with no address
    // written, the family field would hold garbage. Such a datagram gets the empty endpoint.
    const bool ipv4 = messages[i].msg_hdr.msg_namelen >= sizeof from && from.sin_family == AF_INET;
    out[static_cast<std::size_t>(i)] =
        Datagram{messages[i].msg_len, ipv4 ? Ipv4Endpoint{ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)}
                                           : Ipv4Endpoint{}};
  }
  return static_cast<std::size_t>(n);
}

}  // namespace

util::Result<std::size_t, ReceiveEnd> UdpSocket::receive_many(std::span<std::uint8_t> storage, std::size_t slot_bytes,
                                                              std::span<Datagram> out, bool block) const {
  if (out.size() != 1) return receive_batch_of(handle_, storage, slot_bytes, out, block);
  // One datagram: the plain call, without the batch's bookkeeping (nor
  // the message header recvmsg copies in and out, a measurable share of
  // a wake-up per packet).
  sockaddr_in from{};
  socklen_t from_len = sizeof from;
  const ssize_t n = ::recvfrom(handle_, storage.data(), slot_bytes, block ? 0 : MSG_DONTWAIT,
                               reinterpret_cast<sockaddr*>(&from), &from_len);
  if (n < 0) return receive_error();
  const bool ipv4 = from_len >= sizeof from && from.sin_family == AF_INET;
  out[0] = Datagram{static_cast<std::size_t>(n),
                    ipv4 ? Ipv4Endpoint{ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)} : Ipv4Endpoint{}};
  return std::size_t{1};
}
#endif

// Shuts the receiving direction alone; the handle stays open and owned by this object, so its
// number cannot be reused while another thread is still inside a receive.
void UdpSocket::shutdown_receive() const {
#if defined(_WIN32)
  (void)::shutdown(handle_, SD_RECEIVE);
#else
  (void)::shutdown(handle_, SHUT_RD);
#endif
}

// May wait while the system's send buffer is full, unlike send_now. A datagram is taken whole or
// not at all, so there is no partial count to report.
util::Result<void> UdpSocket::send_to(std::span<const std::uint8_t> bytes, Ipv4Endpoint to) const {
  const sockaddr_in addr = to_sockaddr(to);
#if defined(_WIN32)
  const int n = ::sendto(handle_, reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()), 0,
                         reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
#else
  const ssize_t n = ::sendto(handle_, bytes.data(), bytes.size(), MSG_NOSIGNAL,
                             reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
#endif
  if (n < 0) return os_error(last_error());
  return {};
}

bool UdpSocket::send_now(std::span<const std::uint8_t> bytes, Ipv4Endpoint to) const {
  const sockaddr_in addr = to_sockaddr(to);
#if defined(_WIN32)
  // The socket stays blocking for its receives: a zero-wait look for room
  // stands in for a per-call flag.
  fd_set writable;
  FD_ZERO(&writable);
  FD_SET(handle_, &writable);
  timeval zero{};
  // Windows ignores the first argument. A result of 1 means this one socket has room; 0 (no room
  // right now) and an error both become false.
  if (::select(0, nullptr, &writable, nullptr, &zero) != 1) return false;
  return ::sendto(handle_, reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()), 0,
                  reinterpret_cast<const sockaddr*>(&addr), sizeof addr) >= 0;
#else
  return ::sendto(handle_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT,
                  reinterpret_cast<const sockaddr*>(&addr), sizeof addr) >= 0;
#endif
}

std::optional<UdpSocket::SendBufferUse> UdpSocket::send_buffer_use() const {
#if defined(__linux__)
  int held = 0;
  int size = 0;
  OptLen len = sizeof size;
  if (::ioctl(handle_, SIOCOUTQ, &held) != 0 || ::getsockopt(handle_, SOL_SOCKET, SO_SNDBUF, &size, &len) != 0) {
    return std::nullopt;
  }
  // Clamping comes before the cast because a negative int turned into std::size_t would become a
  // huge number.
  return SendBufferUse{static_cast<std::size_t>(std::max(held, 0)), static_cast<std::size_t>(std::max(size, 0))};
#else
  return std::nullopt;
#endif
}

namespace {

// The membership request: on Linux by interface index as well, so that a
// membership whose interface was removed (and perhaps made again with the
// same address) can still be named; elsewhere by address.
#if defined(__linux__)
ip_mreqn membership_request(std::uint32_t group, std::uint32_t interface_address, std::uint32_t interface_index) {
  ip_mreqn request{};
  request.imr_multiaddr.s_addr = htonl(group);
  request.imr_address.s_addr = htonl(interface_address);
  // A non-zero index takes precedence over the address; 0 leaves the kernel to find the interface
  // by its address.
  request.imr_ifindex = static_cast<int>(interface_index);
  return request;
}
#else
// The index is accepted but unused, which lets join and leave call one signature on every
// platform.
ip_mreq membership_request(std::uint32_t group, std::uint32_t interface_address, std::uint32_t) {
  ip_mreq request{};
  request.imr_multiaddr.s_addr = htonl(group);
  request.imr_interface.s_addr = htonl(interface_address);
  return request;
}
#endif

}  // namespace

JoinOutcome UdpSocket::join_multicast(std::uint32_t group, std::uint32_t interface_address,
                                      std::uint32_t interface_index) const {
  if (set_option(handle_, IPPROTO_IP, IP_ADD_MEMBERSHIP, membership_request(group, interface_address, interface_index))) {
    return JoinOutcome::Joined;
  }
  // Saved once, because both checks below need the same code. Joining a group twice thus counts as
  // success, and a full socket is kept apart from other failures so the caller can try another
  // socket.
  const int e = last_error();
  if (is_already_member(e)) return JoinOutcome::Joined;
  return is_limit_error(e) ? JoinOutcome::Limit : JoinOutcome::Failed;
}

bool UdpSocket::leave_multicast(std::uint32_t group, std::uint32_t interface_address,
                                std::uint32_t interface_index) const {
  // Builds its request with the same helper as the join, so equal arguments name the same
  // membership.
  return set_option(handle_, IPPROTO_IP, IP_DROP_MEMBERSHIP, membership_request(group, interface_address, interface_index));
}

// Success means the request was accepted, not that the full size was granted.
util::Result<void> UdpSocket::set_receive_buffer(int bytes) const {
  if (!set_option(handle_, SOL_SOCKET, SO_RCVBUF, bytes)) return os_error(last_error());
  return {};
}

// Reports what the system really assigned, such as the port picked for a bind to port 0 or the
// address settled by a connect; WakeSignal::create and local_address_facing depend on this.
util::Result<Ipv4Endpoint> UdpSocket::local_endpoint() const {
  sockaddr_storage local{};
  OptLen len = sizeof local;
  if (::getsockname(handle_, reinterpret_cast<sockaddr*>(&local), &len) != 0) return os_error(last_error());
  return from_sockaddr(local);
}

}  // namespace tarnis::platform
