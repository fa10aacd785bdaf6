// The mask plan kept between edits: after any history of edits, an update
// gives the plan a fresh plan_masks gives, and a tile it does not list as
// changed still holds what was filled for exactly that tile.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "render/mask_plan.hpp"

namespace tarnis::render {
namespace {

using project::Mask;
using project::RectPoint;
using project::ScreenConfig;

// A random screen: often masked, now and then pinned, degenerate, not a
// number, very large (past the texel budget with a few others) or with
// thousands of points (past the point budget with a few others).
ScreenConfig random_screen(std::mt19937& rng) {
  std::uniform_real_distribution<float> place(0.0f, 4000.0f), side(4.0f, 400.0f), rel(-0.2f, 1.2f), pin(-0.1f, 0.1f);
  ScreenConfig s;
  s.rect = {place(rng), place(rng), side(rng), side(rng)};
  const unsigned kind = rng() % 20;
  if (kind == 0) s.rect[2] = 0.0f;
  if (kind == 1) s.rect[0] = std::numeric_limits<float>::quiet_NaN();
  if (kind == 2 || kind == 3) s.rect[2] = s.rect[3] = 2500.0f;
  if (rng() % 4 == 0) {
    s.quad = std::array<RectPoint, 4>{{{pin(rng), pin(rng)}, {1 + pin(rng), pin(rng)}, {1, 1}, {pin(rng), 1 + pin(rng)}}};
  }
  if (rng() % 4 == 0) return s;  // no masks
  s.masks.resize(kind == 4 ? 1 : 1 + rng() % 2);
  for (Mask& m : s.masks) {
    m.keep_inside = rng() % 2 == 0;
    m.contours.resize(kind == 4 ? 1 : 1 + rng() % 2);
    for (auto& c : m.contours) {
      c.resize(kind == 4 ? 25000 + rng() % 20000 : 3 + rng() % 8);
      for (RectPoint& p : c) p = {rel(rng), rel(rng)};
    }
  }
  return s;
}

// One edit of the list, as the program's editors make them: mostly one
// screen changed in place, sometimes screens added, removed or reordered.
// Returns whether the edit changed at most one screen in place.
bool random_edit(std::mt19937& rng, std::vector<ScreenConfig>& screens) {
  if (screens.empty()) {
    screens.push_back(random_screen(rng));
    return false;
  }
  const std::size_t at = rng() % screens.size();
  ScreenConfig& s = screens[at];
  switch (rng() % 12) {
    case 0: s.rect[2] += 1.0f; return true;
    case 1: s.rect[0] -= 7.5f; return true;
    case 2:
      if (!s.masks.empty()) {
        float& x = s.masks[0].contours[0][0][0];
        x = std::nextafter(x, 2.0f);  // a float's last bit
      }
      return true;
    case 3: s.masks.clear(); return true;
    case 4: s.masks = random_screen(rng).masks; return true;
    case 5:
      if (s.quad) {
        s.quad.reset();
      } else {
        s.quad = std::array<RectPoint, 4>{{{0.05f, 0}, {1, 0.02f}, {1, 1}, {0, 1}}};
      }
      return true;
    case 6: s.rect = s.rect; return true;  // written again, unchanged
    case 7: s.name += "x"; return true;    // nothing the masks read
    case 8: screens.insert(screens.begin() + static_cast<std::ptrdiff_t>(at), random_screen(rng)); return false;
    case 9: screens.erase(screens.begin() + static_cast<std::ptrdiff_t>(at)); return false;
    case 10: std::swap(screens[at], screens[rng() % screens.size()]); return false;
    default: screens[at] = screens[rng() % screens.size()]; return false;  // a twin, or itself
  }
}

// What a fill puts into a tile: every byte of what its grid depends on, so
// that a kept grid that no longer fits its tile shows.
std::vector<std::uint8_t> stamp(const MaskTile& t) {
  std::vector<std::uint8_t> out;
  const auto add = [&](const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    out.insert(out.end(), b, b + n);
  };
  add(&t.screen, sizeof t.screen);
  add(&t.width, sizeof t.width);
  add(&t.height, sizeof t.height);
  add(t.map.data(), sizeof t.map);
  for (const Mask& m : t.masks) {
    out.push_back(m.keep_inside ? 1 : 0);
    for (const auto& c : m.contours) {
      add(c.data(), c.size() * sizeof(RectPoint));
      out.push_back(0xee);
    }
    out.push_back(0xdd);
  }
  return out;
}

MaskPlan without_grids(MaskPlan plan) {
  for (MaskTile& t : plan.tiles) t.grid.clear();
  return plan;
}

TEST(MaskPlanner, AfterAnyEditsEqualsAFreshPlan) {
  std::mt19937 rng(2026);
  int single_edits = 0, over_budget = 0, scaled = 0;
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    // Mostly a few screens; now and then more than the plan takes.
    std::vector<ScreenConfig> screens(rng() % 4 == 0 ? 100 + rng() % 50 : rng() % 40);
    for (ScreenConfig& s : screens) s = random_screen(rng);
    MaskPlanner planner;
    for (int step = 0; step < 6; ++step) {
      SCOPED_TRACE(step);
      const bool single = step > 0 && random_edit(rng, screens);
      const MaskPlan& got = planner.update(screens);
      const MaskPlan want = plan_masks(screens);
      ASSERT_EQ(without_grids(got), want);
      if (single) {
        ++single_edits;
        EXPECT_LE(planner.replanned(), 1U);
      }
      over_budget += want.over_budget > 0 ? 1 : 0;
      for (const MaskTile& t : want.tiles) {
        if (screens[t.screen].rect[2] == 2500.0f && !screens[t.screen].quad && t.width < 1000) {
          ++scaled;
          break;
        }
      }

      // The tiles listed are filled; every tile then holds its own fill.
      std::size_t last = 0;
      for (std::size_t k = 0; k < planner.changed().size(); ++k) {
        const std::size_t i = planner.changed()[k];
        ASSERT_LT(i, got.tiles.size());
        if (k > 0) {
          ASSERT_GT(i, last);
        }
        last = i;
        ASSERT_TRUE(got.tiles[i].grid.empty());
        planner.plan().tiles[i].grid = stamp(got.tiles[i]);
      }
      for (std::size_t i = 0; i < got.tiles.size(); ++i) ASSERT_EQ(got.tiles[i].grid, stamp(got.tiles[i])) << i;
    }
  }
  // The generator reaches the cases that matter.
  EXPECT_GT(single_edits, 300);
  EXPECT_GT(over_budget, 20);
  EXPECT_GT(scaled, 20);
}

// A grid made of what a real one depends on: the masks as the digest sees
// them (in frame coordinates, rounded as the plan's hash rounds them) and
// the size; a tile written from the wrong grid or left stale shows.
std::vector<std::uint8_t> pseudo_grid(const MaskTile& t) {
  std::uint64_t h = t.digest ^ (std::uint64_t{t.width} << 40) ^ (std::uint64_t{t.height} << 20);
  std::vector<std::uint8_t> grid(std::size_t{t.width} * t.height);
  for (std::uint8_t& b : grid) {
    h = h * 6364136223846793005ULL + 1442695040888963407ULL;
    b = static_cast<std::uint8_t>(h >> 56);
  }
  return grid;
}

// After any history of edits, an atlas of the same size mended from the
// last one holds the bytes and records a fresh compose gives, and every
// texel that changed lies in the box it reports. Tiles without a digest
// (made by hand) are always written again.
TEST(MaskAtlasMend, AfterAnyEditsEqualsAFreshCompose) {
  std::mt19937 rng(91);
  int mended = 0, small_boxes = 0;
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE(round);
    std::vector<ScreenConfig> screens(rng() % 4 == 0 ? 60 + rng() % 40 : rng() % 40);
    for (ScreenConfig& s : screens) s = random_screen(rng);
    const bool no_digests = round % 5 == 0;
    MaskPlanner planner;
    std::vector<std::uint8_t> bytes;
    std::vector<MaskTileHeld> held;
    MaskAtlasLayout last_layout;
    MaskTileRecords records{};
    for (int step = 0; step < 8; ++step) {
      SCOPED_TRACE(step);
      if (step > 0) random_edit(rng, screens);
      planner.update(screens);
      for (const std::size_t i : planner.changed()) {
        planner.plan().tiles[i].grid = pseudo_grid(planner.plan().tiles[i]);
      }
      std::vector<MaskTile> tiles = planner.plan().tiles;
      for (MaskTile& t : tiles) {
        if (no_digests) {
          t.digest = 0;
        } else {
          ASSERT_NE(t.digest, 0U);
        }
      }
      const MaskAtlasLayout layout = pack_mask_tiles(tiles);
      std::vector<std::uint8_t> want;
      MaskTileRecords want_records{};
      compose_mask_atlas(tiles, layout, want, want_records);
      if (step > 0 && layout.width == last_layout.width && layout.height == last_layout.height) {
        const std::vector<std::uint8_t> before = bytes;
        const MaskAtlasBox box = recompose_mask_atlas(tiles, layout, held, bytes, records);
        ASSERT_EQ(bytes, want);
        ASSERT_EQ(records, want_records);
        ASSERT_EQ(held, held_mask_tiles(tiles, layout));
        for (std::size_t k = 0; k < bytes.size(); ++k) {
          if (bytes[k] == before[k]) continue;
          const std::size_t x = k % layout.width, y = k / layout.width;
          ASSERT_TRUE(x >= box.x0 && x < box.x1 && y >= box.y0 && y < box.y1) << x << "," << y;
        }
        ++mended;
        const std::uint64_t area = std::uint64_t{box.x1 - box.x0} * (box.y1 - box.y0);
        if (!no_digests && !box.empty() && area * 4 < bytes.size()) ++small_boxes;
      } else {
        bytes = want;
        records = want_records;
        held = held_mask_tiles(tiles, layout);
      }
      last_layout = layout;
    }
  }
  EXPECT_GT(mended, 100);
  EXPECT_GT(small_boxes, 20);
}

// A width dragged on one of hundreds of masked screens: each step writes
// the new width's tile (the mask shows the new width) and moves only that
// shelf, so the box stays a few rows high.
TEST(MaskAtlasMend, AWidthDragRewritesOneShelf) {
  std::vector<ScreenConfig> screens(300);
  for (std::size_t i = 0; i < screens.size(); ++i) {
    screens[i].rect = {static_cast<float>(i % 20) * 96.0f, static_cast<float>(i / 20) * 40.0f, 96.0f, 40.0f};
    screens[i].masks = {Mask{{{{0.1f, 0.1f}, {0.9f, 0.2f}, {0.5f, 0.8f}}}, i % 2 == 0}};
  }
  MaskPlanner planner;
  const auto fill = [&] {
    planner.update(screens);
    for (const std::size_t i : planner.changed()) planner.plan().tiles[i].grid = pseudo_grid(planner.plan().tiles[i]);
    return planner.plan().tiles;
  };
  std::vector<MaskTile> tiles = fill();
  MaskAtlasLayout layout = pack_mask_tiles(tiles);
  std::vector<std::uint8_t> bytes;
  MaskTileRecords records{};
  compose_mask_atlas(tiles, layout, bytes, records);
  std::vector<MaskTileHeld> held = held_mask_tiles(tiles, layout);
  for (const float width : {97.0f, 98.0f, 97.0f, 96.0f}) {
    SCOPED_TRACE(width);
    screens[5].rect[2] = width;
    tiles = fill();
    const MaskAtlasLayout next = pack_mask_tiles(tiles);
    ASSERT_EQ(next.width, layout.width);
    ASSERT_EQ(next.height, layout.height);
    const MaskAtlasBox box = recompose_mask_atlas(tiles, next, held, bytes, records);
    std::vector<std::uint8_t> want;
    MaskTileRecords want_records{};
    compose_mask_atlas(tiles, next, want, want_records);
    EXPECT_EQ(bytes, want);
    EXPECT_EQ(records, want_records);
    EXPECT_EQ(tiles[5].width, static_cast<std::uint32_t>(width));
    EXPECT_NEAR(records[5].rect.z * static_cast<float>(next.width), width, 1e-3f);
    EXPECT_LE(box.y1 - box.y0, 42U) << "one shelf of 40-texel tiles";
    EXPECT_FALSE(box.empty());
  }
}

// One width dragged among many masked screens plans that screen alone and
// lists its tile alone.
TEST(MaskPlanner, AWidthChangeReplansOneScreen) {
  std::vector<ScreenConfig> screens(300);
  for (std::size_t i = 0; i < screens.size(); ++i) {
    screens[i].rect = {static_cast<float>(i % 20) * 96.0f, static_cast<float>(i / 20) * 40.0f, 96.0f, 40.0f};
    screens[i].masks = {Mask{{{{0.1f, 0.1f}, {0.9f, 0.2f}, {0.5f, 0.8f}}}, i % 2 == 0}};
  }
  MaskPlanner planner;
  EXPECT_EQ(planner.update(screens).tiles.size(), std::size_t{MAX_SCREENS});
  EXPECT_EQ(planner.replanned(), std::size_t{MAX_SCREENS});
  screens[5].rect[2] = 101.0f;
  const std::uint64_t before = planner.plan().hash;
  EXPECT_NE(planner.update(screens).hash, before);
  EXPECT_EQ(planner.replanned(), 1U);
  ASSERT_EQ(planner.changed().size(), 1U);
  EXPECT_EQ(planner.changed()[0], 5U);
  planner.update(screens);
  EXPECT_EQ(planner.replanned(), 0U);
  EXPECT_TRUE(planner.changed().empty());
}

}  // namespace
}  // namespace tarnis::render
