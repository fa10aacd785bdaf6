#pragma once
// The NDI outputs window: the project's outputs with their live state, the
// add row, and this machine's NDI network choice, which is saved into the
// data folder and takes effect at the next start. Its state is the NDI
// outputs' (NdiOutState, app/ndi_ui/ndi_out_slot.hpp), which it shares with
// the sending every frame.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "project/outputs.hpp"

#include "app/top_bar_kept.hpp"
#include "app/window_panel.hpp"

namespace tarnis::session {
class Session;
}

namespace tarnis::app {

class Documents;
class Notifier;
class Outputs;

class NdiOutWindow : public WindowPanel {
 public:
  // What the window works on; every reference outlives it.
  struct Context {
    session::Session& session;
    // The running senders (NdiOutState).
    Outputs& outputs;
    // The data folder the network settings are saved into.
    const Documents& documents;
    Notifier& notifier;
    const float& ui_zoom;  // the interface zoom in force
  };
  explicit NdiOutWindow(Context context) : WindowPanel("ndi_out"), c_(context) {}
  // The top bar's "📡 NDI out" switch, with the number of outputs sending.
  std::optional<BarToggle> bar_toggle() override;

 private:
  // The "📡 NDI ra mạng LAN" window while open; an output's "🗑" removes it
  // once the window ended.
  WindowFrame frame() override;
  void content() override;
  void after() override;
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
  // The network choice, read from the settings file the first time the
  // window is drawn and kept until the program ends.
  std::optional<std::string> net_adapter_;
  std::optional<project::NdiTransport> net_transport_;
  // The machine's network cards as (address, shown text), and when they
  // were last read (at most once a second while the window is open).
  std::vector<std::pair<std::string, std::string>> cards_;
  std::optional<std::chrono::steady_clock::time_point> cards_read_at_;
  // The width and height and the scroll area's content height when last
  // drawn, points (0: not drawn yet).
  float width_ = 0.0f;
  float height_ = 0.0f;
  float content_height_ = 0.0f;
  std::optional<std::size_t> remove_;  // the output whose "🗑" was clicked
  KeptText<std::pair<std::size_t, std::string_view>> toggle_text_;
};

}  // namespace tarnis::app
