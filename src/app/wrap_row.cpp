#include "app/wrap_row.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <limits>
#include <string>

#include "app/ui.hpp"

namespace tarnis::app {

WrapRow::WrapRow() : right_(ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x) {
  // A window sized to its content grows to its rows instead. Its first,
  // hidden frame is laid out at no width: wrapped there, a row stands a
  // button a line, and the first frame shown takes that height.
  constexpr ImGuiWindowFlags kSizedToContent = ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_Popup |
                                               ImGuiWindowFlags_Tooltip | ImGuiWindowFlags_ChildMenu;
  if ((ImGui::GetCurrentWindowRead()->Flags & kSizedToContent) != 0) right_ = std::numeric_limits<float>::infinity();
}

void WrapRow::next(float width) {
  if (first_) {
    first_ = false;
    return;
  }
  // The first item of a line stays on it however wide it is: a line too
  // narrow for one button still shows it, clipped.
  if (fits_on_line(ImGui::GetItemRectMax().x, ImGui::GetStyle().ItemSpacing.x, width, right_)) ImGui::SameLine();
}

float button_width(std::string_view shown) {
  return ui::text_width(shown) + 2.0f * ImGui::GetStyle().FramePadding.x;
}

float selectable_width(std::string_view shown) { return ui::text_width(shown); }

bool fits_on_line(float previous_right, float spacing, float width, float right) {
  return previous_right + spacing + width <= right;
}

}  // namespace tarnis::app
