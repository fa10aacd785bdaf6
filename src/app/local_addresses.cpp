/*
 * Finds this machine's IPv4 addresses by asking which local address faces each of several targets,
 * and caches the list for a short time. A caller gets the cached list while it is fresh; otherwise
 * it probes with the lock released and stores the result afterwards. Replacing the probe or the
 * clock empties the cache and raises a generation number, which keeps a probe already running from
 * storing its result.
 */
#include "app/local_addresses.hpp"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <utility>

namespace tarnis::app {

namespace {

using Instant = std::chrono::steady_clock::time_point;

// The mutex guards every other field. Lists are shared as const, so a caller can keep reading one
// after the cache has dropped it.
struct AddressCache {
  std::mutex mutex;
  AddressProbe probe;  // empty: the real one
  AddressClock clock;  // empty: the steady clock
  std::shared_ptr<const LocalAddresses> list;
  Instant made{};
  std::uint64_t generation = 0;  // counts probe replacements
};

AddressCache& cache() {
  static AddressCache instance;
  return instance;
}

}  // namespace

// The probe must be callable; local_addresses puts the real one in place of an empty one. Answers
// A, none, A, B are joined as "A, B", in target order.
LocalAddresses probe_local_addresses(const AddressProbe& probe) {
  LocalAddresses out;
  for (const platform::Ipv4Endpoint& target : kAddressProbeTargets) {
    std::optional<std::string> address = probe(target);
    if (!address || address->empty() || *address == "0.0.0.0") continue;
    if (std::find(out.addresses.begin(), out.addresses.end(), *address) != out.addresses.end()) continue;
    out.addresses.push_back(std::move(*address));
  }
  // The loopback fallback keeps both the list and the joined text from being empty.
  if (out.addresses.empty()) out.addresses.emplace_back("127.0.0.1");
  for (const std::string& address : out.addresses) {
    if (!out.joined.empty()) out.joined += ", ";
    out.joined += address;
  }
  return out;
}

std::optional<std::string> probe_address_facing(platform::Ipv4Endpoint target) {
  const util::Result<std::uint32_t> local = platform::UdpSocket::local_address_facing(target);
  if (!local) return std::nullopt;
  return platform::ipv4_text(*local);
}

std::shared_ptr<const LocalAddresses> local_addresses() {
  AddressCache& c = cache();
  AddressProbe probe;
  Instant now;
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(c.mutex);
    now = c.clock ? c.clock() : std::chrono::steady_clock::now();
    const std::chrono::duration<double> age = now - c.made;
    // A negative age, possible with a replaced clock, counts as stale.
    if (c.list && age.count() >= 0.0 && age.count() < kAddressCacheSeconds) return c.list;
    // Copied under the lock, since set_address_probe may replace it during the probing.
    probe = c.probe;
    generation = c.generation;
  }
  // Probed without the lock: sockets may take a moment, and another thread
  // reading the old list meanwhile loses nothing.
  auto fresh = std::make_shared<const LocalAddresses>(probe_local_addresses(probe ? probe : probe_address_facing));
  std::lock_guard lock(c.mutex);
  // A probe replaced meanwhile keeps its own empty cache.
  if (c.generation == generation) {
    c.list = fresh;
    // This is the time read before probing, so the probing itself counts towards the list's age.
    c.made = now;
  }
  // The caller gets its own result even when it was not stored.
  return fresh;
}

void set_address_probe(AddressProbe probe, AddressClock clock) {
  AddressCache& c = cache();
  std::lock_guard lock(c.mutex);
  c.probe = std::move(probe);
  c.clock = std::move(clock);
  c.list.reset();
  c.made = {};
  ++c.generation;
}

void reset_local_addresses() { set_address_probe({}, {}); }

}  // namespace tarnis::app
