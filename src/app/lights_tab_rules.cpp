#include "app/lights_tab_rules.hpp"

namespace tarnis::app {}  // namespace tarnis::app
