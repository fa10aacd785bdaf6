#include "app/cue_rules.hpp"

namespace tarnis::app {}  // namespace tarnis::app
