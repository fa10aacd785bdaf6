// The top panel: the bar of identity, file and composition controls and the
// view and window switches, with the quick toolbar under it. The file group
// is in top_bar_file.cpp, the composition group in top_bar_comp.cpp; the
// texts and steps they show come from top_bar_labels.
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <algorithm>
#include <span>
#include <string_view>

#include "app/shell_records.hpp"
#include "app/work/documents.hpp"
#include "session/session.hpp"
#include "app/product.hpp"
#include "app/top_panel.hpp"
#include "app/fonts.hpp"
#include "app/quick_toolbar.hpp"
#include "app/top_bar_kept.hpp"
#include "app/top_bar_labels.hpp"
#include "app/ui.hpp"
#include "app/wrap_row.hpp"
#include "app/work/outputs.hpp"
#include "i18n/i18n.hpp"
#include "render/gpu.hpp"

namespace tarnis::app {

namespace {

// Points at zoom 1; scaled by the interface zoom.
constexpr float kLogoSide = 22.0f;
constexpr ui::Rgb kIdentityColour{255, 140, 40};

// The thin line between two groups of the bar.
void group_separator(WrapRow& row) {
  row.next(1.0f);
  ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
}

// A selectable bound to `value`: highlighted while set, a click inverts it.
// `room`: the width it keeps whatever it reads (0: its text's).
void toggle(WrapRow& row, std::string_view shown, std::string_view id, bool& value, float room = 0.0f) {
  const float width = room > 0.0f ? room : ui::text_width(shown);
  row.next(width);
  if (ui::selectable(shown, id, value, room)) value = !value;
}

// `shown` with each digit as the widest digit of the font: the room of a
// label whose number changes.
float widest_figures(std::string_view shown) {
  float widest = 0.0f;
  char digit = '0';
  for (char c = '0'; c <= '9'; ++c) {
    const float w = ui::text_width(std::string_view(&c, 1));
    if (w > widest) {
      widest = w;
      digit = c;
    }
  }
  std::string widened(shown);
  for (char& c : widened)
    if (c >= '0' && c <= '9') c = digit;
  return ui::text_width(widened);
}

// The switches of `group` among `toggles` (the panels' own, in list order).
void window_toggles(WrapRow& row, std::span<const std::pair<Panel*, BarToggle>> toggles, BarToggle::Group group) {
  for (const auto& [panel, t] : toggles) {
    if (t.group != group) continue;
    if (t.button) {
      row.next(shown_button_width(t.shown));
      if (ui::button(t.shown, t.id)) panel->open = !panel->open;
    } else {
      toggle(row, t.shown, t.id, panel->open, t.room);
    }
    if (!t.hover.empty()) hover_translated(t.hover);
  }
}

// Fills the rest of `room` after the item drawn last.
void hold_room(float room) {
  const float used = ImGui::GetItemRectSize().x;
  if (used >= room) return;
  ImGui::SameLine(0.0f, 0.0f);
  ImGui::Dummy(ImVec2(room - used, ImGui::GetItemRectSize().y));
}

}  // namespace

const TopBarRooms& top_bar_rooms() {
  thread_local TopBarRooms kept;
  thread_local std::string kept_language;
  thread_local const ImFont* kept_font = nullptr;
  thread_local float kept_size = 0.0f;
  const std::string_view language = i18n::current_code();
  if (kept_font == ImGui::GetFont() && kept_size == ImGui::GetFontSize() && kept_language == language) return kept;
  kept_language = std::string(language);
  kept_font = ImGui::GetFont();
  kept_size = ImGui::GetFontSize();
  project::NdiOutputs many;
  many.outputs.resize(99);
  for (project::NdiOutput& o : many.outputs) o.enabled = true;
  kept.ndi_out = std::max(ui::text_width(ndi_out_label({})), widest_figures(ndi_out_label(many)));
  const float padding = 2.0f * ImGui::GetStyle().FramePadding.x;
  kept.multi_comp = std::max(ui::text_width(multi_comp_label(0)), widest_figures(multi_comp_label(98))) + padding;
  kept.zoom = widest_figures(zoom_button_label(1.0f)) + padding;
  return kept;
}

float shown_button_width(std::string_view shown) {
  return ui::text_width(shown) + 2.0f * ImGui::GetStyle().FramePadding.x;
}

void hover_translated(std::string_view key) {
  // Looked up only while hovered (the bar's hover texts are long keys),
  // and always while a recorder listens, which may take every hover text.
  if (ui::recorder() != nullptr || ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ui::hover_text(i18n::tr(key));
}

void TopPanel::body() {
  bar();
  toolbar_.draw();
}

void TopPanel::bar() {
  Panels& panels = c_.panels;
  WrapRow row;

  if (c_.logo_texture) {
    const float side = kLogoSide * c_.ui_zoom;
    row.next(side);
    const auto id = reinterpret_cast<ImTextureID>(render::gui_texture(*c_.logo_texture));
    ImGui::Image(id, ImVec2(side, side));
  }
  {
    // Inter Bold at its own size; a set without it falls back to the
    // interface font.
    ImGui::PushFont(bold_font(*ImGui::GetIO().Fonts));
    row.next(ui::text_width(kProductName));
    ImGui::AlignTextToFramePadding();
    ui::text_coloured(kProductName, kIdentityColour);
    ImGui::PopFont();
  }

  group_separator(row);
  files(row);
  group_separator(row);
  comp(row);
  group_separator(row);

  // ---- view and windows; the windows' switches are the panels' own
  toggles_.clear();
  panels.each([this](Panel& panel) {
    if (std::optional<BarToggle> t = panel.bar_toggle()) toggles_.emplace_back(&panel, *t);
  });
  thread_local KeptTranslation snap_text;
  const std::string_view snap = snap_text.get(i18n::key("📷 Chụp"));
  row.next(shown_button_width(snap));
  if (ui::button(snap, "snapshot")) take_snapshot();

  thread_local KeptTranslation timeline_text;
  bool timeline_shown = c_.outputs.show_timeline();
  toggle(row, timeline_text.get(i18n::key("⏱ Timeline")), "timeline", timeline_shown);
  c_.outputs.set_timeline_shown(timeline_shown);
  hover_translated(i18n::key("Key camera chạy theo thời gian — render video hoặc ảnh tĩnh"));

  window_toggles(row, toggles_, BarToggle::Group::Outputs);

  thread_local KeptTranslation leave_full_text;
  thread_local KeptTranslation full_text;
  const std::string_view full = panels.fullscreen ? leave_full_text.get(i18n::key("⛶ Thoát toàn màn hình"))
                                                  : full_text.get(i18n::key("⛶ Toàn màn hình"));
  row.next(shown_button_width(full));
  if (ui::button(full, "fullscreen")) {
    // Entering full screen hides every panel, this bar included; F, F11
    // and Tab bring them back.
    panels.fullscreen = !panels.fullscreen;
    c_.fullscreen_request = panels.fullscreen;
    panels.panels_visible = !panels.fullscreen;
  }
  hover_translated(i18n::key("F / F11. Tab: ẩn/hiện bảng điều khiển"));

  window_toggles(row, toggles_, BarToggle::Group::Panels);

  thread_local KeptText<float> kept_zoom;
  const std::string& zoom = kept_zoom.get(c_.ui_zoom, [&] { return zoom_button_label(c_.ui_zoom); });
  row.next(top_bar_rooms().zoom);
  const bool zoom_pressed = ui::button(zoom, "zoom");
  hold_room(top_bar_rooms().zoom);
  if (zoom_pressed) ImGui::OpenPopup("zoom_menu");
  if (ImGui::BeginPopup("zoom_menu")) {
    zoom_menu();
    ImGui::EndPopup();
  }

  window_toggles(row, toggles_, BarToggle::Group::Help);

  const std::string_view current = i18n::current_code();
  std::size_t index = 0;
  while (index < i18n::LANGS.size() && i18n::LANGS[index].code != current) ++index;
  thread_local KeptText<std::size_t> kept_language;
  const std::string& language = kept_language.get(index, [&] {
    return index < i18n::LANGS.size() ? language_button_label(index) : std::string("🌐 Tiếng Việt");
  });
  row.next(shown_button_width(language));
  if (ui::button(language, "language")) ImGui::OpenPopup("language_menu");
  std::optional<std::string> chosen;
  if (ImGui::BeginPopup("language_menu")) {
    language_menu(current, chosen);
    ImGui::EndPopup();
  }
  // The current language chosen again still goes through: the preferences
  // are written anew.
  if (chosen) c_.documents.set_language(*chosen);
}

void TopPanel::zoom_menu() {
  ImGui::SetWindowFontScale(0.85f);
  ui::text(i18n::tr("Cỡ giao diện (Cmd/Ctrl + / −)"));
  ImGui::SetWindowFontScale(1.0f);
  for (std::size_t i = 0; i < kZoomFactors.size(); ++i) {
    const float factor = kZoomFactors[i];
    const ui::IdScope scope("zoom", i);
    if (ui::selectable(zoom_percent(factor), "factor", zoom_factor_selected(c_.ui_zoom, factor))) {
      c_.apply_zoom(factor);
      ImGui::CloseCurrentPopup();
    }
  }
}

void TopPanel::language_menu(std::string_view current, std::optional<std::string>& chosen) {
  for (std::size_t i = 0; i < i18n::LANGS.size(); ++i) {
    const i18n::Language& lang = i18n::LANGS[i];
    const ui::IdScope scope("lang", i);
    if (ui::selectable(lang.own_name, "language", lang.code == current)) {
      chosen = std::string(lang.code);
      ImGui::CloseCurrentPopup();
    }
  }
}

}  // namespace tarnis::app
