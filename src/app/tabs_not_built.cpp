// Tabs whose panels this program does not have yet draw nothing.
#include "app/app.hpp"

namespace tarnis::app {

void App::led_screens_tab() {}
void App::tag_tab() {}
void App::render_tab() {}
void App::audience_tab() {}
void App::cinematic_tab() {}

}  // namespace tarnis::app
