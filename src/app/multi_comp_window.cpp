// The Multiple comps window: every comp with its source and live state, the
// count of screens each feeds, and the buttons that add and remove comps.
// The source picker each row opens is comp_sources.cpp's.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/comp_sources.hpp"
#include "app/multi_comp_window.hpp"
#include "app/clipped_rows.hpp"
#include "app/comp_source_rules.hpp"
#include "app/edit_ops.hpp"
#include "app/fonts.hpp"
#include "app/status_items.hpp"
#include "app/ui.hpp"
#include "i18n/i18n.hpp"
#include "session/labels.hpp"
#include "session/session.hpp"

namespace tarnis::app {

class NdiSettingsWindow;  // app/ndi_settings_window.hpp

namespace {

constexpr float kWindowWidth = 460.0f;      // points at zoom 1
constexpr float kExtraComboWidth = 240.0f;  // points at zoom 1
constexpr int kPickerLines = 24;            // lines the picker shows before it scrolls
constexpr float kListShare = 0.6f;          // of the display's height: the extra comps' list before it scrolls
constexpr ui::Rgb kCompOrange{255, 140, 40};

void comp_title(std::string_view shown) {
  ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(kCompOrange.r, kCompOrange.g, kCompOrange.b, 255));
  ui::strong(shown);
  ImGui::PopStyleColor();
}

}  // namespace

WindowFrame MultiCompWindow::frame() {
  // The width stays the user's; the height is the one the contents took
  // last frame (ImGui's own fitting would make the window unresizable).
  return tool_window(i18n::tr("Nhiều comp · nhiều máy"),
                     "multi_comps", &state_.width, kWindowWidth * c_.ui_zoom, state_.height);
}

void MultiCompWindow::content() {
  session::Session& s = c_.session;
  project::Project& project = s.project;

  ui::wrapped(i18n::tr("Mỗi máy Resolume xuất 1 comp (NDI qua cổng LAN, hoặc Syphon trên máy này). Ở tab Màn LED, "
                       "chọn mỗi màn (LED, gauze, kabuki) nhận từ comp nào và vùng nào của comp đó."));
  ui::separator();

  comp_title(i18n::tr("Comp 1 (chính)"));
  ui::same_line();
  ui::text(session::comp_source_label(project.source));
  ui::text(main_comp_line(s.main_size, project.comp_size, s.comp_rate, read_shared_text(s.main_input)));
  ui::weak(i18n::tr("(đổi nguồn comp chính ở thanh trên cùng)"));

  // The comps with a runtime record come first (the session starts them in
  // order) and show one line more: two runs of rows of one height each.
  const std::size_t count = project.extra_sources.size();
  const std::size_t with_record = std::min(count, s.comp_inputs.size());
  count_screens_per_comp(project.screens, count, state_.screen_counts);
  std::optional<std::pair<std::size_t, project::CompSource>> change;
  std::optional<std::size_t> removal;
  const auto comp_rows = [&](std::size_t i) {
    ui::separator();
    extra_comp_row(i, project.extra_sources[i], change, removal);
    if (i < s.comp_inputs.size()) {
      const session::CompInput& record = s.comp_inputs[i];
      // No receiver here attaches a GPU texture of its own.
      ui::text(extra_comp_line(record.size, record.rate, false, read_shared_text(record.input)));
    }
    ui::text(i18n::tr_format("{n} màn nhận comp này", i18n::arg("n", state_.screen_counts[i + 1])));
  };
  if (count > 0) {
    // The list scrolls in a region of its own past a share of the display:
    // "➕ Thêm comp" stays in view however many comps there are.
    const float cap = std::max(ImGui::GetIO().DisplaySize.y * kListShare, ImGui::GetFrameHeightWithSpacing() * 4.0f);
    // Until the rows were measured once, about one row's height.
    const float measured =
        state_.list_height > 0.0f ? state_.list_height : ImGui::GetFrameHeightWithSpacing() * 3.0f;
    const float height = std::min(measured, cap);
    if (ImGui::BeginChild("extra_comps", ImVec2(0.0f, height), false)) {
      clipped_rows(0, with_record, comp_rows);
      clipped_rows(with_record, count, comp_rows);
      state_.list_height = ImGui::GetCursorPosY();
    }
    ImGui::EndChild();
  }

  // The rows only asked; nothing changed while they were drawn.
  if (change) s.set_extra_source(change->first, std::move(change->second));
  if (removal && *removal < project.extra_sources.size()) {
    s.remove_comp(*removal);
    c_.pixel_map_comp = pixel_map_comp_after_removal(c_.pixel_map_comp, *removal);
    // The main comp took the removed comp's screens: its test pattern
    // draws their outlines now.
    c_.edits.refresh_test_patterns();
  }

  ui::separator();
  add_comp_menu();
  // Never taller than the display: on a small screen the window scrolls.
  const ImGuiStyle& style = ImGui::GetStyle();
  state_.height = std::min(ImGui::GetCursorPosY() - style.ItemSpacing.y + style.WindowPadding.y,
                           ImGui::GetIO().DisplaySize.y);
}

void MultiCompWindow::extra_comp_row(std::size_t index, const project::CompSource& source,
                                     std::optional<std::pair<std::size_t, project::CompSource>>& change,
                                     std::optional<std::size_t>& removal) {
  const ui::IdScope scope("extra_comp", index);
  ImGui::AlignTextToFramePadding();
  comp_title(i18n::tr_format("Comp {}", std::uint64_t{index} + 2));
  ui::same_line();
  // The picker shows whole before it scrolls (the combo box takes the
  // constraint for its list, and only when it draws).
  if (!ImGui::GetCurrentWindowRead()->SkipItems) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float lines = static_cast<float>(kPickerLines);
    ImGui::SetNextWindowSizeConstraints(
        ImVec2(0.0f, 0.0f),
        ImVec2(FLT_MAX, (ImGui::GetFontSize() + style.ItemSpacing.y) * lines + style.WindowPadding.y * 2.0f));
  }
  const std::string id = "extra_src" + std::to_string(index);
  if (ui::begin_combo(session::comp_source_label(source), id, kExtraComboWidth * c_.ui_zoom)) {
    if (auto picked = comp_source_menu(c_.session, c_.documents, source, extra_comp_number(index))) {
      change.emplace(index, std::move(*picked));
    }
    ui::end_combo();
  }
  ui::same_line();
  if (ui::button("✖", "remove")) removal = index;
  ui::hover_text(i18n::tr("Bỏ comp này (các màn của nó về comp chính)"));
}

void MultiCompWindow::add_comp_menu() {
  session::Session& s = c_.session;
  if (ui::button(i18n::tr("➕ Thêm comp"), "add_comp")) {
    const video::ndi::SourceNames names = s.ndi_source_list();
    project::CompSource source = new_comp_source(*names, s.project.source, s.project.extra_sources);
    // The pixel map shows the new comp, ready to place its screens.
    c_.pixel_map_comp = s.add_comp(std::move(source));
  }
  ui::same_line();
  if (ui::button("🔌 NDI…", "ndi_settings")) c_.panels.set_open<NdiSettingsWindow>(true);
}

}  // namespace tarnis::app
