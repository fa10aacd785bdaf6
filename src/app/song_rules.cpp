#include "app/song_rules.hpp"

namespace tarnis::app {}  // namespace tarnis::app
