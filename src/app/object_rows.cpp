#include "app/app.hpp"

namespace tarnis::app {

void App::object_axis_buttons() {}
void App::object_actions(bool) {}
void App::object_paint_row() {}

}  // namespace tarnis::app
