// The LED Screens tab: the toolbar that makes and lays out screens, the comp
// size, the screen list with its selection, the editor of the selected
// screen, and the end of the frame that turns what the frame did into one
// undo step, one rebuild request and one test-pattern restart.
//
// The undo snapshot is taken before the toolbar, so that detection, the
// removal of faceless screens and the automatic layout (which clears pins,
// masks and slice links) can be undone like any other screen edit.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/notifier.hpp"
#include "app/shell_records.hpp"
#include "app/work/documents.hpp"
#include "session/session.hpp"
#include "app/led_screens_tab.hpp"
#include "app/edit_ops.hpp"
#include "app/screen_list_rules.hpp"
#include "app/screen_tab.hpp"
#include "app/ui.hpp"
#include "app/wrap_row.hpp"
#include "app/work/resolume_link.hpp"
#include "i18n/i18n.hpp"
#include "mapping/screen_color.hpp"
#include "stage/comp_layout.hpp"
#include "stage/detect_screens.hpp"

namespace tarnis::app {

namespace {

constexpr int kCompSideMin = 16;
constexpr int kCompSideMax = 16384;
constexpr float kCompFieldWidth = 90.0f;
// Screens partly off the comp show black there: a warning, not an error.
constexpr ui::Rgb kOutsideComp{255, 170, 60};

// One side of the main comp in whole pixels. Typed values are clamped like
// dragged ones (8 gives 16); the integer field takes no "nan" or "inf". A
// side the project file brought from outside the range is shown as it is
// and changed only when the user moves it.
bool comp_side_drag(const char* hidden_label, std::string_view id, std::uint32_t& side) {
  if (ImGui::GetCurrentWindowRead()->SkipItems) return false;
  int value = static_cast<int>(std::min<std::uint32_t>(side, INT_MAX));
  ImGui::SetNextItemWidth(kCompFieldWidth);
  const bool changed = ImGui::DragScalar(hidden_label, ImGuiDataType_S32, &value, 1.0f, &kCompSideMin,
                                         &kCompSideMax, "%d px", ImGuiSliderFlags_AlwaysClamp);
  ui::record_last_item(ui::ItemKind::Drag, {}, id);
  if (!changed) return false;
  side = static_cast<std::uint32_t>(std::clamp(value, kCompSideMin, kCompSideMax));
  return true;
}

bool ctrl_held() {
  const ImGuiIO& io = ImGui::GetIO();
  return io.KeyCtrl || io.KeySuper;
}

}  // namespace

void LedScreensTab::draw() {
  session::Session& s = c_.session;
  if (!s.model) {
    ui::wrapped(i18n::tr("Mở file SketchUp (.skp) để bắt đầu. Có thể kéo-thả file vào cửa sổ."));
    return;
  }
  ScreenTabFrame frame;
  snapshot();
  toolbar(frame);
  comp_size_row(frame);
  led_map_rows(frame);

  ui::weak_wrapped(i18n::tr("Mẹo: Shift+click vào vật thể trong 3D để biến nó thành màn LED."));
  ui::separator();

  // The rows are those of the list as the toolbar left it.
  const std::size_t count = s.project.screens.size();
  prune_multi_selection(state_.multi_selection, count);
  screen_selection_row(count);
  const scene::Scene* scene = s.scene ? &*s.scene : nullptr;
  // A project may bring any number of screens: only the rows in view are
  // built, all of one height.
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(std::min<std::size_t>(count, INT_MAX)), ImGui::GetFrameHeightWithSpacing());
  while (clipper.Step()) {
    for (int r = clipper.DisplayStart; r < clipper.DisplayEnd; ++r) {
      const auto i = static_cast<std::size_t>(r);
      screen_list(frame, i, count, screen_row_area(scene, i));
    }
  }

  ui::separator();
  const std::optional<std::size_t> selected = c_.screen_map.selected_screen;
  if (selected && *selected < s.project.screens.size()) screen_editor(frame, *selected);
  commit(frame);

  ui::separator();
  // Not part of the screen list: no undo step.
  if (ui::checkbox(i18n::tr("Ẩn hình gốc của mặt LED (tránh chớp)"), "hide_tag_faces",
                   s.project.hide_screen_tag_faces)) {
    settings_changed(c_.edits);
  }
  ui::hover_text(i18n::tr("Các mặt đã thành màn LED sẽ không vẽ lại bằng vật liệu SketchUp"));
}

void LedScreensTab::toolbar(ScreenTabFrame& frame) {
  session::Session& s = c_.session;
  project::Project& p = s.project;
  WrapRow row;

  const std::string_view detect = i18n::tr("✨ Tự nhận LED");
  row.next(button_width(detect));
  if (ui::button(detect, "detect") && s.model) {
    const std::size_t added = stage::detect_screens(p, *s.model);
    // The selection stays on its screen, or goes with it.
    if (p.dedup_screens(&c_.screen_map.selected_screen) > 0) state_.multi_selection.clear();
    c_.notifier.notify(i18n::deferred(i18n::key("Thêm {n} màn"), i18n::arg("n", added)));
    frame.rebuild = true;
  }
  ui::hover_text(i18n::tr("Tạo màn từ các tag có chữ LED/screen/màn hình"));

  // Only on a scene built from this very list: with a rebuild pending, or
  // a scene whose surfaces no longer line up with the screens, an index
  // could name another screen than the one without faces.
  const Work& work = c_.documents.work();
  if (s.scene && !work.rebuild_running && !work.rebuild_requested && s.scene->screens.size() == p.screens.size()) {
    const std::vector<std::size_t> faceless = empty_screen_indices(&*s.scene, 0, p.screens.size());
    if (!faceless.empty()) {
      const std::string shown = i18n::tr_format("🗑 Xoá {} màn không có mặt", faceless.size());
      row.next(button_width(shown));
      if (ui::button(shown, "faceless")) {
        remove_screens(p.screens, faceless);
        c_.screen_map.selected_screen.reset();
        frame.rebuild = true;
      }
      ui::hover_text(i18n::tr("Các màn này không còn mặt nào trong model (bản sao hoặc tag đã xoá)"));
    }
  }

  const std::string_view layout = i18n::tr("▣ Tự xếp pixel map");
  row.next(button_width(layout));
  const bool scene_current = !work.rebuild_requested && !work.rebuild_running;
  if (ui::button(layout, "auto_layout", scene_current) && s.scene) {
    stage::auto_layout_comp(p, *s.scene);
    frame.refresh_patterns = true;
  }
  ui::hover_text(i18n::tr("Xếp vùng comp theo vị trí nhìn từ khán giả"));
  const std::string_view resolume = i18n::tr("🔗 Resolume Advanced Output…");
  row.next(button_width(resolume));
  if (ui::button(resolume, "resolume")) c_.resolume.reimport_xml();
}

void LedScreensTab::comp_size_row(ScreenTabFrame& frame) {
  session::Session& s = c_.session;
  std::array<std::uint32_t, 2>& size = s.project.comp_size;
  WrapRow row;
  const std::string_view title = i18n::tr("Kích thước comp:");
  row.next(selectable_width(title));
  ImGui::AlignTextToFramePadding();
  ui::text(title);
  row.next(kCompFieldWidth);
  bool changed = comp_side_drag("##comp_w", "comp_w", size[0]);
  row.next(selectable_width("×"));
  ImGui::AlignTextToFramePadding();
  ui::text("×");
  row.next(kCompFieldWidth);
  changed = comp_side_drag("##comp_h", "comp_h", size[1]) || changed;
  // No undo step (the comp size is not part of the screen list): the
  // commit binds the pictures again and redraws the patterns.
  if (changed) frame.refresh_patterns = true;
  // A live source sets the comp size each frame: say so, or a typed size
  // snaps back without a word.
  if (c_.driver.real_comp_size && !std::holds_alternative<project::TestPattern>(s.project.source)) {
    const auto [w, h] = *c_.driver.real_comp_size;
    ui::weak_wrapped(
        i18n::tr_format("Comp theo nguồn của Comp 1 ({w} × {h})", i18n::arg("w", w), i18n::arg("h", h)));
  }
  if (const std::size_t outside = screens_outside_comp(s.project.screens, size); outside > 0) {
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(kOutsideComp.r, kOutsideComp.g, kOutsideComp.b, 255));
    ui::wrapped(i18n::tr_format("{n} màn nằm ngoài comp", i18n::arg("n", outside)));
    ImGui::PopStyleColor();
  }
}

void LedScreensTab::screen_selection_row(std::size_t count) {
  WrapRow row;
  const std::string_view all = i18n::tr("Chọn hết");
  row.next(button_width(all));
  if (ui::button(all, "select_all")) select_all_screens(c_.screen_map.selected_screen, state_.multi_selection, count);
  ui::hover_text(i18n::tr("Chọn mọi màn (để xoay hình cùng lúc)"));
  if (!state_.multi_selection.empty()) {
    const std::string_view none = i18n::tr("Bỏ chọn");
    row.next(button_width(none));
    if (ui::button(none, "deselect")) state_.multi_selection.clear();
  }
  const std::string_view hint = i18n::tr("Ctrl+bấm: chọn nhiều màn");
  row.next(selectable_width(hint));
  ui::weak_wrapped(hint);
}

void LedScreensTab::screen_list(ScreenTabFrame& frame, std::size_t index, std::size_t count, float area) {
  project::ScreenConfig& screen = c_.session.project.screens[index];
  const ui::IdScope scope("screen", index);
  if (ui::checkbox({}, "screen_on", screen.enabled)) frame.rebuild = true;
  ui::same_line();
  const mapping::Rgba8 colour = mapping::screen_color(index);
  ui::text_coloured("■", ui::Rgb{colour[0], colour[1], colour[2]});
  ui::same_line();
  const bool selected = screen_row_selected(c_.screen_map.selected_screen, state_.multi_selection, index);
  // The whole rest of the row answers the click, however short the name.
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  if (ui::selectable(state_.row_texts.get(index, screen, area), "screen_pick", selected, width)) {
    click_screen_row(c_.screen_map.selected_screen, state_.multi_selection, index, count, ctrl_held());
  }
}

void LedScreensTab::snapshot() {
  // The copy is kept between frames and brought up to date in the pass that
  // compares it: a steady frame copies nothing, and whatever changed the
  // list since the last frame (undo, a load, another panel, the network)
  // is taken in here, never counted as the tab's own edit.
  take_changed_screens(state_.snapshot, c_.session.project.screens);
}

void LedScreensTab::commit(ScreenTabFrame& frame) {
  std::vector<project::ScreenConfig>& screens = c_.session.project.screens;
  if (frame.delete_request && *frame.delete_request < screens.size()) {
    screens.erase(screens.begin() + static_cast<std::ptrdiff_t>(*frame.delete_request));
    c_.screen_map.selected_screen.reset();
    state_.multi_selection.clear();
    frame.rebuild = true;
  }
  const ScreenTouch touch = frame.rebuild            ? ScreenTouch::Faces
                            : frame.refresh_patterns ? ScreenTouch::Outlines
                                                     : ScreenTouch::Picture;
  if (!same_screens(screens, state_.snapshot)) {
    // The step records the list from before the frame: for the push, the
    // project holds the copy (two swaps, nothing copied). A push that merges
    // with the last one (a drag) copies nothing, and the copy stays here, so
    // the next frame's snapshot reuses its storage instead of building 500
    // screens anew.
    screens.swap(state_.snapshot);
    c_.edits.push_undo(i18n::key("Sửa màn LED"));
    screens.swap(state_.snapshot);
    follow_screens(c_.edits, touch);
  } else if (touch != ScreenTouch::Picture) {
    // The comp size, or a section that made its own step.
    follow_screens(c_.edits, touch);
  }
}

}  // namespace tarnis::app
