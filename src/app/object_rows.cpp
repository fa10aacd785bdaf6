// Three rows of the Objects tab that act on the selection: the world-axis
// turns and mirrors, the hide / delete / duplicate / revert buttons, and the
// paint colour with its two buttons. Each row records what was pressed and
// acts after its last button, so no button is drawn over a changed selection.
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "app/objects_tab.hpp"
#include "app/objects/edit_ops.hpp"
#include "app/shell_records.hpp"
#include "app/ui.hpp"
#include "app/wrap_row.hpp"
#include "app/work/object_editing.hpp"
#include "i18n/i18n.hpp"
#include "session/session.hpp"

namespace tarnis::app {

namespace {

// The position in this array is the axis number handed to axis_turn and axis_mirror, so the order
// must stay X, Y, Z.
constexpr std::array<std::string_view, 3> kAxisLetters{"X", "Y", "Z"};
constexpr ImU32 kDeleteColour = IM_COL32(255, 128, 128, 255);

// What one axis row asked for.
enum class AxisAction { None, TurnLeft, TurnRight, Mirror };

}  // namespace

// Draws one row for each axis and keeps a single pending action with its axis. The transform is
// built only after the loop, from the selection's centre at that moment, and then handed over in
// one call.
void ObjectsTab::object_axis_buttons() {
  // The step as a plain number: 15, 7.5.
  const std::string step = fmt::format("{}", c_.view.turn_step);
  // The step is part of the visible text, so the buttons below take a separate fixed id; changing
  // the step or the language leaves their identity alone.
  const std::string turn_left = fmt::format("{} {}", i18n::tr("⟲"), step);
  const std::string turn_right = fmt::format("{} {}", i18n::tr("⟳"), step);
  const std::string_view mirror = i18n::tr("↔ Lật (gương)");

  AxisAction action = AxisAction::None;
  // Has a meaning only when action is not None; the 0 is a placeholder until a button sets both
  // together.
  int action_axis = 0;
  for (int axis = 0; axis < 3; ++axis) {
    const std::string_view letter = kAxisLetters[static_cast<std::size_t>(axis)];
    // The ids "ccw", "cw" and "mirror" repeat in each row, and the axis number in the id scope
    // keeps them apart.
    ui::IdScope scope("axis", static_cast<std::size_t>(axis));
    WrapRow row;
    const std::string label = i18n::tr_format("Trục {}", letter);
    row.next(ui::text_width(label));
    ui::text(label);
    row.next(button_width(turn_left));
    if (ui::button(turn_left, "ccw")) {
      action = AxisAction::TurnLeft;
      action_axis = axis;
    }
    ui::hover_text(i18n::tr_format("Xoay quanh trục {} (ngược chiều kim đồng hồ)", letter));
    row.next(button_width(turn_right));
    if (ui::button(turn_right, "cw")) {
      action = AxisAction::TurnRight;
      action_axis = axis;
    }
    ui::hover_text(i18n::tr_format("Xoay quanh trục {} (theo chiều kim đồng hồ)", letter));
    row.next(button_width(mirror));
    if (ui::button(mirror, "mirror")) {
      action = AxisAction::Mirror;
      action_axis = axis;
    }
    ui::hover_text(i18n::tr_format("Lật ngược vật theo trục {} (như soi gương)", letter));
  }
  if (action == AxisAction::None) return;
  // The turns and mirrors go through the selection's centre: without
  // selection data there is nothing drawn to turn.
  const std::optional<objects::SelectionInfo> info = c_.objects.selection_info();
  if (!info) return;
  // The sign of the step gives the direction. With a step of 15, the left button passes +15
  // degrees, which is counterclockwise seen from the positive end of the axis looking back to the
  // centre, and the right button passes -15. A mirror ignores the step.
  const glm::mat4 transform =
      action == AxisAction::Mirror
          ? objects::axis_mirror(info->centre, action_axis)
          : objects::axis_turn(info->centre, action_axis,
                               action == AxisAction::TurnLeft ? c_.view.turn_step : -c_.view.turn_step);
  c_.objects.transform_selected(transform, i18n::key("Xoay vật"));
}

// The all_hidden flag only chooses the wording of the first button. A press passes no state along,
// so the label and the action are decided separately.
void ObjectsTab::object_actions(bool all_hidden) {
  const std::string_view hide = all_hidden ? i18n::tr("👁 Hiện (H)") : i18n::tr("🚫 Ẩn (H)");
  const std::string_view remove = i18n::tr("🗑 Xoá (Delete)");
  const std::string_view duplicate = i18n::tr("📋 Nhân bản (Ctrl+D)");
  const std::string_view revert = i18n::tr("↺ Về như file");

  WrapRow row;
  row.next(button_width(hide));
  const bool hide_pressed = ui::button(hide, "hide");
  row.next(button_width(remove));
  // The red text covers the delete button alone. The press is stored in a variable so that the pop
  // runs on both outcomes; leaving early between push and pop would unbalance ImGui's colour
  // stack.
  ImGui::PushStyleColor(ImGuiCol_Text, kDeleteColour);
  const bool remove_pressed = ui::button(remove, "delete");
  ImGui::PopStyleColor();
  row.next(button_width(duplicate));
  const bool duplicate_pressed = ui::button(duplicate, "duplicate");
  row.next(button_width(revert));
  const bool revert_pressed = ui::button(revert, "revert");
  ui::hover_text(i18n::tr("Bỏ dời / xoay / tỉ lệ / màu / ẩn của vật đang chọn"));

  if (hide_pressed) c_.objects.toggle_hide_selected();
  if (remove_pressed) c_.objects.delete_selected();
  if (duplicate_pressed) c_.objects.duplicate_selected();
  if (revert_pressed) c_.objects.revert_selected();
}

void ObjectsTab::object_paint_row() {
  const std::string_view paint = i18n::tr("🎨 Tô màu");
  const std::string_view no_paint = i18n::tr("Bỏ tô");

  WrapRow row;
  row.next(ImGui::GetFrameHeight());
  // A swatch that opens the picker; opaque, as paint has no alpha.
  std::array<float, 3> colour{};
  // The array is rebuilt from the editor's bytes on each frame, so the editor holds the colour and
  // the widget works on a copy. A byte of 128 becomes about 0.502.
  for (std::size_t i = 0; i < 3; ++i) colour[i] = static_cast<float>(c_.objects.editor().paint_colour[i]) / 255.0f;
  constexpr ImGuiColorEditFlags kFlags =
      ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel | ImGuiColorEditFlags_NoAlpha;
  // ColorEdit3 returns true only in frames where the value changed, so an idle swatch does not
  // write the colour back.
  if (ImGui::ColorEdit3("##paintcolour", colour.data(), kFlags)) {
    std::array<std::uint8_t, 3> bytes{};
    for (std::size_t i = 0; i < 3; ++i) {
      // Clamping keeps the cast to a byte in range. Rounding makes an untouched channel return to
      // its own byte, where cutting off the fraction could lose one: 0.5 gives 127.5 and is stored
      // as 128, not 127.
      const float byte = std::round(std::clamp(colour[i], 0.0f, 1.0f) * 255.0f);
      bytes[i] = static_cast<std::uint8_t>(byte);
    }
    c_.objects.set_paint_colour(bytes);
  }
  row.next(button_width(paint));
  const bool paint_pressed = ui::button(paint, "paint");
  ui::hover_text(i18n::tr("Tô cả vật (mọi mặt bên trong) bằng màu này"));
  row.next(button_width(no_paint));
  const bool unpaint_pressed = ui::button(no_paint, "unpaint");

  // The flag tells painting from removing paint; the colour itself is not passed, as it was
  // already set through set_paint_colour.
  if (paint_pressed) c_.objects.paint_selected(true);
  if (unpaint_pressed) c_.objects.paint_selected(false);
}

}  // namespace tarnis::app
