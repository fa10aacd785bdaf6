#include "app/app.hpp"

namespace tarnis::app {

void App::top_panel_body() {}

}  // namespace tarnis::app
