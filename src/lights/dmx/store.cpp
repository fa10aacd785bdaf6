/*
 * Keeps the latest accepted DMX values of each universe and decides which sender may write them. A
 * packet enters through `store`, which handles a slot's own sender itself and leaves a new
 * universe or a rival sender to `store_other`. The map owns the slots, while a flat index of
 * pointers finds them, so the two must change together. Unwanted universes are also counted per
 * sender, and stale ones are erased when another unwanted universe asks for a slot. The private
 * helpers take no lock and rely on their caller holding the mutex.
 */
#include "lights/dmx/store.hpp"

#include <algorithm>

namespace tarnis::lights::dmx {

namespace {

// The same limits as the float constants in the header, kept as durations because a scan time is
// computed by adding them to an Instant. The assertions below stop the build if the two forms
// drift apart.
constexpr auto kArtnetFresh = std::chrono::milliseconds(4500);
constexpr auto kSacnFresh = std::chrono::milliseconds(3000);
static_assert(kArtnetFresh.count() == static_cast<long>(kArtnetFreshSeconds * 1000));
static_assert(kSacnFresh.count() == static_cast<long>(kSacnFreshSeconds * 1000));
// Scans for silent outside slots run at most this often, so a flood of new
// universes cannot make every packet walk the whole map.
constexpr auto kReclaimPause = std::chrono::milliseconds(50);

// This limit is shorter than both freshness limits, so a slot can still be fresh and yet open to a
// lower priority: at 2.6 s of silence it is still in the snapshot, but a weaker sender may replace
// it.
bool silent_for_take_over(const UniverseSlot& slot, Instant now) {
  return slot.released || age_seconds(slot.time, now) >= kTakeOverSeconds;
}

// When a slot written at `time` stops being fresh.
Instant fresh_until(const UniverseSlot& slot) {
  // Leaves `released` out of account, so it holds only for a slot already found fresh, as in
  // `reclaim_silent`.
  return slot.time + (slot.label == kArtnetLabel ? kArtnetFresh : kSacnFresh);
}

}  // namespace

Instant steady_now() { return std::chrono::steady_clock::now(); }

float age_seconds(Instant time, Instant now) {
  if (time >= now) return 0.0f;
  const auto elapsed = now - time;
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - whole);
  return static_cast<float>(whole.count()) + static_cast<float>(nanos.count()) / 1e9f;
}

float fresh_seconds(std::string_view label) {
  return label == kArtnetLabel ? kArtnetFreshSeconds : kSacnFreshSeconds;
}

bool is_fresh(const UniverseSlot& slot, Instant now) {
  // The comparison is strict: an Art-Net slot aged exactly 4.5 s is stale, which agrees with a
  // scan falling due at the very instant `fresh_until` gives.
  return !slot.released && age_seconds(slot.time, now) < fresh_seconds(slot.label);
}

bool ignoring_artnet_zero(const DmxStoreContents& contents, Instant now) {
  // Turning the numbering switch on ends the notice at once, although the recorded time stays.
  return !contents.artnet_from_zero && contents.ignored_zero_at &&
         age_seconds(*contents.ignored_zero_at, now) < kIgnoredZeroSeconds;
}

std::vector<std::pair<std::uint16_t, const UniverseSlot*>> recent_slots(const DmxStoreContents& contents,
                                                                        Instant now) {
  std::vector<std::pair<std::uint16_t, const UniverseSlot*>> out;
  for (const auto& [universe, slot] : contents.universes) {
    if (is_fresh(slot, now)) out.emplace_back(universe, &slot);
  }
  return out;
}

DmxStore::DmxStore(std::vector<std::uint16_t> wanted, bool from_zero, ClockSource clock)
    : slot_index_(std::make_unique<SlotIndex>()), clock_(std::move(clock)) {
  // Recognises the default clock by its function pointer, so that `now` can skip the std::function
  // call. Any other callable, even a lambda that calls `steady_now`, goes through `clock_`.
  const auto* plain = clock_.target<Instant (*)()>();
  steady_ = plain != nullptr && *plain == &steady_now;
  for (const std::uint16_t u : wanted) wanted_set_.set(u);
  contents_.wanted = std::move(wanted);
  contents_.artnet_from_zero = from_zero;
  from_zero_.store(from_zero, std::memory_order_relaxed);
}

bool DmxStore::store(std::uint16_t universe, std::span<const std::uint8_t> data, std::string_view source,
                     std::string_view label, std::uint8_t priority, Instant* stamped) {
  if (universe == 0) return false;
  if (data.size() > kUniverseBytes) data = data.first(kUniverseBytes);
  // The universe's index entry is fetched while the lock is taken.
#if defined(__GNUC__)
  __builtin_prefetch(&(*slot_index_)[universe]);
#endif
  std::lock_guard lock(mutex_);
  // Read under the lock, so that successive writes carry times in the order in which they took the
  // mutex.
  const Instant now = this->now();
  if (stamped != nullptr) *stamped = now;
  UniverseSlot* const slot = (*slot_index_)[universe];
  if (slot != nullptr && slot->source == source) {
    // The slot's own sender again: the merge rule always takes it, and the
    // bounds count nothing new.
    std::copy(data.begin(), data.end(), slot->data.begin());
    slot->time = now;
    // Label and priority follow each packet, even a lower one: a sender dropping from 150 to 80
    // loses the slot to another sender's next packet at 100.
    slot->label = label;
    slot->priority = priority;
    slot->released = false;
    // An outside slot has been written too, yet the result is false because the patch does not
    // listen to it.
    return !slot->outside;
  }
  return store_other(universe, data, source, label, priority, now);
}

// Out of line: the usual case's code stays small, and a listener woken after
// a pause fetches less of it.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
bool DmxStore::store_other(std::uint16_t universe, std::span<const std::uint8_t> data, std::string_view source,
                           std::string_view label, std::uint8_t priority, Instant now) {
  // A reference into the index, so assigning `held` below also registers the new slot there.
  UniverseSlot*& held = (*slot_index_)[universe];
  if (held == nullptr) {
    const bool outside = !wanted_set_.test(universe);
    if (outside && !admit_outside(source, now)) return false;
    // std::map never moves its nodes, so this pointer stays valid until this very entry is erased.
    held = &contents_.universes.emplace(universe, UniverseSlot{}).first->second;
    UniverseSlot& slot = *held;
    slot.source.assign(source);
    slot.priority = priority;
    slot.outside = outside;
    if (outside) count_outside(slot.source, +1);
  } else {
    const UniverseSlot& slot = *held;
    // With the slot held at 100, a packet at 80 is refused until 2.5 s of silence, while another
    // sender's packet at 100 wins at once.
    if (priority < slot.priority && !silent_for_take_over(slot, now) && slot.source != source) return false;
  }
  UniverseSlot& slot = *held;
  // The count moves from the old sender to the new one and the total is unchanged. The decrement
  // must come before the assignment, since `slot.source` is the key it is counted under.
  if (slot.outside && slot.source != source) {
    count_outside(slot.source, -1);
    slot.source.assign(source);
    count_outside(slot.source, +1);
  } else {
    slot.source.assign(source);
  }
  std::copy(data.begin(), data.end(), slot.data.begin());
  slot.time = now;
  slot.label = label;
  slot.priority = priority;
  slot.released = false;
  return !slot.outside;
}

void DmxStore::release(std::uint16_t universe, std::string_view source) {
  std::lock_guard lock(mutex_);
  UniverseSlot* held = (*slot_index_)[universe];
  if (held == nullptr) return;
  UniverseSlot& slot = *held;
  // An address can send both protocols into one slot; the end of its sACN stream must not silence
  // a slot it last wrote over Art-Net.
  if (slot.label != kSacnLabel || slot.source != source) return;
  slot.released = true;
  // The slot went stale earlier than the last scan foresaw, so the next request for an outside
  // slot must scan again. Instant::min() is only ever compared, never subtracted from.
  if (slot.outside) next_reclaim_ = Instant::min();
}

void DmxStore::set_wanted(std::vector<std::uint16_t> universes, bool from_zero) {
  std::lock_guard lock(mutex_);
  contents_.artnet_from_zero = from_zero;
  // Done before the early return below, so that the switch takes effect even when the list is
  // unchanged.
  from_zero_.store(from_zero, std::memory_order_relaxed);
  // The engine calls this every frame, nearly always with the same list.
  if (universes == contents_.wanted) return;
  wanted_set_.reset();
  for (const std::uint16_t u : universes) wanted_set_.set(u);
  contents_.wanted = std::move(universes);
  // The comparison above includes order, so {1, 2} becoming {2, 1} counts as a change too.
  wanted_generation_.fetch_add(1, std::memory_order_release);
  // Existing slots keep their data and are only reclassified, which can lift the outside count
  // above its bound; new outside slots are then refused until it falls.
  for (auto& [universe, slot] : contents_.universes) {
    const bool outside = !wanted_set_.test(universe);
    if (outside == slot.outside) continue;
    slot.outside = outside;
    count_outside(slot.source, outside ? +1 : -1);
  }
  // Scans skip wanted slots, so one that has just become outside may be stale already without the
  // planned scan time reflecting it.
  next_reclaim_ = Instant::min();
}

void DmxStore::note_ignored_zero() {
  std::lock_guard lock(mutex_);
  contents_.ignored_zero_at = now();
}

void DmxStore::note_dropped_poll_replies(std::size_t count) {
  std::lock_guard lock(mutex_);
  contents_.dropped_poll_replies += count;
}

DmxSnapshot DmxStore::snapshot() const {
  std::lock_guard lock(mutex_);
  DmxSnapshot out;
  for (const auto& [universe, slot] : contents_.universes) {
    if (is_fresh(slot, now())) out.emplace_hint(out.end(), universe, slot.data);
  }
  return out;
}

bool DmxStore::recent_universe(float max_age) const {
  std::lock_guard lock(mutex_);
  const Instant now = this->now();
  const bool any = contents_.wanted.empty();
  const float artnet_age = std::max(max_age, kArtnetFreshSeconds);
  for (const auto& [universe, slot] : contents_.universes) {
    if (!any && !wanted_set_.test(universe)) continue;
    if (slot.released) continue;
    // With `max_age` 2.5, an Art-Net slot 4 s old still counts, while an sACN slot 2.6 s old does
    // not.
    const float limit = slot.label == kArtnetLabel ? artnet_age : max_age;
    if (age_seconds(slot.time, now) < limit) return true;
  }
  return false;
}

DmxStore::Wanted DmxStore::wanted() const {
  std::lock_guard lock(mutex_);
  // Both values are copied under one lock, so the list and the numbering belong to the same
  // `set_wanted` call.
  return {contents_.wanted, contents_.artnet_from_zero};
}

bool DmxStore::artnet_from_zero() const { return from_zero_.load(std::memory_order_relaxed); }

std::uint64_t DmxStore::wanted_generation() const { return wanted_generation_.load(std::memory_order_acquire); }

void DmxStore::set_artnet_status(StatusLine status) {
  std::lock_guard lock(mutex_);
  contents_.artnet_status = std::move(status);
}

void DmxStore::set_sacn_status(StatusLine status) {
  std::lock_guard lock(mutex_);
  contents_.sacn_status = std::move(status);
}

void DmxStore::read(const std::function<void(const DmxStoreContents&, Instant now)>& reader) const {
  std::lock_guard lock(mutex_);
  // The mutex is held and not recursive: a reader that calls a locking method of this store would
  // deadlock.
  reader(contents_, now());
}

bool DmxStore::admit_outside(std::string_view source, Instant now) {
  // Scanning comes before the bounds are tested, so that places held by stale slots are free again
  // for this packet.
  if (now >= next_reclaim_) reclaim_silent(now);
  if (outside_count_ >= kMaxOutsideSlots) return false;
  const auto held = outside_by_sender_.find(std::string(source));
  return held == outside_by_sender_.end() || held->second < kMaxOutsideSlotsPerSender;
}

// Erases the stale outside slots and works out when the next scan can find something.
void DmxStore::reclaim_silent(Instant now) {
  // A slot made after this scan goes stale no sooner than the shorter figure.
  Instant earliest = now + std::min(kArtnetFresh, kSacnFresh);
  for (auto it = contents_.universes.begin(); it != contents_.universes.end();) {
    const UniverseSlot& slot = it->second;
    if (!slot.outside) {
      ++it;
    } else if (!is_fresh(slot, now)) {
      // The order matters: `slot` refers into the node, so its sender is uncounted and its index
      // entry cleared before the erase destroys it.
      count_outside(slot.source, -1);
      (*slot_index_)[it->first] = nullptr;
      it = contents_.universes.erase(it);
    } else {
      earliest = std::min(earliest, fresh_until(slot));
      ++it;
    }
  }
  // At 10.000 s, a slot due to go stale at 10.010 s sets the next scan to 10.050 s; with no
  // outside slot left it is 13.000 s.
  next_reclaim_ = std::max(earliest, now + kReclaimPause);
}

void DmxStore::count_outside(const std::string& sender, int delta) {
  if (delta > 0) {
    ++outside_count_;
    ++outside_by_sender_[sender];
    return;
  }
  --outside_count_;
  const auto it = outside_by_sender_.find(sender);
  // Dropping a sender at zero keeps this map no larger than the number of outside slots, however
  // many addresses have come and gone.
  if (it != outside_by_sender_.end() && --it->second == 0) outside_by_sender_.erase(it);
}

}  // namespace tarnis::lights::dmx
