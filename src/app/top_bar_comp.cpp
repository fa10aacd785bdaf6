// The top bar's composition group: where the main comp comes from, the NDI
// and further-comp windows, the Syphon flip and the signal of the main
// source with its receiver's own status text.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "app/shell_records.hpp"
#include "app/work/documents.hpp"
#include "session/session.hpp"
#include "app/comp_sources.hpp"
#include "app/top_bar_kept.hpp"
#include "app/top_bar_labels.hpp"
#include "app/top_panel.hpp"
#include "app/fonts.hpp"
#include "app/status_items.hpp"
#include "app/ui.hpp"
#include "app/wrap_row.hpp"
#include "i18n/i18n.hpp"
#include "session/labels.hpp"
#include "video/input.hpp"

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

// A text fitted to a room in the current font (shortened with an ellipsis
// where it is longer), kept while the text, the room and the font stay:
// the bar shows the same source and status frame after frame.
struct FittedText {
  std::string whole;
  float room = -1.0f;
  const ImFont* font = nullptr;
  float font_size = 0.0f;
  std::string shown;   // `whole` fitted to the room
  std::string glyphs;  // `shown` as the font draws it (drawable)
  bool cut = false;    // `shown` differs from `whole`

  bool holds(std::string_view text, float at_room) const {
    return font == ImGui::GetFont() && font_size == ImGui::GetFontSize() && room == at_room && whole == text;
  }
  template <typename Fit>
  void make(std::string_view text, float at_room, Fit&& fit) {
    whole.assign(text);
    room = at_room;
    font = ImGui::GetFont();
    font_size = ImGui::GetFontSize();
    shown = fit();
    glyphs = drawable(shown);
    cut = shown != whole;
  }
};

// The main input's status as read_shared_text shows it, translated again
// only when the receiver's text or the language changes.
const std::string& main_status(const std::optional<video::VideoInput>& input) {
  thread_local i18n::Deferred kept;
  thread_local std::uint64_t seen = 0;  // the slot's number of `kept`; 0: no slot
  thread_local std::string_view kept_language;
  thread_local std::string shown;
  // The receiver's text is copied only when it changed: not a copy a frame.
  bool changed = false;
  if (input && input->slot()) {
    changed = input->slot()->status_since(seen, kept);
  } else if (seen != 0) {
    kept = {};
    seen = 0;
    changed = true;
  }
  const std::string_view language = i18n::current_code();
  if (kept_language.empty() || language != kept_language || changed) {
    shown = kept.shown();
    kept_language = language;
  }
  return shown;
}

// The main source's name as its drop-down shows it, made again only when the
// source or the language changes: a file's name or a long NDI name would
// otherwise be put together and allocated every frame.
const std::string& source_face(const project::CompSource& source) {
  thread_local std::optional<project::CompSource> kept;
  thread_local std::string_view kept_language;
  thread_local std::string face;
  const std::string_view language = i18n::current_code();
  if (!kept || language != kept_language || !(*kept == source)) {
    face = session::comp_source_label(source);
    kept = source;
    kept_language = language;
  }
  return face;
}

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
  const float room = clip.z - pos.x - style.FramePadding.x;
  thread_local FittedText fitted;
  if (!fitted.holds(face, room)) fitted.make(face, room, [&] { return ui::shortened(face, room); });
  if (!open && fitted.cut) ui::hover_text(face);
  const std::string& glyphs = fitted.glyphs;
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
  session::Session& s = c_.session;
  const float ui_zoom = c_.ui_zoom;
  project::Project& project = s.project;

  thread_local KeptTranslation source_text;
  const std::string_view source_label = source_text.get(i18n::key("Nguồn comp:"));
  row.next(ui::text_width(source_label));
  ImGui::AlignTextToFramePadding();
  ui::text(source_label);

  const float combo_width = kSourceComboWidth * ui_zoom;
  row.next(combo_width);
  const std::string& face = source_face(project.source);
  if (source_combo(face, combo_width)) {
    // The choices (comp_source_menu, app/comp_sources.hpp) join here; a pick goes to
    // Session::set_main_source in the same frame.
    if (auto picked = comp_source_menu(s, c_.documents, project.source, 0)) s.set_main_source(std::move(*picked));
    ImGui::EndCombo();
  }

  const std::string_view ndi = "NDI…";
  row.next(shown_button_width(ndi));
  if (ui::button(ndi, "ndi_settings")) c_.panels.set_open<NdiSettingsWindow>(true);
  hover_translated(i18n::key("Cài đặt NDI: IP máy chạy Resolume nếu khác mạng"));

  // The count changes the label: it keeps the room of the widest.
  const std::size_t extra = project.extra_sources.size();
  thread_local KeptText<std::pair<std::size_t, std::string_view>> kept_comps;
  const std::string& comps = kept_comps.get({extra, i18n::current_code()}, [&] { return multi_comp_label(extra); });
  const float comps_room = top_bar_rooms().multi_comp;
  row.next(comps_room);
  const bool comps_pressed = ui::button(comps, "multi_comp");
  hold_item_room(comps_room);
  if (comps_pressed) {
    Panel& window = c_.panels.window<MultiCompWindow>();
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

  const std::string& status = main_status(s.main_input);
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
  thread_local FittedText fitted;
  if (!fitted.holds(status, room)) {
    fitted.make(status, room, [&] { return ui::shortened(comp_status_short(status), room); });
  }
  const std::string& shown = fitted.shown;
  ui::text(shown);
  if (fitted.cut && !status.empty()) ui::hover_text(status);
  const float used = ImGui::GetItemRectMax().x - start;
  if (used < room) {
    ImGui::SameLine(0.0f, 0.0f);
    ImGui::Dummy(ImVec2(room - used, ImGui::GetItemRectSize().y));
  }
  ImGui::SetWindowFontScale(1.0f);
}

}  // namespace tarnis::app
