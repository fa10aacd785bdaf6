#include "app/layout.hpp"

namespace tarnis::app {

AreaLayout layout_areas(float width, float height, const AreaSizes& sizes) {
  AreaLayout l;
  l.view = {0.0f, 0.0f, width, height - sizes.status};
  l.status = {0.0f, height - sizes.status, width, sizes.status};
  return l;
}

float drag_panel_size(float size, float, float, float) { return size; }

}  // namespace tarnis::app
