// How a screen's picture is turned on its faces: the quarter turns and
// mirrors of the selected screen, and the free turn about X, Y and Z that
// the turn panel applies to a group of screens at once (the LED Screens
// editor and the select-object popup both show the panel).
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/screen_turn_panel.hpp"
#include "app/led_screens_tab.hpp"
#include "app/screen_editor_rules.hpp"
#include "app/turn_step_row.hpp"
#include "app/ui.hpp"
#include "app/wrap_row.hpp"
#include "i18n/i18n.hpp"
#include "mapping/screen_turn.hpp"

namespace tarnis::app {

namespace {

constexpr float kTurnDragSpeed = 0.5f;  // degrees per pointer pixel
constexpr ui::Rgb kAxisX{235, 70, 70};
constexpr ui::Rgb kAxisY{90, 200, 90};
constexpr ui::Rgb kAxisZ{80, 140, 255};

struct QuarterChoice {
  project::PictureTurn turn;
  std::string_view shown;  // shown as it is
  std::string_view id;
};
constexpr QuarterChoice kQuarters[] = {
    {project::PictureTurn::R0, "0°", "quarter0"},
    {project::PictureTurn::R90, "90°", "quarter90"},
    {project::PictureTurn::R180, "180°", "quarter180"},
    {project::PictureTurn::R270, "270°", "quarter270"},
};

// The axis letter that starts a row, level with its buttons.
void axis_letter(std::string_view letter, ui::Rgb colour) {
  ImGui::AlignTextToFramePadding();
  ui::text_coloured(letter, colour);
}

// The angle field of one axis: no limits; a typed value that is not a
// number keeps the shown one.
void angle_drag(std::string_view id, float& value) {
  ui::same_line();
  ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x, 60.0f));
  const float old = value;
  if (ui::drag_float("", id, value, kTurnDragSpeed, 0.0f, 0.0f, "%.1f°")) value = accept_typed(value, old);
}

// X or Y: "Lật" (half a turn), + step, − step, the angle.
void tilt_row(std::string_view axis, ui::Rgb colour, std::string_view flip_tip, std::string_view step_text,
              float step, float& shown, float& delta) {
  const ui::IdScope scope(axis);
  axis_letter(axis, colour);
  ui::same_line();
  if (ui::button(i18n::tr("Lật"), "flip")) delta += 180.0f;
  ui::hover_text(flip_tip);
  ui::same_line();
  // Appended, not "+" + text: GCC 12 warns wrongly about that concatenation.
  std::string plus("+");
  plus.append(step_text);
  std::string minus("\u2212");
  minus.append(step_text);
  if (ui::button(plus, "plus")) delta += step;
  ui::same_line();
  if (ui::button(minus, "minus")) delta -= step;
  angle_drag("angle", shown);
}

// The note under the turn rows, wrapped. A window that sizes itself to its
// content (the select-object popup) lays its first, hidden frame out at no
// width: a note wrapped there is a word a line, and the frame shown next
// takes that height, far below the last button, until another frame is
// drawn. There it wraps at the widest row above instead.
void turn_note(std::string_view shown) {
  const ImGuiWindow* window = ImGui::GetCurrentWindow();
  if ((window->Flags & ImGuiWindowFlags_AlwaysAutoResize) == 0) {
    ui::weak_wrapped(shown);
    return;
  }
  const float widest = window->DC.CursorMaxPos.x - window->Pos.x;
  ImGui::PushTextWrapPos(std::max(ImGui::GetWindowContentRegionMax().x, widest));
  ui::weak(shown);
  ImGui::PopTextWrapPos();
}

}  // namespace

void LedScreensTab::screen_turn_buttons(project::PictureTurn& rotation, bool& mapping) {
  WrapRow row;
  const std::string_view label = i18n::tr("Xoay:");
  row.next(ImGui::CalcTextSize(label.data(), label.data() + label.size()).x);
  ImGui::AlignTextToFramePadding();
  ui::text(label);
  for (const QuarterChoice& choice : kQuarters) {
    row.next(selectable_width(choice.shown));
    const bool current = rotation == choice.turn;
    if (ui::selectable(choice.shown, choice.id, current) && !current) {
      rotation = choice.turn;
      mapping = true;
    }
  }
}

void LedScreensTab::screen_flip_row(bool& flip_x, bool& flip_y, bool& mapping) {
  if (ui::checkbox(i18n::tr("Lật ngang"), "flip_x", flip_x)) mapping = true;
  ui::same_line();
  if (ui::checkbox(i18n::tr("Lật dọc"), "flip_y", flip_y)) mapping = true;
}

bool screen_turn_panel(std::vector<project::ScreenConfig>& screens, std::span<const std::size_t> targets,
                       float& step) {
  if (targets.empty() || targets.front() >= screens.size()) return false;
  const ui::IdScope scope("turn_panel");
  turn_step_row(step);

  mapping::TurnEdit edit;
  edit.shown = screens[targets.front()].turn;
  edit.original = edit.shown;
  // Whole steps read as "15", a fractional one as "2.5": a plain number.
  const std::string step_text = i18n::format("{}", step);

  {
    const ui::IdScope row("Z");
    // The buttons go on under the letter where the panel has no room.
    WrapRow wrap;
    wrap.next(0.0f);
    axis_letter("Z", kAxisZ);
    const std::array<std::pair<std::string, float>, 5> buttons = {{
        {"⟲ 90°", 90.0f},
        {"⟳ 90°", -90.0f},
        {"180°", 180.0f},
        {"⟲ " + step_text, step},
        {"⟳ " + step_text, -step},
    }};
    for (std::size_t i = 0; i < buttons.size(); ++i) {
      wrap.next(button_width(buttons[i].first));
      const ui::IdScope button("turn", i);
      if (ui::button(buttons[i].first, "z")) edit.delta[2] += buttons[i].second;
    }
    angle_drag("angle", edit.shown[2]);
  }
  tilt_row("X", kAxisX, i18n::tr("lật trên ↔ dưới"), step_text, step, edit.shown[0], edit.delta[0]);
  tilt_row("Y", kAxisY, i18n::tr("lật trái ↔ phải"), step_text, step, edit.shown[1], edit.delta[1]);

  if (ui::button(i18n::tr("↺ Về hướng tự nhận"), "reset_turn")) edit.reset = true;
  ui::hover_text(i18n::tr("Bỏ xoay hình trên màn này"));
  turn_note(i18n::tr("X, Y quá 90° thì hình lật ngược; Z xoay hình bao nhiêu độ cũng được."));

  bool changed = false;
  for (const std::size_t target : targets) {
    if (target >= screens.size()) continue;
    changed = mapping::apply_turn(screens[target].turn, edit) || changed;
  }
  return changed;
}

}  // namespace tarnis::app
