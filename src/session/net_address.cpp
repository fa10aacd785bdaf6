#include "session/net_address.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "platform/net_interfaces.hpp"

namespace tarnis::session {

namespace {

// The longest numeric address text (an IPv6 address with an IPv4 tail) is
// 45 characters; anything longer cannot parse, so it is refused before a copy.
constexpr std::size_t kMaxAddressText = 64;

// The address part of `host`: before the last ':' (all of it without one),
// then brackets stripped from both ends.
std::string_view host_part(std::string_view host) {
  if (auto colon = host.rfind(':'); colon != std::string_view::npos) host = host.substr(0, colon);
  while (!host.empty() && (host.front() == '[' || host.front() == ']')) host.remove_prefix(1);
  while (!host.empty() && (host.back() == '[' || host.back() == ']')) host.remove_suffix(1);
  return host;
}

}  // namespace

util::Result<InterfaceAddresses> read_interface_addresses() {
  auto v4 = platform::ipv4_addresses();
  if (!v4) return v4.error();
  auto v6 = platform::ipv6_addresses();
  if (!v6) return v6.error();
  return InterfaceAddresses{platform::address_values(*v4), std::move(v6).value()};
}

bool is_local_address(std::string_view host, const InterfaceAddresses* table) {
  const std::string_view part = host_part(host);
  // inet_pton reads a C string: an embedded NUL would hide what follows it.
  if (part.empty() || part.size() > kMaxAddressText || part.find('\0') != std::string_view::npos) return false;
  const std::string text(part);

  if (const auto v4 = platform::parse_ipv4(text)) {
    const std::uint32_t address = *v4;
    if ((address >> 24) == 127) return true;
    return table != nullptr && std::find(table->v4.begin(), table->v4.end(), address) != table->v4.end();
  }
  if (const auto v6 = platform::parse_ipv6(text)) {
    const std::array<std::uint8_t, 16>& bytes = *v6;
    constexpr std::array<std::uint8_t, 16> kLoopback{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    if (bytes == kLoopback) return true;
    return table != nullptr && std::find(table->v6.begin(), table->v6.end(), bytes) != table->v6.end();
  }
  return false;
}

bool is_local_address(std::string_view host) {
  auto table = read_interface_addresses();
  return is_local_address(host, table ? &table.value() : nullptr);
}

bool LocalAddressCache::is_local(std::string_view host, TimePoint now) {
  // A clock reading earlier than the last read (a replaced test clock) also
  // reads again rather than trusting a table from the future.
  if (!read_at_ || now < *read_at_ || now - *read_at_ >= std::chrono::seconds(1)) {
    read_at_ = now;
    auto table = reader_ ? reader_() : read_interface_addresses();
    if (table)
      table_ = std::move(table).value();
    else
      table_.reset();
  }
  return is_local_address(host, table_ ? &*table_ : nullptr);
}

}  // namespace tarnis::session
