#include "lights/dmx/store.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lights/dmx/craft.hpp"
#include "lights/dmx/manual_clock.hpp"

namespace tarnis::lights::dmx {
namespace {

using test::ManualClock;

// The slot of `universe`, or nothing.
std::optional<UniverseSlot> slot_of(const DmxStore& store, std::uint16_t universe) {
  std::optional<UniverseSlot> out;
  store.read([&](const DmxStoreContents& c, Instant) {
    const auto it = c.universes.find(universe);
    if (it != c.universes.end()) out = it->second;
  });
  return out;
}

std::size_t slot_count(const DmxStore& store) {
  std::size_t n = 0;
  store.read([&](const DmxStoreContents& c, Instant) { n = c.universes.size(); });
  return n;
}

void send(DmxStore& store, std::uint16_t universe, const char* source, std::uint8_t priority, std::uint8_t value,
          std::string_view label = kSacnLabel) {
  const std::uint8_t data[4] = {value, value, value, value};
  store.store(universe, data, source, label, priority);
}

// One console takes a universe from another by priority, loses it after
// 2.5 s of silence, and wins it back; all on universe 1.
TEST(DmxStore, MergeRuleOverTime) {
  struct Step {
    double at;  // seconds on the store's clock
    const char* source;
    std::uint8_t priority;
    std::uint8_t value;
    std::uint8_t expect_value;  // universe 1's first channel after the step
    std::uint8_t expect_priority;
  };
  const Step steps[] = {
      {0.0, "10.0.0.1", 150, 10, 10, 150},  // A creates the slot
      {0.1, "10.0.0.2", 100, 20, 10, 150},  // B lower: ignored while A sends
      {2.0, "10.0.0.1", 150, 11, 11, 150},
      {4.4, "10.0.0.2", 100, 21, 11, 150},  // A silent 2.4 s: still A's
      {4.5, "10.0.0.2", 100, 22, 22, 100},  // A silent 2.5 s: B takes over
      {4.6, "10.0.0.1", 150, 12, 12, 150},  // A back: 150 >= 100 wins again
      {4.7, "10.0.0.2", 100, 23, 12, 150},
      {4.8, "10.0.0.1", 50, 13, 13, 50},    // A lowers its own priority
      {4.9, "10.0.0.2", 50, 24, 24, 50},    // equal priorities: last one wins
      {5.0, "10.0.0.1", 50, 14, 14, 50},
      {5.1, "10.0.0.3", 49, 30, 14, 50},
  };
  ManualClock clock;
  DmxStore store({}, false, clock.source());
  for (const Step& step : steps) {
    clock.set(step.at);
    send(store, 1, step.source, step.priority, step.value);
    const auto slot = slot_of(store, 1);
    ASSERT_TRUE(slot) << step.at;
    EXPECT_EQ(slot->data[0], step.expect_value) << "at " << step.at;
    EXPECT_EQ(slot->priority, step.expect_priority) << "at " << step.at;
  }
}

// A slot ages out by the protocol that wrote it last: Art-Net senders may
// repeat a static universe only every 4 s, sACN sources every second.
TEST(DmxStore, AgesOutByProtocol) {
  struct Case {
    std::string_view label;
    double age;
    std::vector<std::uint16_t> wanted;
    bool fresh;   // in snapshot and in recent_slots
    bool recent;  // recent_universe(kTakeOverSeconds), as the engine asks
  };
  const Case cases[] = {
      {kSacnLabel, 0.0, {}, true, true},
      {kSacnLabel, 2.4, {}, true, true},
      {kSacnLabel, 2.5, {}, true, false},
      {kSacnLabel, 2.9, {}, true, false},
      {kSacnLabel, 3.0, {}, false, false},
      {kArtnetLabel, 2.9, {}, true, true},
      {kArtnetLabel, 3.0, {}, true, true},
      {kArtnetLabel, 4.0, {}, true, true},
      {kArtnetLabel, 4.4, {}, true, true},
      {kArtnetLabel, 4.5, {}, false, false},
      {kArtnetLabel, 4.6, {}, false, false},
      {kArtnetLabel, 0.0, {1, 2}, true, false},  // only universe 7 is fresh, and 1, 2 are wanted
      {kArtnetLabel, 4.4, {7}, true, true},
      {kSacnLabel, 0.0, {1, 2}, true, false},
  };
  for (const Case& c : cases) {
    ManualClock clock;
    DmxStore store(c.wanted, false, clock.source());
    send(store, 7, "10.0.0.1", 100, 5, c.label);
    clock.advance(c.age);
    const std::string what = std::string(c.label) + " at " + std::to_string(c.age);
    EXPECT_EQ(store.snapshot().count(7), c.fresh ? 1u : 0u) << what;
    std::size_t listed = 0;
    store.read([&](const DmxStoreContents& contents, Instant now) { listed = recent_slots(contents, now).size(); });
    EXPECT_EQ(listed, c.fresh ? 1u : 0u) << what;
    EXPECT_EQ(store.recent_universe(kTakeOverSeconds), c.recent) << what;
  }
}

// The slot follows the protocol that wrote it last, and the take-over rule
// keeps its 2.5 s whatever the protocol.
TEST(DmxStore, LastWriterSetsTheFreshFigure) {
  ManualClock clock;
  DmxStore store({}, false, clock.source());
  send(store, 1, "10.0.0.1", 100, 1, kArtnetLabel);
  clock.set(2.5);
  send(store, 1, "10.0.0.2", 50, 2, kSacnLabel);  // silent 2.5 s: a lower sACN priority takes over
  ASSERT_EQ(store.snapshot().at(1)[0], 2);
  clock.set(2.5 + 3.0);
  EXPECT_EQ(store.snapshot().count(1), 0u);  // now an sACN slot: 3 s
  send(store, 1, "10.0.0.1", 100, 3, kArtnetLabel);
  clock.advance(4.4);
  EXPECT_EQ(store.snapshot().at(1)[0], 3);
  // A released sACN slot taken back over Art-Net is fresh again.
  send(store, 2, "10.0.0.1", 100, 1, kSacnLabel);
  store.release(2, "10.0.0.1");
  EXPECT_EQ(store.snapshot().count(2), 0u);
  send(store, 2, "10.0.0.3", 100, 4, kArtnetLabel);
  clock.advance(4.0);
  EXPECT_EQ(store.snapshot().at(2)[0], 4);
}

// Port-address 0 dropped while numbering from 1 is remembered for 3 s.
TEST(DmxStore, IgnoredZeroIsNotedNotStored) {
  struct Case {
    bool from_zero;
    double later;
    bool noted;
  };
  const Case cases[] = {{false, 0.0, true}, {false, 2.9, true}, {false, 3.0, false}, {true, 0.0, false}};
  for (const Case& c : cases) {
    ManualClock clock;
    DmxStore store({}, false, clock.source());
    store.note_ignored_zero();
    store.set_wanted({}, c.from_zero);
    clock.advance(c.later);
    bool noted = false;
    store.read([&](const DmxStoreContents& contents, Instant now) { noted = ignoring_artnet_zero(contents, now); });
    EXPECT_EQ(noted, c.noted) << c.later << (c.from_zero ? " from zero" : "");
    EXPECT_EQ(slot_count(store), 0u);
  }
}

TEST(DmxStore, PacketsWriteOnlyTheirChannels) {
  ManualClock clock;
  DmxStore store({}, false, clock.source());
  store.store(0, craft::ramp(24), "10.0.0.1", kArtnetLabel, 100);
  EXPECT_EQ(slot_count(store), 0u);

  store.store(3, craft::ramp(24, 1), "10.0.0.1", kArtnetLabel, 100);
  DmxSnapshot snap = store.snapshot();
  ASSERT_EQ(snap.count(3), 1u);
  EXPECT_EQ(snap[3][0], 1);
  EXPECT_EQ(snap[3][23], 24);
  EXPECT_EQ(snap[3][24], 0);

  store.store(3, craft::ramp(512, 100), "10.0.0.1", kArtnetLabel, 100);
  store.store(3, craft::ramp(24, 7), "10.0.0.1", kArtnetLabel, 100);
  snap = store.snapshot();
  EXPECT_EQ(snap[3][0], 7);
  EXPECT_EQ(snap[3][24], static_cast<std::uint8_t>(100 + 24));  // kept from the full packet
  EXPECT_EQ(snap[3][511], static_cast<std::uint8_t>(100 + 511));

  // An empty packet only refreshes the slot.
  clock.advance(2.9);
  store.store(3, {}, "10.0.0.1", kArtnetLabel, 100);
  clock.advance(2.9);
  EXPECT_EQ(store.snapshot().at(3)[0], 7);
}

TEST(DmxStore, ReleaseEndsOnlyItsOwnSacnStream) {
  ManualClock clock;
  DmxStore store({}, false, clock.source());
  send(store, 1, "10.0.0.1", 150, 1, kSacnLabel);
  send(store, 2, "10.0.0.1", 100, 2, kArtnetLabel);

  store.release(1, "10.0.0.9");  // another sender
  store.release(2, "10.0.0.1");  // a slot last written over Art-Net
  store.release(9, "10.0.0.1");  // no slot
  EXPECT_EQ(store.snapshot().size(), 2u);

  store.release(1, "10.0.0.1");
  EXPECT_EQ(store.snapshot().count(1), 0u);
  {
    DmxStore only_one({1}, false, clock.source());
    send(only_one, 1, "10.0.0.1", 150, 1);
    only_one.release(1, "10.0.0.1");
    EXPECT_FALSE(only_one.recent_universe(2.5f));
  }
  // A lower priority takes the released slot at once, and the slot is fresh.
  send(store, 1, "10.0.0.2", 10, 42);
  EXPECT_EQ(store.snapshot().at(1)[0], 42);
}

// A flood of universes nobody patched: bounded per sender and in all; the
// patch's universes always get their slot; silent slots make room.
TEST(DmxStore, OutsideUniversesAreBounded) {
  ManualClock clock;
  DmxStore store({60000}, false, clock.source());
  const char* senders[] = {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4", "10.0.0.5"};
  for (std::size_t s = 0; s < 5; ++s) {
    for (std::uint16_t i = 0; i < 600; ++i) send(store, static_cast<std::uint16_t>(1 + s * 1000 + i), senders[s], 100, 1);
  }
  std::map<std::string, std::size_t> per_sender;
  store.read([&](const DmxStoreContents& c, Instant) {
    for (const auto& [u, slot] : c.universes) ++per_sender[slot.source];
  });
  EXPECT_EQ(slot_count(store), kMaxOutsideSlots);
  for (std::size_t s = 0; s < 4; ++s) EXPECT_EQ(per_sender[senders[s]], kMaxOutsideSlotsPerSender);
  EXPECT_EQ(per_sender.count(senders[4]), 0u);

  send(store, 60000, senders[4], 100, 1);  // wanted
  EXPECT_EQ(slot_count(store), kMaxOutsideSlots + 1);

  // Existing outside slots still update, and other senders may take them
  // over; the takeover moves the count, so the new holder's limit holds.
  send(store, 1, senders[1], 100, 9);
  EXPECT_EQ(store.snapshot().at(1)[0], 9);

  clock.advance(3.0);
  send(store, 60000, senders[4], 100, 2);
  send(store, 50000, senders[4], 100, 1);  // silent slots are reused
  EXPECT_EQ(store.snapshot().size(), 2u);
  EXPECT_EQ(slot_count(store), 2u);

  // Wanting a universe moves it out of the bounded set; unwanting it back in.
  DmxStore small({}, false, clock.source());
  for (std::uint16_t u = 1; u <= 512; ++u) send(small, u, "10.0.0.1", 100, 1);
  send(small, 600, "10.0.0.1", 100, 1);
  EXPECT_EQ(slot_count(small), 512u);
  small.set_wanted({1, 2}, false);
  send(small, 600, "10.0.0.1", 100, 1);
  send(small, 601, "10.0.0.1", 100, 1);
  send(small, 602, "10.0.0.1", 100, 1);
  EXPECT_EQ(slot_count(small), 514u);
  small.set_wanted({}, false);
  send(small, 603, "10.0.0.1", 100, 1);
  EXPECT_EQ(slot_count(small), 514u);
}

}  // namespace
}  // namespace tarnis::lights::dmx
