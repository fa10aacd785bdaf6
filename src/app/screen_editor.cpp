// The LED Screens tab's editor of the selected screen: its name, kind (with
// the fabric's density and drop), the comp that feeds it, its rectangle on
// that comp and its brightness. Edits go straight into the project's
// screen; what they set off is raised on the tab's frame and acted on once
// at the editor's end (pixel map, comps window) and at the tab's commit
// (the undo step, textures, the test-pattern restart, a rebuild).
#include <imgui.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "app/shell_records.hpp"
#include "app/work/documents.hpp"
#include "session/session.hpp"
#include "app/resolume_ui/screen_slice_rows.hpp"
#include "app/screen_turn_panel.hpp"
#include "app/led_screens_tab.hpp"
#include "app/screen_editor_rules.hpp"
#include "app/screen_tab.hpp"
#include "app/top_bar_kept.hpp"
#include "app/ui.hpp"
#include "app/wrap_row.hpp"
#include "i18n/i18n.hpp"
#include "mapping/screen_color.hpp"

namespace tarnis::app {

class MultiCompWindow;  // app/multi_comp_window.hpp

namespace {

constexpr float kInputComboWidth = 240.0f;  // points at zoom 1
constexpr float kRectSpeed = 1.0f;          // comp pixels per point of drag
constexpr float kBrightnessMax = 3.0f;

// A slider whose typed value is kept within its range and refused when it
// is not a number; true when the value changed.
bool bounded_slider(std::string_view shown, std::string_view id, float& value, float min, float max) {
  const float old = value;
  if (!ui::slider_float(shown, id, value, min, max, "%.2f")) return false;
  value = accept_typed(value, old, min, max);
  return value != old;
}

// One cell pair of the rectangle grid. Min == max: the field has no bounds.
bool rect_field(std::string_view label, std::string_view id, float& value, float min, float max) {
  return ui::table_number_field(label, id, value, kRectSpeed, min, max, "%.0f");
}

struct KindButton {
  project::ScreenKind kind;
  std::string_view shown;
  std::string_view id;
  std::string_view tip;
};
constexpr KindButton kKinds[] = {
    {project::ScreenKind::Led, i18n::key("LED"), "kind_led", i18n::key("Màn LED##loại màn")},
    {project::ScreenKind::Gauze, i18n::key("Gauze"), "kind_gauze", i18n::key("Màn gauze (vải lưới, nhìn xuyên)")},
    {project::ScreenKind::Kabuki, i18n::key("Kabuki"), "kind_kabuki", i18n::key("Màn kabuki (vải, thả rơi)")},
};

}  // namespace

void LedScreensTab::screen_editor(ScreenTabFrame& frame, std::size_t index) {
  session::Session& s = c_.session;
  if (index >= s.project.screens.size()) return;
  // Taken before any control: the scene may lag the list, and the comp
  // size is the one the rectangle refers to as the frame began.
  std::optional<SurfaceInfo> surface;
  if (s.scene && index < s.scene->screens.size()) {
    const scene::ScreenSurface& found = s.scene->screens[index];
    surface = SurfaceInfo{found.size.x, found.size.y, found.face_count};
  }
  project::ScreenConfig& screen = s.project.screens[index];
  const std::array<std::uint32_t, 2> comp_size = input_comp_size(s.project, s, screen.input);
  // Per screen, so that a field being edited never carries over to the
  // next screen selected.
  const ui::IdScope scope("screen_editor", index);

  const mapping::Rgba8 colour = mapping::screen_color(index);
  ui::text_coloured(screen.name, ui::Rgb{colour[0], colour[1], colour[2]});

  ImGui::AlignTextToFramePadding();
  ui::text(i18n::tr("Tên:"));
  ui::same_line();
  ui::text_field("", "name", screen.name, std::max(ImGui::GetContentRegionAvail().x, 1.0f));

  ImGui::AlignTextToFramePadding();
  ui::text(i18n::tr("Loại:"));
  for (const KindButton& kind : kKinds) {
    ui::same_line();
    if (ui::selectable(i18n::tr(kind.shown), kind.id, screen.kind == kind.kind) && screen.kind != kind.kind) {
      screen.kind = kind.kind;
      frame.input = true;
    }
    ui::hover_text(i18n::tr(kind.tip));
  }
  // The other kind's values stay as they were: switching back finds them.
  if (screen.kind == project::ScreenKind::Gauze) {
    if (bounded_slider(i18n::tr("Độ dày vải"), "opacity", screen.opacity, 0.0f, 1.0f)) frame.input = true;
    ui::hover_text(i18n::tr("0 = gần như trong suốt, chỉ thấy hình chiếu · 1 = vải đặc"));
  }
  if (screen.kind != project::ScreenKind::Led) {
    const std::string_view drop = screen.dropped ? i18n::tr("⬆ Kéo màn lên lại") : i18n::tr("⬇ Thả màn (drop)");
    if (ui::button(drop, "drop")) {
      toggle_drop(screen, c_.session.curtain_now());
      frame.input = true;
    }
  }

  screen_input_combo(screen.input, frame.input, frame.add_comp);

  if (surface) {
    // Four numbers formatted: made again only when the surface or the language changes.
    thread_local KeptText<std::tuple<float, float, std::uint64_t, const char*>> size_line;
    ui::wrapped(size_line.get({surface->width, surface->height, surface->faces, i18n::current_code().data()},
                              [&] { return real_size_line(*surface); }));
  }

  ui::text(i18n::tr("Vùng trên comp (pixel)"));
  if (ImGui::BeginTable("rect", 4)) {
    ImGui::TableSetupColumn("xlabel", ImGuiTableColumnFlags_WidthFixed);
    ImGui::TableSetupColumn("xfield", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("ylabel", ImGuiTableColumnFlags_WidthFixed);
    ImGui::TableSetupColumn("yfield", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableNextRow();
    frame.mapping |= rect_field(i18n::tr("X"), "x", screen.rect[0], 0.0f, 0.0f);
    frame.mapping |= rect_field(i18n::tr("Y"), "y", screen.rect[1], 0.0f, 0.0f);
    ImGui::TableNextRow();
    frame.mapping |= rect_field(i18n::tr("Rộng"), "w", screen.rect[2], kRectSideMin, kRectSideMax);
    frame.mapping |= rect_field(i18n::tr("Cao##chiều cao"), "h", screen.rect[3], kRectSideMin, kRectSideMax);
    ImGui::EndTable();
  }

  if (ui::button(i18n::tr("Cả comp"), "whole_comp")) {
    fill_whole_comp(screen, comp_size);
    frame.mapping = true;
  }
  if (surface) {
    ui::same_line();
    if (ui::button(i18n::tr("Giữ tỉ lệ thật"), "keep_ratio")) {
      if (const std::optional<float> height = keep_ratio_height(screen.rect[2], surface->width, surface->height)) {
        screen.rect[3] = *height;
        frame.mapping = true;
      }
    }
    ui::hover_text(i18n::tr("Chỉnh chiều cao theo tỉ lệ màn thật"));
  }
  screen_slice_info(c_.session, index);
  if (screen_slice_section(c_.session, c_.edits, c_.resolume, c_.panels, index)) frame.mapping = true;

  if (ui::collapsing_header(i18n::tr("✂ Crop · xem hình LED"), "crop_section", true)) {
    screen_crop_editor(index, comp_size, frame.mapping);
  }
  screen_turn_buttons(screen.rotation, frame.mapping);
  screen_flip_row(screen.flip_x, screen.flip_y, frame.mapping);

  if (bounded_slider(i18n::tr("Độ sáng"), "brightness", screen.brightness, 0.0f, kBrightnessMax)) frame.mapping = true;

  const std::string turn_title =
      turn_section_title(c_.screen_map.selected_screen, state_.multi_selection, s.project.screens.size());
  if (ui::collapsing_header(turn_title, "ledturn", false)) {
    const std::vector<std::size_t> targets =
        screen_turn_targets(c_.screen_map.selected_screen, state_.multi_selection, s.project.screens.size());
    if (screen_turn_panel(s.project.screens, targets, c_.view.turn_step)) frame.mapping = true;
  }

  const scene::ScreenSurface* found_surface =
      s.scene && index < s.scene->screens.size() ? &s.scene->screens[index] : nullptr;
  if (ui::collapsing_header(i18n::tr("Hình học (nâng cao)"), "geometry", false)) {
    screen_front_face_rule(screen, found_surface, s.model.get(), frame.rebuild, frame.mapping);
  }
  screen_actions(found_surface, index, frame.delete_request);

  // The commit makes the undo step and binds the pictures again.
  if (frame.mapping || frame.input) {
    c_.documents.pixel_map_layout().placed_by_hand();
    frame.refresh_patterns = true;
  }
  if (frame.input) c_.screen_map.pixel_map_comp = screen.input;
  if (frame.add_comp) c_.panels.set_open<MultiCompWindow>(true);
}

// The labels are made for the closed text and the entries in sight only: a
// project may list many comps.
void LedScreensTab::screen_input_combo(std::uint32_t& input, bool& input_changed, bool& add_comp) {
  const session::Session& s = c_.session;
  const std::size_t extra = s.project.extra_sources.size();
  const auto label = [&s](std::uint32_t comp) { return s.comp_label(comp); };
  WrapRow row;
  const std::string_view title = i18n::tr("Nhận comp:");
  row.next(selectable_width(title));
  ImGui::AlignTextToFramePadding();
  ui::text(title);
  // Under its title on a panel too narrow for both; never past the edge.
  const float width = std::min(kInputComboWidth * c_.ui_zoom, ImGui::GetContentRegionAvail().x);
  row.next(width);
  if (!ui::begin_combo(input_closed_text(input, extra, label), "screen_input", width)) return;
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(std::min<std::size_t>(comp_choice_count(extra), INT_MAX)));
  while (clipper.Step()) {
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
      const auto comp = static_cast<std::uint32_t>(i);
      const bool current = comp == input;
      const std::string id = "screen_input/" + std::to_string(comp);
      if (ui::selectable(label(comp), id, current, ImGui::GetContentRegionAvail().x) && !current) {
        input = comp;
        input_changed = true;
      }
      if (current) ImGui::SetItemDefaultFocus();
    }
  }
  ui::separator();
  if (ui::selectable(i18n::tr("➕ Thêm comp từ máy khác…"), "add_comp", false, ImGui::GetContentRegionAvail().x))
    add_comp = true;
  ui::end_combo();
}

}  // namespace tarnis::app
