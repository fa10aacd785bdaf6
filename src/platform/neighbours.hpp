#pragma once
// The machine's IPv4 neighbour table (address resolution): whether datagrams
// sent to an on-link address can leave. One sent to a neighbour whose
// hardware address is unknown waits in the system while it asks (seconds),
// and is dropped if nobody answers.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>

#include "util/result.hpp"

namespace tarnis::platform {

// Address (host order) to whether its hardware address is known. Only
// addresses the system holds an entry for: off-link addresses (reached
// through a gateway) and this machine's own have none.
using NeighbourTable = std::unordered_map<std::uint32_t, bool>;

// The table now; an error where the system does not tell.
util::Result<NeighbourTable> ipv4_neighbours();

// The Linux text form (/proc/net/arp): a header line, then one entry a line
// ("IP address, HW type, Flags, HW address, Mask, Device"). Lines that do
// not parse are skipped.
NeighbourTable parse_proc_arp(std::string_view text);

}  // namespace tarnis::platform
