#pragma once
// The export windows: "🎬 Render video" and "📷 Xuất ảnh" while no export
// runs (their start buttons open the save dialog), and "🎬 Đang render"
// with the progress and the cancel while one runs. Their state is the
// export's (ExportState, app/timeline_ui/export_state.hpp), which they share
// with the export run.

#include "app/panel.hpp"

namespace tarnis::session {
class Session;
}

namespace tarnis::app {

class Documents;
class Notifier;
class Outputs;

class ExportWindows : public Panel {
 public:
  // The export runs and their settings are `outputs`'; the save dialog is
  // `documents`'.
  ExportWindows(session::Session& session, Outputs& outputs, Documents& documents, Notifier& notifier)
      : Panel("export", Place::Frame), session_(session), outputs_(outputs), documents_(documents), notifier_(notifier) {}
  // Step 15: the two settings windows while no job runs, else the progress
  // window; then their results (the save dialog, the cancel).
  void draw() override;

  // The two settings windows are shown (the timeline bar's buttons and the
  // self-test's `export` open them; their close buttons clear them).
  bool video_open = false;
  bool still_open = false;

 private:
  // The windows' bodies.
  void video_window(bool& start_clicked);
  // The still window's body over ExportState::still_settings.
  void still_window(bool& start_clicked);
  void progress_window(bool& cancel_clicked);
  // The save dialog for a video or a still, remembered in ExportState::pending;
  // false (and a toast saying why) while another file dialog is open.
  bool open_dialog(bool still);

  session::Session& session_;
  Outputs& outputs_;
  Documents& documents_;
  Notifier& notifier_;
};

}  // namespace tarnis::app
