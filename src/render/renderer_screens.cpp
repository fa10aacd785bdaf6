// The LED screens on the GPU: the composition atlas (every composition
// input in one sRGB texture with its mips), the screens' uniforms, drop
// flags and lights, the mask atlas, and the screens' draws in the main
// pass. What each step computes lives in the GL-free plans
// (comp_plan.hpp, screen_plan.hpp, mask_plan.hpp); this file applies them.

#include <stb_image_write.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "render/renderer.hpp"
#include "render/screen_plan.hpp"
#include "render/view_targets.hpp"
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
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const int iw = static_cast<int>(w), ih = static_cast<int>(h);
  if (ext == ".png") return stbi_write_png(path.c_str(), iw, ih, 1, bytes.data(), iw) != 0;
  if (ext == ".bmp") return stbi_write_bmp(path.c_str(), iw, ih, 1, bytes.data()) != 0;
  if (ext == ".tga") return stbi_write_tga(path.c_str(), iw, ih, 1, bytes.data()) != 0;
  if (ext == ".jpg" || ext == ".jpeg") return stbi_write_jpg(path.c_str(), iw, ih, 1, bytes.data(), 95) != 0;
  return false;
}

}  // namespace

// ---- composition atlas ----

std::uint32_t Renderer::max_texture_side() const {
  if (texture_side_override_ != 0) return texture_side_override_;
  return static_cast<std::uint32_t>(std::max(device_->limits().max_texture_size, 1));
}

void Renderer::warn_unwritten_frame(std::uint32_t index, std::uint32_t w, std::uint32_t h, std::string_view why) {
  const std::array<std::uint32_t, 2> size = {w, h};
  const auto it = unwritten_warned_.find(index);
  if (it != unwritten_warned_.end() && it->second == size) return;
  unwritten_warned_[index] = size;
  util::logger("tarnis::render")->warn("composition input {}: a frame of {} x {} is not shown: {}", index, w, h, why);
}

void Renderer::upload_comp_input(std::uint32_t index, std::uint32_t w, std::uint32_t h, std::size_t stride,
                                 std::span<const std::uint8_t> rgba, std::uint32_t nominal_w,
                                 std::uint32_t nominal_h) {
  if (w == 0 || h == 0) return;
  const FrameCheck check = check_comp_frame(w, h, stride, rgba.size(), max_texture_side());
  if (frame_refused(check)) {
    warn_unwritten_frame(index, w, h, frame_refusal(check));
    return;
  }
  const CompSlot slot = ensure_comp_slot(index, w, h, nominal_w, nominal_h);
  if (slot.live == 0) {
    warn_unwritten_frame(index, w, h, "the texture limit leaves no room for it");
    return;
  }
  // GL takes the row length in pixels as a signed 32-bit number; a single
  // row has none to speak of.
  const std::size_t row_texels = h == 1 ? w : stride / 4;
  if (check == FrameCheck::Write && row_texels <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    composition_->write_rows(0, slot.x, slot.y, w, h, static_cast<std::uint32_t>(row_texels), std::as_bytes(rgba));
  } else {
    std::vector<std::uint8_t> tight(std::size_t{w} * h * 4);
    for (std::size_t row = 0; row < h; ++row) {
      std::copy_n(rgba.data() + row * stride, std::size_t{w} * 4, tight.data() + row * w * 4);
    }
    composition_->write(0, slot.x, slot.y, 0, w, h, 1, std::as_bytes(std::span(tight)));
  }
  unwritten_warned_.erase(index);
  comp_mips_stale_ = true;
  comp_frame_arrived_ = true;
}

CompSlot Renderer::ensure_comp_slot(std::uint32_t index, std::uint32_t w, std::uint32_t h, std::uint32_t nominal_w,
                                    std::uint32_t nominal_h) {
  if (index < comp_slots_.size()) {
    CompSlot& s = comp_slots_[index];
    if (s.live != 0 && s.w == w && s.h == h) {
      s.nominal_w = nominal_w;
      s.nominal_h = nominal_h;
      return s;
    }
  }
  CompSlotPlan plan = plan_comp_slots(comp_slots_, index, w, h, nominal_w, nominal_h, max_texture_side());
  std::vector<CompSlot> before = std::exchange(comp_slots_, std::move(plan.slots));
  if (plan.width != comp_width_ || plan.height != comp_height_) {
    const std::shared_ptr<gpu::Texture> old = std::exchange(composition_, create_comp_texture(plan.width, plan.height));
    comp_width_ = plan.width;
    comp_height_ = plan.height;
    comp_mip_steps_.clear();
    rebuild_screen_bg();
    for (std::size_t i = 0; i < before.size() && i < comp_slots_.size(); ++i) {
      const CompSlot& from = before[i];
      const CompSlot& to = comp_slots_[i];
      if (i == index || from.live == 0 || to.live == 0) continue;
      // Both rectangles lie inside their textures: live slots always do.
      const std::uint32_t cw = std::min({from.w, to.w, old->desc().width - std::min(from.x, old->desc().width)});
      const std::uint32_t ch = std::min({from.h, to.h, old->desc().height - std::min(from.y, old->desc().height)});
      gpu::copy_texels(*old, 0, from.x, from.y, *composition_, 0, to.x, to.y, cw, ch);
    }
  }
  for (const std::uint32_t cut : plan.outside) {
    if (cut != index) {
      warn_unwritten_frame(cut, comp_slots_[cut].w, comp_slots_[cut].h, "the texture limit leaves no room for it");
    }
  }
  return comp_slots_[index];
}

void Renderer::build_comp_mips() {
  if (!comp_mips_stale_) return;
  comp_mips_stale_ = false;
  const std::uint32_t levels = composition_->desc().levels;
  if (levels < 2) return;
  const auto mip = pipeline(PipelineId::Mip);
  if (!mip) return;
  if (comp_mip_steps_.empty()) {
    for (std::uint32_t level = 1; level < levels; ++level) {
      MipStep step;
      step.source = composition_->level_view(level - 1, "composition");
      auto group = gpu::BindGroup::create("mip_bg", group_layout(GroupLayoutId::Mip),
                                          {{.binding = 0, .texture = step.source}, {.binding = 1, .sampler = clamp_samp_}});
      auto pass = gpu::RenderPass::create("mip", {{.texture = composition_, .level = level, .clear = kOpaqueBlack}}, {});
      if (!group || !pass) {
        util::logger("tarnis::render")->error("composition mip {}: {}", level,
                                              group ? pass.error().text() : group.error().text());
        comp_mip_steps_.clear();
        return;
      }
      step.group = group.value();
      step.pass = std::move(pass).value();
      comp_mip_steps_.push_back(std::move(step));
    }
  }
  // Level L is drawn from a view of level L - 1 alone, so no pass samples
  // the level it draws; the pipeline writes sRGB, the picture's encoding.
  for (const MipStep& step : comp_mip_steps_) {
    step.pass->begin();
    mip->bind();
    step.group->apply();
    mip->draw(3);
    step.pass->end();
  }
}

void Renderer::remove_comp_slot(std::uint32_t index) {
  if (index < comp_slots_.size()) comp_slots_.erase(comp_slots_.begin() + index);
}

void Renderer::truncate_comp_slots(std::uint32_t count) {
  if (comp_slots_.size() > count) comp_slots_.resize(count);
}

// ---- screens ----

void Renderer::rebuild_screen_bg() {
  // Binding 4 is the view's exposure; the renderer's own group has none and
  // shows the mask atlas there.
  auto bg = gpu::BindGroup::create("screen_bg", group_layout(GroupLayoutId::Screen),
                                   {{.binding = 0, .buffer = screens_buffer_},
                                    {.binding = 1, .texture = composition_},
                                    {.binding = 2, .sampler = comp_samp_},
                                    {.binding = 3, .texture = screen_masks_},
                                    {.binding = 4, .texture = screen_masks_}});
  if (bg) {
    screen_bg_ = bg.value();
  } else {
    util::logger("tarnis::render")->error("screen bind group: {}", bg.error().text());
  }
  ++screen_generation_;
}

void Renderer::update_screens(std::span<const project::ScreenConfig> screens, const scene::Scene* scene,
                              std::span<const std::array<float, 3>> colours, const MaskPlan& masks,
                              project::ScreenConfig::Clock::time_point now) {
  ScreenLaneInputs in;
  in.screens = screens;
  if (scene != nullptr) in.surfaces = scene->screens;
  in.colours = colours;
  in.slots = comp_slots_;
  in.comp_width = comp_width_;
  in.comp_height = comp_height_;
  in.frame_arrived = comp_frame_arrived_;
  in.cabinet_gray = settings_.cabinet_gray;
  in.led_gain = settings_.led_gain;
  in.now = now;
  ScreenLanes lanes = screen_lanes(in);
  screen_drops_ = std::move(lanes.drops);

  update_mask_atlas(masks);
  const std::size_t count = std::min<std::size_t>(screens.size(), MAX_SCREENS);
  for (std::size_t j = 0; j < count; ++j) {
    if (mask_records_[j].present && !screens[j].masks.empty()) lanes.params.mask[j] = mask_records_[j].rect;
  }
  screens_buffer_->write(0, gpu::bytes_of(lanes.params).first(offsetof(ScreenParams, tone)));
  screen_lights_ = std::move(lanes.lights);
}

void Renderer::update_mask_atlas(const MaskPlan& plan) {
  const auto log = util::logger("tarnis::render");
  if (plan.tiles.empty()) {
    if (mask_hash_ == 0) return;
    screen_masks_ = create_mask_texture(1, 1);
    rebuild_screen_bg();
    mask_hash_ = 0;
    mask_records_.fill(MaskTileRecord{});
    mask_layout_ = MaskAtlasLayout{};
    mask_bytes_ = {};
    return;
  }
  if (plan.hash == mask_hash_) return;
  if (!mask_grids_filled(plan.tiles)) {
    log->warn("screen masks: the new masks came without their coverage grids; the old ones stay");
    return;
  }
  MaskAtlasLayout layout = pack_mask_tiles(plan.tiles);
  compose_mask_atlas(plan.tiles, layout, mask_bytes_, mask_records_, layout == mask_layout_);
  const std::size_t left_out =
      std::count(layout.places.begin(), layout.places.end(), std::nullopt) + std::size_t{plan.over_budget};
  if (left_out > 0) {
    log->warn("screen masks: {} masked screens show their picture unmasked (too many mask points or texels)",
              left_out);
  }
  if (screen_masks_->desc().width != layout.width || screen_masks_->desc().height != layout.height) {
    screen_masks_ = create_mask_texture(layout.width, layout.height);
    rebuild_screen_bg();
  }
  screen_masks_->write(0, 0, 0, 0, layout.width, layout.height, 1, std::as_bytes(std::span(mask_bytes_)));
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

void Renderer::draw_screens(const ViewTargets& view, bool gauze) {
  if (!scene_ || !scene_->screen_vertices || !scene_->screen_indices) return;
  const SceneGpu& sg = *scene_;
  const auto& p = pipeline(gauze ? PipelineId::Gauze : PipelineId::Screen);
  if (!p) return;
  const std::shared_ptr<gpu::BindGroup>& group = view.screen_bg ? view.screen_bg : screen_bg_;
  bool bound = false;
  for (std::size_t j = 0; j < sg.screen_ranges.size(); ++j) {
    const InstanceRange range = sg.screen_ranges[j];
    if (range.count == 0) continue;
    // Screens without drop flags are drawn as LED screens.
    const bool is_gauze = j < screen_drops_.size() && screen_drops_[j][0];
    const bool fallen = j < screen_drops_.size() && screen_drops_[j][1];
    if (fallen || is_gauze != gauze) continue;
    if (!bound) {
      p->bind();
      group->apply();
      p->set_vertex_buffer(0, *sg.screen_vertices);
      p->set_index_buffer(*sg.screen_indices);
      bound = true;
    }
    p->draw_indexed(range.count, 1, range.first, 0, 0);
  }
}

}  // namespace tarnis::render
