#pragma once
// This machine's addresses as a console would reach it, for the Lights tab's
// network section. Finding them costs a few sockets, so the list is kept
// process-wide for kAddressCacheSeconds and every frame in between only
// takes the lock once to read it.
//
// The probe connects a UDP socket toward a few private and public targets
// and reads which local address the system picked; nothing is ever sent.
// Tests replace the probe and the clock (set_address_probe), and start
// again from an empty cache with the real ones (reset_local_addresses).

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/udp_socket.hpp"

namespace tarnis::app {

inline constexpr double kAddressCacheSeconds = 5.0;

// Where the probe looks, in order: the broadcast ends of the three private
// ranges, then an address on the public internet. Port 9 is "discard".
inline constexpr std::array<platform::Ipv4Endpoint, 4> kAddressProbeTargets{{
    {platform::ipv4(10, 255, 255, 255), 9},
    {platform::ipv4(192, 168, 255, 255), 9},
    {platform::ipv4(172, 31, 255, 255), 9},
    {platform::ipv4(2, 0, 0, 1), 9},
}};

// The local address, as text, the system would send from toward `target`;
// none when it cannot tell.
using AddressProbe = std::function<std::optional<std::string>(platform::Ipv4Endpoint target)>;
using AddressClock = std::function<std::chrono::steady_clock::time_point()>;

struct LocalAddresses {
  std::vector<std::string> addresses;  // never empty
  std::string joined;                  // the addresses joined by ", "
};

// The addresses `probe` finds over kAddressProbeTargets, in target order,
// each once, without "0.0.0.0"; "127.0.0.1" when it finds none.
LocalAddresses probe_local_addresses(const AddressProbe& probe);

// The real probe: a socket connected toward `target` (nothing sent).
std::optional<std::string> probe_address_facing(platform::Ipv4Endpoint target);

// The cached list, probed again when older than kAddressCacheSeconds.
// Safe from any thread.
std::shared_ptr<const LocalAddresses> local_addresses();

// Replaces the probe and the clock of the cache and empties it (tests).
void set_address_probe(AddressProbe probe, AddressClock clock);
// The real probe and clock again, and an empty cache.
void reset_local_addresses();

}  // namespace tarnis::app
