#include "app/app.hpp"

namespace tarnis::app {}  // namespace tarnis::app
