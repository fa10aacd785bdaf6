// The crop editor's numbers: margins and UV numbers of a comp rectangle,
// nudges and rounding, and the preview's size, corners, texture
// coordinates and mask points.
#include "mapping/screen_crop.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace tarnis::mapping {
namespace {

using project::PictureTurn;

// Tests crop arithmetic in comp pixels, where a rectangle is x, y, width and height. Rectangles go
// through margins and back, then become frame edges (a corner, a top edge and a left edge), and
// the preview's size, texture coordinates and mask points are worked out from those edges. Most
// tests walk a table of cases and share nothing but the constants and one helper, so they can run
// in any order. The last one feeds seeded random values, NaN and infinities among them, and
// accepts a finite result or the untouched input.
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Corners go in clockwise from the top left, the order frame_edges takes them in. {480, 0, 960,
// 1080} puts the right corners at x = 480 + 960 = 1440.
FrameEdges plain_edges(const CropRect& r) {
  return frame_edges({glm::vec2(r[0], r[1]), glm::vec2(r[0] + r[2], r[1]), glm::vec2(r[0] + r[2], r[1] + r[3]),
                      glm::vec2(r[0], r[1] + r[3])});
}

TEST(ScreenCrop, MarginsAndUvLine) {
  const glm::vec2 source = crop_source(1920, 1080);
  const CropRect rect{480, 0, 960, 1080};
  const CropMargins m = crop_margins(rect, source);
  // Right is what remains of the source: 1920 - 480 - 960 = 480, and bottom is 1080 - 0 - 1080 =
  // 0.
  EXPECT_EQ((std::array{m.left, m.top, m.right, m.bottom}), (std::array{480.0f, 0.0f, 480.0f, 0.0f}));
  // The numbers are fractions of the source, 480 / 1920 = 0.25 and 960 / 1920 = 0.5. The whole
  // text is compared, so a change of spacing, separator or decimals fails here.
  EXPECT_EQ(uv_line(uv_numbers(rect, source)), "UV offset 0.2500, 0.0000 · UV scale 0.5000, 1.0000");
  // A zero side counts as 1 for the arithmetic.
  EXPECT_EQ(crop_source(0, 0), glm::vec2(1.0f));
  EXPECT_TRUE(std::isfinite(uv_numbers(rect, crop_source(0, 0))[0]));
}

TEST(ScreenCrop, MarginEdits) {
  const glm::vec2 source = crop_source(1920, 1080);
  const CropRect rect{480, 0, 960, 1080};
  struct Case {
    const char* what;
    CropMargins margins;
    CropRect out;
  };
  // Width is source minus both margins: 1920 + 100 - 480 = 1540 for the second case. The first
  // would give 1920 - 480 - 2000 = -560 and is held at 1, with the left edge staying put. One
  // margin that is not finite refuses the whole edit, not just its own side.
  const Case cases[] = {
      {"right past the left", {480, 0, 2000, 0}, {480, 0, 1, 1080}},
      {"left out of the comp", {-100, 0, 480, 0}, {-100, 0, 1540, 1080}},
      {"bottom", {480, 10, 480, 70}, {480, 10, 960, 1000}},
      {"NaN refused", {kNan, 0, 480, 0}, rect},
      {"infinity refused", {480, 0, -kInf, 0}, rect},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(rect_from_margins(rect, c.margins, source), c.out);
  }
  // The right margin stays when the left one moves.
  EXPECT_EQ(crop_margins(rect_from_margins(rect, {-100, 0, 480, 0}, source), source).right, 480.0f);
}

TEST(ScreenCrop, NudgeAndRound) {
  const glm::vec2 source = crop_source(1920, 1080);
  const CropRect moved = nudge_rect({480, 0, 960, 1080}, 10, 0);
  EXPECT_EQ(moved, (CropRect{490, 0, 960, 1080}));
  // A nudge moves the position and keeps the size, so the right margin gives way: 1920 - 490 - 960
  // = 470.
  EXPECT_EQ(crop_margins(moved, source).right, 470.0f);
  // Halves go away from zero: 100.5 becomes 101, where rounding to even would give 100. Each
  // number is rounded by itself, so the right edge can shift, here from 111 to 112.
  EXPECT_EQ(round_rect({10.5f, 2.49f, 100.5f, 50.5f}), (CropRect{11, 2, 101, 51}));
  EXPECT_EQ(round_rect({-0.5f, 3, 4, 5}), (CropRect{-1, 3, 4, 5}));
  const CropRect bad{kNan, 0, 10, 10};
  EXPECT_TRUE(std::isnan(round_rect(bad)[0]));  // unchanged, not made up
  // One infinite step is enough to leave the whole rectangle as it was.
  EXPECT_EQ(nudge_rect({1, 2, 3, 4}, kInf, 0), (CropRect{1, 2, 3, 4}));
}

TEST(ScreenCrop, PreviewSizes) {
  struct Case {
    CropRect rect;
    PictureTurn turn;
    glm::vec2 size;
  };
  // For an offered width of 400, wide shapes come out 360 wide and tall ones 150 high, with the
  // other side following the aspect: 150 × 1080 / 1920 = 84.375. No side here goes below 24: 100 ×
  // 1000 would be 15 wide, and 10000 × 1 would be 0.036 high. Quarter turns swap the aspect, a
  // half turn does not.
  const Case cases[] = {
      {{0, 0, 1920, 1080}, PictureTurn::R0, {360, 202.5f}},
      {{0, 0, 400, 1200}, PictureTurn::R0, {50, 150}},
      {{0, 0, 100, 1000}, PictureTurn::R180, {24, 150}},
      {{0, 0, 1920, 1080}, PictureTurn::R90, {84.375f, 150}},
      {{0, 0, 1920, 1080}, PictureTurn::R270, {84.375f, 150}},
      {{0, 0, 10000, 1}, PictureTurn::R0, {360, 24}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rect[2]);
    const glm::vec2 size = preview_size(plain_aspect(plain_edges(c.rect), c.turn), 400.0f);
    EXPECT_FLOAT_EQ(size.x, c.size.x);
    EXPECT_FLOAT_EQ(size.y, c.size.y);
  }
  // A NaN aspect is shown as a square. A negative width still gives 1, and the height keeps its
  // minimum of 24.
  EXPECT_EQ(preview_size(kNan, 400.0f), glm::vec2(360.0f, 360.0f));
  EXPECT_EQ(preview_size(2.0f, -5.0f), glm::vec2(1.0f, 24.0f));
  // What the fit is asked: the sides swap with a quarter turn, the angle turns back.
  const FitQuery q = fit_query(plain_edges({0, 0, 1920, 1080}), PictureTurn::R90);
  EXPECT_FLOAT_EQ(q.width, 1080.0f);
  EXPECT_FLOAT_EQ(q.height, 1920.0f);
  EXPECT_FLOAT_EQ(q.angle, -1.5707964f);
}

TEST(ScreenCrop, CornerTable) {
  using P = std::array<glm::vec2, 4>;
  struct Case {
    PictureTurn turn;
    bool fx, fy;
    P st;
  };
  // Entry k is the frame point seen at preview corner k, clockwise from the top left. With R90 the
  // preview's top left shows the frame's bottom left (0, 1). Flips mirror the frame's own axes,
  // not the preview's: R90 with fx turns that (0, 1) into (1, 1).
  const Case cases[] = {
      {PictureTurn::R0, false, false, P{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}}},
      {PictureTurn::R90, false, false, P{{{0, 1}, {0, 0}, {1, 0}, {1, 1}}}},
      {PictureTurn::R180, false, false, P{{{1, 1}, {0, 1}, {0, 0}, {1, 0}}}},
      {PictureTurn::R270, false, false, P{{{1, 0}, {1, 1}, {0, 1}, {0, 0}}}},
      {PictureTurn::R90, true, false, P{{{1, 1}, {1, 0}, {0, 0}, {0, 1}}}},
      {PictureTurn::R0, false, true, P{{{0, 1}, {1, 1}, {1, 0}, {0, 0}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.turn) * 4 + c.fx * 2 + c.fy);
    EXPECT_EQ(preview_frame_points(c.turn, c.fx, c.fy), c.st);
  }
}

TEST(ScreenCrop, TextureCoordinates) {
  // A pinned frame: top-left (100, 50), top edge (200, 0), left edge (0, 100).
  const FrameEdges edges = frame_edges({glm::vec2(100, 50), glm::vec2(300, 50), glm::vec2(999, 999), glm::vec2(100, 150)});
  const glm::vec2 atlas(2048, 1024);
  const std::array<glm::vec2, 4> plain = preview_uvs(edges, PictureTurn::R0, false, false, std::nullopt, atlas);
  EXPECT_EQ(plain[0], glm::vec2(100.0f / 2048, 50.0f / 1024));
  EXPECT_EQ(plain[2], glm::vec2(300.0f / 2048, 150.0f / 1024)) << "the parallelogram, not the pin's own corner";
  // A slot at (1024, 0) holding a 1920 × 1080 comp in 960 × 540 texels.
  const AtlasSlot slot{{1024, 0}, {960, 540}, {1920, 1080}};
  const std::array<glm::vec2, 4> slotted = preview_uvs(edges, PictureTurn::R0, false, false, slot, atlas);
  // The slot holds the comp at 960 / 1920 = half size, so (100, 50) becomes (50, 25) texels. The
  // slot's origin is added after that scaling, and the atlas size divides last.
  EXPECT_EQ(slotted[0], glm::vec2((1024.0f + 50.0f) / 2048, 25.0f / 1024));
  // Sizes of 0 count as 1.
  const glm::vec2 odd = atlas_uv({4, 4}, AtlasSlot{{0, 0}, {2, 2}, {0, 0}}, {0, 0});
  // The comp size of 0 counts as 1, so 4 × 2 / 1 = 8, and dividing by an atlas side of 1 leaves 8.
  EXPECT_EQ(odd, glm::vec2(8.0f, 8.0f));
}

TEST(ScreenCrop, MaskPointsLandWhereThePictureShowsThem) {
  // A skewed frame, with top edge (200, 40) and left edge (-20, 100), so an inverse that treats
  // the axes separately would miss the corners.
  const FrameEdges edges = frame_edges({glm::vec2(100, 50), glm::vec2(300, 90), glm::vec2(0, 0), glm::vec2(80, 150)});
  const std::optional<FrameInverse> inverse = frame_inverse(edges);
  ASSERT_TRUE(inverse);
  const PictureTurn turns[] = {PictureTurn::R0, PictureTurn::R90, PictureTurn::R180, PictureTurn::R270};
  for (PictureTurn turn : turns) {
    for (int flips = 0; flips < 4; ++flips) {
      SCOPED_TRACE(static_cast<int>(turn) * 4 + flips);
      const bool fx = flips & 1, fy = flips & 2;
      const std::array<glm::vec2, 4> st = preview_frame_points(turn, fx, fy);
      static constexpr glm::vec2 kPreview[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
      for (std::size_t k = 0; k < 4; ++k) {
        // A round trip: the frame point that corner k shows is taken to comp pixels, and the way
        // back must land on corner k. This ties comp_to_preview to preview_frame_points, so a
        // change to the turn or flip order in one must be made in the other.
        const glm::vec2 back = comp_to_preview(*inverse, frame_to_comp(edges, st[k]), turn, fx, fy);
        EXPECT_NEAR(back.x, kPreview[k].x, 1e-5f);
        EXPECT_NEAR(back.y, kPreview[k].y, 1e-5f);
      }
    }
  }
  // Parallel, zero or endless edges give no contour.
  EXPECT_FALSE(frame_inverse(frame_edges({glm::vec2(0, 0), glm::vec2(10, 10), glm::vec2(0, 0), glm::vec2(20, 20)})));
  EXPECT_FALSE(frame_inverse(FrameEdges{}));
  EXPECT_FALSE(frame_inverse(FrameEdges{{0, 0}, {kInf, 0}, {0, 1}}));
  // FLT_MAX × FLT_MAX overflows float, so a determinant worked out in plain float would be
  // infinite and could not tell this frame from an endless one.
  EXPECT_TRUE(frame_inverse(FrameEdges{{0, 0}, {FLT_MAX, 0}, {0, FLT_MAX}})) << "huge but real";
}

TEST(ScreenCrop, FuzzedEditsStayFiniteOrUnchanged) {
  const float specials[] = {0.0f, -0.0f, FLT_MAX, -FLT_MAX, kNan, kInf, -kInf, FLT_MIN, 1.0f, -1.0f};
  std::mt19937 rng(4711);
  // The upper bound is inclusive: of 21 equally likely picks, 10 give a special value and 11 a
  // wide random one.
  std::uniform_int_distribution<int> pick(0, 2 * static_cast<int>(std::size(specials)));
  std::uniform_real_distribution<float> wide(-1e5f, 1e5f);
  const auto value = [&] {
    const int k = pick(rng);
    return k < static_cast<int>(std::size(specials)) ? specials[k] : wide(rng);
  };
  const auto finite = [](const CropRect& r) {
    return std::isfinite(r[0]) && std::isfinite(r[1]) && std::isfinite(r[2]) && std::isfinite(r[3]);
  };
  // Compares bytes because NaN is unequal to itself: with ==, an untouched rectangle holding a NaN
  // would look changed.
  const auto same = [](const CropRect& a, const CropRect& b) { return std::memcmp(&a, &b, sizeof a) == 0; };
  for (int i = 0; i < 100'000; ++i) {
    const CropRect rect{value(), value(), value(), value()};
    // The height is 0, 1 or 2, so the zero side comes up in about a third of the rounds.
    const glm::vec2 source = crop_source(static_cast<std::uint32_t>(rng()), static_cast<std::uint32_t>(rng() % 3));
    const CropRect edits[] = {rect_from_margins(rect, {value(), value(), value(), value()}, source),
                              nudge_rect(rect, value(), value()), round_rect(rect)};
    for (const CropRect& out : edits) ASSERT_TRUE(finite(out) || same(out, rect)) << i;

    // A degenerate or endless pin gives no inverse; a real one maps back finitely.
    const FrameEdges edges{{value(), value()}, {value(), value()}, {value(), value()}};
    if (const std::optional<FrameInverse> inv = frame_inverse(edges)) {
      ASSERT_TRUE(std::isfinite(inv->row_s.x) && std::isfinite(inv->row_t.y)) << i;
    }
    const glm::vec2 size = preview_size(value(), value());
    // Comparisons with NaN are false, so a NaN size cannot slip past the lower limits either.
    ASSERT_TRUE(std::isfinite(size.x) && std::isfinite(size.y) && size.x >= 1.0f && size.y >= 24.0f) << i;
  }
}

}  // namespace
}  // namespace tarnis::mapping
