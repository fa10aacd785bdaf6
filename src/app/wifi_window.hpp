#pragma once
// The WiFi viewing window: turns the phone viewer on and off, shows its
// address as a QR code and as text, lists the devices that watch and holds
// the viewer's settings. Its state is the phone viewer's (WifiViewerState,
// app/wifi_viewer.hpp), which it shares with the streams sent every frame.

#include <cstddef>
#include <vector>

#include "remote/server.hpp"

#include "app/window_panel.hpp"

namespace tarnis::session {
class Session;
}

namespace tarnis::app {

class Outputs;
struct FrameDriver;

class WifiWindow : public WindowPanel {
 public:
  // The viewer's server and state are `outputs`'; its settings are the
  // session's project's; `driver` gives the main view's size; `ui_zoom` is
  // the interface zoom in force.
  WifiWindow(session::Session& session, Outputs& outputs, const FrameDriver& driver, const float& ui_zoom)
      : WindowPanel("wifi"), session_(session), outputs_(outputs), driver_(driver), ui_zoom_(ui_zoom) {}

  // The address the code and the link show (an index into the viewer's
  // addresses, checked before each use).
  std::size_t address_index = 0;

 private:
  // What the window's buttons asked for this frame.
  struct Requests {
    bool new_key = false;
    bool start = false;
    bool stop = false;
  };

  // The "📱 Xem qua WiFi" window while open, then its requests in the
  // order new key, start, stop.
  WindowFrame frame() override;
  void content() override { body(); }
  void after() override;
  // The window's body (off: the start button; on: code, link, devices,
  // settings).
  void body();
  void network_card_combo(const std::vector<remote::ViewerUrl>& urls);
  void client_row(const remote::RemoteClient& client);
  void server_row();

  session::Session& session_;
  Outputs& outputs_;
  const FrameDriver& driver_;
  const float& ui_zoom_;
  float width_ = 0.0f;  // the user's, points (0: not drawn yet)
  Requests requests_;
};

}  // namespace tarnis::app
