// The screens' mask tiles on the CPU: which masked screens get a tile and
// how large, the hash that decides a rebuild, and where the tiles go in the
// atlas. These run in the sanitizer tree with the rasteriser: masks come
// from project files and Resolume set-ups.

#include "render/mask_plan.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numeric>

#include "resolume/mask_grid.hpp"

namespace tarnis::render {
namespace {

using project::Mask;
using project::ScreenConfig;

// A screen over `rect` with one cutting mask over the left half of it.
ScreenConfig masked(std::array<float, 4> rect, bool keep_inside = false) {
  ScreenConfig s;
  s.rect = rect;
  s.masks = {Mask{{{{0, 0}, {0.5f, 0}, {0.5f, 1}, {0, 1}}}, keep_inside}};
  return s;
}

TEST(MaskPlan, TileSizesFollowTheFrame) {
  struct Case {
    const char* what;
    ScreenConfig screen;
    std::optional<std::array<std::uint32_t, 2>> tile;
  };
  ScreenConfig parallel = masked({0, 0, 400, 300});
  parallel.quad = std::array<project::RectPoint, 4>{{{0, 0}, {1, 1}, {1, 0}, {0.5f, 0.5f}}};
  ScreenConfig not_finite = masked({0, 0, std::numeric_limits<float>::infinity(), 300});
  ScreenConfig empty_rect = masked({10, 10, 0, 0});
  ScreenConfig unmasked;
  unmasked.rect = {0, 0, 1920, 1080};
  const std::vector<Case> cases = {
      {"3000 x 500", masked({0, 0, 3000, 500}), std::array<std::uint32_t, 2>{1024, 171}},
      {"5 x 5 is raised to 8 x 8", masked({7, 7, 5, 5}), std::array<std::uint32_t, 2>{8, 8}},
      {"200 x 100 as it is", masked({0, 0, 200, 100}), std::array<std::uint32_t, 2>{200, 100}},
      {"parallel top and left edges", parallel, std::nullopt},
      {"a frame that is not finite", not_finite, std::nullopt},
      {"an empty rectangle", empty_rect, std::nullopt},
      {"no masks", unmasked, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const MaskPlan plan = plan_masks(std::vector<ScreenConfig>{c.screen});
    if (!c.tile) {
      EXPECT_TRUE(plan.tiles.empty());
      EXPECT_EQ(plan.hash, 0u);
      continue;
    }
    ASSERT_EQ(plan.tiles.size(), 1u);
    EXPECT_EQ((std::array<std::uint32_t, 2>{plan.tiles[0].width, plan.tiles[0].height}), *c.tile);
    EXPECT_EQ(plan.hash % 2, 1u);
    EXPECT_TRUE(plan.tiles[0].grid.empty()) << "the session fills the grids";
  }
}

TEST(MaskPlan, TilesSpanTheCornerPinnedFrame) {
  // A corner pin on a 1000 x 500 rectangle at (100, 50): the frame is spanned
  // from the top-left corner by the top and left edges.
  ScreenConfig s = masked({100, 50, 1000, 500});
  s.quad = std::array<project::RectPoint, 4>{{{0.1f, 0.0f}, {0.9f, 0.1f}, {1.0f, 1.0f}, {0.0f, 0.8f}}};
  const MaskPlan plan = plan_masks(std::vector<ScreenConfig>{s});
  ASSERT_EQ(plan.tiles.size(), 1u);
  const MaskTile& t = plan.tiles[0];
  const auto s_of = [&](float x, float y) { return t.map[0] * x + t.map[1] * y + t.map[2]; };
  const auto t_of = [&](float x, float y) { return t.map[3] * x + t.map[4] * y + t.map[5]; };
  EXPECT_NEAR(s_of(200, 50), 0.0f, 1e-5f);  // P0
  EXPECT_NEAR(t_of(200, 50), 0.0f, 1e-5f);
  EXPECT_NEAR(s_of(1000, 100), 1.0f, 1e-5f);  // P1
  EXPECT_NEAR(t_of(1000, 100), 0.0f, 1e-5f);
  EXPECT_NEAR(s_of(100, 450), 0.0f, 1e-5f);  // P3
  EXPECT_NEAR(t_of(100, 450), 1.0f, 1e-5f);
  // The masks come in composition pixels: the rectangle's left half.
  ASSERT_EQ(t.masks.size(), 1u);
  EXPECT_EQ(t.masks[0].contours[0][1], (project::RectPoint{600, 50}));
  EXPECT_EQ(t.masks[0].contours[0][2], (project::RectPoint{600, 550}));
  EXPECT_EQ(t.width, static_cast<std::uint32_t>(std::round(std::hypot(800.0, 50.0))));
  EXPECT_EQ(t.height, static_cast<std::uint32_t>(std::round(std::hypot(100.0, 400.0))));

  // Moving only the bottom-right corner changes nothing.
  ScreenConfig moved = s;
  (*moved.quad)[2] = {0.7f, 1.3f};
  EXPECT_EQ(plan_masks(std::vector<ScreenConfig>{moved}), plan);
}

TEST(MaskPlan, HashFollowsWhatTheGridsDependOn) {
  const std::vector<ScreenConfig> base = {masked({0, 0, 400, 300}), ScreenConfig{}, masked({0, 0, 200, 200})};
  const std::uint64_t h = plan_masks(base).hash;
  ASSERT_NE(h, 0u);
  EXPECT_EQ(plan_masks(base).hash, h);

  struct Change {
    const char* what;
    std::function<void(std::vector<ScreenConfig>&)> apply;
    bool changes;
  };
  const std::vector<Change> changes = {
      {"keep_inside", [](auto& s) { s[2].masks[0].keep_inside = true; }, true},
      {"a point", [](auto& s) { s[0].masks[0].contours[0][1][0] = 0.6f; }, true},
      {"the tile size", [](auto& s) { s[0].rect[2] = 500; }, true},
      {"the screen's place in the list", [](auto& s) { std::swap(s[1], s[2]); }, true},
      {"a second mask", [](auto& s) { s[0].masks.push_back(s[0].masks[0]); }, true},
      {"the rectangle moved with its masks", [](auto& s) { s[0].rect[0] = 300; }, false},
      {"a screen without masks", [](auto& s) { s[1].brightness = 0.5f; }, false},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    std::vector<ScreenConfig> s = base;
    c.apply(s);
    EXPECT_EQ(plan_masks(s).hash != h, c.changes);
  }

  // The same points as one contour or as two fill differently.
  std::vector<ScreenConfig> one = {masked({0, 0, 400, 300})};
  one[0].masks[0].contours = {{{0, 0}, {0.4f, 0}, {0.4f, 0.4f}, {0, 0.4f}, {0.6f, 0.6f}, {1, 0.6f}, {1, 1}}};
  std::vector<ScreenConfig> two = one;
  two[0].masks[0].contours = {{{0, 0}, {0.4f, 0}, {0.4f, 0.4f}, {0, 0.4f}}, {{0.6f, 0.6f}, {1, 0.6f}, {1, 1}}};
  EXPECT_NE(plan_masks(one).hash, plan_masks(two).hash);
}

TEST(MaskPlan, BudgetsBoundTheWork) {
  // Twenty screens of 1024 x 1024 tiles pass the texel budget: every side
  // is scaled by sqrt(12,000,000 / 20,971,520).
  std::vector<ScreenConfig> big(20, masked({0, 0, 2048, 2048}));
  MaskPlan plan = plan_masks(big);
  ASSERT_EQ(plan.tiles.size(), 20u);
  const auto side = static_cast<std::uint32_t>(std::round(1024.0 * std::sqrt(12e6 / (20.0 * 1024 * 1024))));
  std::uint64_t texels = 0;
  for (const MaskTile& t : plan.tiles) {
    EXPECT_EQ(t.width, side);
    EXPECT_EQ(t.height, side);
    texels += std::uint64_t{t.width} * t.height;
  }
  EXPECT_NEAR(static_cast<double>(texels), static_cast<double>(kMaskTexelBudget), 0.01 * kMaskTexelBudget);

  // Contour points: the first screen takes 40,000, the second would pass
  // 65,536 and gets no tile, the third still fits.
  const auto with_points = [](std::size_t n) {
    ScreenConfig s = masked({0, 0, 100, 100});
    s.masks[0].contours[0].resize(n, project::RectPoint{0.5f, 0.5f});
    return s;
  };
  plan = plan_masks(std::vector<ScreenConfig>{with_points(40'000), with_points(30'000), with_points(20'000)});
  ASSERT_EQ(plan.tiles.size(), 2u);
  EXPECT_EQ(plan.tiles[1].screen, 2u);
  EXPECT_EQ(plan.over_budget, 1u);

  // Screens past the uniform lanes get no tile.
  std::vector<ScreenConfig> many(130);
  many[129] = masked({0, 0, 100, 100});
  EXPECT_TRUE(plan_masks(many).tiles.empty());
}

TEST(MaskAtlas, TallestFirstInRowsThatFit) {
  // Ten tiles of 1024 x 1024: widths 1026 and 2048 hold one per row and
  // come out taller than wide; 4096 holds three per row.
  std::vector<MaskTile> tiles(10);
  for (std::uint32_t i = 0; i < 10; ++i) tiles[i] = MaskTile{i, 1024, 1024, {}, {}, {}};
  MaskAtlasLayout layout = pack_mask_tiles(tiles);
  EXPECT_EQ(layout.width, 4096u);
  EXPECT_EQ(layout.height, 4104u);
  for (std::uint32_t i = 0; i < 10; ++i) {
    ASSERT_TRUE(layout.places[i]);
    EXPECT_EQ(*layout.places[i], (std::array<std::uint32_t, 2>{1 + 1026 * (i % 3), 1 + 1026 * (i / 3)}));
  }

  // Equal heights keep screen order; a taller tile goes first.
  tiles = {MaskTile{0, 100, 50, {}, {}, {}}, MaskTile{1, 100, 80, {}, {}, {}}, MaskTile{2, 100, 50, {}, {}, {}}};
  layout = pack_mask_tiles(tiles);
  EXPECT_EQ(layout.width, 1024u);
  EXPECT_EQ(layout.height, 82u);
  EXPECT_EQ(*layout.places[1], (std::array<std::uint32_t, 2>{1, 1}));
  EXPECT_EQ(*layout.places[0], (std::array<std::uint32_t, 2>{103, 1}));
  EXPECT_EQ(*layout.places[2], (std::array<std::uint32_t, 2>{205, 1}));

  // Past row 8192 a tile is left out.
  tiles.assign(40, MaskTile{0, 1024, 1024, {}, {}, {}});
  layout = pack_mask_tiles(tiles);
  EXPECT_EQ(layout.height, kMaskAtlasRows);
  const auto placed = std::count_if(layout.places.begin(), layout.places.end(), [](const auto& p) { return p; });
  EXPECT_EQ(placed, 3 * (8192 / 1026));
}

TEST(MaskAtlas, GridsGoToTheirPlacesAndRecords) {
  std::vector<ScreenConfig> screens(3);
  screens[0] = masked({0, 0, 40, 20});
  screens[2] = masked({0, 0, 16, 30}, true);
  MaskPlan plan = plan_masks(screens);
  ASSERT_EQ(plan.tiles.size(), 2u);
  EXPECT_FALSE(mask_grids_filled(plan.tiles));
  for (MaskTile& t : plan.tiles) t.grid = resolume::mask_grid(t.masks, t.map, t.width, t.height);
  EXPECT_TRUE(mask_grids_filled(plan.tiles));

  const MaskAtlasLayout layout = pack_mask_tiles(plan.tiles);
  std::vector<std::uint8_t> bytes;
  MaskTileRecords records;
  compose_mask_atlas(plan.tiles, layout, bytes, records);
  ASSERT_EQ(bytes.size(), std::size_t{layout.width} * layout.height);
  EXPECT_FALSE(records[1].present);
  for (const MaskTile& t : plan.tiles) {
    SCOPED_TRACE(t.screen);
    const MaskTileRecord& r = records[t.screen];
    ASSERT_TRUE(r.present);
    const auto x = static_cast<std::size_t>(std::lround(r.rect.x * static_cast<float>(layout.width)));
    const auto y = static_cast<std::size_t>(std::lround(r.rect.y * static_cast<float>(layout.height)));
    EXPECT_EQ(std::lround(r.rect.z * static_cast<float>(layout.width)), t.width);
    EXPECT_EQ(std::lround(r.rect.w * static_cast<float>(layout.height)), t.height);
    for (std::uint32_t row = 0; row < t.height; ++row) {
      for (std::uint32_t col = 0; col < t.width; ++col) {
        ASSERT_EQ(bytes[(y + row) * layout.width + x + col], t.grid[std::size_t{row} * t.width + col]);
      }
    }
    // The one-texel border stays fully shown.
    EXPECT_EQ(bytes[(y - 1) * layout.width + x], 255);
  }
  // Screen 0 cuts its left half, screen 2 keeps it.
  EXPECT_EQ(plan.tiles[0].grid.front(), 0);
  EXPECT_EQ(plan.tiles[0].grid.back(), 255);
  EXPECT_EQ(plan.tiles[1].grid.front(), 255);
  EXPECT_EQ(plan.tiles[1].grid.back(), 0);

  // Rebuilt over the same layout, only the tiles are written: the result
  // equals a fresh atlas, also where a tile has no usable grid.
  screens[0].masks[0].keep_inside = true;
  MaskPlan next = plan_masks(screens);
  for (MaskTile& t : next.tiles) t.grid = resolume::mask_grid(t.masks, t.map, t.width, t.height);
  next.tiles[1].grid.clear();
  ASSERT_EQ(pack_mask_tiles(next.tiles), layout);
  compose_mask_atlas(next.tiles, layout, bytes, records, true);
  std::vector<std::uint8_t> fresh;
  MaskTileRecords fresh_records;
  compose_mask_atlas(next.tiles, layout, fresh, fresh_records);
  EXPECT_EQ(bytes, fresh);
  EXPECT_EQ(records, fresh_records);
  EXPECT_FALSE(records[2].present);
}

TEST(MaskPlan, MapMasksKeepsContoursAndFlags) {
  const std::vector<Mask> masks = {Mask{{{{0, 0}, {1, 0.5f}}, {{0.25f, 1}}}, true}, Mask{{}, false}};
  const std::vector<Mask> mapped = map_masks(masks, {10, 20, 100, 50});
  ASSERT_EQ(mapped.size(), 2u);
  EXPECT_TRUE(mapped[0].keep_inside);
  EXPECT_FALSE(mapped[1].keep_inside);
  EXPECT_EQ(mapped[0].contours,
            (std::vector<std::vector<project::RectPoint>>{{{10, 20}, {110, 45}}, {{35, 70}}}));
  EXPECT_TRUE(mapped[1].contours.empty());
}

}  // namespace
}  // namespace tarnis::render
