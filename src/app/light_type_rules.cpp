#include "app/light_type_rules.hpp"

namespace tarnis::app {

std::string light_type_header(const project::TypeConfig& type, const lights::detect::FixtureGroup& group,
                              bool overlapping) {
  (void)type;
  (void)overlapping;
  return group.name;
}

}  // namespace tarnis::app
