#pragma once
// The NDI outputs window: the project's outputs with their live state, the
// add row, and this machine's NDI network choice, which is saved into the
// data folder and takes effect at the next start. Its state is the NDI
// outputs' (NdiOutState, app/ndi_ui/ndi_out_slot.hpp), which it shares with
// the sending every frame.

#include <cstddef>
#include <string>

#include "project/outputs.hpp"

#include "app/panel.hpp"

namespace tarnis::session {
class Session;
}

namespace tarnis::app {

class Documents;
class Notifier;
class Outputs;

class NdiOutWindow : public Panel {
 public:
  // What the window works on; every reference outlives it.
  struct Context {
    session::Session& session;
    // The running senders and the window's state (NdiOutState).
    Outputs& outputs;
    // The data folder the network settings are saved into.
    const Documents& documents;
    Notifier& notifier;
    const float& ui_zoom;  // the interface zoom in force
  };
  explicit NdiOutWindow(Context context) : Panel("ndi_out", Place::Window), c_(context) {}
  // The "📡 NDI ra mạng LAN" window while open.
  void draw() override;

 private:
  // The row of the three add buttons.
  void add_menu();
  // Output i's first row: its switch, name, picture choice and "🗑", which
  // sets `remove`.
  void name_field(std::size_t i, bool& remove);
  // Output i's second row: the size presets and fields and the rates.
  void size_fields(std::size_t i);
  // The network section's card choice (`adapter`, empty: all cards) over
  // the card list.
  void adapter_combo(std::string& adapter);
  // Writes the NDI settings file and the runtime's file into the data
  // folder's "ndi" (the defaults delete both) and says how it went.
  void save_network_settings(const std::string& adapter, project::NdiTransport transport);

  Context c_;
};

}  // namespace tarnis::app
