#include "app/app.hpp"

namespace tarnis::app {

void App::objects_tab() {}

}  // namespace tarnis::app
