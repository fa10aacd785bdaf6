// Where the comps take their pictures from: the source picker that opens
// below a comp's source combo box (the top bar's for the main comp, each
// row's in the Multiple comps window for the extra comps), and that window,
// which lists every comp with its live state and adds and removes comps.
//
// Source names and status texts come from the network, ffmpeg and the NDI
// runtime: they are only ever shown (never an ImGui format or id), and the
// lists they fill are clipped to the rows in view, so a network full of
// sources or a project with a great many comps stays quick and usable.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/app.hpp"
#include "app/comp_source_rules.hpp"
#include "app/fonts.hpp"
#include "app/status_items.hpp"
#include "app/ui.hpp"
#include "i18n/i18n.hpp"
#include "session/labels.hpp"

namespace tarnis::app {

namespace {

constexpr float kWindowWidth = 460.0f;      // points at zoom 1
constexpr float kExtraComboWidth = 240.0f;  // points at zoom 1
constexpr int kPickerLines = 24;            // lines the picker shows before it scrolls
constexpr float kListShare = 0.6f;          // of the display's height: the extra comps' list before it scrolls
constexpr ui::Rgb kCompOrange{255, 140, 40};
constexpr ui::Rgb kErrorRed{255, 128, 128};

void comp_title(std::string_view shown) {
  ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(kCompOrange.r, kCompOrange.g, kCompOrange.b, 255));
  ui::strong(shown);
  ImGui::PopStyleColor();
}

// `row(i)` for i in [first, last), only those in view. The rows of one call
// are all the same height.
template <typename Row>
void clipped_rows(std::size_t first, std::size_t last, const Row& row) {
  if (last <= first) return;
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(std::min<std::size_t>(last - first, INT_MAX)));
  while (clipper.Step()) {
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) row(first + static_cast<std::size_t>(i));
  }
}

}  // namespace

std::optional<project::CompSource> App::comp_source_menu(const project::CompSource& current, std::uint32_t target) {
  session::Session& s = session();
  const project::Project& project = s.project;
  // The finder's thread replaces its list at any moment: one copy per
  // frame, under its lock.
  std::vector<std::string> names;
  if (s.ndi) names = s.ndi_source_list();
  PickerFacts facts;
  facts.has_map = project.led_map.has_value();
  facts.ndi_loaded = s.ndi != nullptr;
  facts.no_sources = names.empty();
  facts.load_error = s.ndi_error.has_value();

  std::optional<project::CompSource> picked;
  const auto file_entry = [&](std::string_view shown, std::string_view id, bool video) {
    if (!ui::button(shown, id)) return;
    // A dialog already open keeps its own target; this click is ignored.
    const DialogPurpose purpose = video ? DialogPurpose::CompVideo : DialogPurpose::CompImage;
    open_file_dialog(DialogRequest{purpose, target}, comp_file_dialog(video), platform::DialogMode::PickFile);
    ImGui::CloseCurrentPopup();
  };

  for (const PickerEntry entry : picker_layout(facts)) {
    switch (entry) {
      case PickerEntry::TestPattern:
        if (ui::selectable(i18n::tr("Test pattern (theo màn LED)"), "pattern",
                           std::holds_alternative<project::TestPattern>(current)))
          picked = project::TestPattern{};
        break;
      case PickerEntry::MapPicture: {
        project::CompSource map = project::ImageFile{project.led_map->image};
        if (ui::selectable(i18n::tr("🗺 Hình map LED"), "map_picture", current == map)) picked = std::move(map);
        break;
      }
      case PickerEntry::Separator:
        ui::separator();
        break;
      case PickerEntry::NdiSearching:
        ui::weak(i18n::tr("Đang tìm nguồn NDI…"));
        break;
      case PickerEntry::NdiSources: {
        const auto* ndi = std::get_if<project::NdiStream>(&current);
        std::string shown;
        clipped_rows(0, names.size(), [&](std::size_t i) {
          const ui::IdScope scope("ndi", i);
          shown.assign(kNdiEntryPrefix);
          shown += names[i];
          if (ui::selectable(shown, "source", ndi != nullptr && ndi->name == names[i]))
            picked = project::NdiStream{names[i]};
        });
        break;
      }
      case PickerEntry::NdiLoad:
        // Loads the runtime and starts the finder: the next frames list
        // what it finds, or show why it failed.
        if (ui::button(i18n::tr("🔌 Bật NDI (tìm nguồn Resolume)"), "ndi_load")) s.ensure_ndi();
        break;
      case PickerEntry::NdiLoadError:
        // A load just made above has cleared the error.
        if (s.ndi_error) ui::text_coloured(*s.ndi_error, kErrorRed);
        break;
      case PickerEntry::SyphonNote:
        ui::weak(i18n::tr("Syphon chỉ có trên macOS (cùng máy). Máy khác → dùng NDI."));
        break;
      case PickerEntry::ImageFile:
        file_entry(i18n::tr("🖼 Ảnh comp (PNG/JPG)…"), "image_file", false);
        break;
      case PickerEntry::VideoFile:
        file_entry(i18n::tr("🎞 File video (cần ffmpeg)…"), "video_file", true);
        break;
    }
  }
  return picked;
}

void App::multi_comp_window() {
  if (!panels.multi_comp_open) return;
  // The width stays the user's; the height is the one the contents took
  // last frame (ImGui's own fitting would make the window unresizable).
  if (!ui::begin_tool_window(i18n::tr("Nhiều comp · nhiều máy"), "multi_comps", &panels.multi_comp_open,
                             multi_comp_width, kWindowWidth * ui_zoom, multi_comp_height)) {
    ImGui::End();
    return;
  }
  session::Session& s = session();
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
  count_screens_per_comp(project.screens, count, comp_screen_counts);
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
    ui::text(i18n::tr_format("{n} màn nhận comp này", i18n::arg("n", comp_screen_counts[i + 1])));
  };
  if (count > 0) {
    // The list scrolls in a region of its own past a share of the display:
    // "➕ Thêm comp" stays in view however many comps there are.
    const float cap = std::max(ImGui::GetIO().DisplaySize.y * kListShare, ImGui::GetFrameHeightWithSpacing() * 4.0f);
    // Until the rows were measured once, about one row's height.
    const float measured =
        multi_comp_list_height > 0.0f ? multi_comp_list_height : ImGui::GetFrameHeightWithSpacing() * 3.0f;
    const float height = std::min(measured, cap);
    if (ImGui::BeginChild("extra_comps", ImVec2(0.0f, height), false)) {
      clipped_rows(0, with_record, comp_rows);
      clipped_rows(with_record, count, comp_rows);
      multi_comp_list_height = ImGui::GetCursorPosY();
    }
    ImGui::EndChild();
  }

  // The rows only asked; nothing changed while they were drawn.
  if (change) s.set_extra_source(change->first, std::move(change->second));
  if (removal && *removal < project.extra_sources.size()) {
    s.remove_comp(*removal);
    pixel_map_comp = pixel_map_comp_after_removal(pixel_map_comp, *removal);
    // The main comp took the removed comp's screens: its test pattern
    // draws their outlines now.
    refresh_test_patterns();
  }

  ui::separator();
  add_comp_menu();
  // Never taller than the display: on a small screen the window scrolls.
  const ImGuiStyle& style = ImGui::GetStyle();
  multi_comp_height = std::min(ImGui::GetCursorPosY() - style.ItemSpacing.y + style.WindowPadding.y,
                               ImGui::GetIO().DisplaySize.y);
  ImGui::End();
}

void App::extra_comp_row(std::size_t index, const project::CompSource& source,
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
  if (ui::begin_combo(session::comp_source_label(source), id, kExtraComboWidth * ui_zoom)) {
    if (auto picked = comp_source_menu(source, extra_comp_number(index))) change.emplace(index, std::move(*picked));
    ui::end_combo();
  }
  ui::same_line();
  if (ui::button("✖", "remove")) removal = index;
  ui::hover_text(i18n::tr("Bỏ comp này (các màn của nó về comp chính)"));
}

void App::add_comp_menu() {
  session::Session& s = session();
  if (ui::button(i18n::tr("➕ Thêm comp"), "add_comp")) {
    const std::vector<std::string> names = s.ndi_source_list();
    project::CompSource source = new_comp_source(names, s.project.source, s.project.extra_sources);
    // The pixel map shows the new comp, ready to place its screens.
    pixel_map_comp = s.add_comp(std::move(source));
  }
  ui::same_line();
  if (ui::button("🔌 NDI…", "ndi_settings")) panels.ndi_settings_open = true;
}

}  // namespace tarnis::app
