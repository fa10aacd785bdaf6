#include "app/app.hpp"

namespace tarnis::app {

void App::quick_toolbar() {}

}  // namespace tarnis::app
