#pragma once
// The machine's network interface addresses.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace tarnis::platform {

// One IPv4 address of an interface.
struct Ipv4Address {
  std::uint32_t address = 0;   // host byte order
  std::string interface_name;  // as the system names the interface (UTF-8 on Windows); outside text
  bool operator==(const Ipv4Address&) const = default;
};

// Every IPv4 address of every interface (loopback included), each with its
// interface, in the system's order; an error when the list cannot be read.
util::Result<std::vector<Ipv4Address>> ipv4_addresses();

// Only the addresses of such a list, in its order.
std::vector<std::uint32_t> address_values(const std::vector<Ipv4Address>& list);

// The IPv6 address of every interface that has one (loopback included), in
// the system's order, as its 16 bytes in network order; an error when the
// list cannot be read.
util::Result<std::vector<std::array<std::uint8_t, 16>>> ipv6_addresses();

}  // namespace tarnis::platform
