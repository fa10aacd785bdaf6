// About 200,000 datagrams from a fixed seed through both parsers and one
// store: random bytes, valid packets with flipped bytes, and every truncation
// of valid packets. Nothing may read outside a datagram (the sanitizer tree
// runs this), carry more than 512 bytes, store universe 0 or grow the store
// past its bounds.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "lights/dmx/craft.hpp"
#include "lights/dmx/manual_clock.hpp"
#include "lights/dmx/packets.hpp"
#include "lights/dmx/store.hpp"

namespace tarnis::lights::dmx {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Drives both parsers and one store with a single clock and keeps count of what it was fed. Parsed
// packets go straight into the store, so check_store() can look for damage that built up over many
// datagrams.
class Feeder {
 public:
  Feeder() : store_(wanted(), true, clock_.source()) {}

  // Both parsers see every datagram, as if it reached either port.
  void feed(const Bytes& datagram, const std::string& sender) {
    ++fed_;
    // At 15 µs a datagram, 200,000 of them span about 3 s of store time.
    clock_.advance(15e-6);
    const std::span<const std::uint8_t> bytes(datagram);
    const ArtnetPacket art = parse_artnet(bytes);
    if (const auto* dmx = std::get_if<ArtDmx>(&art)) {
      check_within(dmx->data, bytes);
      // Numbering from one maps port-address 0 to universe 1 and 0x7fff to 0x8000, so Art-Net
      // cannot produce universe 0 here.
      store_.store(artnet_universe(dmx->port_address, true), dmx->data, sender, kArtnetLabel, 100);
    } else if (std::holds_alternative<ArtPoll>(art)) {
      const auto universes = poll_reply_universes(store_.wanted().universes);
      // The replies are thrown away; building them only exercises the code for each wanted
      // universe.
      for (std::size_t i = 0; i < universes.size(); ++i) (void)build_poll_reply(1, universes[i], true, i + 1);
    }
    if (const auto sacn = parse_sacn(bytes)) {
      check_within(sacn->data, bytes);
      if (sacn->terminated) {
        // A terminated stream gives up this sender's hold on the universe, and its data is not
        // stored.
        store_.release(sacn->universe, sender);
      } else {
        store_.store(sacn->universe, sacn->data, sender, kSacnLabel, sacn->priority);
      }
    }
  }

  void check_store() {
    EXPECT_EQ(store_.snapshot().count(0), 0u);
    store_.read([&](const DmxStoreContents& c, Instant) {
      EXPECT_EQ(c.universes.count(0), 0u);
      std::size_t outside = 0;
      for (const auto& [u, slot] : c.universes) outside += slot.outside;
      EXPECT_LE(outside, kMaxOutsideSlots);
      // The slots for unwanted universes are capped, and the eight wanted ones may come on top of
      // that cap.
      EXPECT_LE(c.universes.size(), kMaxOutsideSlots + wanted().size());
    });
  }

  std::size_t fed() const { return fed_; }

 private:
  static std::vector<std::uint16_t> wanted() { return {1, 2, 3, 4, 5, 6, 7, 8}; }

  void check_within(std::span<const std::uint8_t> data, std::span<const std::uint8_t> datagram) {
    ASSERT_LE(data.size(), kUniverseBytes);
    // An empty span may hold any pointer, even null, so its position says nothing.
    if (data.empty()) return;
    ASSERT_GE(data.data(), datagram.data());
    ASSERT_LE(data.data() + data.size(), datagram.data() + datagram.size());
  }

  // Must stay declared before store_, whose constructor takes this clock's source; members are
  // built in declaration order.
  test::ManualClock clock_;
  DmxStore store_;
  std::size_t fed_ = 0;
};

TEST(DmxHostile, TwoHundredThousandDatagrams) {
  std::mt19937 rng(0x5eed1234);
  // Gives 0 to n - 1; n must not be 0, which is why flip() tests for an empty packet first.
  const auto below = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  const auto byte = [&] { return static_cast<std::uint8_t>(rng()); };
  std::vector<std::string> senders;
  for (int i = 0; i < 8; ++i) senders.push_back("10.0.0." + std::to_string(i + 1));
  const auto sender = [&]() -> const std::string& { return senders[below(senders.size())]; };
  // Works on a copy and rewrites up to three bytes; a draw of 0 leaves the packet intact, so valid
  // packets are mixed in.
  const auto flip = [&](Bytes p) {
    for (std::size_t n = below(4); n > 0 && !p.empty(); --n) p[below(p.size())] = byte();
    return p;
  };
  // Up to 600 values, past the 512 of a universe, and half the time a Length of 0 to 699 that need
  // not match them.
  const auto art_dmx = [&] {
    const Bytes data = craft::ramp(below(601), byte());
    return craft::art_dmx(byte(), byte(), data, below(2) ? std::optional<std::uint16_t>(static_cast<std::uint16_t>(below(700))) : std::nullopt);
  };
  const auto sacn = [&] {
    craft::SacnFields f;
    // The full 16-bit range, 0 included, so the store is offered the universe it must never keep.
    f.universe = static_cast<std::uint16_t>(rng());
    f.priority = byte();
    f.options = below(4) == 0 ? byte() : 0;
    if (below(4) == 0) f.property_count = static_cast<std::uint16_t>(below(700));
    return craft::sacn(f, craft::ramp(below(601), byte()));
  };

  Feeder feeder;
  // Every truncation of a few valid packets.
  for (int round = 0; round < 20; ++round) {
    for (const Bytes& whole : {art_dmx(), craft::art_poll(14), sacn()}) {
      // n runs from the empty datagram to the whole packet. The largest round is 619 + 15 + 727 =
      // 1361 datagrams, so 20 rounds use at most 27,220 of the 200,000.
      for (std::size_t n = 0; n <= whole.size(); ++n) feeder.feed(Bytes(whole.begin(), whole.begin() + n), sender());
    }
  }
  while (feeder.fed() < 200'000) {
    switch (below(4)) {
      case 0: {
        Bytes junk(below(2049));
        for (auto& b : junk) b = byte();
        feeder.feed(junk, sender());
        break;
      }
      case 1: feeder.feed(flip(art_dmx()), sender()); break;
      case 2: feeder.feed(flip(craft::art_poll(10 + below(8))), sender()); break;
      default: feeder.feed(flip(sacn()), sender()); break;
    }
    // The loop feeds one datagram per turn, so it cannot step over a multiple of 20,000.
    if (feeder.fed() % 20'000 == 0) feeder.check_store();
  }
  feeder.check_store();
}

}  // namespace
}  // namespace tarnis::lights::dmx
