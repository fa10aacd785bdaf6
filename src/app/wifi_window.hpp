#pragma once
// The WiFi viewing window: turns the phone viewer on and off, shows its
// address as a QR code and as text, lists the devices that watch and holds
// the viewer's settings. Its state is the phone viewer's (WifiViewerState,
// app/wifi_viewer.hpp), which it shares with the streams sent every frame.

#include <vector>

#include "remote/server.hpp"

#include "app/panel.hpp"

namespace tarnis::app {

class Shell;

class WifiWindow : public Panel {
 public:
  explicit WifiWindow(Shell& shell) : Panel("wifi", Place::Window), shell_(shell) {}
  // The "📱 Xem qua WiFi" window while open, then its
  // requests in the order new key, start, stop, close.
  void draw() override;

 private:
  // The window's body (off: the start button; on: code, link, devices,
  // settings).
  void body();
  void network_card_combo(const std::vector<remote::ViewerUrl>& urls);
  void client_row(const remote::RemoteClient& client);
  void server_row();

  Shell& shell_;
};

}  // namespace tarnis::app
