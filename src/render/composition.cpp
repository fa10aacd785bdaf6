/*
 * Applies the atlas and mask plans to GPU textures. An incoming frame is checked, given a slot and
 * written to level 0 of the composition; that marks the mips stale, and the next mip build redraws
 * the chain from level 0. A mask plan is turned into bytes on the CPU, then sent whole or as one
 * changed box. Both textures sit in one bind group, so replacing either must be followed by
 * rebuilding that group, which also raises the generation for holders of their own views. Mip
 * steps belong to one particular texture and are dropped with it.
 */
#include "render/composition.hpp"

#include <stb_image_write.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "util/log.hpp"

namespace tarnis::render {

namespace {

constexpr std::array<double, 4> kOpaqueBlack = {0.0, 0.0, 0.0, 1.0};

std::string_view frame_refusal(FrameCheck check) {
  switch (check) {
    case FrameCheck::ShortStride: return "its rows are shorter than its width";
    case FrameCheck::ShortBuffer: return "it holds fewer bytes than its rows need";
    case FrameCheck::BeyondLimit: return "it is larger than the graphics card's texture limit";
    default: return "";
  }
}

// The mask atlas as a greyscale picture in the format its extension names;
// false when it cannot be written.
bool dump_mask_atlas(const std::string& path, std::uint32_t w, std::uint32_t h, const std::vector<std::uint8_t>& bytes) {
  std::string ext = std::filesystem::path(path).extension().string();
  // The parameter is unsigned char because tolower is undefined for negative values, which a plain
  // char can hold for non-ASCII bytes.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const int iw = static_cast<int>(w), ih = static_cast<int>(h);
  if (ext == ".png") return stbi_write_png(path.c_str(), iw, ih, 1, bytes.data(), iw) != 0;
  if (ext == ".bmp") return stbi_write_bmp(path.c_str(), iw, ih, 1, bytes.data()) != 0;
  if (ext == ".tga") return stbi_write_tga(path.c_str(), iw, ih, 1, bytes.data()) != 0;
  if (ext == ".jpg" || ext == ".jpeg") return stbi_write_jpg(path.c_str(), iw, ih, 1, bytes.data(), 95) != 0;
  return false;
}

}  // namespace

util::Result<std::unique_ptr<CompositionAtlas>> CompositionAtlas::new_(std::uint32_t w, std::uint32_t h,
                                                                       Resources resources) {
  std::unique_ptr<CompositionAtlas> a(new CompositionAtlas());
  a->res_ = std::move(resources);
  a->texture_ = create_comp_texture(w, h);
  a->width_ = w;
  a->height_ = h;
  a->masks_ = create_mask_texture(1, 1);
  // Until a view's exposure texture exists, binding 4 shows the mask atlas
  // again.
  auto bg = a->view_screen_bg(a->masks_);
  if (!bg) return std::move(bg).error();
  a->screen_bg_ = bg.value();
  return a;
}

std::shared_ptr<gpu::Texture> CompositionAtlas::create_comp_texture(std::uint32_t w, std::uint32_t h) {
  const std::uint32_t width = std::max(w, 1u), height = std::max(h, 1u);
  return gpu::Texture::create("composition", {gpu::TextureKind::D2, gpu::Format::SRGB8_A8, width, height, 1,
                                              gpu::full_mip_count(width, height), 1});
}

std::shared_ptr<gpu::Texture> CompositionAtlas::create_mask_texture(std::uint32_t w, std::uint32_t h) {
  const std::uint32_t width = std::max(w, 1u), height = std::max(h, 1u);
  auto t = gpu::Texture::create("screen masks", {gpu::TextureKind::D2, gpu::Format::R8, width, height, 1, 1, 1});
  if (width == 1 && height == 1) {
    const std::uint8_t shown = 255;
    t->write(0, 0, 0, 0, 1, 1, 1, std::as_bytes(std::span(&shown, 1)));
  }
  return t;
}

util::Result<std::shared_ptr<gpu::BindGroup>> CompositionAtlas::view_screen_bg(
    std::shared_ptr<gpu::Texture> exposure) const {
  return gpu::BindGroup::create("screen_bg", res_.screen_layout,
                                {{.binding = 0, .buffer = res_.screens_buffer},
                                 {.binding = 1, .texture = texture_},
                                 {.binding = 2, .sampler = res_.comp_sampler},
                                 {.binding = 3, .texture = masks_},
                                 {.binding = 4, .texture = std::move(exposure)}});
}

// ---- composition atlas ----

void CompositionAtlas::warn_unwritten_frame(std::uint32_t index, std::uint32_t w, std::uint32_t h, std::string_view why) {
  const std::array<std::uint32_t, 2> size = {w, h};
  const auto it = unwritten_warned_.find(index);
  // Only the last size per input is remembered: a stream stuck at one bad size warns once, while
  // one that alternates between two bad sizes warns at each change. The reason is not compared.
  if (it != unwritten_warned_.end() && it->second == size) return;
  unwritten_warned_[index] = size;
  util::logger("tarnis::render")->warn("composition input {}: a frame of {} x {} is not shown: {}", index, w, h, why);
}

std::optional<CompSlot> CompositionAtlas::slot(std::uint32_t k) const {
  if (k >= slots_.size() || slots_[k].live == 0) return std::nullopt;
  return slots_[k];
}

void CompositionAtlas::upload_input(std::uint32_t index, std::uint32_t w, std::uint32_t h, std::size_t stride,
                                    std::span<const std::uint8_t> rgba, std::uint32_t nominal_w,
                                    std::uint32_t nominal_h) {
  if (w == 0 || h == 0) return;
  const std::uint32_t max_side = res_.max_side();
  const FrameCheck check = check_comp_frame(w, h, stride, rgba.size(), max_side);
  if (frame_refused(check)) {
    warn_unwritten_frame(index, w, h, frame_refusal(check));
    return;
  }
  // This may replace texture_, so the writes below must read the member afterwards and not a copy
  // taken earlier.
  const CompSlot slot = ensure_slot(index, w, h, nominal_w, nominal_h);
  if (slot.live == 0) {
    warn_unwritten_frame(index, w, h, "the texture limit leaves no room for it");
    return;
  }
  // GL takes the row length in pixels as a signed 32-bit number; a single
  // row has none to speak of.
  const std::size_t row_texels = h == 1 ? w : stride / 4;
  // Rows can go straight from the caller's buffer even when padded: 100 pixels wide with a stride
  // of 416 gives a row length of 104 texels. A stride that is not whole pixels, or a row length
  // beyond the signed range, takes the tight copy instead.
  if (check == FrameCheck::Write && row_texels <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    texture_->write_rows(0, slot.x, slot.y, w, h, static_cast<std::uint32_t>(row_texels), std::as_bytes(rgba));
  } else {
    std::vector<std::uint8_t> tight(std::size_t{w} * h * 4);
    for (std::size_t row = 0; row < h; ++row) {
      std::copy_n(rgba.data() + row * stride, std::size_t{w} * 4, tight.data() + row * w * 4);
    }
    texture_->write(0, slot.x, slot.y, 0, w, h, 1, std::as_bytes(std::span(tight)));
  }
  // A successful write forgets the last refusal, so the same bad size warns again if it returns.
  unwritten_warned_.erase(index);
  mips_stale_ = true;
  frame_arrived_ = true;
}

CompSlot CompositionAtlas::ensure_slot(std::uint32_t index, std::uint32_t w, std::uint32_t h, std::uint32_t nominal_w,
                                       std::uint32_t nominal_h) {
  if (index < slots_.size()) {
    CompSlot& s = slots_[index];
    // Same size and still live: the place stays and only the nominal size is refreshed. A
    // different size, even a smaller one, packs every live input again.
    if (s.live != 0 && s.w == w && s.h == h) {
      s.nominal_w = nominal_w;
      s.nominal_h = nominal_h;
      return s;
    }
  }
  CompSlotPlan plan = plan_comp_slots(slots_, index, w, h, nominal_w, nominal_h, res_.max_side());
  std::vector<CompSlot> before = std::exchange(slots_, std::move(plan.slots));
  if (plan.width != width_ || plan.height != height_) {
    // The old texture is held until the copies below are done. The other inputs' pixels exist only
    // there, and an input that sends no new frame would otherwise lose its picture.
    const std::shared_ptr<gpu::Texture> old = std::exchange(texture_, create_comp_texture(plan.width, plan.height));
    width_ = plan.width;
    height_ = plan.height;
    // The steps hold views of and passes into the replaced texture; emptying the list makes
    // build_mips create them for the new one.
    mip_steps_.clear();
    rebuild_screen_bg();
    for (std::size_t i = 0; i < before.size() && i < slots_.size(); ++i) {
      const CompSlot& from = before[i];
      const CompSlot& to = slots_[i];
      // The delivering input is skipped because upload_input writes its whole slot right after;
      // its old pixels may not even have the new size.
      if (i == index || from.live == 0 || to.live == 0) continue;
      // Both rectangles lie inside their textures: live slots always do.
      const std::uint32_t cw = std::min({from.w, to.w, old->desc().width - std::min(from.x, old->desc().width)});
      const std::uint32_t ch = std::min({from.h, to.h, old->desc().height - std::min(from.y, old->desc().height)});
      gpu::copy_texels(*old, 0, from.x, from.y, *texture_, 0, to.x, to.y, cw, ch);
    }
  }
  for (const std::uint32_t cut : plan.outside) {
    // The delivering input is left to upload_input, which warns when it sees that the returned
    // slot is not live.
    if (cut != index) {
      warn_unwritten_frame(cut, slots_[cut].w, slots_[cut].h, "the texture limit leaves no room for it");
    }
  }
  return slots_[index];
}

void CompositionAtlas::build_mips() {
  if (!mips_stale_) return;
  // Cleared before anything can fail, so an error is logged once per arriving frame and not at
  // every call.
  mips_stale_ = false;
  const std::uint32_t levels = texture_->desc().levels;
  if (levels < 2) return;
  const auto& mip = res_.mip;
  if (!mip) return;
  if (mip_steps_.empty()) {
    // One step per level from 1 up: a texture with 4 levels gets 3 steps, drawing 1 from 0, 2 from
    // 1 and 3 from 2. The order matters, as each level is read right after it was drawn.
    for (std::uint32_t level = 1; level < levels; ++level) {
      MipStep step;
      step.source = texture_->level_view(level - 1, "composition");
      auto group = gpu::BindGroup::create("mip_bg", res_.mip_layout,
                                          {{.binding = 0, .texture = step.source}, {.binding = 1, .sampler = res_.mip_sampler}});
      auto pass = gpu::RenderPass::create("mip", {{.texture = texture_, .level = level, .clear = kOpaqueBlack}}, {});
      if (!group || !pass) {
        util::logger("tarnis::render")->error("composition mip {}: {}", level,
                                              group ? pass.error().text() : group.error().text());
        // A partial list would pass for a finished one at the empty() test above, so it is thrown
        // away and the next build starts over.
        mip_steps_.clear();
        return;
      }
      step.group = group.value();
      step.pass = std::move(pass).value();
      mip_steps_.push_back(std::move(step));
    }
  }
  // Level L is drawn from a view of level L - 1 alone, so no pass samples
  // the level it draws; the pipeline writes sRGB, the picture's encoding.
  for (const MipStep& step : mip_steps_) {
    step.pass->begin();
    mip->bind();
    step.group->apply();
    mip->draw(3);
    step.pass->end();
  }
}

void CompositionAtlas::remove_slot(std::uint32_t index) {
  if (index < slots_.size()) slots_.erase(slots_.begin() + index);
}

void CompositionAtlas::truncate_slots(std::uint32_t count) {
  // The size test matters because resize would otherwise grow a shorter list with blank slots.
  if (slots_.size() > count) slots_.resize(count);
}

// ---- masks ----

void CompositionAtlas::rebuild_screen_bg() {
  // Binding 4 is the view's exposure; the atlas's own group has none and
  // shows the mask atlas there.
  auto bg = view_screen_bg(masks_);
  if (bg) {
    screen_bg_ = bg.value();
  } else {
    util::logger("tarnis::render")->error("screen bind group: {}", bg.error().text());
  }
  // Raised even when the group could not be made: the texture has changed by now, and views built
  // on the old one must be renewed either way.
  ++generation_;
}

void CompositionAtlas::update_masks(const MaskPlan& plan) {
  const auto log = util::logger("tarnis::render");
  if (plan.tiles.empty()) {
    // A hash of 0 means the 1 x 1 atlas is already in place, so repeated empty plans cost nothing
    // and leave the generation alone.
    if (mask_hash_ == 0) return;
    masks_ = create_mask_texture(1, 1);
    rebuild_screen_bg();
    mask_hash_ = 0;
    mask_records_.fill(MaskTileRecord{});
    mask_layout_ = MaskAtlasLayout{};
    mask_bytes_ = {};
    mask_held_.clear();
    return;
  }
  if (plan.hash == mask_hash_) return;
  // Returning before mask_hash_ is touched lets a later plan with the same hash, its grids now
  // filled, still be applied.
  if (!mask_grids_filled(plan.tiles)) {
    log->warn("screen masks: the new masks came without their coverage grids; the old ones stay");
    return;
  }
  MaskAtlasLayout layout = pack_mask_tiles(plan.tiles);
  // An atlas of the same size is mended where tiles came, went, moved or
  // changed, and only that box is sent: a width dragged on one of hundreds
  // of masked screens rewrites its shelf, not the atlas.
  const bool same_size = masks_->desc().width == layout.width && masks_->desc().height == layout.height &&
                         mask_bytes_.size() == std::size_t{layout.width} * layout.height && mask_hash_ != 0;
  if (same_size) {
    const MaskAtlasBox box = recompose_mask_atlas(plan.tiles, layout, mask_held_, mask_bytes_, mask_records_);
    if (!box.empty()) {
      // The span starts at the box's first texel while the row length stays the atlas width. In an
      // atlas 1024 wide, a box at (64, 32) starts at byte 32 x 1024 + 64 = 32832.
      masks_->write_rows(0, box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0, layout.width,
                         std::as_bytes(std::span(mask_bytes_).subspan(std::size_t{box.y0} * layout.width + box.x0)));
    }
  } else {
    compose_mask_atlas(plan.tiles, layout, mask_bytes_, mask_records_, layout == mask_layout_);
    mask_held_ = held_mask_tiles(plan.tiles, layout);
  }
  const std::size_t left_out =
      std::count(layout.places.begin(), layout.places.end(), std::nullopt) + std::size_t{plan.over_budget};
  if (left_out > 0) {
    log->warn("screen masks: {} masked screens show their picture unmasked (too many mask points or texels)",
              left_out);
  }
  if (!same_size) {
    if (masks_->desc().width != layout.width || masks_->desc().height != layout.height) {
      masks_ = create_mask_texture(layout.width, layout.height);
      rebuild_screen_bg();
    }
    masks_->write(0, 0, 0, 0, layout.width, layout.height, 1, std::as_bytes(std::span(mask_bytes_)));
  }
  // Recorded only after the bytes and the texture have been brought up to the plan, as the early
  // return above relies on it.
  mask_hash_ = plan.hash;
  mask_layout_ = std::move(layout);

  if (const char* path = std::getenv("TN_DUMP_MASKS"); path != nullptr) {
    dump_mask_atlas(path, mask_layout_.width, mask_layout_.height, mask_bytes_);
    std::vector<std::pair<std::uint32_t, std::array<float, 4>>> tiles;
    for (std::uint32_t j = 0; j < MAX_SCREENS; ++j) {
      const MaskTileRecord& r = mask_records_[j];
      if (r.present) tiles.push_back({j, {r.rect.x, r.rect.y, r.rect.z, r.rect.w}});
    }
    log->info("mask atlas {}x{} → {}; tiles {}", mask_layout_.width, mask_layout_.height, path, tiles);
  }
}

}  // namespace tarnis::render
