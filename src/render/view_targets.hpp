#pragma once
// The off-screen targets of one view. Made by the frame renderer for the
// view's size and sample count; the renderer keeps the main view's and
// drops them when the sample count changes.

#include <cstdint>

namespace tarnis::render {

struct ViewTargets {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t sample_count = 0;
};

}  // namespace tarnis::render
