#include "app/app.hpp"

namespace tarnis::app {

void App::render_tab() {}

}  // namespace tarnis::app
