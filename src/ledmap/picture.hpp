#pragma once
// An LED map drawing as the map reader works on it.

#include <cstdint>
#include <vector>

namespace tarnis::ledmap {

// 8-bit sRGB channels in the order R, G, B, A, rows from the top, packed
// (4 × width bytes per row). The analysis ignores alpha.
struct Picture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
  // The drawing's data was cut short or damaged (a JPEG not fully written):
  // the picture holds what could be read. Its regions may be wrong, so the
  // user decides whether to use it.
  bool incomplete = false;
};

}  // namespace tarnis::ledmap
