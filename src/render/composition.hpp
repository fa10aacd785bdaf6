#pragma once
// The composition atlas and the screen masks on the GPU, one per renderer:
// every composition input in one sRGB texture with its mips, each input's
// slot, the mask atlas with its tile records, and the screens' group
// "screen_bg" over both. Callers reach it through Renderer::composition();
// the renderer reads the slots and the mask records when it writes the
// screens' uniforms. What each step computes lives in the GL-free plans
// (comp_plan.hpp, mask_plan.hpp); this object applies them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "render/comp_plan.hpp"
#include "render/gpu.hpp"
#include "render/mask_plan.hpp"
#include "util/result.hpp"

namespace tarnis::render {

class CompositionAtlas {
 public:
  // What the atlas draws and binds with: the screens' uniforms and group
  // layout with the composition's sampler, and the mip pipeline with its
  // group layout and sampler; `max_side` gives the largest texture side
  // the atlas may make (the device's, or a lower limit set for tests).
  struct Resources {
    std::shared_ptr<gpu::Buffer> screens_buffer;
    std::shared_ptr<const gpu::BindGroupLayout> screen_layout;
    std::shared_ptr<gpu::Sampler> comp_sampler;
    std::shared_ptr<gpu::Pipeline> mip;
    std::shared_ptr<const gpu::BindGroupLayout> mip_layout;
    std::shared_ptr<gpu::Sampler> mip_sampler;
    std::function<std::uint32_t()> max_side;
  };

  // A w x h composition with no input, the 1 x 1 mask atlas and their group.
  static util::Result<std::unique_ptr<CompositionAtlas>> new_(std::uint32_t w, std::uint32_t h, Resources resources);

  // The composition texture of max(w, 1) x max(h, 1) with its full mip chain.
  static std::shared_ptr<gpu::Texture> create_comp_texture(std::uint32_t w, std::uint32_t h);
  // The mask atlas of max(w, 1) x max(h, 1); a 1 x 1 one holds 255.
  static std::shared_ptr<gpu::Texture> create_mask_texture(std::uint32_t w, std::uint32_t h);

  // Writes input `index`'s newest frame (w x h RGBA bytes, rows `stride`
  // bytes apart) into its slot, packing the inputs again when the size is
  // new; `nominal_w` x `nominal_h` is the picture size that the screens'
  // rectangles refer to. Nothing happens for a side of 0; a frame whose
  // rows would read past `rgba`, or larger than the texture limit, or whose
  // slot that limit cuts off, is not written (one warning per input and
  // size).
  void upload_input(std::uint32_t index, std::uint32_t w, std::uint32_t h, std::size_t stride,
                    std::span<const std::uint8_t> rgba, std::uint32_t nominal_w, std::uint32_t nominal_h);
  // The slot of input `index` for a frame of w x h, made or moved as needed
  // (the texture is made again, and the other inputs' pixels moved, when
  // the packed size changes).
  CompSlot ensure_slot(std::uint32_t index, std::uint32_t w, std::uint32_t h, std::uint32_t nominal_w,
                       std::uint32_t nominal_h);
  // Draws mips 1.. of the composition when a frame arrived since the last
  // time (every frame starts with this).
  void build_mips();
  // Takes input `index`'s entry out of the slot list (later inputs move
  // down one place), or keeps only the first `count`; the texture and the
  // other slots stay as they are.
  void remove_slot(std::uint32_t index);
  void truncate_slots(std::uint32_t count);

  // Applies a mask plan to the atlas and its tile records (Renderer::update_screens).
  void update_masks(const MaskPlan& plan);

  // The composition texture (its desc gives the size and the number of
  // levels) and the mask atlas.
  const std::shared_ptr<gpu::Texture>& texture() const { return texture_; }
  const std::shared_ptr<gpu::Texture>& masks() const { return masks_; }
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  const std::vector<CompSlot>& slots() const { return slots_; }
  // Where comp `k` (0 the main comp, k the extra comp k) has its latest
  // picture; none past the list or while it has no place in the texture.
  std::optional<CompSlot> slot(std::uint32_t k) const;
  // Whether any frame was written since the atlas was made.
  bool frame_arrived() const { return frame_arrived_; }
  const MaskTileRecords& mask_records() const { return mask_records_; }
  // The hash of the mask atlas's last build; 0 when it holds no tile.
  std::uint64_t mask_hash() const { return mask_hash_; }
  // Raised whenever the composition texture or the mask atlas is made anew;
  // whoever shows the texture through a view of its own makes it again then.
  std::uint64_t generation() const { return generation_; }
  // The atlas's own "screen_bg": binding 4, a view's exposure, shows the
  // mask atlas again.
  const std::shared_ptr<gpu::BindGroup>& screen_bg() const { return screen_bg_; }
  // A view's "screen_bg" with its exposure texture at binding 4.
  util::Result<std::shared_ptr<gpu::BindGroup>> view_screen_bg(std::shared_ptr<gpu::Texture> exposure) const;

 private:
  CompositionAtlas() = default;
  friend struct RendererTestAccess;

  // The atlas's own "screen_bg" over the current composition and mask
  // atlas; raises the generation.
  void rebuild_screen_bg();
  // One warning per input and size for a frame that is not written.
  void warn_unwritten_frame(std::uint32_t index, std::uint32_t w, std::uint32_t h, std::string_view why);

  Resources res_;
  std::shared_ptr<gpu::BindGroup> screen_bg_;
  std::shared_ptr<gpu::Texture> texture_, masks_;
  std::uint32_t width_ = 0, height_ = 0;
  std::vector<CompSlot> slots_;
  bool mips_stale_ = false;
  bool frame_arrived_ = false;
  // Per level L >= 1 of the composition: a view of level L - 1, its bind
  // group and the pass into level L; made on the first mip build of each
  // texture.
  struct MipStep {
    std::shared_ptr<gpu::Texture> source;
    std::shared_ptr<gpu::BindGroup> group;
    std::unique_ptr<gpu::RenderPass> pass;
  };
  std::vector<MipStep> mip_steps_;
  // Frames not written, by input: the size last warned about.
  std::map<std::uint32_t, std::array<std::uint32_t, 2>> unwritten_warned_;
  // The mask atlas: its tile records per screen lane, the hash of its last
  // build and the bytes it was built from (kept for the next build).
  MaskTileRecords mask_records_{};
  std::uint64_t mask_hash_ = 0;
  std::vector<std::uint8_t> mask_bytes_;
  MaskAtlasLayout mask_layout_;
  // What the bytes (and the texture) hold of each tile.
  std::vector<MaskTileHeld> mask_held_;
  std::uint64_t generation_ = 1;
};

}  // namespace tarnis::render
