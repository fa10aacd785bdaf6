// The fixture-type section's rules: the header read off the first and last
// fixture, the kind change, "Mặc định", the not-a-light name, the test light
// and the address limit. This file replaces the global operator new of the
// test program with one that counts calls and bytes (support/alloc_counter),
// to show that a header never builds the address list of its group.
#include "app/light_type_rules.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "lights/fixture_types.hpp"
#include "support/alloc_counter.hpp"

namespace tarnis::app {
namespace {

using project::FixtureKind;
using project::TypeConfig;
using lights::detect::FixtureGroup;

// Makes a channel text with exactly `count` names, for example "dimmer, x, x" for 3, and an empty
// text for 0. The tests use only how many names there are.
std::string channels_of(std::uint32_t count) {
  if (count == 0) return {};
  std::string text = "dimmer";
  for (std::uint32_t i = 1; i < count; ++i) text += ", x";
  return text;
}

// Universe and address go in unchecked, so a case can hold values out of range, such as universe
// 65535 or address 600.
TypeConfig type_of(FixtureKind kind, std::uint32_t channels, std::uint16_t universe, std::uint16_t address) {
  return TypeConfig{.key = "K",
                    .kind = kind,
                    .enabled = true,
                    .channels = channels_of(channels),
                    .universe = universe,
                    .address = address};
}

TEST(LightTypeHeader, Cases) {
  struct Case {
    const char* want;
    TypeConfig type;
    std::string name;
    std::uint64_t count;
    bool overlapping;
  };
  // With 50 channels, fixtures 11 and 12 of the case's 12 no longer fit universe 1, hence "U1–2"
  // in the header.
  TypeConfig off_beam = type_of(FixtureKind::Beam, 50, 1, 1);  // ten fixtures per universe
  off_beam.enabled = false;
  // The third fixture has no patch of its own and follows the last one: 32 + 12 = 44, still in
  // universe 4, so the header names one universe.
  TypeConfig patched = type_of(FixtureKind::Wash, 12, 1, 1);
  patched.patch = {{4, 20}, {4, 32}};
  TypeConfig patched_across = patched;
  // The fourth fixture now continues in universe 9, at 13. The header spans 4 to 9 but still gives
  // the first fixture's address, 020.
  patched_across.patch.push_back({9, 1});
  // One channel at address 500 leaves room for 13 fixtures (500 to 512): 2 bars stay in universe
  // 1, while 20 run into universe 2. A 12-channel fixture can start at 501 at the latest, which is
  // where address 600 ends up. Universe 65535 becomes 63999, and zeros become 1.
  const Case cases[] = {
      {"⚠ (tắt) BEAM 7R ×12 · Beam · U1–2.001", off_beam, "BEAM 7R", 12, true},
      {"PAR LED ×5 · PAR · U3.007", type_of(FixtureKind::Par, 12, 3, 7), "PAR LED", 5, false},
      {"Bar ×2 · Bar · U1.500", type_of(FixtureKind::Batten, 1, 1, 500), "Bar", 2, false},
      {"Bar ×20 · Bar · U1–2.500", type_of(FixtureKind::Batten, 1, 1, 500), "Bar", 20, false},
      // An empty group shows universe 1 address 1 whatever the type holds.
      {"Empty ×0 · Spot · U1.001", type_of(FixtureKind::Spot, 12, 5, 100), "Empty", 0, false},
      // Explicit patches win; later fixtures continue from the last one.
      {"W ×3 · Wash · U4.020", patched, "W", 3, false},
      {"W ×4 · Wash · U4–9.020", patched_across, "W", 4, false},
      // Values a project file may hold are pulled into range.
      {"X ×1 · Strobe · U63999.501", type_of(FixtureKind::Strobe, 12, 65535, 600), "X", 1, false},
      {"X ×1 · Strobe · U1.001", type_of(FixtureKind::Strobe, 12, 0, 0), "X", 1, false},
      {"Odd ×1 · Spot · U1.001", type_of(static_cast<FixtureKind>(200), 12, 1, 1), "Odd", 1, false},
      // The name is shown as it stands, format characters and all.
      {"%s {} ##x ×1 · Laser · U2.001", type_of(FixtureKind::Laser, 4, 2, 1), "%s {} ##x", 1, false},
  };
  for (const Case& c : cases) {
    // The group takes the type's key, as the two belong together by key; the shown name is
    // separate.
    const FixtureGroup group{.key = c.type.key, .name = c.name, .count = c.count};
    EXPECT_EQ(light_type_header(c.type, group, c.overlapping), c.want);
    // A caller that already knows the footprint can pass it in and must get the same text.
    EXPECT_EQ(light_type_header(c.type, group, c.overlapping, lights::footprint(c.type)), c.want);
  }
}

// At 42 fixtures a universe, 4,000,000 fixtures would need 95,239 universes, so the last one is
// held at 63999.
TEST(LightTypeHeader, MillionsOfFixturesBuildNoAddressList) {
  const TypeConfig type = type_of(FixtureKind::Spot, 12, 1, 1);
  const FixtureGroup group{.key = "K", .name = "Huge", .count = 4'000'000};
  // The translation tables load on first use; that is not the header's cost.
  (void)light_type_header(type, FixtureGroup{.key = "K", .name = "Huge", .count = 1}, true);
  // The counters cover the whole program and keep growing, so only the difference across the one
  // call means anything. Nothing else that allocates may come between these readings and the
  // checks below.
  const std::size_t calls = test::allocation_calls();
  const std::size_t bytes = test::allocated_bytes();
  const std::string header = light_type_header(type, group, false);
  // Leaves room for the header string itself. A list of 4,000,000 addresses would take 16 MB even
  // at four bytes each.
  EXPECT_LE(test::allocation_calls() - calls, 2U);
  EXPECT_LT(test::allocated_bytes() - bytes, 256U);
  // 42 fixtures of 12 channels a universe.
  EXPECT_EQ(header, "Huge ×4000000 · Spot · U1–63999.001");
}

TEST(LightTypeRows, FirstTypeOfEachGroupAndItsOverlap) {
  // "A" and "A#2" are different keys: a key is compared whole, not up to its hash.
  const std::vector<FixtureGroup> groups{{.key = "A"}, {.key = "B"}, {.key = "C"}, {.key = "A#2"}};
  std::vector<TypeConfig> types(4);
  types[0].key = "C";
  types[1].key = "A";
  types[2].key = "C";  // a second type of one key is never used
  types[3].key = "A#2";
  // B is listed as overlapping but has no type, so it must not bring a row of its own.
  const std::vector<std::string> overlapping{"A#2", "B", "C"};
  // Rows come in the order of the groups and hold positions into both lists, so they are only good
  // while neither list changes.
  const std::vector<LightTypeRow> rows = light_type_rows(groups, types, overlapping);
  ASSERT_EQ(rows.size(), 3U);  // B has no type
  EXPECT_EQ(rows[0].group, 0U);
  EXPECT_EQ(rows[0].type, 1U);
  EXPECT_FALSE(rows[0].overlapping);
  EXPECT_EQ(rows[1].group, 2U);
  // C is at 0 and at 2 in the types; the first one wins.
  EXPECT_EQ(rows[1].type, 0U);
  EXPECT_TRUE(rows[1].overlapping);
  EXPECT_EQ(rows[2].group, 3U);
  EXPECT_EQ(rows[2].type, 3U);
  EXPECT_TRUE(rows[2].overlapping);
}

TEST(ChannelCounts, CountsATextAgainOnlyWhenItChanged) {
  ChannelCounts counts;
  TypeConfig type = type_of(FixtureKind::Spot, 12, 1, 1);
  EXPECT_EQ(counts.of(0, type), 12U);
  // The same text in the same slot is answered from memory, which `counted()` shows by staying at
  // 1.
  EXPECT_EQ(counts.of(0, type), 12U);
  EXPECT_EQ(counts.counted(), 1U);
  type.channels += ", zoom";
  EXPECT_EQ(counts.of(0, type), 13U);
  EXPECT_EQ(counts.counted(), 2U);
  // Each slot keeps its own text.
  const TypeConfig empty = type_of(FixtureKind::Par, 0, 1, 1);
  // Slot 7 works without slots 1 to 6 having been asked for. A type without channels counts as 1,
  // the least footprint.
  EXPECT_EQ(counts.of(7, empty), 1U);
  EXPECT_EQ(counts.of(0, type), 13U);
  EXPECT_EQ(counts.of(7, empty), 1U);
  // Only slot 7's first look was a new count. One memory shared by both slots would have counted
  // at each switch and stood at 5.
  EXPECT_EQ(counts.counted(), 3U);
  type.channels.clear();
  EXPECT_EQ(counts.of(0, type), 1U);
}

// The index gives, for each group, the position of the first type with its key. The edits below
// change keys in place, insert, and shrink both lists, and each must show on the very next call.
TEST(GroupTypeIndex, FollowsEveryKeyEdit) {
    std::vector<FixtureGroup> groups{FixtureGroup{.key = "A"}, FixtureGroup{.key = "B"}, FixtureGroup{.key = "C"}};
  const auto type = [](std::string key) {
    project::TypeConfig t;
    t.key = std::move(key);
    return t;
  };
  std::vector<project::TypeConfig> types{type("C"), type("A"), type("A")};  // the first "A" counts
  GroupTypeIndex index;
  const auto positions = [&] {
    // Copied into a vector because `std::span` has no `==` to compare with.
    const std::span<const std::size_t> got = index.of(groups, types);
    return std::vector<std::size_t>(got.begin(), got.end());
  };
  using Positions = std::vector<std::size_t>;
  EXPECT_EQ(positions(), (Positions{1, 3, 0}));  // B has no type: one past the end
  EXPECT_EQ(positions(), (Positions{1, 3, 0}));
  EXPECT_EQ(index.computed(), 1U);

  types[2].key = "B";
  EXPECT_EQ(positions(), (Positions{1, 2, 0}));
  // The number of types stays at 3 through these edits, so only the keys themselves can tell that
  // the old answer is out of date.
  types[1].key = "X";  // the second "A" is gone too: A has none
  types[2].key = "A";
  EXPECT_EQ(positions(), (Positions{2, 3, 0}));
  // The types are now B, C, X, A, so the positions of A and C move up by one.
  types.insert(types.begin(), type("B"));
  EXPECT_EQ(positions(), (Positions{3, 0, 1}));
  // Two groups with one key share the same type.
  groups[0].key = "C";
  EXPECT_EQ(positions(), (Positions{1, 0, 1}));
  groups.pop_back();
  EXPECT_EQ(positions(), (Positions{1, 0}));
  // With no types, "one past the end" is 0. A position must therefore be compared with the number
  // of types before it is used.
  types.clear();
  EXPECT_EQ(positions(), (Positions{0, 0}));
  // An answer made of misses is remembered like any other.
  const std::uint64_t computed = index.computed();
  EXPECT_EQ(positions(), (Positions{0, 0}));
  EXPECT_EQ(index.computed(), computed);
}

TEST(ChangeKind, SetsTheKindsOpticsChannelsAndCellsOnly) {
  TypeConfig spot = lights::default_for_group(FixtureGroup{.key = "S", .name = "Spot 350W", .kind = 0});
  spot.universe = 5;
  spot.address = 100;
  spot.color = {0.5F, 0.6F, 0.7F};
  spot.aim = project::AimMode::Down;

  TypeConfig same = spot;
  // Asking for the kind it already has returns false and leaves hand-set values alone.
  EXPECT_FALSE(change_kind(same, FixtureKind::Spot));
  EXPECT_EQ(same, spot);

  TypeConfig batten = spot;
  ASSERT_TRUE(change_kind(batten, FixtureKind::Batten));
  // Starts from the spot and changes just the expected fields, so comparing whole values also
  // catches a universe, address, colour or aim that was touched by mistake.
  TypeConfig want = spot;
  want.kind = FixtureKind::Batten;
  want.angle = 10.0F;
  want.zoom = {4.0F, 45.0F};
  want.flux = 0.45F;
  want.cells = 4;
  want.channels = "tilt, dimmer, strobe, red, green, blue, white, zoom";
  EXPECT_EQ(batten, want);

  const std::pair<FixtureKind, std::uint32_t> cells[] = {
      {FixtureKind::Spot, 1},  {FixtureKind::Beam, 1},    {FixtureKind::Wash, 1},    {FixtureKind::Par, 1},
      {FixtureKind::Batten, 4}, {FixtureKind::Strobe, 1}, {FixtureKind::Blinder, 1}, {FixtureKind::Follow, 1},
      {FixtureKind::Matrix, 25}, {FixtureKind::Laser, 1},
  };
  for (const auto& [kind, n] : cells) {
    TypeConfig t = batten;
    // Seven is no kind's default. It survives only for Batten, where the kind does not change; the
    // other kinds set their own number of cells.
    t.cells = 7;
    change_kind(t, kind);
    EXPECT_EQ(t.cells, kind == FixtureKind::Batten ? 7U : n) << int(kind);
  }
}

TEST(TypeDefaults, KeepsThePatchAndResetsTheRest) {
  // Kind 1 is Beam while the type below is a Par, so the result shows that the defaults follow the
  // group and not the type's present kind.
  const FixtureGroup group{.key = "SPOT#3", .name = "SPOT", .count = 4, .kind = 1};
  TypeConfig type = type_of(FixtureKind::Par, 3, 5, 100);
  type.key = "SPOT#3";
  type.patch = {{5, 100}, {6, 1}};
  type.enabled = false;
  type.angle = 99.0F;
  // Only universe, address and patch are carried over; the switch and the angle go back to the
  // defaults.
  TypeConfig want = lights::default_for_group(group);
  want.universe = 5;
  want.address = 100;
  want.patch = type.patch;
  EXPECT_EQ(type_defaults(type, group), want);
  EXPECT_EQ(want.kind, FixtureKind::Beam);
}

// The name ends at the first hash, so "A#1#2" gives "A". Names of the built-in laser and rig start
// with two underscores and cannot be dropped; "_vlm" has one and can.
TEST(NotLight, NameUpToTheFirstHashAndOnlyForModelTypes) {
  const std::pair<const char*, const char*> names[] = {
      {"SPOT#3", "SPOT"}, {"SPOT", "SPOT"}, {"A#1#2", "A"}, {"#x", ""}, {"", ""},
  };
  for (const auto& [key, want] : names) EXPECT_EQ(not_light_name(key), want) << key;
  EXPECT_TRUE(can_drop_as_not_light("Spot 350W"));
  EXPECT_TRUE(can_drop_as_not_light("_vlm"));
  EXPECT_FALSE(can_drop_as_not_light("__vlm_laser_front"));
  EXPECT_FALSE(can_drop_as_not_light("__vlm_rig_wash"));
}

// Pressing another type's button moves the light there in one step; pressing the lit one clears
// it.
TEST(TestLight, OneTypeAtATimeAndOffOnTheSecondPress) {
  std::optional<std::string> lit;
  toggle_test_light(lit, "A");
  EXPECT_EQ(lit, "A");
  toggle_test_light(lit, "B");
  EXPECT_EQ(lit, "B");
  toggle_test_light(lit, "B");
  EXPECT_EQ(lit, std::nullopt);
}

// The limit is 513 less the channel count, held within 1 to 512: 12 channels give 501, as 501 to
// 512 is 12 addresses. Counts above 512 give 1, and the largest 32-bit count checks that the
// subtraction does not wrap.
TEST(AddressLimit, RoomForTheLastFixtureInTheUniverse) {
  const std::pair<std::uint32_t, std::uint16_t> cases[] = {
      {0, 512}, {1, 512}, {12, 501}, {511, 2}, {512, 1}, {600, 1}, {std::numeric_limits<std::uint32_t>::max(), 1},
  };
  for (const auto& [n, limit] : cases) EXPECT_EQ(address_limit(n), limit) << n;
  // The same limit as the address walk uses, from the channel text.
  EXPECT_EQ(address_limit(lights::footprint(type_of(FixtureKind::Spot, 12, 1, 1))), 501);
  EXPECT_EQ(address_limit(lights::footprint(type_of(FixtureKind::Spot, 0, 1, 1))), 512);
}

// The value has to be clamped before it becomes 16 bits wide, since converting a float outside
// that range is undefined in C++. No number at all gives the low bound, and 7.6 rounds to 8.
TEST(DmxFieldValue, RoundsAndClampsWhateverTheDragGives) {
  const std::tuple<float, std::uint16_t, std::uint16_t, std::uint16_t> cases[] = {
      {40000.0F, 1, 63999, 40000},
      {40000.4F, 1, 63999, 40000},
      {1e9F, 1, 63999, 63999},
      {-5.0F, 1, 63999, 1},
      {std::nanf(""), 1, 63999, 1},
      {std::numeric_limits<float>::infinity(), 1, 501, 501},
      {-std::numeric_limits<float>::infinity(), 1, 501, 1},
      {600.0F, 1, 501, 501},
      {7.6F, 1, 501, 8},
  };
  for (const auto& [value, lo, hi, want] : cases) EXPECT_EQ(dmx_field_value(value, lo, hi), want) << value;
}

}  // namespace
}  // namespace tarnis::app
