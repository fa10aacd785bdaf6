// The LED screens of the renderer: the texture limit the composition atlas
// (composition.hpp) packs under, the screens' uniforms, drop flags and
// lights, and the screens' draws in the main pass.
// What each step computes lives in the GL-free plans (screen_plan.hpp,
// mask_plan.hpp); this file applies them.

#include <algorithm>
#include <array>

#include "render/composition.hpp"
#include "render/renderer.hpp"
#include "render/screen_plan.hpp"
#include "render/view_targets.hpp"

namespace tarnis::render {

// ---- the texture limit ----

std::uint32_t Renderer::max_texture_side() const {
  if (texture_side_override_ != 0) return texture_side_override_;
  return static_cast<std::uint32_t>(std::max(device_->limits().max_texture_size, 1));
}


// ---- screens ----

void Renderer::update_screens(std::span<const project::ScreenConfig> screens, const scene::Scene* scene,
                              std::span<const std::array<float, 3>> colours, const MaskPlan& masks,
                              project::ScreenConfig::Clock::time_point now) {
  ScreenLaneInputs in;
  in.screens = screens;
  if (scene != nullptr) in.surfaces = scene->screens;
  in.colours = colours;
  in.slots = comp_->slots();
  in.comp_width = comp_->width();
  in.comp_height = comp_->height();
  in.frame_arrived = comp_->frame_arrived();
  in.cabinet_gray = settings_.cabinet_gray;
  in.led_gain = settings_.led_gain;
  in.now = now;
  ScreenLanes lanes = screen_lanes(in);
  screen_drops_ = std::move(lanes.drops);

  comp_->update_masks(masks);
  const MaskTileRecords& mask_records = comp_->mask_records();
  const std::size_t count = std::min<std::size_t>(screens.size(), MAX_SCREENS);
  for (std::size_t j = 0; j < count; ++j) {
    if (mask_records[j].present && !screens[j].masks.empty()) lanes.params.mask[j] = mask_records[j].rect;
  }
  screens_buffer_->write(0, gpu::bytes_of(lanes.params).first(offsetof(ScreenParams, tone)));
  screen_lights_ = std::move(lanes.lights);
}

void Renderer::draw_screens(const ViewTargets& view, bool gauze) {
  if (!scene_ || !scene_->screen_vertices || !scene_->screen_indices) return;
  const SceneGpu& sg = *scene_;
  const auto& p = pipeline(gauze ? PipelineId::Gauze : PipelineId::Screen);
  if (!p) return;
  const std::shared_ptr<gpu::BindGroup>& group = view.screen_bg ? view.screen_bg : comp_->screen_bg();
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
