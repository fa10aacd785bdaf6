#include "app/app.hpp"

namespace tarnis::app {

void App::light_fixture_row(project::TypeConfig& type, std::optional<std::string>& test_key,
                            const lights::detect::FixtureGroup& group, std::optional<std::string>& not_light,
                            std::size_t index) {
  (void)type;
  (void)test_key;
  (void)group;
  (void)not_light;
  (void)index;
}

void App::patch_buttons(LightTabRequests& requests) { (void)requests; }

void App::light_type_list(std::span<const std::string> overlapping, const std::optional<std::string>& reveal,
                          LightTabRequests& requests) {
  (void)overlapping;
  (void)reveal;
  (void)requests;
}

std::string_view App::aim_label(project::AimMode aim) {
  (void)aim;
  return {};
}

}  // namespace tarnis::app
