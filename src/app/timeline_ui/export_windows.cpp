// The export windows of step 15: "🎬 Render video" and "📷 Xuất ảnh" while
// no export runs (their start buttons open the save dialog), and
// "🎬 Đang render" with the progress and the cancel while one runs.
#include <imgui.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "app/fonts.hpp"
#include "app/layout.hpp"
#include "app/notifier.hpp"
#include "app/work/documents.hpp"
#include "app/work/export_job.hpp"
#include "app/timeline_ui/export_state.hpp"
#include "app/timeline_ui/export_windows.hpp"
#include "app/ui.hpp"
#include "app/work/outputs.hpp"
#include "export/export_plan.hpp"
#include "i18n/i18n.hpp"
#include "render/gpu.hpp"
#include "session/session.hpp"
#include "timeline/timeline_view.hpp"

namespace tarnis::app {

namespace {

// A preset counts as chosen when both its sides equal the current ones, so width and height are
// compared and written as a pair.
struct SizeChoice {
  std::string_view label;
  std::uint32_t width, height;
};
// Each preset here and in kStillSizes is 16:9; other shapes come from the two number fields that
// size_row draws after the presets.
constexpr std::array<SizeChoice, 4> kVideoSizes{{
    {"720p", 1280, 720}, {"1080p", 1920, 1080}, {"1440p", 2560, 1440}, {"4K", 3840, 2160}}};
constexpr std::array<SizeChoice, 3> kStillSizes{{{"1080p", 1920, 1080}, {"4K", 3840, 2160}, {"8K", 7680, 4320}}};

// The rate has no free field beside its row, so these are the only values the row can set. A
// stored rate outside the list stays as it is and highlights no entry.
constexpr std::array<std::uint32_t, 5> kFpsChoices{24, 25, 30, 50, 60};
constexpr std::array<std::uint32_t, 5> kVideoSampleChoices{1, 4, 8, 16, 32};
constexpr std::array<std::uint32_t, 5> kStillSampleChoices{1, 8, 16, 32, 64};
// Shutter angles in degrees. They are compared with == in choice_row, which works because a click
// stores the array's own float: a clicked 180 equals its entry on the next frame, while a stored
// 172.8 matches none.
constexpr std::array<float, 5> kShutterChoices{0.0f, 90.0f, 180.0f, 270.0f, 360.0f};

// Only the width of the preview is fixed; its height follows from the texture's proportions in
// ExportProgressWindow::content.
constexpr float kPreviewWidth = 420.0f;

// A whole-number field of `value` held to min..max once edited.
void number_field(std::string_view id, std::uint32_t& value, std::uint32_t min, std::uint32_t max) {
  // The width grows with the global font scale so the digits still fit: 70 at scale 1, 105 at
  // scale 1.5.
  ImGui::SetNextItemWidth(70.0f * ImGui::GetIO().FontGlobalScale);
  const std::string imgui_id = "##" + std::string(id);
  // The widget works on a copy, and `value` is written only when an edit is reported. A stored
  // value outside the bounds therefore survives until someone edits the field; with bounds
  // 16..4096, typing 9 stores 16.
  std::uint32_t edited = value;
  if (ImGui::InputScalar(imgui_id.c_str(), ImGuiDataType_U32, &edited, nullptr, nullptr, "%u")) {
    value = std::clamp(edited, min, max);
  }
  // Records the clamped value under the plain id, without the "##" that hides the label from
  // ImGui's display.
  ui::record_last_item(ui::ItemKind::TextField, std::to_string(value), id);
}

// "Cỡ:", the size choices and the two fields.
template <std::size_t N>
void size_row(std::string_view id, const std::array<SizeChoice, N>& choices, std::uint32_t& width,
              std::uint32_t& height, std::array<std::uint32_t, 4> bounds) {
  // Both settings windows use the same inner ids ("size", "width", "height"); the row's own id
  // keeps them apart.
  ui::IdScope scope(id);
  ui::text(i18n::tr("Cỡ:"));
  for (std::size_t i = 0; i < N; ++i) {
    const SizeChoice& c = choices[i];
    ui::same_line();
    ui::IdScope entry("size", i);
    // The highlight is worked out from the two numbers each frame, with no stored choice: typing
    // 1000 over the height of 1920×1080 leaves every preset unmarked.
    if (ui::selectable(c.label, "choice", width == c.width && height == c.height)) {
      width = c.width;
      height = c.height;
    }
  }
  ui::same_line();
  // Drawn after the presets, so a preset clicked in this frame already shows in the fields. The
  // bounds come as minimum width, maximum width, minimum height, maximum height.
  number_field("width", width, bounds[0], bounds[1]);
  ui::same_line();
  ui::text("×");
  ui::same_line();
  number_field("height", height, bounds[2], bounds[3]);
}

// A label and a row of selectable numbers shown through `shown`.
template <typename T, std::size_t N, typename Shown>
void choice_row(std::string_view id, std::string_view label, std::string_view tooltip, const std::array<T, N>& values,
                T& value, Shown shown) {
  ui::IdScope scope(id);
  ui::text(label);
  // An empty tooltip means none; it must follow the label directly, as hover_text belongs to the
  // item drawn last.
  if (!tooltip.empty()) ui::hover_text(tooltip);
  for (std::size_t i = 0; i < N; ++i) {
    ui::same_line();
    ui::IdScope entry("v", i);
    // A value that matches no entry is left alone until a click replaces it.
    if (ui::selectable(shown(values[i]), "choice", value == values[i])) value = values[i];
  }
}

std::string times_text(std::uint32_t v) { return std::to_string(v) + "×"; }

// The save dialog for a video or a still, remembered in ExportState::pending;
// false (and a toast saying why) while another file dialog is open.
bool open_dialog(const ExportContext& c, bool still) {
  using StillFormat = Outputs::StillFormat;
  // Only one file dialog at a time; the click must not vanish unexplained.
  if (c.documents.work().dialog_open) {
    // The false that follows makes the calling window's after() keep the window open, so the
    // settings stay in view beside the toast.
    c.notifier.notify(i18n::deferred(i18n::key("Đang mở một hộp thoại chọn file khác: hãy đóng nó trước.")));
    return false;
  }
  platform::FileDialog dialog;
  Outputs::PendingExport pending;
  // `format` below holds the bare number of one of two enums; this flag tells which one, so the
  // two must be set together.
  pending.still = still;
  if (still) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kStill{{
        {"PNG", "png"}, {"JPEG", "jpg"}, {"HDR", "hdr"}, {"OpenEXR", "exr"}}};
    const StillFormat format = c.outputs.export_state().still_settings.format;
    // The enum's number indexes the table, so the table must keep StillFormat's order. The min
    // holds a number past the end to the last entry instead of reading beyond the array.
    const auto& [filter, ext] = kStill[std::min<std::size_t>(static_cast<std::size_t>(format), 3)];
    pending.format = static_cast<std::uint8_t>(format);
    dialog.title = std::string(i18n::tr("Lưu ảnh xuất"));
    dialog.file_name = "VelmoraStage_anh." + std::string(ext);
    dialog.filters.push_back({std::string(filter), {std::string(ext)}});
  } else {
    const project::ExportFormat format = c.session.project.timeline.export_.format;
    pending.format = static_cast<std::uint8_t>(format);
    dialog.title = std::string(format == project::ExportFormat::Mp4 ? i18n::tr("Lưu video render")
                                                                    : i18n::tr("Lưu chuỗi ảnh render"));
    // There is no default branch: a format added to the enum needs a case here, or the dialog
    // opens with no suggested name and no filter.
    switch (format) {
      case project::ExportFormat::Mp4:
        dialog.file_name = "VelmoraStage_render.mp4";
        dialog.filters.push_back({"MP4", {"mp4"}});
        break;
      case project::ExportFormat::PngSequence:
        dialog.file_name = "VelmoraStage_render_00001.png";
        dialog.filters.push_back({"PNG", {"png"}});
        break;
      case project::ExportFormat::JpgSequence:
        dialog.file_name = "VelmoraStage_render_00001.jpg";
        dialog.filters.push_back({"JPEG", {"jpg"}});
        break;
    }
  }
  // The pending export is handed over before the dialog opens, so the answer finds the record it
  // belongs to.
  c.outputs.await_export_file(pending);
  c.documents.open_file_dialog({DialogPurpose::Export, 0}, std::move(dialog), platform::DialogMode::Save);
  return true;
}

}  // namespace

void draw_export_windows(const PanelList& panels) {
  // panel() gives null for a window that is not in the list, which is then skipped. The order
  // matters little to visibility: the settings windows need no job and the progress window needs
  // one.
  if (Panel* window = panels.panel<VideoExportWindow>()) window->draw();
  if (Panel* window = panels.panel<StillExportWindow>()) window->draw();
  if (Panel* window = panels.panel<ExportProgressWindow>()) window->draw();
}

// A running job hides the window without clearing `open`, so a window left open comes back once
// the job is gone.
bool VideoExportWindow::shown() const { return open && !c_.outputs.export_job(); }

WindowFrame VideoExportWindow::frame() {
  WindowFrame f;
  // ImGui takes the window's identity from the part after "###" alone, so a translated title can
  // change with the language while the window stays the same one.
  f.name = drawable(i18n::tr("🎬 Render video")) + "###video_export";
  f.flags = ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize;
  f.closable = true;
  return f;
}

void VideoExportWindow::after() {
  // The exchange clears the click whether or not the dialog opens; a refused click is not tried
  // again every frame.
  if (std::exchange(start_, false) && open_dialog(c_, false)) open = false;
}

void VideoExportWindow::content() {
  session::Session& s = c_.session;
  project::Timeline& timeline = s.project.timeline;
  // A reference into the project: each control below writes the project's settings directly,
  // unlike the still window, which edits a copy.
  project::ExportSettings& settings = timeline.export_;

  size_row("vsize", kVideoSizes, settings.width, settings.height,
           {export_::kVideoMinWidth, export_::kVideoMaxWidth, export_::kVideoMinHeight, export_::kVideoMaxHeight});
  choice_row("vfps", i18n::tr("fps:"), "", kFpsChoices, settings.fps, [](std::uint32_t v) { return std::to_string(v); });
  choice_row("vsamples", i18n::tr("Multisampling:"),
             i18n::tr("Số hình trộn mỗi khung: mịn cạnh, tia đẹp hơn (chậm hơn tương ứng)"), kVideoSampleChoices,
             settings.samples, times_text);
  choice_row("vshutter", i18n::tr("Motion blur (góc chập):"),
             i18n::tr("0° = không nhoè; 180° = như máy quay phim; cần multisampling ≥ 8× cho đẹp"), kShutterChoices,
             settings.shutter_deg, [](float v) { return std::to_string(static_cast<int>(v)) + "°"; });
  {
    ui::IdScope scope("vformat");
    ui::text(i18n::tr("Định dạng:"));
    const std::array<std::pair<std::string_view, project::ExportFormat>, 3> formats{{
        {i18n::tr("MP4 (H.264)"), project::ExportFormat::Mp4},
        {i18n::tr("Chuỗi ảnh PNG"), project::ExportFormat::PngSequence},
        {i18n::tr("Chuỗi ảnh JPEG"), project::ExportFormat::JpgSequence},
    }};
    for (std::size_t i = 0; i < formats.size(); ++i) {
      ui::same_line();
      ui::IdScope entry("f", i);
      if (ui::selectable(formats[i].first, "choice", settings.format == formats[i].second))
        settings.format = formats[i].second;
    }
  }
  // Bit rate and sound are offered for MP4 only. Their stored values are untouched while an image
  // sequence is chosen and reappear on switching back.
  if (settings.format == project::ExportFormat::Mp4) {
    ui::slider_float(i18n::tr("Chất lượng"), "vmbps", settings.mbps, 4.0f, 80.0f, "%.0f Mbit/s");
    ui::checkbox(i18n::tr("Kèm tiếng bài hát (khi show chạy theo bài hát)"), "vaudio", settings.audio);
  }

  // Without a loaded song the length is 0, which also tells span() below that there is no song to
  // count on.
  const double song_length = s.song_path ? s.player.duration() : 0.0;
  const project::PlayRange range = timeline.span(song_length > 0.0, static_cast<float>(std::max(song_length, 0.0)));
  // The count uses the bounded rate, not the raw setting.
  const std::uint32_t frames = export_::frame_count(range.start, range.end, export_::bounded_fps(settings.fps));
  // Both are needed for the camera to move by keys: with no key, or with following switched off,
  // the text names the current view instead.
  const bool keys_followed = !timeline.keys.empty() && timeline.follow;
  ui::text(i18n::tr_format("Đoạn {} → {} ({} khung). Camera: {}", timeline::timecode(range.start),
                           timeline::timecode(range.end), frames,
                           keys_followed ? i18n::tr("theo các key") : i18n::tr("góc nhìn hiện tại")));
  // The click is only noted here; after() opens the dialog and decides whether the window closes.
  if (ui::button(i18n::tr("🎬 Bắt đầu render…"), "vstart")) start_ = true;
}

bool StillExportWindow::shown() const { return open && !c_.outputs.export_job(); }

WindowFrame StillExportWindow::frame() {
  WindowFrame f;
  f.name = drawable(i18n::tr("📷 Xuất ảnh")) + "###still_export";
  f.flags = ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize;
  f.closable = true;
  return f;
}

void StillExportWindow::after() {
  // The same one-shot click as in the video window; `true` takes the still branch, which reads the
  // stored still settings for the format.
  if (std::exchange(start_, false) && open_dialog(c_, true)) open = false;
}

void StillExportWindow::content() {
  using StillFormat = Outputs::StillFormat;
  // A copy for this frame. Nothing edited below counts until set_still_settings at the end, so an
  // early return added in between would lose the edits.
  Outputs::StillSettings settings = c_.outputs.export_state().still_settings;
  size_row("ssize", kStillSizes, settings.width, settings.height,
           {export_::kVideoMinWidth, export_::kStillMaxSide, export_::kVideoMinHeight, export_::kStillMaxSide});
  choice_row("ssamples", i18n::tr("Multisampling:"), "", kStillSampleChoices, settings.samples, times_text);
  {
    ui::IdScope scope("sformat");
    ui::text(i18n::tr("Định dạng:"));
    const std::array<std::pair<std::string_view, StillFormat>, 4> formats{{
        {"PNG", StillFormat::Png},
        {"JPEG", StillFormat::Jpeg},
        {"HDR (Radiance)", StillFormat::Hdr},
        {"EXR", StillFormat::Exr},
    }};
    for (std::size_t i = 0; i < formats.size(); ++i) {
      ui::same_line();
      ui::IdScope entry("f", i);
      if (ui::selectable(formats[i].first, "choice", settings.format == formats[i].second))
        settings.format = formats[i].second;
    }
  }
  ui::checkbox(i18n::tr("Phơi sáng dài (long exposure)"), "slong", settings.long_exposure);
  ui::hover_text(i18n::tr("Như chụp máy ảnh mở màn trập lâu: pháo, tia lửa, laser, đèn quét để lại vệt sáng"));
  // With long exposure off the sliders stay visible but greyed, and keep their values for the next
  // time it is switched on.
  ImGui::BeginDisabled(!settings.long_exposure);
  ui::slider_float(i18n::tr("Thời gian phơi"), "sexposure", settings.exposure_time, 0.2f, 8.0f, "%.1f s");
  ui::slider_float(i18n::tr("Độ đậm vệt sáng"), "strail", settings.trail, 0.0f, 1.0f, "%.2f");
  ImGui::EndDisabled();
  if (ui::button(i18n::tr("📷 Xuất ảnh…"), "sstart")) start_ = true;
  // Handed back every frame, changed or not. open_dialog reads the format from there, so a format
  // picked just before the start click is the one it uses.
  c_.outputs.set_still_settings(settings);
}

void ExportProgressWindow::before_frame() { c_.outputs.drop_retired_preview(); }

// content() dereferences the job without a check and relies on this condition.
bool ExportProgressWindow::shown() const { return c_.outputs.export_job() != nullptr; }

WindowFrame ExportProgressWindow::frame() {
  WindowFrame f;
  f.name = drawable(i18n::tr("🎬 Đang render")) + "###export_progress";
  // `closable` is not set here, unlike in the settings windows: the cancel button is the control
  // that ends the run.
  f.flags = ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize;
  return f;
}

void ExportProgressWindow::after() {
  // The cancel waits until content() is done, because content() holds a reference to the job while
  // it draws.
  if (std::exchange(cancel_, false)) c_.outputs.cancel_export();
}

void ExportProgressWindow::content() {
  const Outputs::ExportJob& job = *c_.outputs.export_job();
  ui::text(drawable(job.path.string()));
  // Counted in samples, which a step renders a few of: a still's bar moves
  // with them. A still's label counts its samples, a video's its frames.
  const std::uint32_t samples = std::max<std::uint32_t>(job.plan.samples, 1);
  // Frame 10, sample 3 at 8 samples per frame gives 10 × 8 + 3 = 83 samples done; 300 frames make
  // a total of 2400. Widening before the multiplication keeps long exports from overflowing 32
  // bits.
  const std::uint64_t done = std::uint64_t{job.frame} * samples + job.sample;
  const std::uint64_t total = std::uint64_t{job.plan.frames} * samples;
  const std::string count =
      job.plan.still ? i18n::tr_format("{} / {} mẫu", job.sample, samples)
                     : std::to_string(job.frame) + " / " + std::to_string(job.plan.frames);
  // A negative width is measured back from the right edge, and a height of 0 takes ImGui's
  // default.
  ImGui::ProgressBar(export_::progress_fraction(done, total), ImVec2(-1.0f, 0.0f), drawable(count).c_str());
  ui::record_last_item(ui::ItemKind::Text, count, "progress");
  const double elapsed = std::chrono::duration<double>(c_.session.now() - job.started).count();
  // While the LED screens are awaited, the time estimate gives way to this notice; the bar above
  // stays.
  if (job.waiting_for_screens) {
    ui::text(i18n::tr("Đang chờ hình đầu tiên của các màn LED…"));
  } else {
    ui::text(i18n::tr_format("Đã chạy {:.0} s · còn khoảng {:.0} s · {} mẫu / khung", elapsed,
                             export_::remaining_seconds(elapsed, done, total), job.plan.samples));
  }
  const std::shared_ptr<render::gpu::Texture>& preview = c_.outputs.export_state().preview;
  // The pointer can be null, in which case the window has no picture.
  if (preview) {
    const render::gpu::TextureDesc& desc = preview->desc();
    // Keeps the texture's proportions: 1920×1080 gives 420 × 1080 / 1920 = 236.25. The max avoids
    // a division by zero for a width of 0.
    const float height = kPreviewWidth * static_cast<float>(desc.height) /
                         static_cast<float>(std::max<std::uint32_t>(desc.width, 1));
    const auto id = reinterpret_cast<ImTextureID>(render::gui_texture(*preview));
    ImGui::Image(id, ImVec2(kPreviewWidth, height));
  }
  if (ui::button(i18n::tr("✕ Huỷ"), "cancel")) cancel_ = true;
}

}  // namespace tarnis::app
