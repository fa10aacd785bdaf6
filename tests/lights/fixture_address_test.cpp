// One fixture's DMX start read without walking the group: it must agree
// with the walked list at every index, however the type is patched.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "lights/detect.hpp"
#include "lights/fixture_types.hpp"

namespace tarnis::lights {
namespace {

// Builds channel text by length alone, as these tests need a footprint and not particular
// functions. Count 0 gives empty text, which still takes up one channel per fixture.
std::string channels_of(std::uint32_t count) {
  if (count == 0) return {};
  std::string text = "dimmer";
  for (std::uint32_t i = 1; i < count; ++i) text += ", x";
  return text;
}

struct Case {
  const char* name;
  std::uint32_t channels;
  std::uint16_t universe;
  std::uint16_t address;
  std::vector<DmxStart> patch;
  std::size_t count;
};

// The walked list carries the start from one fixture to the next, so it serves as the reference
// for the direct answer. The counts are large enough to cross universes: 1100 one-channel fixtures
// from 3/7 take 506 addresses in universe 3, all 512 of universe 4 and 82 of universe 5.
TEST(FixtureAddress, EqualsTheWalkedListAtEveryIndex) {
  const Case cases[] = {
      {"plain", 12, 1, 1, {}, 200},
      {"empty channel text", 0, 3, 7, {}, 1100},
      {"one channel from the last address", 1, 2, 512, {}, 600},
      {"universe 0 and address 0", 12, 0, 0, {}, 100},
      {"universe 65535 and address 600", 12, 65535, 600, {}, 100},
      {"address past the footprint's room", 100, 1, 450, {}, 40},
      {"whole universe per fixture", 512, 5, 1, {}, 30},
      {"footprint past a universe", 600, 5, 9, {}, 30},
      {"up to the last universe", 512, 63990, 1, {}, 30},
      {"the last universe fills over and over", 200, 63998, 300, {}, 40},
      {"patch shorter than the group", 12, 1, 1, {{4, 490}, {0, 0}, {9, 100}}, 100},
      {"patch longer than the group", 12, 1, 1, {{2, 5}, {2, 17}, {7, 1}, {7, 13}, {3, 3}}, 3},
      {"patch out of range", 24, 1, 1, {{65535, 600}}, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    project::TypeConfig type;
    type.channels = channels_of(c.channels);
    type.universe = c.universe;
    type.address = c.address;
    type.patch = c.patch;
    const std::vector<DmxStart> walked = fixture_addresses(type, c.count);
    // Has to hold before the loop, which indexes the list up to the count.
    ASSERT_EQ(walked.size(), c.count);
    const std::uint32_t n = footprint(type);
    for (std::size_t i = 0; i < c.count; ++i) {
      ASSERT_EQ(fixture_address(type, i), walked[i]) << "fixture " << i;
      // A caller that has already counted the channels can pass the footprint in, and the answer
      // must not change.
      ASSERT_EQ(fixture_address(type, i, n), walked[i]) << "fixture " << i;
    }
  }
}

TEST(FixtureAddress, HugeIndicesStayInTheLastUniverseOnTheFootprintGrid) {
  project::TypeConfig type;
  type.channels = channels_of(12);
  type.universe = 1;
  type.address = 1;
  // Plain arithmetic breaks at these sizes: 2^62 times 12 is a multiple of 2^64, so a 64-bit
  // product would wrap to 0 and land back at the first fixture's start.
  for (const std::uint64_t index :
       {std::uint64_t{4'000'000'000}, std::uint64_t{1} << 62, std::numeric_limits<std::uint64_t>::max()}) {
    const auto [universe, address] = fixture_address(type, index);
    EXPECT_EQ(universe, kLastUniverse) << index;
    EXPECT_GE(address, 1) << index;
    // 501 is the last start that leaves room for 12 channels. Together with the grid check below,
    // the highest start that passes is 493.
    EXPECT_LE(address, 501) << index;
    EXPECT_EQ((address - 1) % 12, 0) << index;
  }
  // 42 fixtures of 12 channels fit a universe: the 43rd starts the next.
  EXPECT_EQ(fixture_address(type, 41), (DmxStart{1, 493}));
  EXPECT_EQ(fixture_address(type, 42), (DmxStart{2, 1}));
}

TEST(KindDefaults, NewGroupsTakeTheirKindsRow) {
  detect::FixtureGroup group{.key = "K", .name = "K"};
  for (std::uint8_t code = 0; code <= 10; ++code) {
    group.kind = code;
    // The row is looked up by the resulting kind, not by the code, so a code that is turned into
    // another kind is compared with that kind's row.
    const project::TypeConfig t = default_for_group(group);
    const KindDefaults d = kind_defaults(t.kind);
    EXPECT_EQ(t.angle, d.angle) << int(code);
    EXPECT_EQ(t.zoom, d.zoom) << int(code);
    EXPECT_EQ(t.flux, d.flux) << int(code);
    EXPECT_EQ(t.color, d.color) << int(code);
    EXPECT_EQ(t.channels, d.channels) << int(code);
  }
  // The loop only shows that two functions agree; these literals pin one row to real numbers.
  const KindDefaults batten = kind_defaults(project::FixtureKind::Batten);
  EXPECT_EQ(batten.angle, 10.0F);
  EXPECT_EQ(batten.zoom, (std::array<float, 2>{4.0F, 45.0F}));
  EXPECT_EQ(batten.flux, 0.45F);
  EXPECT_STREQ(batten.channels, "tilt, dimmer, strobe, red, green, blue, white, zoom");
  // A code past Laser reads as a spot, as the engine takes it.
  EXPECT_STREQ(kind_defaults(static_cast<project::FixtureKind>(200)).channels,
               kind_defaults(project::FixtureKind::Spot).channels);
}

}  // namespace
}  // namespace tarnis::lights
