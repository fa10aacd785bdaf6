/*
 * Draws a bottom panel's window and turns a drag on its top edge into a new panel size. The grip
 * reports only whether it is held; the panel then derives the wanted height from the pointer and
 * updates the caller's `size`, while this frame's window keeps the region it was given.
 */
#include "app/panel_grip.hpp"

#include <imgui.h>

#include "app/ui.hpp"
#include "app/window_panel.hpp"

namespace tarnis::app {

bool top_edge_grip(const ImRect& box) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImVec2 window_max(window->Pos.x + window->Size.x, window->Pos.y + window->Size.y);
  // Replaces the padded clip instead of intersecting with it, or the grip on the window's edge
  // could be culled or miss the pointer.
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

void bottom_panel(const char* id, const AreaRect& region, ImGuiWindowFlags flags, float& size, float min, float max,
                  const std::function<void()>& content) {
  constexpr float kGripHeight = 6.0f;  // points
  // Negated comparisons, so a NaN width or height returns too.
  if (!(region.w > 0.0f) || !(region.h > 0.0f)) return;
  WindowFrame frame;
  frame.name = id;
  frame.pinned = WindowPlace{region.x, region.y, {{region.w, region.h}}};
  frame.flags = flags;
  frame.look = {.rounding = 0.0f};
  draw_window(frame, [&] {
    // The grip first: the first item under the pointer takes it.
    const ImRect grip(region.x, region.y, region.x + region.w, region.y + kGripHeight);
    if (top_edge_grip(grip)) {
      // The edge follows the pointer from where it was grabbed.
      const ImGuiContext& g = *ImGui::GetCurrentContext();
      const float top = ImGui::GetIO().MousePos.y - g.ActiveIdClickOffset.y;
      // Region y 700, height 200, pointer at 653 grabbed 3 below the edge: top 650, wanted 250, so
      // a size of 200 is asked to change by 50.
      const float wanted = region.y + region.h - top;
      size = drag_panel_size(size, wanted - size, min, max);
    }
    content();
  });
}

}  // namespace tarnis::app
