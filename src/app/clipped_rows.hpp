#pragma once
// One list drawer for the lists a project or a network can make long (the
// comp source picker and the Multiple comps window): only the rows in view
// are drawn.

#include <imgui.h>

#include <algorithm>
#include <climits>
#include <cstddef>

namespace tarnis::app {

// `row(i)` for i in [first, last), only those in view. The rows of one call
// are all the same height.
template <typename Row>
void clipped_rows(std::size_t first, std::size_t last, const Row& row) {
  if (last <= first) return;
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(std::min<std::size_t>(last - first, INT_MAX)));
  while (clipper.Step()) {
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) row(first + static_cast<std::size_t>(i));
  }
}

}  // namespace tarnis::app
