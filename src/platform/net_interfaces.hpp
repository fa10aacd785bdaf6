#pragma once
// The machine's network interface addresses.

#include <array>
#include <cstdint>
#include <vector>

#include "util/result.hpp"

namespace tarnis::platform {

// The IPv4 address of every interface that has one (loopback included), in
// the system's order, host byte order; an error when the list cannot be read.
util::Result<std::vector<std::uint32_t>> ipv4_addresses();

// The IPv6 address of every interface that has one (loopback included), in
// the system's order, as its 16 bytes in network order; an error when the
// list cannot be read.
util::Result<std::vector<std::array<std::uint8_t, 16>>> ipv6_addresses();

}  // namespace tarnis::platform
