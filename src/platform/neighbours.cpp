/*
 * Tells whether the system knows the hardware address behind an IPv4 address, either as a table of
 * neighbours or for one destination. ipv4_neighbours reads the table, on Linux through
 * parse_proc_arp. NextHopQuery::ask first looks up the route, then the neighbour entry of the
 * gateway, or of the destination itself when it is on the link. On Linux both questions go over
 * one netlink socket held by the object, with a sequence number that pairs an answer with its
 * request; on Windows they are direct calls without state.
 */
#include "platform/neighbours.hpp"

#include <cstdlib>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#if defined(_WIN32)
#include <winsock2.h>
#include <iphlpapi.h>
#include <netioapi.h>
#include <ws2tcpip.h>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#endif

#include "platform/net_interfaces.hpp"

namespace tarnis::platform {

namespace {

// Takes the next field off the front of line: "  0x1 0x2" returns "0x1" and leaves " 0x2". A line
// with nothing left gives an empty field, so a short row ends up rejected by the caller's checks.
std::string_view next_field(std::string_view& line) {
  const std::size_t start = line.find_first_not_of(" \t");
  if (start == std::string_view::npos) {
    line = {};
    return {};
  }
  line.remove_prefix(start);
  const std::size_t end = line.find_first_of(" \t");
  const std::string_view field = line.substr(0, end);
  line.remove_prefix(end == std::string_view::npos ? line.size() : end);
  return field;
}

}  // namespace

NeighbourTable parse_proc_arp(std::string_view text) {
  constexpr unsigned kComplete = 0x2;  // ATF_COM: the hardware address is known
  NeighbourTable out;
  bool header = true;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (header) {
      header = false;
      continue;
    }
    const std::string_view address = next_field(line);
    (void)next_field(line);  // hardware type
    const std::string flags(next_field(line));
    const auto parsed = parse_ipv4(std::string(address));
    // Flags must be 0x and one to eight more characters, which keeps the hexadecimal value within
    // 32 bits; a row of another shape is skipped and does not fail the table.
    if (!parsed || flags.size() < 3 || flags.size() > 10 || flags.compare(0, 2, "0x") != 0) continue;
    char* rest = nullptr;
    const unsigned long value = std::strtoul(flags.c_str() + 2, &rest, 16);
    if (rest == nullptr || *rest != '\0') continue;
    // 0x2 gives true, 0x0 false: an entry still unanswered stays in the table, marked unknown. A
    // repeated address keeps the value of its last row.
    out[*parsed] = (value & kComplete) != 0;
  }
  return out;
}

#if defined(_WIN32)

util::Result<NeighbourTable> ipv4_neighbours() {
  MIB_IPNET_TABLE2* table = nullptr;
  const DWORD status = GetIpNetTable2(AF_INET, &table);
  if (status != NO_ERROR) return util::Error(std::system_category().message(static_cast<int>(status)));
  NeighbourTable out;
  for (ULONG i = 0; i < table->NumEntries; ++i) {
    const MIB_IPNET_ROW2& row = table->Table[i];
    const std::uint32_t address = ntohl(row.Address.Ipv4.sin_addr.s_addr);
    // A stale entry still holds an address, so just the two states without a usable one count as
    // unknown.
    const bool known = row.State != NlnsIncomplete && row.State != NlnsUnreachable;
    out[address] = known;
  }
  FreeMibTable(table);
  return out;
}


NextHopQuery::NextHopQuery() = default;
NextHopQuery::~NextHopQuery() = default;
NextHopQuery::NextHopQuery(NextHopQuery&& other) noexcept = default;
NextHopQuery& NextHopQuery::operator=(NextHopQuery&& other) noexcept = default;

util::Result<NextHop> NextHopQuery::ask(std::uint32_t address) {
  SOCKADDR_INET destination{};
  destination.Ipv4.sin_family = AF_INET;
  destination.Ipv4.sin_addr.s_addr = htonl(address);
  MIB_IPFORWARD_ROW2 route{};
  SOCKADDR_INET source{};
  DWORD status = GetBestRoute2(nullptr, 0, nullptr, &destination, 0, &route, &source);
  if (status != NO_ERROR) return NextHop::Resolving;  // no route: nothing leaves
  if (route.Protocol == MIB_IPPROTO_LOCAL && route.DestinationPrefix.PrefixLength == 32) return NextHop::Local;
  MIB_IPNET_ROW2 row{};
  row.InterfaceIndex = route.InterfaceIndex;
  row.Address = route.NextHop.Ipv4.sin_addr.s_addr != 0 ? route.NextHop : destination;
  status = GetIpNetEntry2(&row);
  if (status == ERROR_NOT_FOUND) return NextHop::Unknown;
  if (status != NO_ERROR) return util::Error(std::system_category().message(static_cast<int>(status)));
  return row.State == NlnsIncomplete || row.State == NlnsUnreachable ? NextHop::Resolving : NextHop::Resolved;
}

#else

util::Result<NeighbourTable> ipv4_neighbours() {
  const int fd = ::open("/proc/net/arp", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return util::Error(std::system_category().message(errno));
  std::string text;
  char buffer[8192];
  // Bounded: the system caps the entries it ages (gc_thresh3, 1024 by
  // default), not the permanent ones; past 4 MiB the rest is not read.
  while (text.size() < (1u << 22)) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return parse_proc_arp(text);
}


namespace {

// One rtnetlink request: a header, its family's message, one address
// attribute.
template <typename Message>
struct Request {
  nlmsghdr header;
  Message message;
  rtattr attribute;
  std::uint32_t address;  // network order
};

template <typename Message>
Request<Message> request_for(std::uint16_t type, std::uint32_t sequence, std::uint16_t attribute_type,
                             std::uint32_t address) {
  Request<Message> r;
  std::memset(&r, 0, sizeof r);
  // Netlink header 16, message 12 for rtmsg and ndmsg alike, attribute 8 with its address: 36
  // bytes, the same as the struct, so it can be sent as it lies in memory.
  r.header.nlmsg_len = NLMSG_LENGTH(sizeof(Message)) + RTA_LENGTH(4);
  r.header.nlmsg_type = type;
  r.header.nlmsg_flags = NLM_F_REQUEST;
  r.header.nlmsg_seq = sequence;
  r.attribute.rta_type = attribute_type;
  r.attribute.rta_len = RTA_LENGTH(4);
  r.address = htonl(address);
  return r;
}

// The answer to request `sequence`: its message, or the kernel's error
// (errno value, positive). Messages of other requests (answers that came
// after a time-out) are skipped.
struct Answer {
  int error = 0;
  std::uint16_t type = 0;
  std::vector<std::uint8_t> body;  // the message after its netlink header
};

util::Result<Answer> exchange(int handle, const void* request, std::size_t size, std::uint32_t sequence) {
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(handle, request, size, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) < 0) {
    return util::Error(std::system_category().message(errno));
  }
  // Aligned because the loop below reads nlmsghdr straight from the buffer.
  alignas(nlmsghdr) std::uint8_t buffer[8192];
  // Interrupted reads and datagrams of older requests count towards the eight, so a stream of them
  // cannot keep the loop going.
  for (int reads = 0; reads < 8; ++reads) {
    const ssize_t got = ::recv(handle, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return util::Error(std::system_category().message(errno));
    int left = static_cast<int>(got);
    for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
      if (h->nlmsg_seq != sequence) continue;
      Answer answer;
      answer.type = h->nlmsg_type;
      if (h->nlmsg_type == NLMSG_ERROR) {
        if (h->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))) return util::Error("short netlink error");
        // The kernel sends errno negated: -2 becomes 2, which ask compares with ENOENT.
        answer.error = -static_cast<const nlmsgerr*>(NLMSG_DATA(h))->error;
        return answer;
      }
      const auto* data = static_cast<const std::uint8_t*>(NLMSG_DATA(h));
      // nlmsg_len counts its own 16-byte header: a length of 52 leaves a body of 36.
      answer.body.assign(data, data + (h->nlmsg_len - NLMSG_LENGTH(0)));
      return answer;
    }
  }
  return util::Error("no netlink answer");
}

// The attributes after a message of `header_size` bytes: calls `each` with
// the type and the payload of every one.
template <typename Each>
void for_each_attribute(const std::vector<std::uint8_t>& body, std::size_t header_size, Each each) {
  // Without this check the unsigned subtraction below would wrap on a short body.
  if (body.size() < NLMSG_ALIGN(header_size)) return;
  int left = static_cast<int>(body.size() - NLMSG_ALIGN(header_size));
  const auto* a = reinterpret_cast<const rtattr*>(body.data() + NLMSG_ALIGN(header_size));
  for (; RTA_OK(a, left); a = RTA_NEXT(a, left)) {
    each(a->rta_type, static_cast<const std::uint8_t*>(RTA_DATA(a)), RTA_PAYLOAD(a));
  }
}

std::uint32_t read32(const std::uint8_t* bytes) {
  std::uint32_t v = 0;
  std::memcpy(&v, bytes, 4);
  return v;
}

}  // namespace

NextHopQuery::NextHopQuery() {
  handle_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  // A constructor has no result to return, so the failure is left in handle_ and ask reports it.
  if (handle_ < 0) return;
  timeval limit{};
  // tv_sec stays 0, so kAnswerTime must be below one second; the kernel refuses a larger tv_usec.
  // Without the limit, recv could block ask for good.
  limit.tv_usec = static_cast<suseconds_t>(std::chrono::microseconds(kAnswerTime).count());
  (void)::setsockopt(handle_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
}

NextHopQuery::~NextHopQuery() {
  if (handle_ >= 0) ::close(handle_);
}

// The source is left with -1, so its destructor closes nothing and its ask returns an error.
NextHopQuery::NextHopQuery(NextHopQuery&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), sequence_(other.sequence_) {}

NextHopQuery& NextHopQuery::operator=(NextHopQuery&& other) noexcept {
  if (this != &other) {
    // The descriptor held so far is closed before it is overwritten, or it would leak.
    if (handle_ >= 0) ::close(handle_);
    handle_ = std::exchange(other.handle_, -1);
    sequence_ = other.sequence_;
  }
  return *this;
}

// Runs two exchanges in order, since the route supplies both the next hop and the interface that
// the neighbour request needs. Each takes a new sequence number, so an answer that arrives after
// its time-out is not taken for a later one.
util::Result<NextHop> NextHopQuery::ask(std::uint32_t address) {
  if (handle_ < 0) return util::Error("no netlink socket");
  // The route: local, through a gateway, or on a link.
  auto route_request = request_for<rtmsg>(RTM_GETROUTE, ++sequence_, RTA_DST, address);
  route_request.message.rtm_family = AF_INET;
  route_request.message.rtm_dst_len = 32;
  auto route = exchange(handle_, &route_request, route_request.header.nlmsg_len, sequence_);
  if (!route) return std::move(route).error();
  if (route->error != 0) {
    // No route (unreachable, prohibited): nothing sent there leaves.
    if (route->error == ENETUNREACH || route->error == EHOSTUNREACH || route->error == EACCES ||
        route->error == EINVAL) {
      return NextHop::Resolving;
    }
    return util::Error(std::system_category().message(route->error));
  }
  if (route->type != RTM_NEWROUTE || route->body.size() < sizeof(rtmsg)) return util::Error("odd route answer");
  rtmsg header{};
  std::memcpy(&header, route->body.data(), sizeof header);
  if (header.rtm_type == RTN_LOCAL || header.rtm_type == RTN_BROADCAST || header.rtm_type == RTN_MULTICAST) {
    return NextHop::Local;
  }
  if (header.rtm_type != RTN_UNICAST) return NextHop::Resolving;
  // Kept in network order, as RTA_GATEWAY delivers it; request_for converts from host order, hence
  // ntohl in the second request. Without a gateway attribute the destination is its own next hop.
  std::uint32_t next_hop = htonl(address);
  int interface_index = 0;
  for_each_attribute(route->body, sizeof(rtmsg), [&](unsigned type, const std::uint8_t* data, std::size_t size) {
    if (type == RTA_GATEWAY && size == 4) next_hop = read32(data);
    if (type == RTA_OIF && size == 4) std::memcpy(&interface_index, data, 4);
  });
  // Interface indexes start at 1, so 0 means that no RTA_OIF was found.
  if (interface_index == 0) return util::Error("route without an interface");

  // The next hop's neighbour entry on that interface.
  auto neighbour_request = request_for<ndmsg>(RTM_GETNEIGH, ++sequence_, NDA_DST, ntohl(next_hop));
  neighbour_request.message.ndm_family = AF_INET;
  neighbour_request.message.ndm_ifindex = interface_index;
  auto neighbour = exchange(handle_, &neighbour_request, neighbour_request.header.nlmsg_len, sequence_);
  if (!neighbour) return std::move(neighbour).error();
  if (neighbour->error == ENOENT) return NextHop::Unknown;
  if (neighbour->error != 0) return util::Error(std::system_category().message(neighbour->error));
  if (neighbour->type != RTM_NEWNEIGH || neighbour->body.size() < sizeof(ndmsg)) return util::Error("odd neighbour answer");
  ndmsg entry{};
  std::memcpy(&entry, neighbour->body.data(), sizeof entry);
  // ndm_state is a set of bits, so a mask finds either; NUD_NONE is 0 and needs the comparison
  // that follows. What remains, such as NUD_STALE or NUD_PERMANENT, counts as resolved.
  if (entry.ndm_state & (NUD_INCOMPLETE | NUD_FAILED)) return NextHop::Resolving;
  if (entry.ndm_state == NUD_NONE) return NextHop::Unknown;
  return NextHop::Resolved;
}

#endif

}  // namespace tarnis::platform
