#pragma once
// How the interface writes a model's triangle count.

#include <cstdint>

namespace tarnis::scene {

// A triangle count as every text writes it, to one decimal: in thousands
// below a million (a small model would read "0.0 million"), else in
// millions. The caller picks its template by `millions`.
struct TriangleFigure {
  double value = 0.0;
  bool millions = false;
};
constexpr TriangleFigure triangle_figure(std::uint64_t triangles) {
  const auto n = static_cast<double>(triangles);
  // 999 950 would round to "1000.0 thousand".
  if (n < 999'950.0) return {n / 1'000.0, false};
  return {n / 1'000'000.0, true};
}

}  // namespace tarnis::scene
