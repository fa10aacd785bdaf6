#pragma once
// Whether a host text names this machine. The GPU yield asks it for every
// NDI source several times per picture, so the interface table is kept and
// read again at most once a second. Parsing is numeric only: a name lookup
// could block the interface thread on the network.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace tarnis::session {

// The addresses of this machine's interfaces: IPv4 in host byte order, IPv6
// as their 16 bytes in network order.
struct InterfaceAddresses {
  std::vector<std::uint32_t> v4;
  std::vector<std::array<std::uint8_t, 16>> v6;
};

// Both lists from the platform; an error when either cannot be read.
util::Result<InterfaceAddresses> read_interface_addresses();

// `host` ("addr", "addr:port", "[v6]:port") against `table`: loopback is
// always local; any other address is local when an interface holds exactly
// it. Anything that is not a numeric address, and every address when the
// table is absent (unreadable), is not local.
bool is_local_address(std::string_view host, const InterfaceAddresses* table);

// The same against the machine's interfaces read now.
bool is_local_address(std::string_view host);

// The interface table, read again only when a second has passed since the
// last read (a failed read is kept for that second too).
class LocalAddressCache {
 public:
  using Reader = std::function<util::Result<InterfaceAddresses>()>;
  using TimePoint = std::chrono::steady_clock::time_point;

  explicit LocalAddressCache(Reader reader = read_interface_addresses) : reader_(std::move(reader)) {}

  // Whether `host` is local by the table as of `now`.
  bool is_local(std::string_view host, TimePoint now);

 private:
  Reader reader_;
  std::optional<TimePoint> read_at_;
  std::optional<InterfaceAddresses> table_;  // none when the last read failed
};

}  // namespace tarnis::session
