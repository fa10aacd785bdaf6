// The left side panel: its window, the row of tabs at its top, the edge that
// resizes it, the strip that opens it again once collapsed, and the
// dispatcher that draws the selected tab into its scroll area.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "app/left_panel.hpp"
#include "app/fonts.hpp"
#include "app/quick_toolbar_rules.hpp"
#include "app/shell_records.hpp"
#include "app/ui.hpp"
#include "app/window_panel.hpp"
#include "app/wrap_row.hpp"
#include "i18n/i18n.hpp"

namespace tarnis::app {

namespace {

// Width of the grip on the panel's right edge, points.
constexpr float kResizeGrip = 6.0f;

constexpr ImGuiWindowFlags kPanelFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollbar |
                                         ImGuiWindowFlags_NoScrollWithMouse;

// A press-and-drag area over `box` of the current window, not clipped by
// the window's padding (grips sit on the window's very edge). Reports
// whether it is held; the cursor shows a horizontal resize while hovered.
bool edge_grip(const char* id_text, const ImRect& box) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  ImGui::PushClipRect(window->Pos, ImVec2(window->Pos.x + window->Size.x, window->Pos.y + window->Size.y), false);
  const ImGuiID id = window->GetID(id_text);
  bool hovered = false;
  bool held = false;
  if (ImGui::ItemAdd(box, id)) ImGui::ButtonBehavior(box, id, &hovered, &held);
  ImGui::PopClipRect();
  if (hovered || held) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
  if (hovered || held) {
    const ImU32 colour = ImGui::GetColorU32(held ? ImGuiCol_SeparatorActive : ImGuiCol_SeparatorHovered);
    window->DrawList->PushClipRect(window->Pos, ImVec2(window->Pos.x + window->Size.x, window->Pos.y + window->Size.y));
    window->DrawList->AddRectFilled(box.Min, box.Max, colour);
    window->DrawList->PopClipRect();
  }
  return held;
}

}  // namespace

void LeftPanel::draw() { draw(driver_.layout.left); }

void LeftPanel::draw(const AreaRect& region) {
  Panels& panels = panels_;
  if (!open) {
    // Collapsed: a thin strip at the window's left edge, over the view,
    // opens the panel again when dragged (the collapse button's hover text
    // promises it).
    if (!(region.h > 0.0f)) return;
    constexpr ImGuiWindowFlags kStripFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground |
                                             ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;
    WindowFrame strip_frame;
    strip_frame.name = "left_reopen";
    strip_frame.pinned = WindowPlace{region.x, region.y, {{kReopenStrip, region.h}}};
    strip_frame.flags = kStripFlags;
    strip_frame.look = {.padding = {{0.0f, 0.0f}}, .border = 0.0f, .no_min_size = true};
    draw_window(strip_frame, [&] {
      // The view's window came later and would cover the strip.
      ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
      const ImRect strip(region.x, region.y, region.x + kReopenStrip, region.y + region.h);
      if (edge_grip("##reopen", strip) && ImGui::IsMouseDragging(ImGuiMouseButton_Left)) open = true;
    });
    return;
  }
  if (!(region.w > 0.0f) || !(region.h > 0.0f)) return;

  WindowFrame frame;
  frame.name = "left";
  frame.pinned = WindowPlace{region.x, region.y, {{region.w, region.h}}};
  frame.flags = kPanelFlags;
  frame.look = {.rounding = 0.0f};
  draw_window(frame, [&] {
    // The tab bar and its separator go above the scroll area.
    tab_bar();
    // No heading or frame of its own: the first thing drawn is the tab's.
    if (ImGui::BeginChild("left_scroll", ImVec2(0.0f, 0.0f), false)) {
      if (Panel* tab = panels.tab(panels.left_tab)) tab->draw();
    }
    ImGui::EndChild();

    // The right edge follows the pointer from where it was grabbed, so the
    // edge stays under the pointer when the drag comes back from a bound.
    const float right = region.x + region.w;
    const ImRect grip(right - kResizeGrip, region.y, right, region.y + region.h);
    if (edge_grip("##resize", grip)) {
      const ImGuiContext& g = *ImGui::GetCurrentContext();
      const float pointer_edge = ImGui::GetIO().MousePos.x - g.ActiveIdClickOffset.x + kResizeGrip;
      const float wanted = pointer_edge - region.x;
      panels.sizes.left = drag_panel_size(panels.sizes.left, wanted - panels.sizes.left, kLeftPanelMin, kLeftPanelMax);
    }
  });
}

void LeftPanel::tab_bar() {
  Panels& panels = panels_;
  WrapRow row;
  // A small button, as ImGui's SmallButton: no vertical frame padding.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(ImGui::GetStyle().FramePadding.x, 0.0f));
  constexpr std::string_view kCollapse = "◀";
  row.next(ui::text_width(kCollapse) + 2.0f * ImGui::GetStyle().FramePadding.x);
  if (ui::button(kCollapse, "collapse")) open = false;  // left_tab stays for the reopening
  ImGui::PopStyleVar();
  ui::hover_text(i18n::tr("Thu gọn bảng (kéo mép trái để mở lại)"));

  for (const TabButton& button : tab_bar_buttons()) {
    const std::string_view shown = button.translated ? i18n::tr(button.label) : button.label;
    row.next(ui::text_width(shown));
    if (ui::selectable(shown, button.id, panels.left_tab == button.tab)) panels.left_tab = button.tab;
  }
  ui::separator();
}

}  // namespace tarnis::app
