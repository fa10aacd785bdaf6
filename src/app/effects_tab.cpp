#include "app/app.hpp"

namespace tarnis::app {

void App::effects_tab() {}
void App::fire_effect_buttons() {}
std::vector<LedMatrixRow> App::led_matrix_rows() const { return {}; }
std::vector<AutoLaser> App::auto_laser_list() const { return {}; }
std::vector<AutoLaser> App::auto_laser_filter(std::span<const lights::detect::FixtureGroup> groups) {
  (void)groups;
  return {};
}
void App::laser_color_combo(project::TypeConfig& type, int id) {
  (void)type;
  (void)id;
}
void App::effects_menu() {}

}  // namespace tarnis::app
