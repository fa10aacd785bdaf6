#include "app/app.hpp"

namespace tarnis::app {

void App::cinematic_tab() {}
void App::apply_look_preset(std::uint32_t look) { (void)look; }

}  // namespace tarnis::app
