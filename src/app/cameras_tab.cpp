#include "app/app.hpp"

namespace tarnis::app {

void App::cameras_tab() {}
void App::camera_preset_buttons() {}
void App::camera_turn_section() {}
void App::saved_view_row(std::size_t, std::optional<std::size_t>&, std::optional<std::size_t>&) {}
void App::save_view_row() {}
void App::turn_step_row(float&) {}

}  // namespace tarnis::app
