// The top bar's composition group: where the main comp comes from, the NDI
// and further-comp windows, the Syphon flip and the signal of the main
// source with its receiver's own status text.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>
#include <variant>

#include "app/shell.hpp"
#include "app/comp_sources.hpp"
#include "app/top_panel.hpp"
#include "app/fonts.hpp"
#include "app/status_items.hpp"
#include "app/ui.hpp"
#include "app/wrap_row.hpp"
#include "i18n/i18n.hpp"
#include "session/labels.hpp"

namespace tarnis::app {

class NdiSettingsWindow;  // app/ndi_settings_window.hpp
class MultiCompWindow;  // app/multi_comp_window.hpp

namespace {

constexpr float kSourceComboWidth = 260.0f;  // points at zoom 1
constexpr float kSmallType = 0.85f;          // of the base font
constexpr float kStatusRoom = 200.0f;        // points at zoom 1, in the small type
constexpr ui::Rgb kSignalColour{90, 220, 120};
constexpr ui::Rgb kNoSignalColour{230, 170, 60};
constexpr std::string_view kSignalDot = "⚫";

// A drop-down whose closed face shows `face` verbatim (user text: never a
// format, never cut at "##"); true while its pop-up is open, which the
// caller then ends with ImGui::EndCombo.
bool source_combo(std::string_view face, float width) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  ImGui::SetNextItemWidth(width);
  const bool open = ImGui::BeginCombo("##source", nullptr);
  const float height = ImGui::GetFrameHeight();
  const ImVec4 clip(pos.x, pos.y, pos.x + width - height, pos.y + height);
  // A long source name ends in an ellipsis, not cut through a letter; the
  // whole name shows on hover.
  const std::string fitted = ui::shortened(face, clip.z - pos.x - style.FramePadding.x);
  if (!open && fitted != face) ui::hover_text(face);
  const std::string glyphs = drawable(fitted);
  ImGui::GetWindowDrawList()->AddText(ImGui::GetFont(), ImGui::GetFontSize(),
                                      ImVec2(pos.x + style.FramePadding.x, pos.y + style.FramePadding.y),
                                      ImGui::GetColorU32(ImGuiCol_Text), glyphs.data(), glyphs.data() + glyphs.size(),
                                      0.0f, &clip);
  return open;
}

// Fills the rest of `room` after the item drawn last.
void hold_item_room(float room) {
  const float used = ImGui::GetItemRectSize().x;
  if (used >= room) return;
  ImGui::SameLine(0.0f, 0.0f);
  ImGui::Dummy(ImVec2(room - used, ImGui::GetItemRectSize().y));
}

}  // namespace

void TopPanel::comp(WrapRow& row) {
  session::Session& s = shell_.session();
  const float ui_zoom = shell_.ui_zoom;
  project::Project& project = s.project;

  const std::string_view source_label = i18n::tr("Nguồn comp:");
  row.next(ui::text_width(source_label));
  ImGui::AlignTextToFramePadding();
  ui::text(source_label);

  const float combo_width = kSourceComboWidth * ui_zoom;
  row.next(combo_width);
  const std::string face = session::comp_source_label(project.source);
  if (source_combo(face, combo_width)) {
    // The choices (Shell::comp_source_menu) join here; a pick goes to
    // Session::set_main_source in the same frame.
    if (auto picked = comp_source_menu(shell_, project.source, 0)) s.set_main_source(std::move(*picked));
    ImGui::EndCombo();
  }

  const std::string_view ndi = "NDI…";
  row.next(shown_button_width(ndi));
  if (ui::button(ndi, "ndi_settings")) shell_.panels.set_open<NdiSettingsWindow>(true);
  hover_translated(i18n::key("Cài đặt NDI: IP máy chạy Resolume nếu khác mạng"));

  // The count changes the label: it keeps the room of the widest.
  const std::string comps = multi_comp_label(project.extra_sources.size());
  const float comps_room = top_bar_rooms().multi_comp;
  row.next(comps_room);
  const bool comps_pressed = ui::button(comps, "multi_comp");
  hold_item_room(comps_room);
  if (comps_pressed) {
    Panel& window = shell_.panels.window<MultiCompWindow>();
    window.open = !window.open;
  }
  hover_translated(i18n::key(
      "Nhận thêm comp từ máy Resolume khác (NDI qua LAN) hoặc Syphon khác — chia comp theo từng màn"));

  if (std::holds_alternative<project::SyphonStream>(project.source)) {
    const std::string_view flip = i18n::tr("Lật dọc");
    const ImGuiStyle& style = ImGui::GetStyle();
    row.next(ImGui::GetFrameHeight() + style.ItemInnerSpacing.x + ui::text_width(flip));
    if (ui::checkbox(flip, "syphon_flip", project.syphon_flip)) {
      // Same source, new orientation: the receiver starts again.
      s.set_main_source(project::CompSource(project.source));
    }
    hover_translated(i18n::key("Bật nếu hình Syphon bị ngược trên/dưới"));
  }

  const std::string status = read_shared_text(s.main_input);
  row.next(ui::text_width(kSignalDot));
  ui::text_coloured(kSignalDot, s.main_signal ? kSignalColour : kNoSignalColour);
  if (!status.empty()) ui::hover_text(status);

  // The receiver rewrites its status whenever it likes: the text keeps one
  // room, ends in an ellipsis past it and shows whole on hover, so the bar
  // never wraps anew under the pointer.
  ImGui::SetWindowFontScale(kSmallType);
  const float room = kStatusRoom * ui_zoom;
  row.next(room);
  const float start = ImGui::GetCursorScreenPos().x;
  const std::string shown = ui::shortened(comp_status_short(status), room);
  ui::text(shown);
  if (shown != status && !status.empty()) ui::hover_text(status);
  const float used = ImGui::GetItemRectMax().x - start;
  if (used < room) {
    ImGui::SameLine(0.0f, 0.0f);
    ImGui::Dummy(ImVec2(room - used, ImGui::GetItemRectSize().y));
  }
  ImGui::SetWindowFontScale(1.0f);
}

}  // namespace tarnis::app
