#pragma once
// The "NDI" window: whether the NDI runtime is loaded (from which file, which
// version) or why it is not, the load button, the extra addresses that
// discovery asks besides its own search, the restart of discovery, and the
// sources found. The runtime and discovery belong to the session; the
// window keeps no state and only shows and calls them.

#include "app/window_panel.hpp"

namespace tarnis::session {
class Session;
}

namespace tarnis::app {

class NdiSettingsWindow : public WindowPanel {
 public:
  // `ui_zoom`: the interface zoom in force, read each frame.
  NdiSettingsWindow(session::Session& session, const float& ui_zoom)
      : WindowPanel("ndi_settings"), session_(session), ui_zoom_(ui_zoom) {}

 private:
  WindowFrame frame() override;
  // The runtime's state and load button, the extra addresses, the restart
  // of discovery, the sources.
  void content() override;

  session::Session& session_;
  const float& ui_zoom_;
};

}  // namespace tarnis::app
