// The "🔗 Resolume Advanced Output" window: the file choice, what the
// set-up holds, the source mode, one slice per LED screen and the apply.
// The rows only fill the frame's requests; the window carries them out
// after it is drawn.
#include <imgui.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "app/edit_ops.hpp"
#include "app/fonts.hpp"
#include "app/layout.hpp"
#include "app/resolume_ui/link_state.hpp"
#include "app/resolume_ui/resolume_window.hpp"
#include "app/screen_tab.hpp"
#include "app/ui.hpp"
#include "app/work/documents.hpp"
#include "app/work/resolume_link.hpp"
#include "i18n/i18n.hpp"
#include "mapping/screen_color.hpp"
#include "session/session.hpp"
#include "util/read_error.hpp"

namespace tarnis::app {

namespace {

// Sizes at zoom 1; they are multiplied by `ui_zoom_` where they are used.
constexpr float kWindowWidth = 640.0f;
constexpr float kWindowHeight = 560.0f;
constexpr float kFileComboWidth = 330.0f;
constexpr float kLinkComboWidth = 250.0f;
constexpr float kGridMaxHeight = 330.0f;
constexpr ui::Rgb kStatusColour{255, 120, 90};
constexpr ui::Rgb kWarningColour{255, 200, 90};

// A radio button whose shown text is the program's own; `id` keeps it
// across languages. Recorded as a selectable so tests find it by its text.
bool radio(std::string_view shown, std::string_view id, bool active) {
  // ImGui hashes just the part of a label from "###" on, so the translated text does not affect
  // the id. That part is the same for both radio buttons, and this scope is what tells them apart.
  const ui::IdScope scope(id);
  const std::string label = std::string(shown) + "###r";
  const bool pressed = ImGui::RadioButton(label.c_str(), active);
  ui::record_last_item(ui::ItemKind::Selectable, shown, id, active);
  return pressed;
}

// Vertical space only: the item is zero wide and draws nothing.
void gap(float points) { ImGui::Dummy(ImVec2(0.0f, points)); }

}  // namespace

// Text of the closed file combo. The loaded file is looked up by path among the files found; one
// picked from elsewhere is not in that list and shows its bare file name.
std::string ResolumeWindow::file_shown() const {
  const ResolumeLink& r = resolume_.link();
  if (!r.xml_path) return std::string(i18n::tr("— chưa chọn —"));
  for (const resolume::SetupFile& file : r.files) {
    if (file.path == *r.xml_path) return resolume_ui::file_label(file);
  }
  return util::file_name_text(*r.xml_path);
}

WindowFrame ResolumeWindow::frame() {
  // link_grid pairs link i with screen i, so the links are brought in line with the screens before
  // the rows are drawn.
  resolume_.align_to_screens();
  WindowFrame f;
  // The fixed part after "###" is the window's identity for ImGui, so its position and size
  // survive a change of language in the title.
  f.name = drawable(i18n::tr("🔗 Resolume Advanced Output")) + "###resolume_window";
  f.closable = true;
  f.first_size = {{kWindowWidth * ui_zoom_, kWindowHeight * ui_zoom_}};
  return f;
}

// Carries out what the rows asked for, once the drawing no longer reads the link state. The
// exchange empties the requests first, so a click acts in one frame and is not repeated in the
// next. The order matters when several are set: a new file is imported before the relink tests for
// a set-up, and the apply comes last so that it works on the outcome of the others.
void ResolumeWindow::after() {
  const ResolumeLink& r = resolume_.link();
  const ResolumeRequests requests = std::exchange(requests_, {});
  if (requests.rescan) resolume_.refresh_files(true);
  // `chosen` holds its own copy of the path, so it stays valid even if the rescan above replaces
  // the list it was picked from.
  if (requests.chosen) resolume_.import_xml(*requests.chosen);
  if (requests.other_file) {
    platform::FileDialog dialog;
    dialog.filters.push_back({"Resolume XML", {"xml"}});
    // Starts the dialog in the folder of the first file found; with none found the dialog's own
    // default folder stands.
    if (!r.files.empty()) dialog.folder = r.files.front().path.parent_path();
    documents_.open_file_dialog({DialogPurpose::ResolumeXml, 0}, std::move(dialog), platform::DialogMode::PickFile);
  }
  if (requests.relink && r.setup) resolume_.relink();
  // Applying may close the window.
  if (requests.apply) resolume_.apply_links();
}

// Draws the window from top to bottom. The file picker, the status and the folder warning come
// before the test for a set-up, so a file can still be chosen when nothing is loaded or the last
// import failed.
void ResolumeWindow::output_window(ResolumeRequests& requests) {
  const ResolumeLink& r = resolume_.link();
  const float zoom = ui_zoom_;
  file_picker(requests);
  if (r.status) {
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(kStatusColour.r, kStatusColour.g, kStatusColour.b, 255));
    ui::wrapped(r.status->shown());
    ImGui::PopStyleColor();
  }
  if (r.blocked_dir) {
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(kWarningColour.r, kWarningColour.g, kWarningColour.b, 255));
    ui::wrapped(i18n::tr("⚠ macOS chưa cho Velmora Stage đọc thư mục Documents (nơi Resolume lưu Advanced Output): "
                         "System Settings → Privacy & Security → Files and Folders → Velmora Stage → bật Documents, "
                         "rồi bấm ↻. Hoặc chọn file bằng 📂."));
    ImGui::PopStyleColor();
  }
  // Everything below needs a set-up: slice_link_combo dereferences it without a test of its own.
  if (!r.setup) {
    ui::weak_wrapped(i18n::tr("Resolume lưu setup đang dùng ở Documents/Resolume Arena/Preferences/AdvancedOutput.xml "
                              "(Arena ghi file khi lưu / khi thoát), preset ở Presets/Advanced Output."));
    return;
  }
  const resolume::ScreenSetup& setup = *r.setup;

  // Name, version and comp size may each be missing, and a missing version or size drops its part
  // of the title together with the separator.
  std::string title = setup.name.empty() ? std::string(i18n::tr("setup đang dùng")) : setup.name;
  if (!setup.version.empty()) title += " · Resolume " + setup.version;
  if (setup.comp_size) title += fmt::format(" · comp {}×{}", (*setup.comp_size)[0], (*setup.comp_size)[1]);
  title += i18n::tr_format(" · {} screen, {} slice", setup.screens.size(), setup.slices.size());
  ui::strong(title);
  gap(4.0f * zoom);

  // The source mode is switched during drawing rather than through the requests, unlike the file,
  // relink and apply actions. The button passes the opposite of `from_output` as its state, so
  // exactly one of the two is lit.
  if (radio(i18n::tr("Lấy từ comp (Syphon / NDI Composition) — LED hiện đúng phần comp của slice"), "res_from_comp",
            !r.from_output)) {
    resolume_.set_from_output(false);
  }
  ui::hover_text(i18n::tr("Như Input Selection của Advanced Output: slice xoay, polygon, mask đều đúng từng pixel"));
  if (radio(i18n::tr("Lấy từ output từng screen (NDI / Syphon 'Screen …')"), "res_from_output", r.from_output)) {
    resolume_.set_from_output(true);
  }
  ui::hover_text(i18n::tr("Resolume gửi từng screen qua NDI / Syphon; LED lấy đúng vùng của slice trên output đó (gồm "
                          "cả slice lấy hình từ layer, chỉnh màu của Resolume)"));

  // Counted per link, not per slice: a slice held by two screens counts twice, and one that no
  // screen holds raises no warning.
  std::size_t layer = 0;
  std::size_t warped = 0;
  for (const resolume::Slice* slice : resolume_ui::linked_items(r.links, setup)) {
    if (!slice->source.empty() && slice->source != "0:1") ++layer;
    if (slice->warped) ++warped;
  }
  // The two conditions exclude each other through `from_output`, so at most one warning is drawn.
  // The colour is pushed and popped outside them to keep ImGui's style stack balanced whichever
  // applies.
  ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(kWarningColour.r, kWarningColour.g, kWarningColour.b, 255));
  if (!r.from_output && layer > 0) {
    ui::wrapped(i18n::tr_format("⚠ {layer} slice lấy hình từ layer riêng (không phải cả comp): comp Syphon / NDI không "
                                "có đúng hình đó — chọn 'Lấy từ output từng screen' để y chang.",
                                i18n::arg("layer", layer)));
  }
  if (r.from_output && warped > 0) {
    ui::wrapped(i18n::tr_format("⚠ {warped} slice bị warp (bẻ cong) trên output: vùng lấy là khung chữ nhật của slice.",
                                i18n::arg("warped", warped)));
  }
  ImGui::PopStyleColor();
  if (r.from_output) {
    std::string outputs;
    // Joins the labels with ", " and no leading separator, as in "Left (NDI), Right (Syphon)".
    for (const std::string& label : resolume_ui::output_labels(setup)) outputs += (outputs.empty() ? "" : ", ") + label;
    ui::weak_wrapped(i18n::tr_format(
        "Screen trong Resolume: {}. Đặt Output Device của screen là NDI hoặc Syphon để Velmora Stage nhận được.",
        outputs));
  }
  gap(4.0f * zoom);
  relink_button(requests);
  link_grid();
  gap(6.0f * zoom);
  apply_row(requests);
  ui::weak_wrapped(i18n::tr("↻ = slice xoay trong comp · ▱ = polygon · ◐ = có mask · ⚠ layer = lấy hình từ layer"));
}

void ResolumeWindow::file_picker(ResolumeRequests& requests) {
  ImGui::AlignTextToFramePadding();
  ui::text(i18n::tr("Đọc từ:"));
  ui::same_line();
  // end_combo belongs inside the branch: ImGui wants it only when the combo is open.
  if (ui::begin_combo(file_shown(), "res_file", kFileComboWidth * ui_zoom_)) {
    choose_file(requests);
    ui::end_combo();
  }
  ui::same_line();
  if (ui::button("↻", "res_rescan")) requests.rescan = true;
  ui::hover_text(i18n::tr("Tìm lại file của Resolume"));
}

void ResolumeWindow::choose_file(ResolumeRequests& requests) {
  const ResolumeLink& r = resolume_.link();
  if (r.files.empty()) ui::text(i18n::tr("Không thấy thư mục Documents/Resolume Arena trên máy này"));
  for (std::size_t k = 0; k < r.files.size(); ++k) {
    const resolume::SetupFile& file = r.files[k];
    // The index keeps entries apart for ImGui, since they share the id "file" and their labels may
    // be equal.
    const ui::IdScope scope("res_file_entry", k);
    // The current file is recognised by its path, so a file loaded from outside this list leaves
    // every entry unselected.
    if (ui::selectable(resolume_ui::file_label(file), "file", r.xml_path && *r.xml_path == file.path)) {
      requests.chosen = file.path;
    }
    ui::hover_text(util::display_path(file.path));
  }
  ui::separator();
  // Just sets a flag; the dialog itself is opened in `after`.
  if (ui::selectable(i18n::tr("📂 Chọn file khác…"), "res_other", false)) requests.other_file = true;
}

void ResolumeWindow::relink_button(ResolumeRequests& requests) {
  const ResolumeLink& r = resolume_.link();
  if (ui::button(i18n::tr("🔗 Tự gán lại"), "res_relink")) requests.relink = true;
  ui::hover_text(i18n::tr("Theo tên (trái / phải / giữa ↔ L / R / C) rồi theo vị trí trên sân khấu"));
  ui::same_line();
  ImGui::AlignTextToFramePadding();
  ui::text(i18n::tr_format("{n} / {} màn đã gán", i18n::arg("n", resolume_ui::count_linked(r.links)),
                           session_.project.screens.size()));
}

// Draws one row per screen: its name in the screen's colour, the slice combo and the marks of the
// linked slice. The hold counts are refreshed first because the combos dim their entries by them.
void ResolumeWindow::link_grid() {
  const session::Session& s = session_;
  const ResolumeLink& r = resolume_.link();
  const std::size_t slices = r.setup ? r.setup->slices.size() : 0;
  resolume_.recount_held();
  // The smaller of the two sizes keeps index i valid in both lists, even if they differ in length.
  const std::size_t rows = std::min(s.project.screens.size(), r.links.size());
  // The grid is as high as its rows until it reaches the limit, then it scrolls. With rows of 25
  // and a padding of 8 at zoom 1, 5 rows want 125 + 16 = 141 and get it, while 20 rows want 516
  // and get 330.
  const float wanted = static_cast<float>(rows) * ImGui::GetFrameHeightWithSpacing() + ImGui::GetStyle().WindowPadding.y * 2;
  const float height = std::min(kGridMaxHeight * ui_zoom_, wanted);
  if (ImGui::BeginChild("res_scroll", ImVec2(0.0f, height), false)) {
    if (ImGui::BeginTable("res_links", 3, ImGuiTableFlags_RowBg)) {
      // Only the rows in view are built, which keeps a long list cheap. The clipper works from a
      // uniform row height, so a row must not grow taller than the others.
      ImGuiListClipper clipper;
      // The clipper counts in int, so the size is capped before the cast.
      clipper.Begin(static_cast<int>(std::min<std::size_t>(rows, INT_MAX)));
      while (clipper.Step()) {
        for (int k = clipper.DisplayStart; k < clipper.DisplayEnd; ++k) {
          const auto i = static_cast<std::size_t>(k);
          ImGui::TableNextRow();
          ImGui::TableNextColumn();
          const mapping::Rgba8 colour = mapping::screen_color(i);
          ImGui::AlignTextToFramePadding();
          ui::text_coloured(s.project.screens[i].name, ui::Rgb{colour[0], colour[1], colour[2]});
          ImGui::TableNextColumn();
          slice_link_combo(i);
          ImGui::TableNextColumn();
          // Read after the combo has run, as a pick there may have changed this link.
          const std::optional<std::size_t> link = r.links[i];
          if (link && *link < slices) {
            ImGui::AlignTextToFramePadding();
            ui::text(resolume_ui::slice_label(r.setup->slices[*link]));
          }
        }
      }
      // ImGui wants EndTable only after a BeginTable that returned true, but EndChild even when
      // BeginChild returned false; hence their different places.
      ImGui::EndTable();
    }
  }
  ImGui::EndChild();
}

// Draws the combo of one screen's link and stores a pick at once. The caller must make sure that a
// set-up is loaded and that `row` is within the links.
void ResolumeWindow::slice_link_combo(std::size_t row) {
  const ResolumeLink& r = resolume_.link();
  const std::vector<resolume::Slice>& slices = r.setup->slices;
  const std::optional<std::size_t>& link = r.links[row];
  // A link past the end of the slices is shown as unassigned; drawing does not clear it.
  const bool valid = link && *link < slices.size();
  const std::string closed =
      valid ? resolume::slice_label(slices[*link]) : std::string(i18n::tr("— không gán —"));
  // The row number makes the id unique, as many rows can show the same closed text.
  const std::string id = fmt::format("res_link{}", row);
  if (!ui::begin_combo(closed, id, kLinkComboWidth * ui_zoom_)) return;
  if (ui::selectable(i18n::tr("— không gán —"), "none", !link)) resolume_.set_link(row, std::nullopt);
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(std::min<std::size_t>(slices.size(), INT_MAX)));
  while (clipper.Step()) {
    for (int k = clipper.DisplayStart; k < clipper.DisplayEnd; ++k) {
      const auto j = static_cast<std::size_t>(k);
      const bool mine = link && *link == j;
      // Holds by other screens: this row's own link is taken off the count. A slice held twice,
      // once by this row, leaves 1 and is dimmed; held by this row alone it leaves 0 and is drawn
      // normally. A dimmed slice can still be picked, so several screens may share one.
      const std::uint32_t others = j < r.held.size() ? r.held[j] - (mine ? 1U : 0U) : 0U;
      if (others > 0) ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
      const ui::IdScope entry("slice", j);
      if (ui::selectable(resolume_ui::slice_entry(slices[j]), "s", mine)) resolume_.set_link(row, j);
      // Tests the same constant as the push above, so the two stay paired even when the pick has
      // just changed the link.
      if (others > 0) ImGui::PopStyleColor();
    }
  }
  ui::end_combo();
  // A pick changes how many links hold a slice, so the counts are renewed before the next row's
  // combo reads them.
  resolume_.recount_held();
}

void ResolumeWindow::apply_row(ResolumeRequests& requests) {
  project::Project& p = session_.project;
  if (ui::button(i18n::tr("✔ Áp dụng"), "res_apply")) requests.apply = true;
  ui::same_line();
  // The box writes straight into the project's field, whereas the apply button beside it just
  // leaves a request for `after`.
  ui::checkbox(i18n::tr("Tự cập nhật khi Resolume lưu file"), "res_auto", p.resolume_auto);
  ui::hover_text(i18n::tr("Theo dõi file XML: đổi slice trong Resolume là LED trong 3D đổi theo"));
}

}  // namespace tarnis::app
