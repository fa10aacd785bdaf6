#pragma once
// The "NDI" window: whether the NDI runtime is loaded (from which file, which
// version) or why it is not, the load button, the extra addresses that
// discovery asks besides its own search, the restart of discovery, and the
// sources found. The runtime and discovery belong to the session; the
// window keeps no state and only shows and calls them.

#include "app/panel.hpp"

namespace tarnis::app {

class Shell;

class NdiSettingsWindow : public Panel {
 public:
  explicit NdiSettingsWindow(Shell& shell) : Panel("ndi_settings", Place::Window), shell_(shell) {}
  // The "NDI" window while open: the runtime's state and
  // load button, the extra addresses, the restart of discovery, the sources.
  void draw() override;

 private:
  Shell& shell_;
};

}  // namespace tarnis::app
