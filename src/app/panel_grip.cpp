#include "app/panel_grip.hpp"

#include <imgui.h>

namespace tarnis::app {

bool top_edge_grip(const ImRect& box) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImVec2 window_max(window->Pos.x + window->Size.x, window->Pos.y + window->Size.y);
  ImGui::PushClipRect(window->Pos, window_max, false);
  const ImGuiID id = window->GetID("##resize_top");
  bool hovered = false;
  bool held = false;
  if (ImGui::ItemAdd(box, id)) ImGui::ButtonBehavior(box, id, &hovered, &held);
  ImGui::PopClipRect();
  if (hovered || held) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
    const ImU32 colour = ImGui::GetColorU32(held ? ImGuiCol_SeparatorActive : ImGuiCol_SeparatorHovered);
    window->DrawList->PushClipRect(window->Pos, window_max);
    window->DrawList->AddRectFilled(box.Min, box.Max, colour);
    window->DrawList->PopClipRect();
  }
  return held;
}

}  // namespace tarnis::app
