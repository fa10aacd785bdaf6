#include "app/style.hpp"

#include <imgui.h>

namespace tarnis::app {
namespace {

ImVec4 rgb(int r, int g, int b, float a = 1.0f) { return ImVec4(r / 255.0f, g / 255.0f, b / 255.0f, a); }

}  // namespace

void apply_dark_style(ImGuiStyle& style, float zoom) {
  // From ImGui's own sizes, not the ones in force: a zoom change applies
  // the style again, and scaling already scaled sizes would compound.
  style = ImGuiStyle();
  ImGui::StyleColorsDark(&style);
  ImVec4* colors = style.Colors;

  // Panels: the side and bottom areas and the menu bar.
  const ImVec4 panel_fill = rgb(22, 24, 28);
  colors[ImGuiCol_ChildBg] = panel_fill;
  colors[ImGuiCol_MenuBarBg] = panel_fill;

  // Windows and the pop-ups that float over them.
  const ImVec4 window_fill = rgb(26, 28, 33);
  colors[ImGuiCol_WindowBg] = window_fill;
  colors[ImGuiCol_PopupBg] = window_fill;

  // The darkest ground: text fields and the tracks of scroll bars.
  const ImVec4 extreme = rgb(12, 13, 16);
  colors[ImGuiCol_FrameBg] = extreme;
  colors[ImGuiCol_ScrollbarBg] = extreme;

  // Selection in the program's orange, with the dark theme's alpha steps
  // for rest, hover and press, so the three stay apart.
  colors[ImGuiCol_TextSelectedBg] = rgb(214, 98, 10, 0.60f);
  colors[ImGuiCol_Header] = rgb(214, 98, 10, 0.45f);
  colors[ImGuiCol_HeaderHovered] = rgb(214, 98, 10, 0.80f);
  colors[ImGuiCol_HeaderActive] = rgb(214, 98, 10, 1.00f);

  style.ItemSpacing = ImVec2(6.0f, 5.0f);
  style.ScaleAllSizes(zoom);
}

}  // namespace tarnis::app
