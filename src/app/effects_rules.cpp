#include "app/effects_rules.hpp"

namespace tarnis::app {

std::string_view pyro_symbol(project::PyroKind kind) {
  (void)kind;
  return "✨";
}

}  // namespace tarnis::app
