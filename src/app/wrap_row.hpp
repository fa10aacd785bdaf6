#pragma once
// A row of buttons that wraps onto the next line when the panel is too
// narrow: ask before each item with its width, then draw the item.
//
//   WrapRow row;
//   for (...) { row.next(button_width(label)); if (ui::button(label, id)) ...; }
//
// Widths in points; the row starts on the current line.

#include <string_view>

namespace tarnis::app {

class WrapRow {
 public:
  // Starts a row at the current cursor; its right edge is the content
  // region's right edge at that moment.
  WrapRow();
  // Places the cursor for the next item of `width` points: on the same line
  // after the previous item when it fits, else at the start of a new line.
  // The first item of a line stays on it even when wider than the row.
  void next(float width);

 private:
  float right_ = 0.0f;
  bool first_ = true;
};

// The width of a button showing `shown` with the current style.
float button_width(std::string_view shown);
// The width a selectable of `shown` takes: its text, no frame padding.
float selectable_width(std::string_view shown);

// Whether an item of `width` placed after the previous item's right edge
// `previous_right` plus `spacing` still ends at or before `right`.
bool fits_on_line(float previous_right, float spacing, float width, float right);

}  // namespace tarnis::app
