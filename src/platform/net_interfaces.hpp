#pragma once
// The machine's network interface addresses.

#include <array>
#include <cstdint>
#include <optional>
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

// One IPv4 address with the system's index of its interface. An interface
// removed and made again (a USB adapter plugged back, a virtual card
// re-created) gets a new index, even under the same name and address.
struct Ipv4InterfaceAddress {
  std::uint32_t address = 0;  // host byte order
  std::uint32_t interface_index = 0;
  bool operator==(const Ipv4InterfaceAddress&) const = default;
};

// Every IPv4 address with its interface's index, in the system's order.
util::Result<std::vector<Ipv4InterfaceAddress>> ipv4_interface_addresses();

// Only the addresses of such a list, in its order.
std::vector<std::uint32_t> address_values(const std::vector<Ipv4Address>& list);

// The IPv6 address of every interface that has one (loopback included), in
// the system's order, as its 16 bytes in network order; an error when the
// list cannot be read.
util::Result<std::vector<std::array<std::uint8_t, 16>>> ipv6_addresses();

// The address a numeric text names, as the system's own parser reads it:
// IPv4 in host byte order ("192.168.1.20"), IPv6 as its 16 bytes in network
// order ("::1"); nothing for any other text. The text is a C string to the
// parser: a caller refuses embedded NULs first.
std::optional<std::uint32_t> parse_ipv4(const std::string& text);
std::optional<std::array<std::uint8_t, 16>> parse_ipv6(const std::string& text);

}  // namespace tarnis::platform
