#include "app/app.hpp"

namespace tarnis::app {

void App::audience_tab() {}

}  // namespace tarnis::app
