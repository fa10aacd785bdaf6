// The top bar's file group (open, sample stage, recent files, save, save
// as) and the snapshot of the view, which shares the dialog machinery.
#include <imgui.h>

#include <chrono>
#include <optional>
#include <utility>

#include "app/work/documents.hpp"
#include "session/session.hpp"
#include "app/top_bar_kept.hpp"
#include "app/top_bar_labels.hpp"
#include "app/top_panel.hpp"
#include "app/ui.hpp"
#include "app/wrap_row.hpp"
#include "i18n/i18n.hpp"
#include "render/renderer_face.hpp"

namespace tarnis::app {

namespace {

// Product and format names: the same in every language.
constexpr std::string_view kRecentSymbol = "🕘";

}  // namespace

void TopPanel::files(WrapRow& row) {
  thread_local KeptTranslation open_text;
  const std::string_view open = open_text.get(i18n::key("📂 Mở SKP / Project…"));
  row.next(shown_button_width(open));
  if (ui::button(open, "open")) c_.documents.open_model_dialog();

  thread_local KeptTranslation sample_text;
  const std::string_view sample = sample_text.get(i18n::key("🎭 Sân khấu mẫu"));
  row.next(shown_button_width(sample));
  if (ui::button(sample, "sample_stage")) c_.documents.open_sample_stage();
  hover_translated(
      i18n::key("Mở sân khấu có sẵn trong app (LED, LED cong, IMAG, sàn LED, gauze, truss, đèn) để thử ngay"));

  // The menu comes with the first file saved or opened; its room is kept
  // before, so that the first save moves nothing under the pointer.
  const float recent_width = shown_button_width(kRecentSymbol);
  if (c_.documents.prefs().recent.empty()) {
    row.next(recent_width);
    ImGui::Dummy(ImVec2(recent_width, ImGui::GetFrameHeight()));
  } else {
    row.next(recent_width);
    if (ui::button(kRecentSymbol, "recent")) ImGui::OpenPopup("recent_menu");
    hover_translated(i18n::key("Mở gần đây"));
    std::optional<std::filesystem::path> chosen;
    if (ImGui::BeginPopup("recent_menu")) {
      recent_menu(c_.documents.prefs().recent, chosen);
      ImGui::EndPopup();
    }
    if (chosen) c_.documents.open_path(*chosen);
  }

  thread_local KeptTranslation save_text;
  const std::string_view save = save_text.get(i18n::key("💾 Lưu"));
  row.next(shown_button_width(save));
  if (ui::button(save, "save")) c_.documents.save_project_as(false);
  ui::hover_text("Ctrl/Cmd+S");

  thread_local KeptTranslation save_as_text;
  const std::string_view save_as = save_as_text.get(i18n::key("Lưu thành…"));
  row.next(shown_button_width(save_as));
  if (ui::button(save_as, "save_as")) c_.documents.save_project_as(true);
}

void TopPanel::recent_menu(const std::vector<std::filesystem::path>& paths,
                           std::optional<std::filesystem::path>& chosen) {
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const RecentEntry entry = recent_entry(paths[i]);
    const ui::IdScope scope("recent", i);
    if (ui::button(entry.label, "file", entry.enabled)) {
      chosen = paths[i];
      ImGui::CloseCurrentPopup();
    }
    ui::hover_text(entry.hover);
  }
}

void TopPanel::take_snapshot() {
  std::optional<render::Picture> picture = c_.session.renderer().capture_view();
  if (!picture) return;
  const auto now = wall_clock_ ? wall_clock_() : std::chrono::system_clock::now();
  // Replaces a picture still waiting: the open dialog, if any, writes the
  // newest one.
  c_.documents.hold_snapshot(RgbaPicture{picture->width, picture->height, std::move(picture->bytes)});
  platform::FileDialog dialog;
  dialog.file_name = snapshot_file_name(now);
  dialog.filters.push_back({"PNG", {"png"}});
  c_.documents.open_file_dialog({DialogPurpose::SaveStill, 0}, std::move(dialog), platform::DialogMode::Save);
}

}  // namespace tarnis::app
