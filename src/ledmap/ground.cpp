#include "ledmap/ground.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarnis::ledmap::analysis {

Ground ground_of(const std::vector<std::uint8_t>& rgb, std::uint32_t w, std::uint32_t h) {
  std::vector<std::size_t> ring;
  ring.reserve(2 * std::size_t{w} + 2 * std::size_t{h});
  for (std::uint32_t x = 0; x < w; ++x) {
    ring.push_back(x);
    ring.push_back(std::size_t{h - 1} * w + x);
  }
  for (std::uint32_t y = 1; y + 1 < h; ++y) {
    ring.push_back(std::size_t{y} * w);
    ring.push_back(std::size_t{y} * w + w - 1);
  }
  std::int64_t light = 0;
  std::int64_t dark_count = 0;
  auto count = [&](std::size_t i) {
    const std::uint8_t* p = &rgb[i * 3];
    light += near_white(p) ? 1 : 0;
    dark_count += near_black(p) ? 1 : 0;
  };
  // Greys by level, in steps of 8.
  std::array<std::int64_t, 32> grey_levels{};
  std::array<std::int64_t, 32> grey_sums{};
  for (const std::size_t i : ring) {
    count(i);
    const std::uint8_t* p = &rgb[i * 3];
    if (near_white(p) || near_black(p) || std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) > 24) continue;
    const int level = (p[0] + p[1] + p[2]) / 3;
    grey_levels[static_cast<std::size_t>(level / 8)] += 1;
    grey_sums[static_cast<std::size_t>(level / 8)] += level;
  }
  const auto top = static_cast<std::size_t>(std::max_element(grey_levels.begin(), grey_levels.end()) - grey_levels.begin());
  if (grey_levels[top] > 0) {
    const int level = static_cast<int>(grey_sums[top] / grey_levels[top]);
    const Rgb grey{level, level, level};
    const auto greys = static_cast<std::int64_t>(
        std::count_if(ring.begin(), ring.end(), [&](std::size_t i) { return distance2(&rgb[i * 3], grey) < kSameColour; }));
    if (2 * greys >= static_cast<std::int64_t>(ring.size()) && greys > light && greys > dark_count) {
      return Ground{Ground::Grey, grey};
    }
  }
  if (light == dark_count) {
    light = dark_count = 0;
    for (std::size_t i = 0; i < std::size_t{w} * h; ++i) count(i);
  }
  return Ground{light > dark_count ? Ground::Light : Ground::Dark, {}};
}

}  // namespace tarnis::ledmap::analysis
