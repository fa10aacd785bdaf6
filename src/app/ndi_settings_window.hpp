#pragma once
// The "NDI" window: whether the NDI runtime is loaded (from which file, which
// version) or why it is not, the load button, the extra addresses that
// discovery asks besides its own search, the restart of discovery, and the
// sources found. The runtime and discovery belong to the session; the
// window keeps no state and only shows and calls them.

namespace tarnis::app {

class Shell;

class NdiSettingsWindow {
 public:
  explicit NdiSettingsWindow(Shell& shell) : shell_(shell) {}
  // The "NDI" window while panels.ndi_settings_open: the runtime's state and
  // load button, the extra addresses, the restart of discovery, the sources.
  void draw();

 private:
  Shell& shell_;
};

}  // namespace tarnis::app
