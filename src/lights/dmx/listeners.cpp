#include "lights/dmx/listeners.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>

#include "i18n/i18n.hpp"
#include "lights/dmx/packets.hpp"
#include "lights/dmx/poll_answer.hpp"
#include "platform/net_interfaces.hpp"
#include "util/log.hpp"

namespace tarnis::lights::dmx {

namespace {

constexpr auto kLocalAddressesRefresh = std::chrono::seconds(1);

constexpr std::size_t kBatchDatagrams = 16;

bool stopped(const ListenerLink& link) { return link.stop->load(std::memory_order_acquire); }

// The receive buffers of one listener, allocated once: a receive takes every
// datagram already queued (up to kBatchDatagrams) in one call, each in its
// own buffer of the protocol's size, so a console's burst of universes costs
// one wake-up rather than one per packet.
struct ReceiveBatch {
  explicit ReceiveBatch(std::size_t datagram_bytes)
      : slot_bytes(datagram_bytes), storage(kBatchDatagrams * datagram_bytes) {}

  // How many datagrams arrived (0 on time-out, wake-up or error).
  std::size_t receive(const platform::UdpSocket& socket, const ListenerLink& link) {
    const auto got = socket.receive_batch(storage, slot_bytes, datagrams, kReceiveTimeout, link.wake.get());
    return got ? *got : 0;
  }
  std::span<const std::uint8_t> bytes(std::size_t i) const {
    return std::span(storage).subspan(i * slot_bytes, datagrams[i].size);
  }

  std::size_t slot_bytes;
  std::vector<std::uint8_t> storage;
  std::array<platform::Datagram, kBatchDatagrams> datagrams{};
};

// Answers ArtPolls within the limits of poll_answer.hpp.
class PollAnswerer {
 public:
  void answer(const platform::UdpSocket& socket, DmxStore& store, platform::Ipv4Endpoint poller) {
    const Instant now = store.now();
    const DmxStore::Wanted wanted = store.wanted();
    const std::vector<std::uint16_t> universes = poll_reply_universes(wanted.universes);
    const std::vector<platform::Ipv4Endpoint> destinations =
        poll_reply_destinations(poller, is_local_poller(poller.address, local_addresses(now)));
    if (destinations.empty() || !limiter_.admit(poller, universes.size() * destinations.size(), now)) return;

    const std::uint32_t local =
        platform::UdpSocket::local_address_facing({poller.address, ARTNET_PORT}).value_or(0);
    for (std::size_t i = 0; i < universes.size(); ++i) {
      const PollReply reply = build_poll_reply(local, universes[i], wanted.from_zero, i + 1);
      for (const platform::Ipv4Endpoint& to : destinations) {
        (void)socket.send_to(reply, to);  // a lost reply is answered at the next poll
      }
    }
  }

 private:
  // The machine's addresses, read at most once a second: polls may come fast.
  const std::vector<std::uint32_t>& local_addresses(Instant now) {
    if (!read_at_ || now - *read_at_ >= kLocalAddressesRefresh) {
      auto read = platform::ipv4_addresses();
      local_ = read ? platform::address_values(*read) : std::vector<std::uint32_t>{};
      read_at_ = now;
    }
    return local_;
  }

  PollLimiter limiter_;
  std::vector<std::uint32_t> local_;
  std::optional<Instant> read_at_;
};

// The multicast memberships of the sACN listener: on its bound socket while
// the system allows, then on membership-only sockets.
class Memberships {
 public:
  explicit Memberships(const platform::UdpSocket& bound) : bound_(bound) {}

  bool join(std::uint16_t universe, std::uint32_t interface_address) {
    const std::pair key{universe, interface_address};
    if (joined_.count(key) != 0) return true;
    if (joined_.size() >= kMaxMemberships) return false;
    const std::uint32_t group = sacn_group(universe);
    if (!bound_full_) {
      const platform::JoinOutcome outcome = bound_.join_multicast(group, interface_address);
      if (outcome == platform::JoinOutcome::Joined) return add(key);
      if (outcome == platform::JoinOutcome::Failed) return false;
      bound_full_ = true;
    }
    if (!extra_.empty()) {
      const platform::JoinOutcome outcome = extra_.back().join_multicast(group, interface_address);
      if (outcome == platform::JoinOutcome::Joined) return add(key);
      if (outcome == platform::JoinOutcome::Failed) return false;
    }
    auto fresh = platform::UdpSocket::open();
    // A fresh socket refused too: the limit is not per socket here, and the
    // socket is not kept.
    if (!fresh || fresh->join_multicast(group, interface_address) != platform::JoinOutcome::Joined) return false;
    extra_.push_back(std::move(fresh).value());
    return add(key);
  }

 private:
  bool add(std::pair<std::uint16_t, std::uint32_t> key) {
    joined_.insert(key);
    return true;
  }

  const platform::UdpSocket& bound_;
  std::vector<platform::UdpSocket> extra_;
  std::set<std::pair<std::uint16_t, std::uint32_t>> joined_;
  bool bound_full_ = false;
};

void join_pass(DmxStore& store, Memberships& memberships) {
  const std::vector<std::uint16_t> wanted = store.wanted().universes;
  const std::vector<std::uint32_t> cards = multicast_interfaces();
  std::size_t ok = 0;
  std::size_t failed = 0;
  for (std::size_t i = 0; i < std::min(wanted.size(), kMaxJoinedUniverses); ++i) {
    for (const std::uint32_t card : cards) {
      if (memberships.join(wanted[i], card)) {
        ++ok;
      } else {
        ++failed;
      }
    }
  }
  if (failed != 0) {
    util::logger("tarnis::lights::dmx")->debug("sACN: {} of {} multicast joins failed", failed, ok + failed);
  }
  store.set_sacn_status(sacn_status_line(wanted.empty(), ok, failed, cards.size()));
}

}  // namespace

StatusLine sacn_status_line(bool wanted_empty, std::size_t ok, std::size_t failed, std::size_t cards) {
  const auto port = i18n::arg("SACN_PORT", SACN_PORT);
  if (wanted_empty) {
    return status_line(i18n::key("sACN: nghe cổng {SACN_PORT} (chưa có universe cần nghe: chỉ nhận unicast)"), port);
  }
  if (ok == 0) return status_line(i18n::key("sACN: nghe cổng {SACN_PORT} (chỉ unicast — không join được multicast)"), port);
  if (failed == 0) return status_line(i18n::key("sACN: nghe cổng {SACN_PORT} (multicast trên {} card mạng)"), port, cards);
  return status_line(i18n::key("sACN: nghe cổng {SACN_PORT} (multicast {ok}/{} nhóm, {} card mạng)"), port,
                     i18n::arg("ok", ok), ok + failed, cards);
}

util::Result<platform::UdpSocket> bind_udp(std::uint16_t port) {
  return platform::UdpSocket::bind({0, port}, platform::BindOptions{true, true, kReceiveTimeout});
}

std::vector<std::uint32_t> multicast_interfaces(const util::Result<std::vector<std::uint32_t>>& addresses) {
  std::vector<std::uint32_t> out;
  if (addresses) {
    for (const std::uint32_t a : *addresses) {
      if ((a >> 24) == 127 || (a >> 16) == 0xa9fe) continue;
      out.push_back(a);
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  if (out.empty()) out.push_back(0);
  return out;
}

std::vector<std::uint32_t> multicast_interfaces() {
  auto read = platform::ipv4_addresses();
  if (!read) return multicast_interfaces(util::Result<std::vector<std::uint32_t>>(std::move(read).error()));
  return multicast_interfaces(platform::address_values(*read));
}

void artnet_listener(const ListenerLink& link) {
  DmxStore& store = *link.store;
  auto bound = bind_udp(ARTNET_PORT);
  if (!bound) {
    util::logger("tarnis::lights::dmx")->warn("Art-Net: cannot bind port {}: {}", ARTNET_PORT, bound.error().message());
    store.set_artnet_status(status_line(i18n::key("Art-Net: không mở được cổng {ARTNET_PORT} ({e})"),
                                        i18n::arg("ARTNET_PORT", ARTNET_PORT), i18n::arg("e", bound.error())));
    return;
  }
  store.set_artnet_status(status_line(i18n::key("Art-Net: nghe cổng {ARTNET_PORT}"), i18n::arg("ARTNET_PORT", ARTNET_PORT)));

  const platform::UdpSocket& socket = *bound;
  (void)socket.set_receive_buffer(kReceiveBufferBytes);  // the default size still works
  ReceiveBatch batch(kArtnetBufferBytes);
  std::string sender;
  PollAnswerer polls;
  while (!stopped(link)) {
    const auto count = batch.receive(socket, link);
    for (std::size_t i = 0; i < count; ++i) {
      const platform::Datagram& got = batch.datagrams[i];
      const ArtnetPacket packet = parse_artnet(batch.bytes(i));
      if (const auto* dmx = std::get_if<ArtDmx>(&packet)) {
        const bool from_zero = store.artnet_from_zero();
        if (dmx->port_address == 0 && !from_zero) {
          store.note_ignored_zero();
          continue;
        }
        platform::ipv4_text(got.from.address, sender);
        store.store(artnet_universe(dmx->port_address, from_zero), dmx->data, sender, kArtnetLabel, 100);
      } else if (std::holds_alternative<ArtPoll>(packet)) {
        polls.answer(socket, store, got.from);
      }
    }
  }
}

void sacn_listener(const ListenerLink& link) {
  DmxStore& store = *link.store;
  auto bound = bind_udp(SACN_PORT);
  if (!bound) {
    util::logger("tarnis::lights::dmx")->warn("sACN: cannot bind port {}: {}", SACN_PORT, bound.error().message());
    store.set_sacn_status(status_line(i18n::key("sACN: không mở được cổng {SACN_PORT} ({e})"),
                                      i18n::arg("SACN_PORT", SACN_PORT), i18n::arg("e", bound.error())));
    return;
  }

  const platform::UdpSocket& socket = *bound;
  (void)socket.set_receive_buffer(kReceiveBufferBytes);
  Memberships memberships(socket);
  // The first pass runs before the first receive and sets the status.
  Instant last_pass = store.now() - std::chrono::seconds(10);
  std::uint64_t passed_generation = store.wanted_generation();
  ReceiveBatch batch(kSacnBufferBytes);
  std::string sender;
  while (!stopped(link)) {
    const Instant now = store.now();
    const std::uint64_t generation = store.wanted_generation();
    if (now - last_pass > kJoinInterval || generation != passed_generation) {
      last_pass = now;
      passed_generation = generation;
      join_pass(store, memberships);
    }
    const auto count = batch.receive(socket, link);
    for (std::size_t i = 0; i < count; ++i) {
      const std::optional<SacnDmx> packet = parse_sacn(batch.bytes(i));
      if (!packet) continue;
      platform::ipv4_text(batch.datagrams[i].from.address, sender);
      if (packet->terminated) {
        store.release(packet->universe, sender);
      } else {
        store.store(packet->universe, packet->data, sender, kSacnLabel, packet->priority);
      }
    }
  }
}

}  // namespace tarnis::lights::dmx
