#pragma once
// The one place where received DMX lives. The "artnet" and "sacn" listener
// threads write every accepted universe into a DmxStore; the light engine
// copies the fresh universes once per frame; the status line reads the
// listeners' texts and the recent senders. One mutex guards everything, and
// no operation waits on the network while holding it.
//
// Merge rule, per universe: a packet of priority greater than or equal to
// the slot's wins; a lower one wins only once the slot has been silent for
// 2.5 s, or when it comes from the slot's own sender (a console lowering its
// own priority). There is no per-channel merge: the whole universe follows
// the latest accepted packet. An sACN sender that ends its stream
// (Stream_Terminated) makes its own slot stale at once (`release`).
//
// The store is bounded against floods: a universe the patch does not want
// gets a slot only while fewer than kMaxOutsideSlots such slots exist and its
// sender holds fewer than kMaxOutsideSlotsPerSender of them; outside slots
// no longer fresh are reused first. Wanted universes always get one.
//
// Freshness depends on the protocol that last wrote a slot: Art-Net lets a
// sender repeat an unchanged universe only every 4 s (its keep-alive, and
// common senders do exactly that), so an Art-Net slot stays fresh 4.5 s; an
// sACN source repeats at least every second and E1.31 declares its data lost
// after 2.5 s, so an sACN slot keeps 3 s.
//
// Time: every age is measured on the injected monotonic clock (the steady
// clock in the program), so tests age slots without sleeping.

#include <array>
#include <atomic>
#include <bitset>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "i18n/i18n.hpp"

namespace tarnis::lights::dmx {

using Instant = std::chrono::steady_clock::time_point;
// A monotonic clock; tests hand in a manual one.
using ClockSource = std::function<Instant()>;
Instant steady_now();

inline constexpr std::size_t kUniverseBytes = 512;
using UniverseData = std::array<std::uint8_t, kUniverseBytes>;
// Universe number to its 512 slot values (start code not included).
using DmxSnapshot = std::map<std::uint16_t, UniverseData>;

// The protocol labels a slot carries (static texts).
inline constexpr std::string_view kArtnetLabel = "Art-Net";
inline constexpr std::string_view kSacnLabel = "sACN";

// A slot is fresh (in `snapshot`, `recent_slots`, the status and the
// console-is-driving test) while younger than its protocol's figure.
inline constexpr float kArtnetFreshSeconds = 4.5f;
inline constexpr float kSacnFreshSeconds = 3.0f;
// A lower-priority sender takes over a slot silent at least this long,
// whatever the protocol.
inline constexpr float kTakeOverSeconds = 2.5f;
// Ignored Art-Net port-address 0 packets stay in the status this long.
inline constexpr float kIgnoredZeroSeconds = 3.0f;
inline constexpr std::size_t kMaxOutsideSlots = 2048;
inline constexpr std::size_t kMaxOutsideSlotsPerSender = 512;

// What a packet reads and writes besides the data comes first, together.
struct UniverseSlot {
  std::string source;      // the sender's IPv4 address, dotted decimal, no port
  Instant time{};          // last accepted write, on the store's clock
  std::string_view label;  // kArtnetLabel or kSacnLabel: who wrote last
  std::uint8_t priority = 0;  // Art-Net 100; sACN as sent
  // The sender ended its stream (sACN Stream_Terminated): the slot counts as
  // silent from then on, until the next accepted write.
  bool released = false;
  // The universe was not wanted when last counted (set_wanted keeps it
  // current): the slot is bounded.
  bool outside = false;
  UniverseData data{};
};

// The age of a slot written at `time`, in seconds (0 for a time ahead of `now`).
float age_seconds(Instant time, Instant now);
// kArtnetFreshSeconds for kArtnetLabel, else kSacnFreshSeconds.
float fresh_seconds(std::string_view label);
// Younger than its protocol's fresh figure and not released.
bool is_fresh(const UniverseSlot& slot, Instant now);

// A listener's status as it words it: the source template and the message
// formatted from it in the source language. It is translated where it is
// shown, so that a language change reaches a status written long before.
struct StatusLine {
  std::string_view tpl;  // a literal of the program
  std::string message;

  bool empty() const { return message.empty(); }
  std::string shown() const { return i18n::tr_fmt(tpl, message); }
};

// What the store's mutex guards, as the status text and the listeners read it.
struct DmxStoreContents {
  StatusLine artnet_status;  // empty until the listener says
  StatusLine sacn_status;
  std::vector<std::uint16_t> wanted;  // the patch's universes, in the engine's order
  std::map<std::uint16_t, UniverseSlot> universes;
  bool artnet_from_zero = false;  // Art-Net port-address 0 is universe 1
  // The last ArtDmx for port-address 0 dropped because `artnet_from_zero`
  // was off (most consoles' first universe): the status points at the switch.
  std::optional<Instant> ignored_zero_at;
  // ArtPollReply datagrams that could not go at once (the send buffer was
  // full) and were dropped: the poller's next poll is answered.
  std::uint64_t dropped_poll_replies = 0;
};

// Whether an ignored port-address 0 packet arrived within
// kIgnoredZeroSeconds while `artnet_from_zero` is still off.
bool ignoring_artnet_zero(const DmxStoreContents& contents, Instant now);

// The fresh slots (`is_fresh`), in universe order. The pointers are
// valid only while the store's lock is held (inside `DmxStore::read`).
std::vector<std::pair<std::uint16_t, const UniverseSlot*>> recent_slots(const DmxStoreContents& contents, Instant now);

class DmxStore {
 public:
  explicit DmxStore(std::vector<std::uint16_t> wanted = {}, bool from_zero = false, ClockSource clock = steady_now);
  DmxStore(const DmxStore&) = delete;
  DmxStore& operator=(const DmxStore&) = delete;

  // Applies the merge rule. Universe 0 and packets the rule or the bounds
  // refuse are dropped silently; more than 512 data bytes are cut to 512.
  // True when the packet was taken into a universe the patch wants.
  // `stamped`, when given, receives the clock's reading the packet was
  // judged at (unchanged for universe 0): a listener needs the time after
  // each packet and saves a second reading of the clock.
  bool store(std::uint16_t universe, std::span<const std::uint8_t> data, std::string_view source,
             std::string_view label, std::uint8_t priority, Instant* stamped = nullptr);
  // `source` ended its sACN stream on `universe`: when it is the slot's own
  // sender and the slot was last written over sACN, the slot stops being
  // fresh at once (and a lower priority may take it over). Stores nothing.
  void release(std::uint16_t universe, std::string_view source);
  // Replaces the wanted universes and the Art-Net numbering.
  void set_wanted(std::vector<std::uint16_t> universes, bool from_zero);
  // An ArtDmx for port-address 0 arrived while `artnet_from_zero` is off: it
  // is dropped as before, and only its time is kept for the status.
  void note_ignored_zero();
  void note_dropped_poll_replies(std::size_t count);

  // A copy of every fresh universe.
  DmxSnapshot snapshot() const;
  // Some fresh, recent slot whose universe is wanted (any, when the wanted
  // list is empty). Recent: younger than `max_age` for a slot last written
  // over sACN; for one written over Art-Net younger than the larger of
  // `max_age` and kArtnetFreshSeconds, since its sender may stay silent 4 s
  // with nothing lost. The engine asks with kTakeOverSeconds (E1.31's own
  // data-loss time-out).
  bool recent_universe(float max_age) const;

  struct Wanted {
    std::vector<std::uint16_t> universes;
    bool from_zero = false;
  };
  Wanted wanted() const;
  bool artnet_from_zero() const;
  // Counts the changes of the wanted list, so a listener can act on one
  // without copying the list on every receive.
  std::uint64_t wanted_generation() const;
  void set_artnet_status(StatusLine status);
  void set_sacn_status(StatusLine status);

  // Calls `reader` with the contents and the clock's reading, under the lock.
  void read(const std::function<void(const DmxStoreContents&, Instant now)>& reader) const;
  // The store's clock.
  Instant now() const { return steady_ ? steady_now() : clock_(); }

 private:
  // The merge rule and the bounds, for a packet that is not its slot's
  // own sender again (the usual case, which `store` takes itself).
  bool store_other(std::uint16_t universe, std::span<const std::uint8_t> data, std::string_view source,
                   std::string_view label, std::uint8_t priority, Instant now);
  bool admit_outside(std::string_view source, Instant now);
  void reclaim_silent(Instant now);
  void count_outside(const std::string& sender, int delta);

  // What every packet touches, together at the front: a listener woken
  // after a pause finds the store out of the cache, line by line.
  mutable std::mutex mutex_;
  // Every slot of contents_.universes by its universe (null: none): a
  // packet finds its slot in one read rather than a walk down the map,
  // whose nodes a listener woken after a pause finds out of the cache.
  // The pointer itself never changes after construction.
  using SlotIndex = std::array<UniverseSlot*, 65536>;
  std::unique_ptr<SlotIndex> slot_index_;
  // Read on every receive without the lock; written under it.
  std::atomic<std::uint64_t> wanted_generation_{0};
  std::atomic<bool> from_zero_{false};
  // The steady clock itself, read without the call through clock_.
  bool steady_ = false;
  ClockSource clock_;
  DmxStoreContents contents_;
  std::bitset<65536> wanted_set_;
  // Bookkeeping of the bounds: outside slots in all and per sender, and the
  // earliest instant at which one of them may have gone silent.
  std::size_t outside_count_ = 0;
  std::unordered_map<std::string, std::size_t> outside_by_sender_;
  Instant next_reclaim_ = Instant::min();
};

}  // namespace tarnis::lights::dmx
