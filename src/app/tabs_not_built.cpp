// Tabs whose panels this program does not have yet draw nothing.
#include "app/app.hpp"

namespace tarnis::app {

void App::led_screens_tab() {}

}  // namespace tarnis::app
