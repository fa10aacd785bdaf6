// The composition atlas on the CPU: shelf packing, the slot list after a
// frame of a new size, and the check that keeps a frame from outside from
// reading past its buffer. In the sanitizer tree with the other checks of
// data from video files, pictures and the network.

#include "render/comp_plan.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace tarnis::render {
namespace {

using Size = std::array<std::uint32_t, 2>;

TEST(CompAtlasPacking, ShelvesTallestFirst) {
  struct Case {
    const char* what;
    std::vector<Size> sizes;
    std::uint32_t limit;
    std::vector<Size> positions;
    Size used;
  };
  const std::vector<Case> cases = {
      {"the main composition alone", {{1920, 1080}}, 16384, {{0, 0}}, {1920, 1080}},
      {"main and a 1280 x 720 input", {{1920, 1080}, {1280, 720}}, 16384, {{0, 0}, {1936, 0}}, {3216, 1080}},
      {"nothing", {}, 16384, {}, {1, 1}},
      {"entry 0 first, then tallest, equal heights in list order",
       {{100, 50}, {200, 100}, {300, 200}, {50, 100}},
       16384,
       {{0, 0}, {432, 0}, {116, 0}, {648, 0}},
       {698, 200}},
      {"a row ends before 4096", {{3000, 100}, {2000, 50}}, 16384, {{0, 0}, {0, 116}}, {3000, 166}},
      {"a row as wide as the widest entry", {{5000, 100}, {2000, 50}}, 16384, {{0, 0}, {0, 116}}, {5000, 166}},
      {"the limit clamps the size", {{1920, 1080}, {1280, 1000}}, 2048, {{0, 0}, {0, 1096}}, {1920, 2048}},
      {"entries without a frame step the cursor",
       {{1920, 1080}, {0, 0}, {0, 0}, {1280, 720}},
       16384,
       {{0, 0}, {3232, 0}, {3248, 0}, {1936, 0}},
       {3248, 1080}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const AtlasPacking p = pack_atlas(c.sizes, c.limit);
    EXPECT_EQ(p.positions, c.positions);
    EXPECT_EQ((Size{p.width, p.height}), c.used);
  }
}

TEST(CompAtlasSlots, RepackingKeepsNominalSizesAndCutsWhatTheLimitLeavesOut) {
  const CompSlot main{1, 0, 0, 1920, 1080, 3840, 2160};

  // Input 3 before inputs 1 and 2: they exist, without a place.
  CompSlotPlan plan = plan_comp_slots(std::vector<CompSlot>{main}, 3, 1280, 720, 1920, 1080, 16384);
  ASSERT_EQ(plan.slots.size(), 4u);
  EXPECT_EQ(plan.slots[0], main) << "a live entry keeps its place and nominal size";
  EXPECT_EQ(plan.slots[1], CompSlot{});
  EXPECT_EQ(plan.slots[2], CompSlot{});
  EXPECT_EQ(plan.slots[3], (CompSlot{1, 1936, 0, 1280, 720, 1920, 1080}));
  EXPECT_EQ((Size{plan.width, plan.height}), (Size{3248, 1080}));
  EXPECT_TRUE(plan.outside.empty());

  // The main composition grows: input 3 moves to the next row.
  plan = plan_comp_slots(plan.slots, 0, 3840, 2160, 3840, 2160, 16384);
  EXPECT_EQ(plan.slots[0], (CompSlot{1, 0, 0, 3840, 2160, 3840, 2160}));
  EXPECT_EQ(plan.slots[3], (CompSlot{1, 0, 2176, 1280, 720, 1920, 1080}));

  // An entry that is not live has nothing to pack, whatever it held.
  const std::vector<CompSlot> stale = {main, CompSlot{0, 5, 5, 64, 64, 7, 7}};
  plan = plan_comp_slots(stale, 0, 1920, 1080, 1920, 1080, 16384);
  EXPECT_EQ(plan.slots[1], CompSlot{});

  // A limit of 2048 leaves the second input partly outside the texture.
  plan = plan_comp_slots(std::vector<CompSlot>{main}, 1, 1280, 1000, 1280, 1000, 2048);
  EXPECT_EQ((Size{plan.width, plan.height}), (Size{1920, 2048}));
  EXPECT_EQ(plan.slots[1].live, 0u);
  EXPECT_EQ(plan.outside, std::vector<std::uint32_t>{1});
  EXPECT_EQ(plan.slots[0].live, 1u);
}

TEST(CompFrames, FramesThatWouldReadPastTheirBufferAreRefused) {
  constexpr std::size_t kRow = 1920 * 4;
  constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
  struct Case {
    const char* what;
    std::uint32_t w, h;
    std::size_t stride, size;
    FrameCheck want;
  };
  const std::vector<Case> cases = {
      {"tight rows", 1920, 1080, kRow, kRow * 1080, FrameCheck::Write},
      {"padded rows, the last one short", 1920, 1080, 8192, 8192 * 1079 + kRow, FrameCheck::Write},
      {"rows a byte short of the padding", 1920, 1080, 8192, 8192 * 1079 + kRow - 1, FrameCheck::ShortBuffer},
      {"rows not whole pixels apart", 1920, 1080, kRow + 2, (kRow + 2) * 1080, FrameCheck::Repack},
      {"a stride below the row", 1920, 1080, kRow - 4, kRow * 1080, FrameCheck::ShortStride},
      {"no bytes", 2, 2, 8, 0, FrameCheck::ShortBuffer},
      {"a stride that would wrap the size", 2, 3, kMax / 2 + 1, 64, FrameCheck::ShortBuffer},
      {"one row of a huge stride", 2, 1, kMax - 3, 8, FrameCheck::Write},
      {"wider than the limit", 16385, 1, 16385 * 4, 16385 * 4, FrameCheck::BeyondLimit},
      {"taller than the limit", 1, 16385, 4, 16385 * 4, FrameCheck::BeyondLimit},
      {"at the limit", 16384, 1, 16384 * 4, 16384 * 4, FrameCheck::Write},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(check_comp_frame(c.w, c.h, c.stride, c.size, 16384), c.want);
  }
  EXPECT_FALSE(frame_refused(FrameCheck::Repack));
  EXPECT_TRUE(frame_refused(FrameCheck::ShortBuffer));
}

}  // namespace
}  // namespace tarnis::render
