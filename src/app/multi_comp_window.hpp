#pragma once
// The Multiple comps window's own state (multi_comp_window.cpp). The App
// owns one and names the type only; none of it is saved.

#include <cstdint>
#include <vector>

namespace tarnis::app {

struct MultiCompWindowState {
  // The window's width (the user's), its height and the height of its list
  // of extra comps when last drawn, points (0: not drawn yet): the window
  // follows its contents, and the list scrolls past a cap so that the
  // bottom row stays in view.
  float width = 0.0f;
  float height = 0.0f;
  float list_height = 0.0f;
  // The screens each comp feeds (index: comp number), counted once per
  // frame; kept to reuse its storage.
  std::vector<std::uint32_t> screen_counts;
};

}  // namespace tarnis::app
