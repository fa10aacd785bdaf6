// The Audience tab's last section: the singers and dancers on the stage
// deck, placed automatically from counts or, once the user asks for it, one
// by one from a list. Every edit raises the tab's performers flag, which the
// tab applies once after the section; the place-with-the-mouse toggle only
// arms the 3D view's next click and places nobody by itself.
//
// A hand-placed list can hold thousands of people (a project file decides),
// so the rows are walked cheaply: a closed row outside the visible part of
// the panel is not drawn, only its height is kept.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/audience_tab.hpp"
#include "app/audience_rules.hpp"
#include "app/performer_rules.hpp"
#include "app/shell_records.hpp"
#include "app/ui.hpp"
#include "app/wrap_row.hpp"
#include "i18n/i18n.hpp"
#include "session/session.hpp"
#include "performers/stage_area.hpp"

namespace tarnis::app {

namespace {

constexpr ui::Rgb kPlacingColour{255, 190, 80};
// A row header's id is this and the row's index: its open state stays with
// the index from frame to frame.
constexpr std::string_view kRowId = "perf";
constexpr float kDragWidth = 72.0f;

constexpr std::array<project::Gesture, 8> kGestures{
    project::Gesture::Sing,  project::Gesture::Dance,   project::Gesture::Wave,  project::Gesture::Clap,
    project::Gesture::ArmsUp, project::Gesture::Point, project::Gesture::Idle, project::Gesture::Jump,
};

void wrapped_coloured(std::string_view shown, ui::Rgb colour) {
  ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(colour.r, colour.g, colour.b, 255));
  ui::wrapped(shown);
  ImGui::PopStyleColor();
}

// A label on the row's text line.
void row_label(WrapRow& row, std::string_view shown) {
  row.next(ui::text_width(shown));
  ImGui::AlignTextToFramePadding();
  ui::text(shown);
}

// A selectable bound to `field`: drawn selected while the field holds
// `value`; a click writes it. True when that changed the field.
template <typename T>
bool choice(WrapRow& row, std::string_view shown, std::string_view id, T& field, T value) {
  row.next(ui::text_width(shown));
  const bool selected = field == value;
  if (ui::selectable(shown, id, selected) && !selected) {
    field = value;
    return true;
  }
  return false;
}

// An RGB colour button without alpha. A stored colour outside 0..1 (or not
// a number) is shown as its nearest colour, and written back only when the
// user picks one: ImGui turns the shown floats into bytes.
bool colour_button(WrapRow& row, std::string_view id, std::array<float, 3>& rgb) {
  row.next(ImGui::GetFrameHeight());
  std::array<float, 3> shown{};
  for (std::size_t i = 0; i < 3; ++i) shown[i] = std::isfinite(rgb[i]) ? std::clamp(rgb[i], 0.0f, 1.0f) : 0.0f;
  const std::string hidden = "##" + std::string(id);
  constexpr ImGuiColorEditFlags kFlags =
      ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel | ImGuiColorEditFlags_NoAlpha;
  const bool edited = ImGui::ColorEdit3(hidden.c_str(), shown.data(), kFlags);
  if (ui::Recorder* recorder = ui::recorder()) {
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    const bool enabled = (GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled) == 0;
    recorder->items.push_back(
        ui::RecordedItem{ui::ItemKind::Button, {}, std::string(id), ui::Rect{min.x, min.y, max.x, max.y}, enabled});
  }
  if (edited) {
    for (std::size_t i = 0; i < 3; ++i) rgb[i] = std::clamp(shown[i], 0.0f, 1.0f);
  }
  return edited;
}

// A drag value with its label right of it, placed in `row`. The label is
// laid out but is not an item, so the next item's fit is measured from the
// drag's frame: `label_extra` carries the label's width over to it.
bool drag(WrapRow& row, float& label_extra, std::string_view shown, std::string_view id, float& value, float speed,
          float min, float max, const char* format) {
  const float label = shown.empty() ? 0.0f : ImGui::GetStyle().ItemInnerSpacing.x + ui::text_width(shown);
  row.next(label_extra + kDragWidth + label);
  label_extra = label;
  ImGui::SetNextItemWidth(kDragWidth);
  return ui::drag_float(shown, id, value, speed, min, max, format);
}

// An integer slider over a stored count: a value out of range shows at its
// nearest end and is written only when the user moves the slider.
bool count_slider(std::string_view shown, std::string_view id, std::uint32_t& value, int min, int max) {
  int shown_value =
      static_cast<int>(std::clamp(value, static_cast<std::uint32_t>(min), static_cast<std::uint32_t>(max)));
  if (!ui::slider_int(shown, id, shown_value, min, max)) return false;
  const auto chosen = static_cast<std::uint32_t>(std::clamp(shown_value, min, max));
  if (chosen == value) return false;
  value = chosen;
  return true;
}

std::string numbered(std::string_view literal, std::size_t index) {
  std::string id(literal);
  id += std::to_string(index);
  return id;
}

// The text shown for a gesture, in the current language.
std::string_view performer_action_label(project::Gesture gesture) {
  switch (gesture) {
    case project::Gesture::Sing:
      return i18n::tr("Hát (cầm mic)");
    case project::Gesture::Dance:
      return i18n::tr("Nhảy");
    case project::Gesture::Wave:
      return i18n::tr("Vẫy tay");
    case project::Gesture::Clap:
      return i18n::tr("Vỗ tay");
    case project::Gesture::ArmsUp:
      return i18n::tr("Giơ hai tay");
    case project::Gesture::Point:
      return i18n::tr("Chỉ tay ra khán giả");
    case project::Gesture::Idle:
      return i18n::tr("Đứng thả lỏng");
    case project::Gesture::Jump:
      return i18n::tr("Nhảy lên");
  }
  return {};
}

// The row title: kind, place in the list from 1, gesture.
std::string row_title(const project::Performer& performer, std::size_t index) {
  std::string title(performer.singer ? i18n::tr("🎤 Ca sĩ") : i18n::tr("💃 Vũ công"));
  title += " #";
  title += std::to_string(index + 1);
  title += " · ";
  title += performer_action_label(performer.gesture);
  return title;
}

// Walks `count` collapsing rows whose id is kRowId + index: `draw`
// is called for each row that is open or crosses the visible part of the
// window; the others only take their height. Rows are open or closed as
// ImGui keeps them, `default_open` until the user toggles one.
template <typename Draw>
void visible_rows(std::size_t count, bool default_open, Draw draw) {
  const ImGuiWindow* window = ImGui::GetCurrentWindowRead();
  if (window->SkipItems) return;
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const float row_height = ImGui::GetFrameHeightWithSpacing();
  const float spacing = ImGui::GetStyle().ItemSpacing.y;
  const float clip_top = window->ClipRect.Min.y;
  const float clip_bottom = window->ClipRect.Max.y;
  float skipped = 0.0f;
  const auto take_skipped = [&] {
    if (skipped > 0.0f) ImGui::Dummy(ImVec2(0.0f, skipped - spacing));
    skipped = 0.0f;
  };
  // The header's hidden label as ui::collapsing_header makes it ("##", the
  // id), its index rewritten in place.
  std::array<char, 32> label{'#', '#'};
  char* const digits = std::copy(kRowId.begin(), kRowId.end(), label.data() + 2);
  for (std::size_t i = 0; i < count; ++i) {
    const char* end = std::to_chars(digits, label.data() + label.size(), i).ptr;
    const bool open = storage->GetInt(ImGui::GetID(label.data(), end), default_open ? 1 : 0) != 0;
    const float top = ImGui::GetCursorScreenPos().y + skipped;
    if (!open && (top + row_height < clip_top || top > clip_bottom)) {
      skipped += row_height;
      continue;
    }
    take_skipped();
    draw(i);
  }
  take_skipped();
}

}  // namespace

void AudienceTab::performers_section(bool& changed) {
  session::Session& s = session_;
  project::PerformerSettings& ps = s.project.performers;
  const performers::StageArea* stage = s.scene && s.scene->stage ? s.scene->stage.get() : nullptr;

  ui::strong(i18n::tr("🎤 Ca sĩ & vũ công trên sân khấu"));
  if (ui::checkbox(i18n::tr("Hiện ca sĩ và vũ công"), "perf_enabled", ps.enabled)) changed = true;

  if (ps.enabled && !ps.custom.empty()) {
    performer_list(changed);
    if (view_.placing_performer) {
      wrapped_coloured(i18n::tr("🖱 Bấm lên sân khấu trong khung 3D để đặt người đang chọn · Esc: thôi"),
                       kPlacingColour);
    }
    std::optional<std::size_t> remove;
    visible_rows(ps.custom.size(), row_starts_open(ps.custom.size()), [&](std::size_t i) {
      project::Performer& performer = ps.custom[i];
      if (!ui::collapsing_header(row_title(performer, i), numbered(kRowId, i), row_starts_open(ps.custom.size())))
        return;
      const ui::IdScope scope("perf_row", i);
      performer_row(performer, i, changed, remove);
    });
    if (remove && remove_performer(ps.custom, *remove, view_.placing_performer)) changed = true;
  }

  if (ps.enabled && ps.custom.empty() && stage != nullptr) {
    if (ui::button(i18n::tr("✏ Xếp từng người (kéo vị trí, đổi động tác)"), "perf_each")) {
      place_each_person(ps, *stage);
      changed = true;
    }
    ui::hover_text(i18n::tr("Chuyển cách xếp tự động thành danh sách từng người để chỉnh vị trí, động tác, trang "
                            "phục, cho đi qua lại"));
  }

  ImGui::BeginDisabled(!ps.enabled || !ps.custom.empty());
  if (count_slider(i18n::tr("Ca sĩ##số người"), "perf_singers", ps.singers, 0, 4)) changed = true;
  if (count_slider(i18n::tr("Vũ công##số người"), "perf_dancers", ps.dancers, 0, 16)) changed = true;
  {
    WrapRow row;
    row_label(row, i18n::tr("Ca sĩ:"));
    if (choice(row, i18n::tr("Nữ"), "singer_female", ps.singer_female, true)) changed = true;
    if (choice(row, i18n::tr("Nam"), "singer_male", ps.singer_female, false)) changed = true;
    row_label(row, i18n::tr("trang phục"));
    if (colour_button(row, "singer_color", ps.singer_color)) changed = true;
  }
  {
    WrapRow row;
    row_label(row, i18n::tr("Vũ công:"));
    const std::array<std::string_view, 3> mixes{i18n::tr("Nam + nữ"), i18n::tr("Nữ"), i18n::tr("Nam")};
    for (std::uint8_t m = 0; m < mixes.size(); ++m) {
      const ui::IdScope scope("dancer_mix", m);
      if (choice(row, mixes[m], "mix", ps.dancer_mix, m)) changed = true;
    }
    row_label(row, i18n::tr("trang phục"));
    if (colour_button(row, "dancer_color", ps.dancer_color)) changed = true;
  }
  ImGui::EndDisabled();

  ui::wrapped(deck_status(session_.scene ? &*session_.scene : nullptr));
}

void AudienceTab::performer_list(bool& changed) {
  project::PerformerSettings& ps = session_.project.performers;
  WrapRow row;
  const std::string_view add = i18n::tr("➕ Thêm người");
  row.next(button_width(add));
  if (ui::button(add, "perf_add") && add_performer(ps.custom)) changed = true;
  const std::string_view automatic = i18n::tr("↺ Xếp tự động");
  row.next(button_width(automatic));
  if (ui::button(automatic, "perf_auto")) {
    automatic_layout(ps, view_.placing_performer);
    changed = true;
  }
  ui::hover_text(i18n::tr("Bỏ xếp tay, app tự xếp ca sĩ ở giữa và vũ công hình chữ V"));
}

void AudienceTab::performer_row(project::Performer& performer, std::size_t index, bool& changed,
                        std::optional<std::size_t>& remove) {
  {
    WrapRow row;
    if (choice(row, i18n::tr("Ca sĩ"), "singer", performer.singer, true)) changed = true;
    if (choice(row, i18n::tr("Vũ công"), "dancer", performer.singer, false)) changed = true;
    row.next(1.0f);
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    const std::string_view female = i18n::tr("Nữ");
    row.next(ui::text_width(female));
    if (ui::selectable(female, "female", performer.female) && set_female(performer, true)) changed = true;
    const std::string_view male = i18n::tr("Nam");
    row.next(ui::text_width(male));
    if (ui::selectable(male, "male", !performer.female) && set_female(performer, false)) changed = true;
    if (shows_dress(performer)) {
      const std::string_view dress = i18n::tr("váy");
      row.next(ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x + ui::text_width(dress));
      if (ui::checkbox(dress, "dress", performer.dress)) changed = true;
    }
  }

  // ImGui directly: the closed combo shows "Động tác: …", a text of its
  // own rather than the chosen entry.
  {
    const std::string id = numbered("gest", index);
    const std::string hidden = "##" + id;
    const std::string preview = i18n::tr_format("Động tác: {}", performer_action_label(performer.gesture));
    const ImVec2 frame_min = ImGui::GetCursorScreenPos();
    std::optional<project::Gesture> chosen;
    if (ImGui::BeginCombo(hidden.c_str(), preview.c_str())) {
      for (std::size_t i = 0; i < kGestures.size(); ++i) {
        const ui::IdScope scope("gesture", i);
        if (ui::selectable(performer_action_label(kGestures[i]), id + "/" + std::to_string(i),
                           performer.gesture == kGestures[i])) {
          chosen = kGestures[i];
        }
      }
      ImGui::EndCombo();
    }
    if (ui::Recorder* recorder = ui::recorder()) {
      const ImVec2 max(frame_min.x + ImGui::CalcItemWidth(), frame_min.y + ImGui::GetFrameHeight());
      const bool enabled = (GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled) == 0;
      recorder->items.push_back(
          ui::RecordedItem{ui::ItemKind::Combo, preview, id, ui::Rect{frame_min.x, frame_min.y, max.x, max.y}, enabled});
      recorder->texts.push_back(preview);
    }
    if (chosen && *chosen != performer.gesture) {
      performer.gesture = *chosen;
      changed = true;
    }
  }

  {
    WrapRow row;
    float extra = 0.0f;
    if (drag(row, extra, i18n::tr("Ngang"), "x", performer.x, 0.05f, -40.0f, 40.0f, "%.2f m")) changed = true;
    if (drag(row, extra, i18n::tr("Sâu"), "d", performer.d, 0.05f, -5.0f, 40.0f, "%.2f m")) changed = true;
    if (drag(row, extra, i18n::tr("Quay"), "turn", performer.turn, 1.0f, -180.0f, 180.0f, "%.0f°")) changed = true;
  }
  {
    WrapRow row;
    float extra = 0.0f;
    if (drag(row, extra, i18n::tr("Đi qua lại"), "walk", performer.walk, 0.05f, 0.0f, 12.0f, "%.2f m"))
      changed = true;
    if (drag(row, extra, i18n::tr("Cao##chiều cao"), "height", performer.height, 0.01f, 0.7f, 1.3f, "%.2f")) changed = true;
  }
  {
    WrapRow row;
    row_label(row, i18n::tr("Áo"));
    if (colour_button(row, "shirt", performer.shirt)) changed = true;
    row_label(row, i18n::tr("Quần / váy"));
    if (colour_button(row, "pants", performer.pants)) changed = true;
    const std::string_view place = i18n::tr("🖱 Đặt bằng chuột");
    row.next(ui::text_width(place));
    ViewState& view = view_;
    if (ui::selectable(place, "place", being_placed(view.placing_performer, view.placing_index, index))) {
      toggle_placing(view.placing_performer, view.placing_index, index);
    }
    row.next(button_width("🗑"));
    if (ui::button("🗑", "delete")) remove = index;
  }
}

}  // namespace tarnis::app
