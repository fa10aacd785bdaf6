// The window of the top panel: placed across the display's top by the frame
// driver, sized by the height its rows took the frame before. What the
// panel holds is top_bar.cpp's (TopPanel::body).
#include <imgui.h>

#include "app/top_panel.hpp"

namespace tarnis::app {

float first_top_panel_height() {
  const ImGuiStyle& style = ImGui::GetStyle();
  return 2.0f * ImGui::GetFrameHeight() + style.ItemSpacing.y + 2.0f * style.WindowPadding.y;
}

void TopPanel::draw(const AreaRect& area) {
  if (!(area.w > 0.0f) || !(area.h > 0.0f)) return;
  ImGui::SetNextWindowPos(ImVec2(area.x, area.y));
  ImGui::SetNextWindowSize(ImVec2(area.w, area.h));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(0.0f, 0.0f));
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                      ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollWithMouse |
                                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoBringToFrontOnFocus;
  // No scroll bar: one appearing while the panel catches up with its rows
  // would narrow them, wrap them anew and change the height again.
  const bool open = ImGui::Begin("top", nullptr, kFlags);
  ImGui::PopStyleVar(2);
  if (open) {
    body();
    const ImGuiStyle& style = ImGui::GetStyle();
    const float used = ImGui::GetCursorPosY() - style.ItemSpacing.y + style.WindowPadding.y;
    if (used > 0.0f) height_ = used;
  }
  ImGui::End();
}

}  // namespace tarnis::app
