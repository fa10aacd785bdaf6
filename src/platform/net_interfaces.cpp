#include "platform/net_interfaces.hpp"

#include <cstring>
#include <system_error>

#if defined(_WIN32)
#include <winsock2.h>
#include <iphlpapi.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <cerrno>
#include <ifaddrs.h>
#include <netinet/in.h>
#endif

namespace tarnis::platform {

#if defined(_WIN32)

util::Result<std::vector<std::uint32_t>> ipv4_addresses() {
  ULONG size = 16 * 1024;
  std::vector<unsigned char> buffer;
  ULONG status = ERROR_BUFFER_OVERFLOW;
  for (int attempt = 0; attempt < 3 && status == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buffer.resize(size);
    status = GetAdaptersAddresses(AF_INET, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
                                  nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  if (status != NO_ERROR) return util::Error(std::system_category().message(static_cast<int>(status)));
  std::vector<std::uint32_t> out;
  for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter; adapter = adapter->Next) {
    for (auto* unicast = adapter->FirstUnicastAddress; unicast; unicast = unicast->Next) {
      const sockaddr* addr = unicast->Address.lpSockaddr;
      if (addr == nullptr || addr->sa_family != AF_INET) continue;
      out.push_back(ntohl(reinterpret_cast<const sockaddr_in*>(addr)->sin_addr.s_addr));
    }
  }
  return out;
}

util::Result<std::vector<std::array<std::uint8_t, 16>>> ipv6_addresses() {
  ULONG size = 16 * 1024;
  std::vector<unsigned char> buffer;
  ULONG status = ERROR_BUFFER_OVERFLOW;
  for (int attempt = 0; attempt < 3 && status == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buffer.resize(size);
    status = GetAdaptersAddresses(AF_INET6, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
                                  nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  if (status != NO_ERROR) return util::Error(std::system_category().message(static_cast<int>(status)));
  std::vector<std::array<std::uint8_t, 16>> out;
  for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter; adapter = adapter->Next) {
    for (auto* unicast = adapter->FirstUnicastAddress; unicast; unicast = unicast->Next) {
      const sockaddr* addr = unicast->Address.lpSockaddr;
      if (addr == nullptr || addr->sa_family != AF_INET6) continue;
      std::array<std::uint8_t, 16> bytes{};
      std::memcpy(bytes.data(), &reinterpret_cast<const sockaddr_in6*>(addr)->sin6_addr, bytes.size());
      out.push_back(bytes);
    }
  }
  return out;
}

#else

util::Result<std::vector<std::uint32_t>> ipv4_addresses() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return util::Error(std::system_category().message(errno));
  std::vector<std::uint32_t> out;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    out.push_back(ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr));
  }
  ::freeifaddrs(list);
  return out;
}

util::Result<std::vector<std::array<std::uint8_t, 16>>> ipv6_addresses() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return util::Error(std::system_category().message(errno));
  std::vector<std::array<std::uint8_t, 16>> out;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET6) continue;
    std::array<std::uint8_t, 16> bytes{};
    std::memcpy(bytes.data(), &reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr)->sin6_addr, bytes.size());
    out.push_back(bytes);
  }
  ::freeifaddrs(list);
  return out;
}

#endif

}  // namespace tarnis::platform
