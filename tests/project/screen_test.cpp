/*
 * Checks a ScreenConfig as a saved record and as the source of drop and warp state. Most tests
 * build a screen with new_ or linked_screen, write it, edit the text with the helpers in checks,
 * and compare what is read back with expected values or a whole expected screen, so a field lost
 * or wrongly defaulted shows up. The drop time is runtime state outside the saved text and has to
 * be reset before a whole comparison. Drop progress is checked at time points passed in, so no
 * test waits for the clock.
 */
#include "project/screen.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "project/json.hpp"
#include "record_checks.hpp"

namespace tarnis::project {
namespace {

using namespace std::chrono_literals;
using Clock = ScreenConfig::Clock;

// These are in declaration order, which expect_required_keys needs: it drops the first and last
// together and expects the first to be named. projection_set is written between projection and
// rotation but is absent here because it has a default.
const std::vector<std::string_view> kRequired = {
    "name", "enabled", "rules", "rect", "projection", "rotation", "flip_x", "flip_y", "front_angle_deg",
    "flip_facing", "brightness"};

// A screen linked to a slice, with every field away from a new screen's value.
ScreenConfig linked_screen() {
  // A field left at its default would hide a loss, since an entry that was never written reads as
  // that same default. drop_started is left unset because it does not survive a save.
  ScreenConfig s = ScreenConfig::new_("Side L", MaterialRule{"LED_mat"}, 3840, 2160);
  s.enabled = false;
  // The largest 64-bit unsigned value; a reader passing through double would round it.
  s.rules.emplace_back(InstanceRule{18446744073709551615ull});
  s.rules.emplace_back(TagRule{"Màn \"trái\""});
  s.rect = {10.5f, 20.0f, 640.0f, 360.0f};
  s.projection = Projection::Cylindrical;
  s.projection_set = true;
  s.rotation = PictureTurn::R270;
  s.flip_x = s.flip_y = s.flip_facing = true;
  s.front_angle_deg = 0.0f;
  s.brightness = 10.0f;
  s.slice = "Screen 1 / Slice 2";
  s.kind = ScreenKind::Kabuki;
  s.input = 4294967295u;
  s.opacity = -0.5f;
  s.dropped = true;
  s.turn = {0.0f, 180.0f, -12.5f};
  s.quad = {{{0.1f, 0.0f}, {1.0f, 0.05f}, {0.9f, 1.0f}, {0.0f, 1.2f}}};
  // One mask with a triangle and an empty contour, and one with no contours, so empty lists at
  // both levels must survive.
  s.masks = {Mask{{{{0.0f, 0.0f}, {0.5f, 0.0f}, {0.5f, 0.5f}}, {}}, true}, Mask{}};
  s.frame = FrameMode::Panel;
  s.slice_id = 18446744073709551615ull;
  s.slice_out = true;
  return s;
}

TEST(ScreenConfig, NewScreenShowsTheWholeCompositionAndRoundTrips) {
  const ScreenConfig s = ScreenConfig::new_("  Main LED ", TagRule{"LED"}, 1920, 1080);
  EXPECT_EQ(s.name, "Main LED");
  ASSERT_EQ(s.rules.size(), 1u);
  EXPECT_EQ(s.rules[0], ScreenRule(TagRule{"LED"}));
  EXPECT_EQ(s.rect, (std::array<float, 4>{0.0f, 0.0f, 1920.0f, 1080.0f}));
  EXPECT_TRUE(s.enabled);
  EXPECT_EQ(s.front_angle_deg, 50.0f);
  EXPECT_EQ(s.brightness, 1.0f);
  EXPECT_EQ(s.opacity, 0.25f);
  EXPECT_EQ(s.kind, ScreenKind::Led);
  EXPECT_FALSE(s.drop_started.has_value());
  // Unicode white space goes too, other letters stay.
  EXPECT_EQ(ScreenConfig::new_("\u00a0\u3000Màn hình\t\n", InstanceRule{7}, 1, 1).name, "Màn hình");

  const std::string text = checks::pretty(s);
  // The whole text is compared, which fixes key order and number form too. A new screen has no
  // quad, masks or slice_id, and those keys are left out, while the equally unset slice is written
  // as null.
  EXPECT_EQ(text,
            "{\n"
            "  \"name\": \"Main LED\",\n"
            "  \"enabled\": true,\n"
            "  \"rules\": [\n"
            "    {\n"
            "      \"Tag\": \"LED\"\n"
            "    }\n"
            "  ],\n"
            "  \"rect\": [\n"
            "    0.0,\n"
            "    0.0,\n"
            "    1920.0,\n"
            "    1080.0\n"
            "  ],\n"
            "  \"projection\": \"Planar\",\n"
            "  \"projection_set\": false,\n"
            "  \"rotation\": \"R0\",\n"
            "  \"flip_x\": false,\n"
            "  \"flip_y\": false,\n"
            "  \"front_angle_deg\": 50.0,\n"
            "  \"flip_facing\": false,\n"
            "  \"brightness\": 1.0,\n"
            "  \"slice\": null,\n"
            "  \"kind\": \"Led\",\n"
            "  \"input\": 0,\n"
            "  \"opacity\": 0.25,\n"
            "  \"dropped\": false,\n"
            "  \"turn\": [\n"
            "    0.0,\n"
            "    0.0,\n"
            "    0.0\n"
            "  ],\n"
            "  \"frame\": \"Auto\",\n"
            "  \"slice_out\": false\n"
            "}");
  EXPECT_EQ(checks::round_trip(s), s);
}

TEST(ScreenConfig, LinkedScreenRoundTripsWithoutItsDropTime) {
  ScreenConfig s = linked_screen();
  s.drop_started = Clock::now();
  const std::string text = checks::pretty(s);
  EXPECT_NE(text.find("\"slice_id\": 18446744073709551615,"), std::string::npos) << text;
  EXPECT_NE(text.find("\"Instance\": 18446744073709551615"), std::string::npos) << text;
  EXPECT_EQ(text.find("drop_started"), std::string::npos);
  ScreenConfig back = checks::round_trip(s);
  EXPECT_FALSE(back.drop_started.has_value());
  s.drop_started.reset();
  EXPECT_EQ(back, s);

  // A masks list holding an empty polygon is not empty: the key stays.
  ScreenConfig bare = ScreenConfig::new_("x", TagRule{"t"}, 8, 8);
  bare.masks = {Mask{}};
  EXPECT_NE(checks::pretty(bare).find("\"masks\": [\n    {\n      \"contours\": [],\n      \"keep_inside\": false"),
            std::string::npos);
}

TEST(ScreenConfig, RequiredKeysAndDefaults) {
  checks::expect_required_keys(linked_screen(), kRequired);

  // Only the required keys: everything else takes its default, and the
  // written form gains those keys but not quad, masks or slice_id.
  const ScreenConfig full = linked_screen();
  // When slice_out is dropped it is the last entry left after brightness, so drop_keys also
  // removes the comma before it and the text stays valid.
  const std::string only_required =
      checks::drop_keys(checks::pretty(full), {"projection_set", "slice", "kind", "input", "opacity", "dropped", "turn",
                                           "quad", "masks", "frame", "slice_id", "slice_out"});
  auto read = json::read_value<ScreenConfig>(only_required);
  ASSERT_TRUE(read.ok()) << read.error().text() << "\n" << only_required;
  // Starting from the full screen keeps the required fields at their unusual values, so the test
  // also shows that they were read.
  ScreenConfig expected = full;
  expected.projection_set = false;
  expected.slice.reset();
  expected.kind = ScreenKind::Led;
  expected.input = 0;
  expected.opacity = 0.25f;
  expected.dropped = false;
  expected.turn = {0.0f, 0.0f, 0.0f};
  expected.clear_mapping();
  expected.frame = FrameMode::Auto;
  EXPECT_EQ(*read, expected);
  const std::string rewritten = checks::pretty(*read);
  for (const char* key :
       {"\"projection_set\": false", "\"slice\": null", "\"kind\": \"Led\"", "\"slice_out\": false"}) {
    EXPECT_NE(rewritten.find(key), std::string::npos) << key;
  }
  for (const char* key : {"\"quad\"", "\"masks\"", "\"slice_id\""}) {
    EXPECT_EQ(rewritten.find(key), std::string::npos) << key;
  }
  // Null reads as none for the optional keys.
  std::string with_nulls = only_required;
  // The last entry has no comma after it, so the inserted text brings its own.
  with_nulls.insert(with_nulls.rfind("\n}"), ",\n  \"quad\": null,\n  \"slice_id\": null");
  EXPECT_EQ(json::read_value<ScreenConfig>(with_nulls).value(), expected);
}

TEST(ScreenConfig, ArrayFormNeedsTheFirstTwelveValues) {
  const ScreenConfig full = linked_screen();
  // All 23 values in declaration order.
  EXPECT_EQ(json::read_value<ScreenConfig>(checks::array_of_first(full, 23)).value(), full);
  // Eleven required keys plus projection_set, which sits sixth and cannot be skipped in an array.
  // brightness is the twelfth value; opacity comes later and takes its default.
  ScreenConfig first12 = json::read_value<ScreenConfig>(checks::array_of_first(full, 12)).value();
  EXPECT_EQ(first12.brightness, 10.0f);
  EXPECT_EQ(first12.opacity, 0.25f);
  EXPECT_FALSE(first12.quad.has_value());
  // The length in the message is the index of the first absent value without a default. Eleven
  // values lack brightness at index 11; with five, index 5 is the defaulted projection_set, so the
  // complaint comes at index 6, rotation.
  EXPECT_EQ(checks::message<ScreenConfig>(checks::array_of_first(full, 11)),
            "invalid length 11, expected struct ScreenConfig with 23 elements");
  // projection_set has a default, but rotation after it has none.
  EXPECT_EQ(checks::message<ScreenConfig>(checks::array_of_first(full, 5)),
            "invalid length 6, expected struct ScreenConfig with 23 elements");
  EXPECT_EQ(checks::message<Mask>("[[]]"), "invalid length 1, expected struct Mask with 2 elements");
  EXPECT_EQ(json::read_value<Mask>("[[[[1, 2]]], true]").value(),
            (Mask{{{{1.0f, 2.0f}}}, true}));
}

// A new screen's text with one value replaced.
std::string screen_with(const std::string& key, const std::string& value) {
  // replace_value pastes the text as it is, so a value may carry more entries behind it; tests add
  // quad, masks and slice_id this way, since a new screen's text lacks those keys.
  return checks::replace_value(json::write_compact(ScreenConfig::new_("S", TagRule{"t"}, 100, 50)).value(), key, value);
}

TEST(ScreenConfig, MalformedValuesFailTheRead) {
  struct Case {
    std::string key, value, message;
  };
  // The rows under frame put a valid Auto first and the bad entry after it. For rect, too few
  // numbers give a length error, but a fifth gives trailing characters.
  const Case cases[] = {
      {"rect", "[1, 2, 3]", "invalid length 3, expected an array of length 4"},
      {"rect", "[1, 2, 3, 4, 5]", "trailing characters"},
      {"turn", "[1, 2]", "invalid length 2, expected an array of length 3"},
      {"input", "-1", "invalid value: integer `-1`, expected u32"},
      {"input", "4294967296", "invalid value: integer `4294967296`, expected u32"},
      {"input", "1.0", "invalid type: floating point `1.0`, expected u32"},
      {"rules", "[\"Tag\"]", "invalid type: unit variant, expected newtype variant"},
      {"rules", "[{\"Layer\": \"x\"}]", "unknown variant `Layer`, expected one of `Tag`, `Material`, `Instance`"},
      {"rules", "[{\"Instance\": \"12\"}]", "invalid type: string \"12\", expected u64"},
      {"rules", "[{\"Tag\": 12}]", "invalid type: integer `12`, expected a string"},
      {"kind", "\"led\"", "unknown variant `led`, expected one of `Led`, `Gauze`, `Kabuki`"},
      {"slice", "3", "invalid type: integer `3`, expected a string"},
      {"frame", "\"Auto\", \"quad\": [[0, 0], [1, 0], [1, 1]]", "invalid length 3, expected an array of length 4"},
      {"frame", "\"Auto\", \"quad\": [[0, 0], [1], [1, 1], [0, 1]]", "invalid length 1, expected an array of length 2"},
      {"frame", "\"Auto\", \"masks\": [{\"contours\": []}]", "missing field `keep_inside`"},
      {"frame", "\"Auto\", \"masks\": [{\"keep_inside\": true}]", "missing field `contours`"},
      {"frame", "\"Auto\", \"slice_id\": -1", "invalid value: integer `-1`, expected u64"},
  };
  for (const Case& c : cases) {
    auto read = json::read_value<ScreenConfig>(screen_with(c.key, c.value));
    ASSERT_FALSE(read.ok()) << c.key << " " << c.value;
    EXPECT_EQ(read.error().message, c.message) << c.value;
  }
  // Values beyond what the panels offer are kept as read.
  auto wide = json::read_value<ScreenConfig>(screen_with("brightness", "10"));
  EXPECT_EQ(wide->brightness, 10.0f);
  auto quad =
      json::read_value<ScreenConfig>(screen_with("frame", "\"Auto\", \"quad\": [[0, 0], [2, 0], [2, 1], [-1, 1]]"));
  ASSERT_TRUE(quad.ok()) << quad.error().text();
  // The arrow reaches the read screen and the star its optional quad. Corners outside 0 to 1 are
  // not clamped.
  EXPECT_EQ((*quad->quad)[3], (RectPoint{-1.0f, 1.0f}));
  EXPECT_EQ(json::read_value<ScreenConfig>(screen_with("rules", "[{\"Material\": \"m\"}, {\"Instance\": 0}]"))->rules,
            (std::vector<ScreenRule>{MaterialRule{"m"}, InstanceRule{0}}));
}

TEST(ScreenConfig, EnumerationsReadAndWriteTheirNames) {
  // expect_unit_enum casts list positions to enumerators, so the names must stand in declared
  // order, starting from the value 0.
  checks::expect_unit_enum<Projection>({"Planar", "Cylindrical"});
  checks::expect_unit_enum<PictureTurn>({"R0", "R90", "R180", "R270"});
  checks::expect_unit_enum<ScreenKind>({"Led", "Gauze", "Kabuki"});
  checks::expect_unit_enum<FrameMode>({"Auto", "Upright", "Panel"});
  EXPECT_EQ(json::write_compact(ScreenRule(MaterialRule{"a\tb"})).value(), "{\"Material\":\"a\\tb\"}");
  EXPECT_EQ(json::read_value<ScreenRule>("{\"Instance\": 42}").value(), ScreenRule(InstanceRule{42}));
  EXPECT_EQ(checks::message<ScreenRule>("\"Instance\""),
            "invalid type: unit variant, expected newtype variant");
}

TEST(ScreenConfig, ClearMappingAndClearWarp) {
  ScreenConfig s = linked_screen();
  // Takes away the quad and the masks but keeps the link to the slice, unlike clear_mapping below.
  s.clear_warp();
  EXPECT_FALSE(s.quad.has_value());
  EXPECT_TRUE(s.masks.empty());
  EXPECT_EQ(s.slice, "Screen 1 / Slice 2");
  EXPECT_EQ(s.slice_id, 18446744073709551615ull);
  EXPECT_TRUE(s.slice_out);

  s = linked_screen();
  s.clear_mapping();
  // A second linked screen with just these five fields reset; equality then fails if clear_mapping
  // touches anything else.
  ScreenConfig expected = linked_screen();
  expected.quad.reset();
  expected.masks.clear();
  expected.slice.reset();
  expected.slice_id.reset();
  expected.slice_out = false;
  EXPECT_EQ(s, expected);  // rect, input and the rest stay
}

TEST(ScreenConfig, HasWarp) {
  using Quad = std::array<RectPoint, 4>;
  struct Case {
    const char* what;
    std::optional<Quad> quad;
    bool warp;
  };
  // The corners of a quad without a warp run (0,0), (1,0), (1,1), (0,1) around a rectangle with
  // level and upright sides. The rows put the tolerance between 0.009 and 0.011. The same
  // rectangle with its corners in mirrored or flipped order counts as warped.
  const Case cases[] = {
      {"absent", std::nullopt, false},
      {"unit square", Quad{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}}, false},
      {"sub-rectangle", Quad{{{0.1f, 0.2f}, {0.6f, 0.2f}, {0.6f, 0.9f}, {0.1f, 0.9f}}}, false},
      {"within tolerance", Quad{{{0, 0}, {1, 0.009f}, {1.009f, 1}, {0, 1}}}, false},
      {"mirrored", Quad{{{1, 0}, {0, 0}, {0, 1}, {1, 1}}}, true},
      {"upside down", Quad{{{0, 1}, {1, 1}, {1, 0}, {0, 0}}}, true},
      {"trapezoid", Quad{{{0.1f, 0}, {0.9f, 0}, {1, 1}, {0, 1}}}, true},
      {"just past tolerance", Quad{{{0, 0}, {1, 0.011f}, {1, 1}, {0, 1}}}, true},
      {"collapsed", Quad{{{0, 0}, {0, 0}, {0, 0}, {0, 0}}}, true},
  };
  for (const Case& c : cases) {
    ScreenConfig s = ScreenConfig::new_("s", TagRule{"t"}, 10, 10);
    s.quad = c.quad;
    EXPECT_EQ(s.has_warp(), c.warp) << c.what;
  }
}

TEST(ScreenConfig, DropFallsInEightTenthsOfASecond) {
  const Clock::time_point t0 = Clock::now();
  ScreenConfig s = ScreenConfig::new_("Kabuki", TagRule{"k"}, 10, 10);
  s.kind = ScreenKind::Kabuki;
  EXPECT_EQ(s.drop_progress(t0), 0.0f);  // up
  EXPECT_FALSE(s.drop_animating(t0));

  // Dropped without a start time (loaded or new): down, not moving.
  s.dropped = true;
  EXPECT_EQ(s.drop_progress(t0), 1.0f);
  EXPECT_FALSE(s.drop_animating(t0));
  // Saving loses the start time, so a dropped screen loads as already down and does not fall
  // again.
  EXPECT_EQ(json::read_value<ScreenConfig>(checks::pretty(s))->drop_progress(t0), 1.0f);

  s.drop_started = t0;
  struct Step {
    Clock::duration after;
    float progress;
    bool animating;
  };
  // The expected progress is the square of elapsed time over 0.8 s, with the time held between 0
  // and 0.8 s: 400 ms gives 0.5 squared, 0.25. Animating stays true for a short while past the
  // end, still at 820 ms but not at 860 ms.
  const Step steps[] = {
      {-1s, 0.0f, true},  // a clock reading before the drop counts as no time
      {0ms, 0.0f, true},
      {400ms, 0.25f, true},
      {800ms, 1.0f, true},
      {820ms, 1.0f, true},
      {860ms, 1.0f, false},
      {1s, 1.0f, false},
  };
  for (const Step& step : steps) {
    EXPECT_FLOAT_EQ(s.drop_progress(t0 + step.after), step.progress)
        << std::chrono::duration<double>(step.after).count();
    EXPECT_EQ(s.drop_animating(t0 + step.after), step.animating)
        << std::chrono::duration<double>(step.after).count();
  }

  // An LED screen never moves, whatever `dropped` says; a gauze falls too.
  s.kind = ScreenKind::Led;
  // dropped is still true and the start time still set here; the kind alone decides.
  EXPECT_EQ(s.drop_progress(t0 + 400ms), 0.0f);
  EXPECT_FALSE(s.drop_animating(t0 + 400ms));
  s.kind = ScreenKind::Gauze;
  EXPECT_FLOAT_EQ(s.drop_progress(t0 + 200ms), 0.0625f);
  // Raised again.
  s.dropped = false;
  // Clearing dropped wins over the start time, which is still set.
  EXPECT_EQ(s.drop_progress(t0 + 200ms), 0.0f);
  EXPECT_FALSE(s.drop_animating(t0 + 200ms));
}

}  // namespace
}  // namespace tarnis::project
