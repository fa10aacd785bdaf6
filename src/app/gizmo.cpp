#include "app/app.hpp"

namespace tarnis::app {

bool App::gizmo(bool) { return false; }

}  // namespace tarnis::app
