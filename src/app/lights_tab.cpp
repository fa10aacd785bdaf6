#include "app/app.hpp"

namespace tarnis::app {

void App::lights_tab() {}

void App::dmx_network_section(bool& artnet, bool& sacn, bool& artnet_from_zero) {
  (void)artnet;
  (void)sacn;
  (void)artnet_from_zero;
}

}  // namespace tarnis::app
