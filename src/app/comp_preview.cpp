// The comp atlas as the interface's texture (see comp_preview.hpp).
#include "app/comp_preview.hpp"

#include <imgui.h>

#include <algorithm>

#include "render/composition.hpp"
#include "render/gpu.hpp"
#include "render/renderer_face.hpp"
#include "session/session.hpp"

namespace tarnis::app {

namespace {

// The comp picture is shown from a reduced level: at most 1/16 a side.
constexpr std::uint32_t kPreviewLevel = 4;

}  // namespace

render::GuiTexture CompPreview::texture() {
  // A replaced view may still be in the draw data of the frame that
  // replaced it: it goes once that frame has been drawn.
  const int gui_frame = ImGui::GetFrameCount();
  std::erase_if(state_.retired, [&](const auto& retired) { return retired.first < gui_frame; });

  const render::Renderer& renderer = session_.renderer();
  const std::shared_ptr<render::gpu::Texture>& atlas = renderer.composition().texture();
  if (!atlas || atlas->desc().levels == 0) return 0;
  if (state_.view && state_.generation == renderer.composition().generation()) {
    return render::gui_texture(*state_.view);
  }

  const std::uint32_t level = std::min(atlas->desc().levels - 1, kPreviewLevel);
  std::shared_ptr<render::gpu::Texture> view = atlas->create_view("comp_preview", render::gpu::Format::RGBA8, level, 1);
  // Scaled onto the canvas with a linear filter.
  render::gui_texture(*view, render::gpu::Filter::Linear);
  if (state_.view) state_.retired.emplace_back(gui_frame, std::move(state_.view));
  state_.view = std::move(view);
  state_.generation = renderer.composition().generation();
  ++state_.renewals;
  return render::gui_texture(*state_.view);
}

}  // namespace tarnis::app
