// The window of the top panel: placed across the display's top by the frame
// driver, sized by the height its rows took the frame before. What the
// panel holds is top_bar.cpp's (TopPanel::body).
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "app/top_panel.hpp"
#include "app/window_panel.hpp"

namespace tarnis::app {

float first_top_panel_height() {
  const ImGuiStyle& style = ImGui::GetStyle();
  return 2.0f * ImGui::GetFrameHeight() + style.ItemSpacing.y + 2.0f * style.WindowPadding.y;
}

float top_panel_cap(float display_height) { return std::floor(display_height * kTopPanelShare); }

void TopPanel::draw(const AreaRect& given) {
  if (!(given.w > 0.0f) || !(given.h > 0.0f)) return;
  // However many lines its rows wrap to (a narrow window, a large zoom),
  // the panel leaves the view the lower part of the window; what does not
  // fit scrolls with the wheel.
  const float cap = top_panel_cap(ImGui::GetIO().DisplaySize.y);
  AreaRect area = given;
  area.h = std::min(area.h, cap);
  WindowFrame frame;
  frame.name = "top";
  frame.pinned = WindowPlace{area.x, area.y, {{area.w, area.h}}};
  frame.look = {.rounding = 0.0f, .no_min_size = true};
  frame.flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoBringToFrontOnFocus;
  if (!overflowing_) frame.flags |= ImGuiWindowFlags_NoScrollWithMouse;
  // No scroll bar: one appearing while the panel catches up with its rows
  // would narrow them, wrap them anew and change the height again.
  draw_window(frame, [&] {
    body();
    const ImGuiStyle& style = ImGui::GetStyle();
    // The cursor counts from the top of the contents, whatever is scrolled.
    const float used = ImGui::GetCursorPosY() - style.ItemSpacing.y + style.WindowPadding.y;
    if (used > 0.0f) {
      height_ = std::min(used, cap);
      overflowing_ = used > cap;
    }
  });
}

}  // namespace tarnis::app
