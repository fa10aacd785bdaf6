/*
 * Lists the machine's IPv4 and IPv6 addresses and turns numeric address texts into the same forms.
 * Windows and POSIX each have a private walker, for_each_ipv4, which owns the system's list and
 * hands a callback one address at a time; the two IPv4 listings differ only in what their callback
 * keeps. The IPv6 listings walk the system's list themselves. IPv4 values leave here in host order
 * and IPv6 values as bytes in network order, so listed and parsed addresses compare directly.
 */
#include "platform/net_interfaces.hpp"

#include <cstring>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#if defined(_WIN32)
#include <winsock2.h>
#include <iphlpapi.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <cerrno>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#endif

namespace tarnis::platform {

#if defined(_WIN32)

namespace {

// An adapter's friendly name ("Ethernet 2") as UTF-8.
std::string utf8_name(const wchar_t* name) {
  if (name == nullptr || *name == L'\0') return {};
  // Passing -1 makes the count include the terminating NUL: "Ethernet 2" gives 11 bytes, cut back
  // to 10 at the end. A count of 0 is a failed conversion and 1 is the NUL alone, so both yield an
  // empty name.
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, name, -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 1) return {};
  std::string out(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, name, -1, out.data(), bytes, nullptr, nullptr);
  out.resize(static_cast<std::size_t>(bytes) - 1);  // the terminating NUL
  return out;
}

// Calls `each`(adapter, IPv4 address in host order) for every IPv4 address.
template <typename Each>
util::Result<void> for_each_ipv4(Each&& each) {
  // On ERROR_BUFFER_OVERFLOW the call writes the size it needs into `size`, and the next round
  // grows the buffer to that. The list can grow again between two calls, hence a loop; three
  // attempts bound it, and a third overflow is returned as an error.
  ULONG size = 16 * 1024;
  std::vector<unsigned char> buffer;
  ULONG status = ERROR_BUFFER_OVERFLOW;
  for (int attempt = 0; attempt < 3 && status == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buffer.resize(size);
    status = GetAdaptersAddresses(AF_INET, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
                                  nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  if (status != NO_ERROR) return util::Error(std::system_category().message(static_cast<int>(status)));
  // The adapters and everything they point to lie inside `buffer`, so a callback must copy what it
  // wants to keep.
  for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter; adapter = adapter->Next) {
    for (auto* unicast = adapter->FirstUnicastAddress; unicast; unicast = unicast->Next) {
      const sockaddr* addr = unicast->Address.lpSockaddr;
      // The family is checked before the cast, since it decides which sockaddr layout the pointer
      // really has.
      if (addr == nullptr || addr->sa_family != AF_INET) continue;
      each(*adapter, ntohl(reinterpret_cast<const sockaddr_in*>(addr)->sin_addr.s_addr));
    }
  }
  return {};
}

}  // namespace

util::Result<std::vector<Ipv4Address>> ipv4_addresses() {
  std::vector<Ipv4Address> out;
  // An adapter with several addresses gives one entry for each, all with the same name.
  auto listed = for_each_ipv4([&](const IP_ADAPTER_ADDRESSES& adapter, std::uint32_t address) {
    out.push_back({address, utf8_name(adapter.FriendlyName)});
  });
  if (!listed) return std::move(listed).error();
  return out;
}

util::Result<std::vector<Ipv4InterfaceAddress>> ipv4_interface_addresses() {
  std::vector<Ipv4InterfaceAddress> out;
  auto listed = for_each_ipv4([&](const IP_ADAPTER_ADDRESSES& adapter, std::uint32_t address) {
    out.push_back({address, static_cast<std::uint32_t>(adapter.IfIndex)});
  });
  if (!listed) return std::move(listed).error();
  return out;
}

util::Result<std::vector<std::array<std::uint8_t, 16>>> ipv6_addresses() {
  // Same growing-buffer loop as in for_each_ipv4, asking for AF_INET6.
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
      // Only the 16 address bytes are kept, not the scope id, so a link-local address does not
      // tell which interface it belongs to.
      std::memcpy(bytes.data(), &reinterpret_cast<const sockaddr_in6*>(addr)->sin6_addr, bytes.size());
      out.push_back(bytes);
    }
  }
  return out;
}

#else

namespace {

// Calls `each`(entry, IPv4 address in host order) for every IPv4 address.
template <typename Each>
util::Result<void> for_each_ipv4(Each&& each) {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return util::Error(std::system_category().message(errno));
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    // getifaddrs also lists entries with no address at all, so the null check must come before the
    // family is read.
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    each(*entry, ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr));
  }
  ::freeifaddrs(list);
  return {};
}

}  // namespace

util::Result<std::vector<Ipv4Address>> ipv4_addresses() {
  std::vector<Ipv4Address> out;
  auto listed = for_each_ipv4([&](const ifaddrs& entry, std::uint32_t address) {
    // The name points into the list, which is freed before for_each_ipv4 returns, so it is copied
    // here.
    out.push_back({address, entry.ifa_name != nullptr ? std::string(entry.ifa_name) : std::string()});
  });
  if (!listed) return std::move(listed).error();
  return out;
}

util::Result<std::vector<Ipv4InterfaceAddress>> ipv4_interface_addresses() {
  std::vector<Ipv4InterfaceAddress> out;
  auto listed = for_each_ipv4([&](const ifaddrs& entry, std::uint32_t address) {
    // An interface gone since the list was read has index 0: unknown.
    out.push_back({address, entry.ifa_name != nullptr ? ::if_nametoindex(entry.ifa_name) : 0u});
  });
  if (!listed) return std::move(listed).error();
  return out;
}

util::Result<std::vector<std::array<std::uint8_t, 16>>> ipv6_addresses() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return util::Error(std::system_category().message(errno));
  std::vector<std::array<std::uint8_t, 16>> out;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET6) continue;
    // No byte swap: sin6_addr already holds the bytes in network order.
    std::array<std::uint8_t, 16> bytes{};
    std::memcpy(bytes.data(), &reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr)->sin6_addr, bytes.size());
    out.push_back(bytes);
  }
  ::freeifaddrs(list);
  return out;
}

#endif

// Keeps duplicates: an address present on two interfaces appears twice.
std::vector<std::uint32_t> address_values(const std::vector<Ipv4Address>& list) {
  std::vector<std::uint32_t> out;
  out.reserve(list.size());
  for (const Ipv4Address& entry : list) out.push_back(entry.address);
  return out;
}

std::optional<std::uint32_t> parse_ipv4(const std::string& text) {
  in_addr v4{};
  if (::inet_pton(AF_INET, text.c_str(), &v4) != 1) return std::nullopt;
  return ntohl(v4.s_addr);
}

std::optional<std::array<std::uint8_t, 16>> parse_ipv6(const std::string& text) {
  in6_addr v6{};
  if (::inet_pton(AF_INET6, text.c_str(), &v6) != 1) return std::nullopt;
  // "::1" becomes fifteen zero bytes followed by a 1, the layout ipv6_addresses() returns.
  std::array<std::uint8_t, 16> bytes{};
  std::memcpy(bytes.data(), &v6, bytes.size());
  return bytes;
}

}  // namespace tarnis::platform
