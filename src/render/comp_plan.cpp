/*
 * Lays the composition inputs out in one texture and decides whether a frame's bytes can be
 * written there. The slot planner collects each input's size, has the shelf packer place them all
 * from scratch, and puts the places into a new slot list, leaving the caller's list unchanged. The
 * frame check stands apart from both and does arithmetic on sizes alone. Nothing here keeps state
 * between calls.
 */
#include "render/comp_plan.hpp"

#include <algorithm>
#include <limits>
#include <numeric>

namespace tarnis::render {

namespace {

// Space between packed rectangles, so that filtering and mips of one input
// do not bleed into its neighbour.
constexpr std::uint32_t kGap = 16;
// Rows are never laid out wider than this unless one entry is wider.
constexpr std::uint32_t kRowWidth = 4096;

}  // namespace

AtlasPacking pack_atlas(std::span<const std::array<std::uint32_t, 2>> sizes, std::uint32_t limit) {
  AtlasPacking out;
  out.positions.resize(sizes.size());
  if (sizes.empty()) return out;
  std::vector<std::size_t> order(sizes.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Entry 0 stays out of the sort, so it lands at (0, 0) whatever the others do; begin() + 1 is
  // valid because the empty list has already returned.
  std::stable_sort(order.begin() + 1, order.end(),
                   [&](std::size_t a, std::size_t b) { return sizes[a][1] > sizes[b][1]; });
  std::uint32_t widest = 0;
  for (const auto& s : sizes) widest = std::max(widest, s[0]);
  // 64-bit cursors: a list of many entries cannot wrap them.
  const std::uint64_t row_limit = std::max<std::uint64_t>(widest, std::min(limit, kRowWidth));
  std::uint64_t x = 0, y = 0, row = 0, used_w = 1, used_h = 1;
  for (const std::size_t i : order) {
    const std::uint64_t w = sizes[i][0], h = sizes[i][1];
    // With sizes 1920 x 1080, 1280 x 720 and 1280 x 720 and a limit of 16384, the second goes to
    // (1936, 0) and moves x to 3232. The third would end at 4512, past 4096, so it starts a new
    // shelf at (0, 1096); the used size becomes 3216 x 1816.
    if (x != 0 && x + w > row_limit) {
      y += row + kGap;
      x = 0;
      row = 0;
    }
    const auto clamp32 = [](std::uint64_t v) {
      return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, std::numeric_limits<std::uint32_t>::max()));
    };
    out.positions[i] = {clamp32(x), clamp32(y)};
    used_w = std::max(used_w, x + w);
    used_h = std::max(used_h, y + h);
    row = std::max(row, h);
    x += w + kGap;
  }
  const std::uint64_t cap = std::max(limit, 1u);
  out.width = static_cast<std::uint32_t>(std::min(used_w, cap));
  out.height = static_cast<std::uint32_t>(std::min(used_h, cap));
  return out;
}

CompSlotPlan plan_comp_slots(std::span<const CompSlot> slots, std::uint32_t index, std::uint32_t w, std::uint32_t h,
                             std::uint32_t nominal_w, std::uint32_t nominal_h, std::uint32_t limit) {
  CompSlotPlan plan;
  plan.slots.assign(slots.begin(), slots.end());
  if (index >= plan.slots.size()) plan.slots.resize(std::size_t{index} + 1);
  std::vector<std::array<std::uint32_t, 2>> sizes(plan.slots.size());
  for (std::size_t i = 0; i < plan.slots.size(); ++i) {
    const CompSlot& s = plan.slots[i];
    if (i == index) {
      sizes[i] = {w, h};
    } else if (s.live != 0) {
      sizes[i] = {s.w, s.h};
    }
  }
  const AtlasPacking packing = pack_atlas(sizes, limit);
  plan.width = packing.width;
  plan.height = packing.height;
  for (std::size_t i = 0; i < plan.slots.size(); ++i) {
    const CompSlot before = plan.slots[i];
    CompSlot& s = plan.slots[i];
    const auto [sw, sh] = sizes[i];
    // An input that was not live and is not the one delivering has size 0 x 0 and is cleared; one
    // cut off earlier therefore has no place until its own next frame.
    if (sw == 0 || sh == 0) {
      s = CompSlot{};
      continue;
    }
    s.x = packing.positions[i][0];
    s.y = packing.positions[i][1];
    s.w = sw;
    s.h = sh;
    if (i == index) {
      s.nominal_w = nominal_w;
      s.nominal_h = nominal_h;
    } else if (before.live == 0) {
      s.nominal_w = sw;
      s.nominal_h = sh;
    }
    const bool inside = std::uint64_t{s.x} + sw <= plan.width && std::uint64_t{s.y} + sh <= plan.height;
    s.live = inside ? 1 : 0;
    if (!inside) plan.outside.push_back(static_cast<std::uint32_t>(i));
  }
  return plan;
}

FrameCheck check_comp_frame(std::uint32_t w, std::uint32_t h, std::size_t stride, std::size_t size,
                            std::uint32_t max_side) {
  if (w > max_side || h > max_side) return FrameCheck::BeyondLimit;
  const std::size_t row = std::size_t{w} * 4;
  if (stride < row) return FrameCheck::ShortStride;
  // stride x (h - 1) + row bytes, without wrapping.
  if (size < row) return FrameCheck::ShortBuffer;
  // The division replaces stride x (h - 1), which could wrap. For 100 x 3 with stride 416, 1231
  // bytes give 831 / 2 = 415, below 416, so the buffer is short; 1232 bytes pass.
  if (h > 1 && stride > (size - row) / (std::size_t{h} - 1)) return FrameCheck::ShortBuffer;
  return stride % 4 == 0 ? FrameCheck::Write : FrameCheck::Repack;
}

bool frame_refused(FrameCheck check) { return check != FrameCheck::Write && check != FrameCheck::Repack; }

}  // namespace tarnis::render
