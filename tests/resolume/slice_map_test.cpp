/*
 * Checks how a slice, given by four input corners and four output corners, is turned into a
 * screen's rectangle, optional corner quad, link and masks. Helpers build a screen with old link
 * data and a slice with known values; each case maps one onto the other with slice_uv_quad and
 * compares the fields. The rectangle is the bounding box of the chosen side, and the quad is set
 * when the picture is turned, mirrored or pinned inside it. normalise_slice_masks is also checked
 * on its own.
 */
#include "resolume/slice_map.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tarnis::resolume {
namespace {

using Corners = std::array<project::RectPoint, 4>;

// The rectangle, label, id and mask all differ from what slice_of leads to, so a field the mapping
// leaves unwritten shows up as a stale value.
project::ScreenConfig linked_screen() {
  project::ScreenConfig screen;
  screen.rect = {1, 2, 3, 4};
  screen.slice = "Old / Link";
  screen.slice_id = 5;
  screen.masks = {project::Mask{{{{0, 0}, {1, 0}, {0, 1}}}, true}};
  return screen;
}

Slice slice_of(Quad input, Quad output = kUnitQuad, std::uint8_t flip = 0) {
  Slice s;
  s.screen_name = "Main";
  s.name = "Left";
  s.unique_id = 77;
  s.input_quad = input;
  s.output_quad = output;
  s.flip = flip;
  s.input_orientation = 1.0F;  // never used
  s.masks = {project::Mask{{{{10, 20}, {110, 20}, {10, 70}}}, false}};
  return s;
}

// Corner order carries meaning: starting at (x, y) and going along x first is the order that needs
// no quad.
Quad rect(float x, float y, float w, float h) { return {{{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}}; }

TEST(SliceUvQuad, FromTheComposition) {
  const struct {
    const char* name;
    Quad input;
    // The comparison is exact. In the near-zero case the start snaps to 0, while the width is
    // still taken from the unsnapped corners, hence the odd float expressions.
    std::array<float, 4> rect;
    // Corners are fractions of the rectangle. The pinned (210, 30) in {10, 20, 200, 100} becomes
    // ((210 - 10) / 200, (30 - 20) / 100) = (1, 0.1).
    std::optional<Corners> quad;
  } cases[] = {
      {"plain rectangle", rect(10, 20, 200, 100), {10, 20, 200, 100}, std::nullopt},
      {"listed from another corner",
       {{{210, 20}, {210, 120}, {10, 120}, {10, 20}}},
       {10, 20, 200, 100},
       Corners{{{1, 0}, {1, 1}, {0, 1}, {0, 0}}}},
      {"pinned corner", {{{10, 20}, {210, 30}, {210, 120}, {10, 120}}}, {10, 20, 200, 100},
       Corners{{{0, 0}, {1, 0.1F}, {1, 1}, {0, 1}}}},
      {"near zero start", rect(0.0004F, -0.0005F, 50, 60), {0, 0, (0.0004F + 50) - 0.0004F, (-0.0005F + 60) + 0.0005F},
       std::nullopt},
  };
  for (const auto& c : cases) {
    project::ScreenConfig screen = linked_screen();
    slice_uv_quad(screen, slice_of(c.input), false);
    EXPECT_EQ(screen.rect, c.rect) << c.name;
    EXPECT_EQ(screen.quad, c.quad) << c.name;
    EXPECT_EQ(screen.slice, "Main / Left");
    EXPECT_EQ(screen.slice_id, 77U);
    EXPECT_FALSE(screen.slice_out);
  }
  // Masks come relative to the rectangle, keep_inside kept.
  project::ScreenConfig screen = linked_screen();
  // Mask point (110, 20) becomes ((110 - 10) / 200, 0) = (0.5, 0), and (10, 70) becomes (0, 50 /
  // 100) = (0, 0.5).
  slice_uv_quad(screen, slice_of(rect(10, 20, 200, 100)), false);
  ASSERT_EQ(screen.masks.size(), 1U);
  EXPECT_FALSE(screen.masks[0].keep_inside);
  EXPECT_EQ(screen.masks[0].contours[0], (std::vector<project::RectPoint>{{0, 0}, {0.5F, 0}, {0, 0.5F}}));
}

TEST(SliceUvQuad, FromTheOutputFollowsTheFlip) {
  const struct {
    // Bit 0 swaps left and right, bit 1 swaps top and bottom, and 3 does both, which equals half a
    // turn.
    std::uint8_t flip;
    std::optional<Corners> quad;
  } cases[] = {
      {0, std::nullopt},
      {1, Corners{{{1, 0}, {0, 0}, {0, 1}, {1, 1}}}},
      {2, Corners{{{0, 1}, {1, 1}, {1, 0}, {0, 0}}}},
      {3, Corners{{{1, 1}, {0, 1}, {0, 0}, {1, 0}}}},
  };
  for (const auto& c : cases) {
    project::ScreenConfig screen = linked_screen();
    slice_uv_quad(screen, slice_of(rect(0, 0, 10, 10), rect(100, 50, 400, 300), c.flip), true);
    EXPECT_EQ(screen.rect, (std::array<float, 4>{100, 50, 400, 300}));
    EXPECT_EQ(screen.quad, c.quad) << int{c.flip};
    EXPECT_TRUE(screen.masks.empty());  // the output already carries the masks
    EXPECT_TRUE(screen.slice_out);
  }
}

// The server lists a turned slice from another corner and sends input
// corner i to output corner i: what it shows upright on both sides is a plain
// region, what it turns between them keeps the turn.
TEST(SliceUvQuad, TurnedSlicesAsTheServerShowsThem) {
  // "TOTEM R3" of an Arena 7.17 set-up (composition 4000 × 8800), turned by
  // −90° on both sides and listed from its bottom-left; the server rounded
  // one output corner a pixel off.
  const Quad totem_in{{{3434, 8013}, {3434, 7371}, {3673, 7371}, {3673, 8013}}};
  // The corner at 2319 is 1/240 of the width off its box, yet no quad is expected, so the mapping
  // has to tolerate that much.
  const Quad totem_out{{{2080, 1362}, {2080, 720}, {2320, 720}, {2319, 1362}}};
  // A vertical strip of the comp (−90°) sent to a horizontal output strip (0°).
  const Quad column{{{100, 500}, {100, 100}, {200, 100}, {200, 500}}};
  // Turned by 180° on both sides.
  const Quad upside_in{{{300, 200}, {10, 200}, {10, 20}, {300, 20}}};
  const Quad upside_out{{{500, 380}, {210, 380}, {210, 200}, {500, 200}}};
  const std::array<float, 4> totem_comp{3434, 7371, 239, 642};
  const std::array<float, 4> totem_output{2080, 720, 240, 642};
  const Corners mirrored{{{1, 0}, {0, 0}, {0, 1}, {1, 1}}};
  const struct {
    const char* name;
    Quad input;
    Quad output;
    // The flip counts only when mapping from the output: the mirrored TOTEM case taken from the
    // comp expects no quad.
    std::uint8_t flip;
    bool from_output;
    std::array<float, 4> rect;
    // For the column, output corner 0 (top-left) takes input corner 0, (100, 500), which is ((100
    // - 100) / 100, (500 - 100) / 400) = (0, 1) in its box.
    std::optional<Corners> quad;
  } cases[] = {
      {"TOTEM R3 from the comp", totem_in, totem_out, 0, false, totem_comp, std::nullopt},
      {"TOTEM R3 from the output", totem_in, totem_out, 0, true, totem_output, std::nullopt},
      {"TOTEM R3 mirrored, from the output", totem_in, totem_out, 1, true, totem_output, mirrored},
      {"TOTEM R3 mirrored, from the comp", totem_in, totem_out, 1, false, totem_comp, std::nullopt},
      {"listed from its top-left", rect(10, 20, 200, 100), rect(0, 0, 200, 100), 0, false, {10, 20, 200, 100},
       std::nullopt},
      {"turned by 180 degrees", upside_in, upside_out, 0, false, {10, 20, 290, 180}, std::nullopt},
      {"vertical comp strip to a horizontal output, from the comp", column, rect(0, 0, 400, 100), 0, false,
       {100, 100, 100, 400}, Corners{{{0, 1}, {0, 0}, {1, 0}, {1, 1}}}},
      {"vertical comp strip to a horizontal output, from the output", column, rect(0, 0, 400, 100), 0, true,
       {0, 0, 400, 100}, std::nullopt},
      {"horizontal comp strip to a vertical output", rect(0, 0, 400, 100), column, 0, false, {0, 0, 400, 100},
       Corners{{{1, 0}, {1, 1}, {0, 1}, {0, 0}}}},
  };
  for (const auto& c : cases) {
    project::ScreenConfig screen = linked_screen();
    slice_uv_quad(screen, slice_of(c.input, c.output, c.flip), c.from_output);
    EXPECT_EQ(screen.rect, c.rect) << c.name;
    EXPECT_EQ(screen.quad, c.quad) << c.name;
  }
}

TEST(SliceUvQuad, DegenerateSliceLeavesTheScreenAlone) {
  // Four points on one line, a width below 0.001 and all-zero corners: none spans an area to
  // divide by.
  for (const Quad& q : {Quad{{{0, 0}, {10, 0}, {20, 0}, {5, 0}}}, rect(5, 5, 0.0009F, 10), Quad{}}) {
    project::ScreenConfig screen = linked_screen();
    // The whole configuration is compared, so the old label, id and masks must survive too.
    const project::ScreenConfig before = screen;
    slice_uv_quad(screen, slice_of(q), false);
    EXPECT_EQ(screen, before);
  }
  // Without an id the link is the label alone.
  project::ScreenConfig screen = linked_screen();
  Slice s = slice_of(rect(0, 0, 10, 10));
  // The screen starts with id 5, so the mapping has to clear it rather than skip the assignment.
  s.unique_id = 0;
  slice_uv_quad(screen, s, false);
  EXPECT_EQ(screen.slice_id, std::nullopt);
  EXPECT_EQ(screen.slice, "Main / Left");
}

TEST(NormaliseSliceMasks, RelativeToTheRectangle) {
  const std::vector<project::Mask> masks{{{{{0, 0}, {4, 2}}, {{2, 1}}}, true}, {{}, false}};
  // Point (4, 2) becomes ((4 - 2) / 2, (2 - 1) / 0.5) = (1, 2). Points outside the rectangle are
  // not clamped, as (-1, -2) shows.
  const auto out = normalise_slice_masks(masks, {2, 1, 2, 0.5F});
  ASSERT_EQ(out.size(), 2U);
  EXPECT_EQ(out[0].contours, (std::vector<std::vector<project::RectPoint>>{{{-1, -2}, {1, 2}}, {{0, 0}}}));
  EXPECT_TRUE(out[0].keep_inside);
  EXPECT_FALSE(out[1].keep_inside);
  // A mask without contours keeps its place, so results line up with the input by index.
  EXPECT_TRUE(out[1].contours.empty());
}

}  // namespace
}  // namespace tarnis::resolume
