#pragma once
// The "🔗 Resolume Advanced Output" window: the file choice, what the
// set-up holds, the source mode, one slice per LED screen and the apply.
// The link it shows and edits is the link service's (ResolumeLinkService::link), which
// the link operations and the screen editor's slice rows share. The rows
// only fill the frame's requests; the window carries them out after it is
// drawn.

#include <cstddef>
#include <string>

#include "app/resolume_ui/link_state.hpp"
#include "app/window_panel.hpp"

namespace tarnis::session {
class Session;
}

namespace tarnis::app {

class Documents;
class EditShell;
class ResolumeLinkService;

class ResolumeWindow : public WindowPanel {
 public:
  // The link it shows and edits is `resolume`'s; "Chọn file khác…" opens a
  // dialog of `documents`; `ui_zoom` is the interface zoom in force.
  ResolumeWindow(session::Session& session, ResolumeLinkService& resolume, Documents& documents, const float& ui_zoom)
      : WindowPanel("resolume_window"), session_(session), resolume_(resolume), documents_(documents), ui_zoom_(ui_zoom) {}

 private:
  // The "🔗 Resolume Advanced Output" window, its links aligned with the
  // screens first.
  WindowFrame frame() override;
  void content() override { output_window(requests_); }
  // The rows' requests, carried out once the window ended.
  void after() override;
  void output_window(ResolumeRequests& requests);
  void file_picker(ResolumeRequests& requests);
  void choose_file(ResolumeRequests& requests);
  void relink_button(ResolumeRequests& requests);
  void link_grid();
  void slice_link_combo(std::size_t row);
  void apply_row(ResolumeRequests& requests);
  std::string file_shown() const;

  session::Session& session_;
  ResolumeLinkService& resolume_;
  Documents& documents_;
  const float& ui_zoom_;
  ResolumeRequests requests_;
};

}  // namespace tarnis::app
