/*
 * Pins down how a project's screens find their slices. Names are cut into tokens, token lists are
 * scored in pairs, and auto_assign uses those scores first and places second, returning one slice
 * index or nullopt per screen. find_slice then recovers a kept link from its id or label. Most
 * set-ups are built in memory; the damaged slices go through the XML writer and the parser.
 */
#include "resolume/link.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resolume/slice_map.hpp"
#include "support/resolume_setup_writer.hpp"
#include "video/syphon_label.hpp"

namespace tarnis::resolume {
namespace {

using Tokens = std::vector<std::string>;
using Linked = std::vector<std::optional<std::size_t>>;

// Case and accents are dropped, and English and Vietnamese position words shrink to one shared
// letter, but only as whole words: "lefty" stays. Digits split from letters, so "GIỮA2b" gives c,
// 2, b, and leading zeros survive here.
TEST(NameTokens, Words) {
  const struct {
    const char* name;
    Tokens tokens;
  } cases[] = {
      {"LED Trái 1", {"led", "l", "1"}},
      {"Left 01", {"l", "01"}},
      {"Màn hình GIỮA2b", {"man", "hinh", "c", "2", "b"}},
      {"Screen_03-top", {"screen", "03", "t"}},
      {"ĐÈN dưới", {"den", "b"}},
      {"centre/Centre", {"c", "c"}},
      {"lefty", {"lefty"}},
      {"x²", {"x²"}},
      {"--", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(name_tokens(c.name), c.tokens) << c.name;
}

// Numbers that differ rule a pair out, while a number on one side only caps "Side L" / "Side L 2"
// at 0.8. "1" and "01" count as the same number. "Main Left" / "Left Main Top" shares two of three
// distinct words, hence 2/3; a repeated word counts once.
TEST(NameMatchScore, Pairs) {
  const struct {
    const char* a;
    const char* b;
    float score;
  } cases[] = {
      {"LED Trái 1", "Left 01", 1.0F},
      {"Screen 1", "Screen 2", 0.0F},
      {"Side L", "Side L 2", 0.8F},
      {"1", "01", 0.5F},
      {"LED screen", "Other", 0.0F},
      {"LED screen", "LED screen", 1.0F},
      {"LED screen", "LED Screen 1", 0.0F},
      {"", "Left", 0.0F},
      {"Main Left", "Left Main Top", 2.0F / 3.0F},
      {"Left", "Left Top", 0.55F},
      {"Left Top", "Left Bottom", 0.5F},
      {"A B C D E", "A", 0.2F},
      {"Left Left", "Left", 1.0F},
      {"Wing 1 2", "Wing 1", 0.0F},
  };
  for (const auto& c : cases) {
    // The score must not depend on the order of the two names, so each pair runs both ways.
    EXPECT_NEAR(name_match_score(c.a, c.b), c.score, 1e-6) << c.a << " / " << c.b;
    EXPECT_NEAR(name_match_score(c.b, c.a), c.score, 1e-6) << c.b << " / " << c.a;
  }
}

// The screen index is not checked against any list, and the screen's name is made from it, giving
// labels such as "Screen 1 / A". No id is set.
Slice slice(const std::string& name, std::array<float, 4> bounds, std::size_t screen = 0) {
  Slice s;
  s.name = name;
  s.screen = screen;
  s.screen_name = "Screen " + std::to_string(screen + 1);
  s.input_bounds = bounds;
  return s;
}

TEST(AutoAssign, ByNameThenByPosition) {
  ScreenSetup setup;
  setup.screens = {Screen{.name = "Screen 1"}, Screen{.name = "Off", .enabled = false}};
  // The enabled screen's slices span 400 x 100, so Centre stands at 100/400 = 0.25 and is 200/400
  // = 0.5 wide at full height. The second Left, on the disabled screen, scores the same by name
  // but loses to the live one.
  setup.slices = {slice("Left", {0, 0, 100, 100}), slice("Right", {300, 0, 100, 100}),
                  slice("Centre", {100, 0, 200, 100}), slice("Left", {0, 200, 100, 100}, 1)};
  // There are four names but three extents: Spare lies past their end, has no place and stays
  // unlinked.
  const std::vector<std::string> names{"LED Trái", "LED phải", "Wall", "Spare"};
  // The centre screen has no name match; it stands where the centre slice sits.
  const std::vector<std::optional<Extent>> extents{std::nullopt, std::nullopt, Extent{0.25F, 0, 0.5F, 1}};
  EXPECT_EQ(auto_assign(names, extents, setup), (Linked{0, 1, 2, std::nullopt}));
  // Without extents only names link.
  EXPECT_EQ(auto_assign(names, {}, setup), (Linked{0, 1, std::nullopt, std::nullopt}));
  EXPECT_TRUE(auto_assign({}, extents, setup).empty());
  // The result keeps one entry per name even with no slices: four times nullopt.
  EXPECT_EQ(auto_assign(names, extents, ScreenSetup{}), (Linked(4)));
}

TEST(AutoAssign, BestScoreWinsAndTiesGoToTheEarlierScreen) {
  ScreenSetup setup;
  setup.screens = {Screen{.name = "S"}};
  // The slices span x from 0 to 60, so Other starts at 50/60 = 0.83 and is 10/60 = 0.17 wide, as
  // in the second extent below.
  setup.slices = {slice("Left 1", {0, 0, 10, 10}), slice("Other", {50, 0, 10, 10})};
  // "Left" scores 0.8 (one side numbered), "Left 1" scores 1.
  EXPECT_EQ(auto_assign(std::vector<std::string>{"Left", "Left 1"}, {}, setup), (Linked{std::nullopt, 0}));
  // Equal scores: the earlier screen; the other takes the free slice by place.
  const std::vector<std::optional<Extent>> extents{Extent{0, 0, 0.17F, 1}, Extent{0.83F, 0, 0.17F, 1}};
  EXPECT_EQ(auto_assign(std::vector<std::string>{"Left 1", "Left 1"}, extents, setup), (Linked{0, 1}));
}

TEST(AutoAssign, OnlyLiveCompositionSlicesLinkByPosition) {
  ScreenSetup setup;
  setup.screens = {Screen{.name = "S"}, Screen{.name = "Off", .enabled = false}};
  Slice disabled = slice("A", {0, 0, 100, 100});
  disabled.enabled = false;
  Slice layer = slice("B", {0, 0, 100, 100});
  layer.source = "3:1";
  Slice off_screen = slice("C", {0, 0, 100, 100}, 1);
  Slice lost_screen = slice("D", {0, 0, 100, 100}, 7);  // its screen is not in the list: counts as on
  const std::vector<std::optional<Extent>> whole{Extent{0, 0, 1, 1}};
  // Alone in the set-up, each slice would fill the whole frame, so a missing link comes from its
  // state and not from a poor overlap.
  for (const Slice& s : {disabled, layer, off_screen}) {
    setup.slices = {s};
    EXPECT_EQ(auto_assign(std::vector<std::string>{"Screen"}, whole, setup), (Linked{std::nullopt})) << s.name;
    // ... but by name they do link.
    EXPECT_EQ(auto_assign(std::vector<std::string>{s.name}, whole, setup), (Linked{0})) << s.name;
  }
  setup.slices = {lost_screen};
  EXPECT_EQ(auto_assign(std::vector<std::string>{"Screen"}, whole, setup), (Linked{0}));
  // An overlap under 0.55 is no link.
  setup.slices = {slice("X", {0, 0, 100, 100}), slice("Y", {100, 0, 100, 100})};
  // The screen spans 0.25 to 0.75 and shares 0.25 with each slice: half its own width, or a third
  // of the union, under the limit either way.
  EXPECT_EQ(auto_assign(std::vector<std::string>{"Screen"}, std::vector<std::optional<Extent>>{Extent{0.25F, 0, 0.5F, 1}},
                        setup),
            (Linked{std::nullopt}));
}

TEST(AutoAssign, BonusPrefersLiveSlicesOfEqualName) {
  ScreenSetup setup;
  setup.screens = {Screen{.name = "S"}};
  Slice layer = slice("Left", {0, 0, 10, 10});
  layer.source = "2:1";
  Slice disabled = slice("Left", {0, 0, 10, 10});
  disabled.enabled = false;
  // Listed with the least preferred first, so list order alone would give 0, 1, 2. The first
  // screen takes the live composition slice, the next the layer, the last the disabled one.
  setup.slices = {disabled, layer, slice("Left", {0, 0, 10, 10})};
  EXPECT_EQ(auto_assign(std::vector<std::string>{"Left", "Left", "Left"}, {}, setup), (Linked{2, 1, 0}));
}

// Corners of ±3e38 are finite, their differences are not: such slices, and
// one absurdly far out (past a million pixels), are never linked, by name or
// as kept. One well off the composition and its output is sound.
TEST(AutoAssign, DamagedSlicesAreLeftUnlinked) {
  // A width of 3e38 + 3e38 = 6e38 passes the largest float, about 3.4e38, and becomes infinite.
  const float big = 3e38F;
  test::XmlScreen screen{.name = "Main", .name_param = "Main"};
  screen.slices = {
      test::XmlSlice{.id = 1, .name = "Left", .input = {{{0, 0}, {960, 0}, {960, 1080}, {0, 1080}}}},
      test::XmlSlice{.id = 2, .name = "Centre", .input = {{{-big, -big}, {big, -big}, {big, big}, {-big, big}}}},
      test::XmlSlice{.id = 3, .name = "Right", .output = {{{-big, 0}, {big, 0}, {big, 1080}, {-big, 1080}}}},
      test::XmlSlice{.id = 4, .name = "Far", .input = {{{2e6F, 0}, {2e6F + 100, 0}, {2e6F + 100, 100}, {2e6F, 100}}}},
      test::XmlSlice{.id = 5, .name = "Off", .input = {{{9000, 0}, {9100, 0}, {9100, 100}, {9000, 100}}},
                     .output = {{{-5000, 0}, {-4900, 0}, {-4900, 100}, {-5000, 100}}}},
  };
  const auto setup = parse_screen_setup(test::advanced_output_xml({screen}));
  ASSERT_TRUE(setup.ok()) << setup.error().text();
  // The parser keeps damaged slices, so the indexes still follow the list above; linking and
  // mapping are what turn them away.
  ASSERT_EQ(setup->slices.size(), 5U);
  const std::vector<bool> damaged{false, true, true, true, false};
  for (std::size_t j = 0; j < 5; ++j) EXPECT_EQ(slice_damaged(setup->slices[j]), damaged[j]) << j;
  const std::vector<std::string> names{"Left", "Centre", "Right", "Far", "Off"};
  // With places given too, screens refused by name also reach the match by position, which must
  // not hand them a damaged slice.
  const std::vector<std::optional<Extent>> extents(5, Extent{0, 0, 1, 1});
  EXPECT_EQ(auto_assign(names, extents, *setup), (Linked{0, std::nullopt, std::nullopt, std::nullopt, 4}));
  EXPECT_EQ(find_slice(*setup, 1, std::nullopt), 0U);
  for (std::uint64_t id : {2, 3, 4}) EXPECT_EQ(find_slice(*setup, id, std::nullopt), std::nullopt) << id;
  EXPECT_EQ(find_slice(*setup, std::nullopt, "Main / Centre"), std::nullopt);
  // Mapped anyway, the screen stays as it was.
  project::ScreenConfig untouched;
  untouched.rect = {1, 2, 3, 4};
  // Each call maps from the side whose corners overflow: Centre's input, then Right's output.
  slice_uv_quad(untouched, setup->slices[1], false);
  slice_uv_quad(untouched, setup->slices[2], true);
  EXPECT_EQ(untouched.rect, (std::array<float, 4>{1, 2, 3, 4}));
  EXPECT_FALSE(untouched.slice);
}

// A known id wins even when the label names another slice. An id of 0 or an unknown one falls back
// to the label, which must match exactly, case included.
TEST(FindSlice, ByIdThenByLabel) {
  ScreenSetup setup;
  setup.slices = {slice("A", {}), slice("B", {}), slice("C", {})};
  setup.slices[0].unique_id = 11;
  setup.slices[1].unique_id = 22;
  const struct {
    std::optional<std::uint64_t> id;
    std::optional<std::string_view> label;
    std::optional<std::size_t> found;
  } cases[] = {
      {22, "Screen 1 / A", 1},
      {0, "Screen 1 / C", 2},
      {99, "Screen 1 / A", 0},
      {99, std::nullopt, std::nullopt},
      {std::nullopt, "screen 1 / a", std::nullopt},
      {std::nullopt, "Screen 1 / B", 1},
      {0, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(find_slice(setup, c.id, c.label), c.found);
}

// An empty part drops out together with the dash, and the id stands in only when both parts are
// empty.
TEST(SyphonSourceLabel, Parts) {
  EXPECT_EQ(video::syphon_source_label("id", "Composition", "Arena"), "Arena \u2013 Composition");
  EXPECT_EQ(video::syphon_source_label("id", "", "Arena"), "Arena");
  EXPECT_EQ(video::syphon_source_label("id", "Composition", ""), "Composition");
  EXPECT_EQ(video::syphon_source_label("id", "", ""), "id");
}

}  // namespace
}  // namespace tarnis::resolume
