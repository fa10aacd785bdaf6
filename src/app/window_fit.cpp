// Floating windows held inside the main window (layout.hpp): ImGui keeps a
// window only a few points on screen, so one opened at its own size in a
// small main window ran past the bottom edge with its resize grip.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "app/layout.hpp"

namespace tarnis::app {

void fit_next_window(const char* name) {
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  if (!(display.x > 0.0f) || !(display.y > 0.0f)) return;
  ImGuiNextWindowData& next = GImGui->NextWindowData;
  // The window's own limits stay, within the main window's size.
  ImVec2 min(0.0f, 0.0f);
  ImVec2 max = display;
  ImGuiSizeCallback callback = nullptr;
  void* callback_data = nullptr;
  if ((next.Flags & ImGuiNextWindowDataFlags_HasSizeConstraint) != 0) {
    max = ImVec2(std::min(next.SizeConstraintRect.Max.x, display.x), std::min(next.SizeConstraintRect.Max.y, display.y));
    min = ImVec2(std::clamp(next.SizeConstraintRect.Min.x, 0.0f, max.x),
                 std::clamp(next.SizeConstraintRect.Min.y, 0.0f, max.y));
    callback = next.SizeCallback;
    callback_data = next.SizeCallbackUserData;
  }
  ImGui::SetNextWindowSizeConstraints(min, max, callback, callback_data);

  // Where the window stood last frame, at the size it may now have.
  const ImGuiWindow* window = ImGui::FindWindowByName(name);
  if (window == nullptr) return;
  const AreaRect was{window->Pos.x, window->Pos.y, std::min(window->SizeFull.x, max.x),
                     std::min(window->SizeFull.y, max.y)};
  const AreaRect fitted = fit_window(was, display.x, display.y);
  if (fitted.x != was.x || fitted.y != was.y) ImGui::SetNextWindowPos(ImVec2(fitted.x, fitted.y));
}

}  // namespace tarnis::app
