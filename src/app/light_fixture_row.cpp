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

std::string_view App::aim_label(project::AimMode aim) {
  (void)aim;
  return {};
}

}  // namespace tarnis::app
