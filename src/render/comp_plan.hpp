#pragma once
// The composition atlas on the CPU side: where each composition input's
// pictures go in the one "composition" texture, and whether a frame handed
// in can be written at all. No GL here: the renderer applies these plans
// (renderer_comp.cpp) and the tests check them without a GPU.
//
// Pixels are texels of the composition texture, origin top left.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tarnis::render {

// One input's place in the composition texture; the list index is the input
// (0 the main composition).
struct CompSlot {
  std::uint32_t live = 0;  // 1 when the input has a place in the texture
  std::uint32_t x = 0, y = 0;
  std::uint32_t w = 0, h = 0;                  // the last frame written here
  std::uint32_t nominal_w = 0, nominal_h = 0;  // the picture size screen rectangles refer to

  bool operator==(const CompSlot&) const = default;
};

// Shelf packing of one rectangle per entry (entry 0 first, then tallest
// first, 16 pixels apart; zero-size entries still step the cursor): their
// places and the used size, at least 1 x 1 and at most `limit` a side. A
// place may lie partly beyond a clamped size.
struct AtlasPacking {
  std::vector<std::array<std::uint32_t, 2>> positions;  // x, y per entry
  std::uint32_t width = 1, height = 1;

  bool operator==(const AtlasPacking&) const = default;
};
AtlasPacking pack_atlas(std::span<const std::array<std::uint32_t, 2>> sizes, std::uint32_t limit);

// The slot list after input `index` delivered a frame of w x h that did not
// fit its slot: every live input packed again with its current size, the
// list grown to hold `index`. Entries that the size limit leaves partly
// outside the texture are not live and listed in `outside`.
struct CompSlotPlan {
  std::vector<CompSlot> slots;
  std::uint32_t width = 1, height = 1;  // the texture size
  std::vector<std::uint32_t> outside;   // inputs cut off by the limit

  bool operator==(const CompSlotPlan&) const = default;
};
CompSlotPlan plan_comp_slots(std::span<const CompSlot> slots, std::uint32_t index, std::uint32_t w, std::uint32_t h,
                             std::uint32_t nominal_w, std::uint32_t nominal_h, std::uint32_t limit);

// What an upload can do with a frame of w x h rows `stride` bytes apart in
// a buffer of `size` bytes. Frames come from video files, pictures and the
// network: a frame that would read past its buffer or exceed the texture
// limit is refused; a stride that is not whole pixels is repacked (GL
// counts rows in pixels).
enum class FrameCheck {
  Write,           // rows can be written as they are
  Repack,          // copy the rows tightly first
  ShortStride,     // stride below w x 4
  ShortBuffer,     // fewer bytes than stride x (h - 1) + w x 4
  BeyondLimit,     // a side above the texture limit
};
FrameCheck check_comp_frame(std::uint32_t w, std::uint32_t h, std::size_t stride, std::size_t size,
                            std::uint32_t max_side);
bool frame_refused(FrameCheck check);

}  // namespace tarnis::render
