#include "lights/dmx/listeners.hpp"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <variant>

#include "i18n/i18n.hpp"
#include "lights/dmx/packets.hpp"
#include "lights/dmx/poll_answer.hpp"
#include "platform/neighbours.hpp"
#include "platform/net_interfaces.hpp"
#include "platform/thread.hpp"
#include "util/log.hpp"

namespace tarnis::lights::dmx {

namespace {

constexpr auto kLocalAddressesRefresh = std::chrono::seconds(1);
// What the system showed of a poller's next hop is asked again after this:
// polls may come fast, and an address is answered at most once a second.
constexpr auto kNextHopKeep = std::chrono::milliseconds(200);

constexpr std::size_t kBatchDatagrams = 16;

bool stopped(const std::stop_token& stop) { return stop.stop_requested(); }

// Whether a listener can wait in the receive itself: its owner's interrupt
// ends such a wait.
bool waits_in_receive(const ListenerLink& link) { return platform::kShutdownEndsReceive && link.interrupt != nullptr; }

// The dotted text of the last sender, made again only when the sender
// changes: a console sends every universe from one address.
class SenderText {
 public:
  const std::string& of(std::uint32_t address) {
    if (!made_ || address != address_) {
      platform::ipv4_text(address, text_);
      address_ = address;
      made_ = true;
    }
    return text_;
  }

 private:
  std::uint32_t address_ = 0;
  bool made_ = false;
  std::string text_;
};

// The receive buffers of one listener, allocated once: a receive takes every
// datagram already queued (up to kBatchDatagrams) in one call, each in its
// own buffer of the protocol's size, so a console's burst of universes costs
// one wake-up rather than one per packet.
struct ReceiveBatch {
  // `in_receive`: the listener waits in the receive itself (its owner's
  // interrupt ends it); otherwise in a poll that its time-out and the wake
  // signal end.
  ReceiveBatch(std::size_t datagram_bytes, bool in_receive)
      : slot_bytes(datagram_bytes), storage(kBatchDatagrams * datagram_bytes), in_receive_(in_receive) {}

  // How many datagrams arrived (0 on time-out, wake-up or error).
  std::size_t receive(const platform::UdpSocket& socket, const ListenerLink& link) {
    if (!in_receive_) {
      const auto got = socket.receive_batch(storage, slot_bytes, datagrams, kReceiveTimeout, link.wake.get());
      return got ? *got : 0;
    }
    // Packets that come one at a time (a console spreading its universes
    // over the frame) are taken one per call: asking for more costs a
    // second, failing attempt on every wake-up and the batch call's own
    // bookkeeping. After a run of single calls a batch is asked for again,
    // and bursts keep it; each batch that finds one packet alone doubles
    // the next run (up to kLongestSingles), so that steady single packets
    // rarely pay for the question.
    const bool batch = singles_ >= run_;
    const std::size_t ask = batch ? datagrams.size() : 1;
    const auto got =
        socket.receive_batch_blocking(storage, slot_bytes, std::span(datagrams).first(ask), kReceiveTimeout);
    const std::size_t count = got ? *got : 0;
    if (count > 1) {
      run_ = kSinglesBeforeBatch;
      singles_ = run_;
    } else if (batch) {
      if (count == 1) run_ = std::min(run_ * 2, kLongestSingles);
      singles_ = 0;
    } else {
      ++singles_;
    }
    return count;
  }
  std::span<const std::uint8_t> bytes(std::size_t i) const {
    return std::span(storage).subspan(i * slot_bytes, datagrams[i].size);
  }

  static constexpr std::size_t kSinglesBeforeBatch = 8;
  static constexpr std::size_t kLongestSingles = 256;
  std::size_t slot_bytes;
  std::vector<std::uint8_t> storage;
  std::array<platform::Datagram, kBatchDatagrams> datagrams{};
  bool in_receive_;
  std::size_t run_ = kSinglesBeforeBatch;      // single calls before the next batch is asked for
  std::size_t singles_ = kSinglesBeforeBatch;  // calls since the last one that asked for a batch
};

// Answers ArtPolls within the limits of poll_answer.hpp, between receives.
// A reply never waits for room in the socket's send buffer: one to a
// neighbour that never answers ARP is held there by the system for seconds,
// and a blocking send would stop the thread's reception meanwhile. A reply
// that cannot go now is dropped and counted (the poller's next poll is
// answered). Only known consoles whose replies are seen to leave may fill
// the whole buffer (and this machine's own pollers); everyone else's may
// fill half of it, so the consoles' still find room while others' wait for
// unresolved neighbours. Whether replies leave is asked of the system for
// the poller's address alone (its route and its next hop's neighbour
// entry): one question costs the same however large the neighbour table
// is, so a table of tens of thousands of entries costs reception nothing.
// Where the system does not tell, nothing is shown of anyone's replies but
// this machine's pollers': the others are strangers, held to half the
// buffer (a known console among them has its one trial, to no avail).
class PollAnswerer {
 public:
  explicit PollAnswerer(NextHopSource next_hop) : next_hop_(std::move(next_hop)) {}

  // A console sends dozens of universes a frame: its first packet in a
  // tenth of a second is enough for the limiter.
  void note_console(std::uint32_t address, Instant now) {
    if (address == noted_ && now >= noted_at_ && now - noted_at_ < kNotePause) return;
    limiter_.note_console(address, now);
    noted_ = address;
    noted_at_ = now;
  }

  void answer(const platform::UdpSocket& socket, DmxStore& store, platform::Ipv4Endpoint poller) {
    const Instant now = store.now();
    if (limiter_.answered_lately(poller.address, now)) return;
    const DmxStore::Wanted wanted = store.wanted();
    const std::vector<std::uint16_t> universes = poll_reply_universes(wanted.universes);
    const bool local = is_local_poller(poller.address, local_addresses(now));
    const std::vector<platform::Ipv4Endpoint> destinations = poll_reply_destinations(poller, local);
    if (destinations.empty()) return;
    const Delivery delivery = local ? Delivery::Leaving : delivery_to(poller.address, now);
    const auto use = socket.send_buffer_use();
    const bool trial_in_full = use && use->held < use->size / 4;
    const Answer how = limiter_.answer(poller, universes.size() * destinations.size(), now, delivery, trial_in_full);
    if (how == Answer::None) return;
    const bool whole_buffer = local || limiter_.full_buffer(poller.address, now);

    const std::uint32_t local_address =
        platform::UdpSocket::local_address_facing({poller.address, ARTNET_PORT}).value_or(0);
    if (how == Answer::Probe) {
      // From a socket of its own, closed at once: what waits behind an
      // unresolved address is then no part of the listening socket's buffer.
      const PollReply reply = build_poll_reply(local_address, universes.front(), wanted.from_zero, 1);
      auto probe = platform::UdpSocket::open();
      if (probe && probe->send_now(reply, {poller.address, ARTNET_PORT})) {
        hops_.erase(poller.address);
      } else {
        store.note_dropped_poll_replies(1);
      }
      return;
    }
    std::size_t dropped = 0;
    std::size_t tried = 0;
    for (std::size_t i = 0; i < universes.size(); ++i) {
      const PollReply reply = build_poll_reply(local_address, universes[i], wanted.from_zero, i + 1);
      for (const platform::Ipv4Endpoint& to : destinations) {
        ++tried;
        if (!whole_buffer && half_full(socket)) {
          ++dropped;
        } else if (!socket.send_now(reply, to)) {
          ++dropped;
        }
      }
    }
    if (dropped != 0) store.note_dropped_poll_replies(dropped);
    // What was handed over shows on the next question: the next hop is then
    // being resolved, or resolved.
    if (dropped < tried) hops_.erase(poller.address);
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

  // What the system shows of replies to `address`: they leave once its next
  // hop's hardware address is known; where the system does not tell,
  // nothing is shown (Unproven). Answers are kept kNextHopKeep; at most
  // kLookupsPerSecond questions a second are asked for strangers (a flood
  // of polls from forged addresses would otherwise cost a question each),
  // and those past it count as showing nothing yet. Known consoles are
  // always asked.
  Delivery delivery_to(std::uint32_t address, Instant now) {
    const auto it = hops_.find(address);
    if (it != hops_.end() && now >= it->second.at && now - it->second.at < kNextHopKeep) {
      return it->second.delivery;
    }
    if (!lookups_at_ || now - *lookups_at_ >= std::chrono::seconds(1) || now < *lookups_at_) {
      lookups_at_ = now;
      lookups_ = 0;
    }
    if (lookups_ >= kLookupsPerSecond && !limiter_.known(address, now)) return Delivery::Unproven;
    ++lookups_;
    Hop hop;
    hop.at = now;
    const auto asked = next_hop_ ? next_hop_(address) : query_.ask(address);
    if (!asked) {
      hop.delivery = Delivery::Unproven;
    } else {
      switch (*asked) {
        case platform::NextHop::Local:
        case platform::NextHop::Resolved:
          hop.delivery = Delivery::Leaving;
          break;
        case platform::NextHop::Resolving:
          hop.delivery = Delivery::Piling;
          break;
        case platform::NextHop::Unknown:
          hop.delivery = Delivery::Unproven;
          break;
      }
    }
    if (hops_.size() >= kMaxHops) hops_.clear();
    hops_[address] = hop;
    return hop.delivery;
  }

  static bool half_full(const platform::UdpSocket& socket) {
    const auto use = socket.send_buffer_use();
    return use && use->held >= use->size / 2;
  }

  struct Hop {
    Instant at{};
    Delivery delivery = Delivery::Unproven;
  };

  PollLimiter limiter_;
  std::vector<std::uint32_t> local_;
  std::optional<Instant> read_at_;
  static constexpr auto kNotePause = std::chrono::milliseconds(100);
  static constexpr std::size_t kMaxHops = 4096;
  static constexpr std::size_t kLookupsPerSecond = 2000;
  std::uint32_t noted_ = 0;
  Instant noted_at_{};
  NextHopSource next_hop_;
  platform::NextHopQuery query_;
  std::unordered_map<std::uint32_t, Hop> hops_;
  std::optional<Instant> lookups_at_;
  std::size_t lookups_ = 0;
};

// A card to join multicast on: its address and its interface's index
// (0: unknown, the address alone names it).
struct Card {
  std::uint32_t address = 0;
  std::uint32_t index = 0;
};

// The cards of multicast_interfaces(), each with its interface's index now.
std::vector<Card> multicast_cards() {
  auto read = platform::ipv4_interface_addresses();
  if (!read) return {Card{}};
  std::vector<std::uint32_t> addresses;
  addresses.reserve(read->size());
  for (const platform::Ipv4InterfaceAddress& a : *read) addresses.push_back(a.address);
  std::vector<Card> out;
  for (const std::uint32_t address : multicast_interfaces(addresses)) {
    const auto it = std::find_if(read->begin(), read->end(),
                                 [&](const platform::Ipv4InterfaceAddress& a) { return a.address == address; });
    out.push_back({address, it != read->end() ? it->interface_index : 0});
  }
  return out;
}

// The multicast memberships of the sACN listener: on its bound socket while
// the system allows, then on membership-only sockets. A membership belongs
// to one card (address and interface index): when the card goes, or comes
// back as a new interface with the same address (a cable pulled and put
// back on a USB adapter, a virtual card made again), the system has ended
// the membership though the socket still counts it, so it is left and
// joined afresh on the card there is now.
class Memberships {
 public:
  explicit Memberships(const platform::UdpSocket& bound) : bound_(bound) {}

  // Ends the memberships whose card is not among `cards`, and closes the
  // membership-only sockets left without any.
  void retire(const std::vector<Card>& cards) {
    for (auto it = joined_.begin(); it != joined_.end();) {
      const auto& [key, held] = *it;
      const bool present = std::any_of(cards.begin(), cards.end(), [&](const Card& c) {
        return c.address == key.second && c.index == held.card_index;
      });
      if (present) {
        ++it;
        continue;
      }
      const platform::UdpSocket& socket = held.holder != nullptr ? held.holder->socket : bound_;
      (void)socket.leave_multicast(sacn_group(key.first), key.second, held.card_index);
      if (held.holder != nullptr) {
        --held.holder->count;
        held.holder->full = false;
      } else {
        bound_full_ = false;
      }
      it = joined_.erase(it);
    }
    extra_.remove_if([](const Holder& h) { return h.count == 0; });
  }

  bool join(std::uint16_t universe, const Card& card) {
    const std::pair key{universe, card.address};
    if (joined_.count(key) != 0) return true;  // on this very card: retire() ran first
    if (joined_.size() >= kMaxMemberships) return false;
    const std::uint32_t group = sacn_group(universe);
    if (!bound_full_) {
      const platform::JoinOutcome outcome = bound_.join_multicast(group, card.address, card.index);
      if (outcome == platform::JoinOutcome::Joined) return add(key, card, nullptr);
      if (outcome == platform::JoinOutcome::Failed) return false;
      bound_full_ = true;
    }
    for (Holder& holder : extra_) {
      if (holder.full) continue;
      const platform::JoinOutcome outcome = holder.socket.join_multicast(group, card.address, card.index);
      if (outcome == platform::JoinOutcome::Joined) return add(key, card, &holder);
      if (outcome == platform::JoinOutcome::Failed) return false;
      holder.full = true;
    }
    auto fresh = platform::UdpSocket::open();
    // A fresh socket refused too: the limit is not per socket here, and the
    // socket is not kept.
    if (!fresh || fresh->join_multicast(group, card.address, card.index) != platform::JoinOutcome::Joined) return false;
    extra_.push_back({std::move(fresh).value(), 0, false});
    return add(key, card, &extra_.back());
  }

 private:
  // A membership-only socket and how many memberships it holds.
  struct Holder {
    platform::UdpSocket socket;
    std::size_t count = 0;
    bool full = false;  // it refused one for the system's per-socket limit
  };
  struct Held {
    std::uint32_t card_index = 0;
    Holder* holder = nullptr;  // null: the bound socket
  };

  bool add(std::pair<std::uint16_t, std::uint32_t> key, const Card& card, Holder* holder) {
    joined_.emplace(key, Held{card.index, holder});
    if (holder != nullptr) ++holder->count;
    return true;
  }

  const platform::UdpSocket& bound_;
  std::list<Holder> extra_;  // a list: memberships point at their holder
  std::map<std::pair<std::uint16_t, std::uint32_t>, Held> joined_;  // by universe and card address
  bool bound_full_ = false;
};

void join_pass(DmxStore& store, Memberships& memberships) {
  const std::vector<std::uint16_t> wanted = store.wanted().universes;
  const std::vector<Card> cards = multicast_cards();
  memberships.retire(cards);
  std::size_t ok = 0;
  std::size_t failed = 0;
  for (std::size_t i = 0; i < std::min(wanted.size(), kMaxJoinedUniverses); ++i) {
    for (const Card& card : cards) {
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

// When the sACN listener joins: a pass every kJoinInterval and whenever the
// wanted list changes.
class JoinSchedule {
 public:
  JoinSchedule(DmxStore& store, const platform::UdpSocket& socket)
      : store_(store),
        memberships_(socket),
        last_pass_(store.now() - std::chrono::seconds(10)),  // the first look runs a pass
        passed_generation_(store.wanted_generation()) {}

  // Runs a pass when one is due at `now`.
  void look(Instant now) {
    const std::uint64_t generation = store_.wanted_generation();
    if (now - last_pass_ > kJoinInterval || generation != passed_generation_) {
      last_pass_ = now;
      passed_generation_ = generation;
      join_pass(store_, memberships_);
    }
  }

 private:
  DmxStore& store_;
  Memberships memberships_;
  Instant last_pass_;
  std::uint64_t passed_generation_;
};

// Looks at the join schedule every kReceiveTimeout until stopped, on a
// thread of its own: the receiving thread then waits in its receive without
// a time-out, and no timer is armed and disarmed for every datagram. Named
// as the listener, whose work it is. Not started (an empty handle) where
// the system refuses a thread.
std::jthread spawn_joins(JoinSchedule& schedule, DmxStore& store) {
  try {
    return platform::spawn_named("sacn", [&schedule, &store](std::stop_token stop) {
      std::mutex mutex;
      std::condition_variable_any pause;
      std::unique_lock lock(mutex);
      while (!stop.stop_requested()) {
        pause.wait_for(lock, stop, kReceiveTimeout, [] { return false; });
        if (!stop.stop_requested()) schedule.look(store.now());
      }
    });
  } catch (const std::system_error& e) {
    util::logger("tarnis::lights::dmx")->warn("cannot start the sACN join thread: {}", e.what());
    return {};
  }
}

}  // namespace

void ReceiveInterrupt::attach(const platform::UdpSocket* socket) {
  std::lock_guard lock(mutex_);
  sockets_.push_back(socket);
  if (interrupted_) socket->shutdown_receive();
}

void ReceiveInterrupt::detach(const platform::UdpSocket* socket) {
  std::lock_guard lock(mutex_);
  std::erase(sockets_, socket);
}

void ReceiveInterrupt::interrupt() {
  std::lock_guard lock(mutex_);
  interrupted_ = true;
  for (const platform::UdpSocket* socket : sockets_) socket->shutdown_receive();
}

namespace {

// Keeps a listener's socket attached to its owner's interrupt while it
// receives; detached before the socket closes.
class Attached {
 public:
  Attached(const ListenerLink& link, const platform::UdpSocket& socket) : link_(link), socket_(socket) {
    if (link_.interrupt) link_.interrupt->attach(&socket_);
  }
  ~Attached() {
    if (link_.interrupt) link_.interrupt->detach(&socket_);
  }
  Attached(const Attached&) = delete;
  Attached& operator=(const Attached&) = delete;

 private:
  const ListenerLink& link_;
  const platform::UdpSocket& socket_;
};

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

util::Result<platform::UdpSocket> bind_udp(std::uint16_t port, bool timed) {
  return platform::UdpSocket::bind(
      {0, port}, platform::BindOptions{true, true, timed ? std::optional(kReceiveTimeout) : std::nullopt});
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
  // Its own time-out only bounds a receive that waits in the system call;
  // that one is ended by the interrupt, and the other kind waits in a poll
  // with its own limit.
  auto bound = bind_udp(ARTNET_PORT, false);
  if (!bound) {
    util::logger("tarnis::lights::dmx")->warn("Art-Net: cannot bind port {}: {}", ARTNET_PORT, bound.error().message());
    store.set_artnet_status(status_line(i18n::key("Art-Net: không mở được cổng {ARTNET_PORT} ({e})"),
                                        i18n::arg("ARTNET_PORT", ARTNET_PORT), i18n::arg("e", bound.error())));
    return;
  }
  store.set_artnet_status(status_line(i18n::key("Art-Net: nghe cổng {ARTNET_PORT}"), i18n::arg("ARTNET_PORT", ARTNET_PORT)));

  const platform::UdpSocket& socket = *bound;
  (void)socket.set_receive_buffer(kReceiveBufferBytes);  // the default size still works
  const Attached attached(link, socket);
  ReceiveBatch batch(kArtnetBufferBytes, waits_in_receive(link));
  SenderText sender;
  PollAnswerer polls(link.next_hop);
  while (!stopped(link.stop)) {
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
        // Only DMX that the patch listens to, and that the store took, makes
        // a console: anyone can send a packet to a universe nobody watches.
        Instant stamped{};
        if (store.store(artnet_universe(dmx->port_address, from_zero), dmx->data, sender.of(got.from.address),
                        kArtnetLabel, 100, &stamped)) {
          polls.note_console(got.from.address, stamped);
        }
      } else if (std::holds_alternative<ArtPoll>(packet)) {
        polls.answer(socket, store, got.from);
      }
    }
  }
}

void sacn_listener(const ListenerLink& link) {
  DmxStore& store = *link.store;
  // Where the interrupt ends its receives, the socket needs no time-out of
  // its own: the joins run on their own thread.
  const bool in_receive = waits_in_receive(link);
  auto bound = bind_udp(SACN_PORT, !in_receive);
  if (!bound) {
    util::logger("tarnis::lights::dmx")->warn("sACN: cannot bind port {}: {}", SACN_PORT, bound.error().message());
    store.set_sacn_status(status_line(i18n::key("sACN: không mở được cổng {SACN_PORT} ({e})"),
                                      i18n::arg("SACN_PORT", SACN_PORT), i18n::arg("e", bound.error())));
    return;
  }

  const platform::UdpSocket& socket = *bound;
  (void)socket.set_receive_buffer(kReceiveBufferBytes);
  const Attached attached(link, socket);
  JoinSchedule joins(store, socket);
  // The first pass runs before the first receive and sets the status.
  joins.look(store.now());
  // Ended (stopped and joined) before the schedule and the socket go.
  std::jthread join_thread = in_receive ? spawn_joins(joins, store) : std::jthread();
  // The owner's stop wakes the join thread at once, beside this one, so
  // that it has ended by the time this one waits for it.
  const std::stop_callback stop_joins(link.stop, [&join_thread] { join_thread.request_stop(); });
  // Without the join thread the listener looks at the schedule itself,
  // between receives that its time-out (or the wake signal) ends.
  const bool looks = !join_thread.joinable();
  ReceiveBatch batch(kSacnBufferBytes, !looks);
  SenderText sender;
  while (!stopped(link.stop)) {
    if (looks) joins.look(store.now());
    const auto count = batch.receive(socket, link);
    for (std::size_t i = 0; i < count; ++i) {
      const std::optional<SacnDmx> packet = parse_sacn(batch.bytes(i));
      if (!packet) continue;
      const std::string& from = sender.of(batch.datagrams[i].from.address);
      if (packet->terminated) {
        store.release(packet->universe, from);
      } else {
        store.store(packet->universe, packet->data, from, kSacnLabel, packet->priority);
      }
    }
  }
}

}  // namespace tarnis::lights::dmx
