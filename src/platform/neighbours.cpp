#include "platform/neighbours.hpp"

#include <cstdlib>
#include <string>
#include <system_error>

#if defined(_WIN32)
#include <winsock2.h>
#include <iphlpapi.h>
#include <netioapi.h>
#include <ws2tcpip.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

#include "platform/net_interfaces.hpp"

namespace tarnis::platform {

namespace {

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
    if (!parsed || flags.size() < 3 || flags.size() > 10 || flags.compare(0, 2, "0x") != 0) continue;
    char* rest = nullptr;
    const unsigned long value = std::strtoul(flags.c_str() + 2, &rest, 16);
    if (rest == nullptr || *rest != '\0') continue;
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
    const bool known = row.State != NlnsIncomplete && row.State != NlnsUnreachable;
    out[address] = known;
  }
  FreeMibTable(table);
  return out;
}

#else

util::Result<NeighbourTable> ipv4_neighbours() {
  const int fd = ::open("/proc/net/arp", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return util::Error(std::system_category().message(errno));
  std::string text;
  char buffer[8192];
  // Bounded: the system caps its table (gc_thresh3, 1024 by default).
  while (text.size() < (1u << 22)) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return parse_proc_arp(text);
}

#endif

}  // namespace tarnis::platform
