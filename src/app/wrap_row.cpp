#include "app/wrap_row.hpp"

#include <imgui.h>

namespace tarnis::app {

WrapRow::WrapRow() : right_(ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x) {}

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
  const char* begin = shown.data();
  return ImGui::CalcTextSize(begin, begin + shown.size()).x + 2.0f * ImGui::GetStyle().FramePadding.x;
}

bool fits_on_line(float previous_right, float spacing, float width, float right) {
  return previous_right + spacing + width <= right;
}

}  // namespace tarnis::app
