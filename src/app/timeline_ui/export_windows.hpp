#pragma once
// The export windows: "🎬 Render video" and "📷 Xuất ảnh" while no export
// runs (their start buttons open the save dialog), and "🎬 Đang render"
// with the progress and the cancel while one runs. Their state is the
// export's (ExportState, app/timeline_ui/export_state.hpp), which they share
// with the export run. The timeline bar's buttons and the self-test's
// `export` open the two settings windows through the panel list.

#include "app/window_panel.hpp"

namespace tarnis::session {
class Session;
}

namespace tarnis::app {

class Documents;
class Notifier;
class Outputs;

// Step 15 of the frame: the two settings windows, then the progress window
// (a cancel shows the settings windows from the next frame on, as the end
// of the export does).
void draw_export_windows(const PanelList& panels);

// What the export windows work on; every reference outlives them. The
// export runs and their settings are `outputs`'; the save dialog is
// `documents`'.
struct ExportContext {
  session::Session& session;
  Outputs& outputs;
  Documents& documents;
  Notifier& notifier;
};

// "🎬 Render video": the video's size, rate, samples, shutter and format,
// while open and no export runs; its start button opens the save dialog.
class VideoExportWindow final : public WindowPanel {
 public:
  explicit VideoExportWindow(ExportContext context) : WindowPanel("video_export", Place::Frame), c_(context) {}

 private:
  bool shown() const override;
  WindowFrame frame() override;
  void content() override;
  // The save dialog once the start button was clicked; the window stays
  // while another dialog keeps this one from opening.
  void after() override;

  ExportContext c_;
  bool start_ = false;
};

// "📷 Xuất ảnh": the still's size, samples, format and long exposure (over
// ExportState::still_settings), while open and no export runs.
class StillExportWindow final : public WindowPanel {
 public:
  explicit StillExportWindow(ExportContext context) : WindowPanel("still_export", Place::Frame), c_(context) {}

 private:
  bool shown() const override;
  WindowFrame frame() override;
  void content() override;
  void after() override;

  ExportContext c_;
  bool start_ = false;
};

// "🎬 Đang render": the running export's progress, preview and cancel.
class ExportProgressWindow final : public WindowPanel {
 public:
  explicit ExportProgressWindow(ExportContext context) : WindowPanel("export_progress", Place::Frame), c_(context) {}

 private:
  // The replaced preview was drawn by the last frame, which is on screen
  // now: it goes first, every frame.
  void before_frame() override;
  bool shown() const override;
  WindowFrame frame() override;
  void content() override;
  void after() override;

  ExportContext c_;
  bool cancel_ = false;
};

}  // namespace tarnis::app
