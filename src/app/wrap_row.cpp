#include "app/wrap_row.hpp"

#include <imgui.h>

#include <string>

namespace tarnis::app {

WrapRow::WrapRow() = default;
void WrapRow::next(float) {
  if (!first_) ImGui::SameLine();
  first_ = false;
}
float button_width(std::string_view shown) {
  const std::string s(shown);
  return ImGui::CalcTextSize(s.c_str()).x + 2.0f * ImGui::GetStyle().FramePadding.x;
}
bool fits_on_line(float previous_right, float spacing, float width, float right) {
  return previous_right + spacing + width <= right;
}

}  // namespace tarnis::app
