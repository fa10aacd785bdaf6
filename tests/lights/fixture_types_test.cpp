/*
 * Checks how a fixture type's channel text turns into DMX addresses, and what type a newly
 * detected group starts with. The text is split into channel functions, and the number of names is
 * the footprint. The footprint limits the last usable start in a 512-address universe and is also
 * the step from one fixture to the next. Types for the address tests are built by hand, while the
 * default tests pass a detected group through default_for_group and look at the whole result. The
 * tests share no state and can run in any order.
 */
#include "lights/fixture_types.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <tuple>
#include <vector>

#include "lights/channels.hpp"
#include "lights/detect.hpp"

namespace tarnis::lights {
namespace {

using F = ChannelFunction;

// Names keep their order and repeats stay in the list. An unknown name becomes F::other rather
// than vanishing, so the names after it keep their positions, whereas an empty piece is dropped:
// "dimmer,,red," gives two entries, not four. Case, hyphens and single blanks make no difference
// to a match.
TEST(ParseChannels, SeparatorsTrimCaseAndUnderscores) {
  const std::pair<const char*, std::vector<F>> cases[] = {
      {"", {}},
      {"Dimmer;RED\nGreen , blue", {F::dimmer, F::red, F::green, F::blue}},
      {"Dimmer\r\nRed\r\n", {F::dimmer, F::red}},
      {"Colour-Wheel, Colour Wheel, cw", {F::color_wheel, F::color_wheel, F::color_wheel}},
      {"Pan  Fine", {F::other}},  // two blanks, two underscores
      {"pan fine, PAN-FINE, pan16", {F::pan_fine, F::pan_fine, F::pan_fine}},
      {"dimmer,,red,", {F::dimmer, F::red}},
      {"dimmer,   ,\t, red", {F::dimmer, F::red}},
      {"\u00A0dimmer\u2003", {F::dimmer}},  // Unicode blanks are trimmed
      {"speed, focus, dimmer, dimmer", {F::other, F::other, F::dimmer, F::dimmer}},
      {"INT, Intensity_Fine, UV, c, m, y, CTO, shutter, Gobo 1, gobo_spin, prism_1, prism index, diffusion, iris",
       {F::dimmer, F::dimmer_fine, F::uv, F::cyan, F::magenta, F::yellow, F::cto, F::strobe, F::gobo, F::gobo_rot,
        F::prism, F::prism_rot, F::frost, F::iris}},
      {"w, a, tilt16, tiltfine, zoom, dim fine", {F::white, F::amber, F::tilt_fine, F::tilt_fine, F::zoom, F::dimmer_fine}},
      {"dimmer.red", {F::other}},  // a full stop does not separate
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(parse_channels(text), want) << text;
}

project::TypeConfig type_with(const std::string& channels, std::uint16_t universe = 1, std::uint16_t address = 1) {
  project::TypeConfig t;
  t.channels = channels;
  t.universe = universe;
  t.address = address;
  return t;
}

// The last address is 513 minus the footprint, so four channels may start at 509 and occupy 509 to
// 512. Text without any name still counts as one channel, which keeps the step between fixtures
// above zero.
TEST(Footprint, CountsChannelsAtLeastOneAndLastAddressSaturates) {
  const std::tuple<std::string, std::uint32_t, std::uint16_t> cases[] = {
      {"", 1, 512},
      {", ,", 1, 512},
      {"dimmer, red, green, blue", 4, 509},
  };
  for (const auto& [channels, count, last] : cases) {
    EXPECT_EQ(footprint(type_with(channels)), count);
    EXPECT_EQ(last_address(type_with(channels)), last);
  }
  // These sizes straddle a full universe: 511 channels can start at 1 or 2, 512 only at 1. Beyond
  // that the subtraction would reach 0 or less, so the result stays at 1 while the footprint
  // itself is not capped.
  for (const auto& [n, last] : {std::pair{511U, 2}, std::pair{512U, 1}, std::pair{513U, 1}, std::pair{2000U, 1}}) {
    std::string text = "a";
    for (std::uint32_t i = 1; i < n; ++i) text += ",a";
    EXPECT_EQ(footprint(type_with(text)), n);
    EXPECT_EQ(last_address(type_with(text)), last) << n;
  }
}

using Starts = std::vector<DmxStart>;

// Patch pairs place the first fixtures, and the rest step on by the footprint from the last pair.
// Without a patch, stepping begins at the type's own universe and address. A start that leaves too
// little room moves to address 1 of the next universe.
TEST(FixtureAddresses, PatchFirstThenSteppingWithWrapAndClamps) {
  const std::string four = "dimmer, red, green, blue";
  std::string six_hundred = "dimmer";
  for (int i = 1; i < 600; ++i) six_hundred += ", dimmer";

  struct Case {
    const char* what;
    project::TypeConfig type;
    std::size_t count;
    Starts want;
  };
  // With pairs present the type's own 7/100 plays no part: the third fixture follows the second
  // pair, at 6/20 plus 4.
  project::TypeConfig patched = type_with(four, 7, 100);
  patched.patch = {{5, 10}, {6, 20}};
  // Each pair is clamped by itself: 0/0 becomes 1/1, 64000/513 becomes 63999/509 and 9/600 becomes
  // 9/509. The fourth fixture steps from the clamped pair, and as 509 plus 4 is past the end it
  // starts at 10/1.
  project::TypeConfig clamped_patch = type_with(four);
  clamped_patch.patch = {{0, 0}, {64000, 513}, {9, 600}};
  // Universes end at 63999. Past its last address there is no next universe, so stepping restarts
  // at 1 in the same one and starts may repeat. A 600-channel footprint has 1 as its only start,
  // so each fixture moves on a universe.
  const Case cases[] = {
      {"no fixtures", type_with(four, 2, 509), 0, {}},
      {"509 still fits", type_with(four, 2, 509), 3, {{2, 509}, {3, 1}, {3, 5}}},
      {"510 is pulled back", type_with(four, 2, 510), 2, {{2, 509}, {3, 1}}},
      {"patch pairs, then steps from the last", patched, 5, {{5, 10}, {6, 20}, {6, 24}, {6, 28}, {6, 32}}},
      {"only the pairs asked for", patched, 1, {{5, 10}}},
      {"zeroes and values past the ends", type_with(four, 0, 0), 2, {{1, 1}, {1, 5}}},
      {"universe past the last", type_with(four, 64000, 1), 1, {{63999, 1}}},
      {"clamped patch pairs", clamped_patch, 4, {{1, 1}, {63999, 509}, {9, 509}, {10, 1}}},
      {"the last universe restarts at 1", type_with(four, 63999, 505), 4, {{63999, 505}, {63999, 509}, {63999, 1}, {63999, 5}}},
      {"one channel fills a universe", type_with("dimmer", 1, 511), 3, {{1, 511}, {1, 512}, {2, 1}}},
      {"no channels count as one", type_with("", 1, 512), 2, {{1, 512}, {2, 1}}},
      {"a footprint past 512", type_with(six_hundred, 3, 200), 3, {{3, 1}, {4, 1}, {5, 1}}},
  };
  for (const Case& c : cases) EXPECT_EQ(fixture_addresses(c.type, c.count), c.want) << c.what;
}

// Key and name differ on purpose, so a test can tell which of the two was copied into the type.
detect::FixtureGroup group(const std::string& name, std::uint8_t kind) {
  detect::FixtureGroup g;
  g.key = name + " key";
  g.name = name;
  g.count = 3;
  g.kind = kind;
  return g;
}

TEST(DefaultForGroup, KindTable) {
  using project::FixtureKind;
  struct Row {
    FixtureKind kind;
    float zoom_min, zoom_max, angle, flux;
    glm::vec3 color;
    std::uint32_t footprint;
    std::uint32_t cells;
  };
  // Where both zoom ends are equal, the angle has that same value. Only battens and matrices have
  // more than one cell.
  const Row rows[] = {
      {FixtureKind::Spot, 5, 40, 14, 1.0F, {1, 1, 1}, 12, 1},
      {FixtureKind::Beam, 2, 8, 3.5F, 0.7F, {1, 1, 1}, 12, 1},
      {FixtureKind::Wash, 8, 50, 22, 0.7F, {1, 1, 1}, 12, 1},
      {FixtureKind::Par, 25, 25, 25, 0.35F, {1, 1, 1}, 6, 1},
      {FixtureKind::Batten, 4, 45, 10, 0.45F, {1, 1, 1}, 8, 4},
      {FixtureKind::Strobe, 110, 110, 110, 3.0F, {0.95F, 0.97F, 1.0F}, 2, 1},
      {FixtureKind::Blinder, 50, 50, 50, 1.6F, {1.0F, 0.72F, 0.42F}, 1, 1},
      {FixtureKind::Follow, 3, 12, 6, 1.2F, {1.0F, 0.97F, 0.92F}, 1, 1},
      {FixtureKind::Matrix, 30, 30, 30, 1.2F, {1.0F, 0.72F, 0.42F}, 2, 25},
      {FixtureKind::Laser, 0.2F, 0.2F, 0.2F, 1.0F, {1, 1, 1}, 4, 1},
  };
  for (const Row& row : rows) {
    const auto code = static_cast<std::uint8_t>(row.kind);
    // The neutral name carries no size, wattage or colour, so cells, power and laser colour show
    // the plain defaults.
    const project::TypeConfig t = default_for_group(group("Fixture", code));
    SCOPED_TRACE(static_cast<int>(code));
    EXPECT_EQ(t.key, "Fixture key");
    EXPECT_EQ(t.name, "Fixture");
    EXPECT_EQ(t.kind, row.kind);
    EXPECT_EQ(t.zoom, (std::array<float, 2>{row.zoom_min, row.zoom_max}));
    EXPECT_EQ(t.angle, row.angle);
    EXPECT_EQ(t.flux, row.flux);
    EXPECT_EQ(t.color, row.color);
    EXPECT_EQ(footprint(t), row.footprint);
    EXPECT_EQ(t.cells, row.cells);
    // From here on the expected values are the same for each kind in the table, power and laser
    // colour included, although not all of them are lasers.
    EXPECT_TRUE(t.enabled);
    EXPECT_EQ(t.aim, project::AimMode::Auto);
    EXPECT_FALSE(t.flip_mount || t.invert_pan || t.invert_tilt);
    EXPECT_EQ(t.pan_range, 540.0F);
    EXPECT_EQ(t.tilt_range, 270.0F);
    EXPECT_EQ(t.universe, 1);
    EXPECT_EQ(t.address, 1);
    EXPECT_TRUE(t.patch.empty());
    EXPECT_EQ(t.power_w, 5.0F);
    EXPECT_EQ(t.laser_color, project::LaserColor::Rgb);
  }
  // A code that matches no row falls back to a spot.
  EXPECT_EQ(default_for_group(group("Spot", 200)).kind, FixtureKind::Spot);
}

// A name can override the defaults of its kind, but each hint has limits, so the cases come in
// pairs of one that is taken and one that is not.
TEST(DefaultForGroup, HintsFromTheName) {
  using project::FixtureKind;
  using project::LaserColor;
  const auto code = [](FixtureKind k) { return static_cast<std::uint8_t>(k); };
  EXPECT_EQ(default_for_group(group("LED Matrix 2x2", code(FixtureKind::Matrix))).cells, 4U);
  // 9x9 would make 81 cells, but the result stays at 25, the matrix default. The blinder below
  // keeps its single cell, since its kind takes no grid from the name.
  EXPECT_EQ(default_for_group(group("LED Matrix 9x9", code(FixtureKind::Matrix))).cells, 25U);
  EXPECT_EQ(default_for_group(group("Blinder 2x2", code(FixtureKind::Blinder))).cells, 1U);

  const project::TypeConfig laser = default_for_group(group("Green Laser 500mW", code(FixtureKind::Laser)));
  EXPECT_EQ(laser.laser_color, LaserColor::Green);
  // Milliwatts are converted to watts: 500 mW gives 0.5.
  EXPECT_EQ(laser.power_w, 0.5F);
  // 230 W is not taken over and the power stays at the default 5, while the 2 W below is used even
  // though that group is a wash.
  EXPECT_EQ(default_for_group(group("Beam 230W", code(FixtureKind::Beam))).power_w, 5.0F);
  EXPECT_EQ(default_for_group(group("Wash 2W", code(FixtureKind::Wash))).power_w, 2.0F);
  // Only lasers take the colour from the name.
  EXPECT_EQ(default_for_group(group("Red Wash", code(FixtureKind::Wash))).laser_color, LaserColor::Rgb);
}

}  // namespace
}  // namespace tarnis::lights
