// The central 3D view: a borderless window over everything the panels leave
// free, showing the picture the session renders into the renderer's output
// texture. The view is rendered only when the pacing rule says it is due,
// when its size changed, or before its first picture; otherwise the window
// keeps showing the last picture, which the renderer overwrites in place.
//
// Navigation, camera flights, picking and the view tools add their input
// handling and overlays here.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "app/app.hpp"
#include "app/pacing.hpp"
#include "render/gpu.hpp"
#include "render/renderer.hpp"
#include "util/log.hpp"

namespace tarnis::app {

namespace {

// Render size in pixels for a region of `points`: the project's resolution
// scale, times the adaptive one when it is on, held to 0.25..2, in pixels.
std::uint32_t render_side(float points, float scale) {
  const float px = std::round(std::max(points, 0.0f) * scale);
  return static_cast<std::uint32_t>(std::clamp(px, 2.0f, 16384.0f));
}

}  // namespace

void App::fly_to(const project::Camera& to) {
  if (!camera_finite(to)) return;
  view.flight = CameraFlight{camera, to, 0.0f};
}

void App::stage_view(Frame&, const AreaRect& region) {
  session::Session& s = session();
  const project::RenderSettings& render = s.project.render;
  const ImGuiIO& io = ImGui::GetIO();

  ImGui::SetNextWindowPos(ImVec2(region.x, region.y));
  ImGui::SetNextWindowSize(ImVec2(region.w, region.h));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(0, 0, 0, 255));
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                      ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                      ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoNavFocus;
  const bool open = ImGui::Begin("stage", nullptr, kFlags);
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(3);
  if (!open) {
    ImGui::End();
    return;
  }

  const ImVec2 avail = ImGui::GetContentRegionAvail();
  // A NaN scale from a hand-edited file would make every size 2 pixels.
  const float project_scale = std::isnan(render.render_scale) ? 1.0f : render.render_scale;
  const float adaptive = render.auto_res ? driver.stats.res_scale : 1.0f;
  const float scale = std::clamp(project_scale * adaptive, 0.25f, 2.0f) * io.DisplayFramebufferScale.x;
  const std::uint32_t w = render_side(avail.x, scale);
  const std::uint32_t h = render_side(avail.y, scale);

  const FrameParams params = frame_params(render, s.gpu_yield_wanted());
  const bool due = render_due(params.cap, driver.last_view_render, driver.frame_started);
  const bool resized = w != driver.view_width || h != driver.view_height;
  if (due || resized || !driver.has_view_texture) {
    const float show_time = std::chrono::duration<float>(driver.frame_started - driver.last_view_update).count();
    if (s.update_and_render_view(camera, w, h, show_time)) {
      // The first picture has no interval before it.
      if (driver.has_view_texture)
        driver.render_interval = std::chrono::duration<float>(driver.frame_started - driver.last_view_render).count();
      driver.last_view_render = driver.frame_started;
      driver.new_view_frame = true;
      driver.view_width = w;
      driver.view_height = h;
      driver.has_view_texture = true;
      // Once per process: the start-up benchmark reads this line's time stamp.
      static bool logged = false;
      if (!logged && s.model) {
        logged = true;
        util::logger("tarnis::app")->info("first frame of the stage view");
      }
    }
  }

  if (const std::shared_ptr<gpu::Texture> picture = s.renderer().output(); picture) {
    // The renderer's output has its top row first, as ImGui's uv expect.
    const auto id = reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(picture->name()));
    ImGui::Image(id, avail, ImVec2(0.0f, 0.0f), ImVec2(1.0f, 1.0f));
  }
  ImGui::End();
}

}  // namespace tarnis::app
