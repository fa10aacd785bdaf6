#include "ledmap/grid_lines.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "ledmap/edges.hpp"

namespace tarnis::ledmap::analysis {

GridLines grid_lines(const Picture& picture, const std::array<std::int64_t, 4>& box, const SampleLines& rows,
                     const SampleLines& cols, const Rgb& fill, const Ground& ground) {
  const auto at = [&](std::int64_t x, std::int64_t y) {
    return &picture.rgba[(static_cast<std::size_t>(y) * picture.width + static_cast<std::size_t>(x)) * 4];
  };
  const auto pixel = [&](bool columns, std::int64_t line, std::size_t k) {
    return columns ? at(line, rows[k]) : at(cols[k], line);
  };
  const auto has_fill = [&](bool columns, std::int64_t line) {
    for (std::size_t k = 0; k < kEdgeSamples; ++k) {
      if (distance2(pixel(columns, line, k), fill) < kSameColour) return true;
    }
    return false;
  };
  GridLines out;
  std::int64_t middle = 0;  // the widest run's middle line
  bool across_columns = true;
  for (const bool columns : {true, false}) {
    const std::int64_t from = std::max<std::int64_t>(columns ? box[0] : box[1], 0);
    const std::int64_t to = std::min<std::int64_t>(columns ? box[2] : box[3], columns ? picture.width : picture.height);
    int run = -1;  // lines without the fill since the last with it; -1 before any
    for (std::int64_t line = from; line < to; ++line) {
      if (!has_fill(columns, line)) {
        run += run >= 0 ? 1 : 0;
        continue;
      }
      if (run > 0 && run <= kGridLineMost) {
        ++out.runs;
        if (run > out.widest) {
          out.widest = run;
          middle = line - 1 - (run - 1) / 2;
          across_columns = columns;
        }
      }
      run = 0;
    }
  }
  int farthest = -1;
  const std::int64_t size = across_columns ? picture.width : picture.height;
  for (std::int64_t line = middle - out.widest; out.runs > 0 && line <= middle + out.widest; ++line) {
    if (line < 0 || line >= size) continue;
    std::array<int, 3> sums{};
    int n = 0;
    for (std::size_t k = 0; k < kEdgeSamples; ++k) {
      const std::uint8_t* p = pixel(across_columns, line, k);
      if (distance2(p, fill) < kSameColour || ground.is_ground(p)) continue;
      for (std::size_t c = 0; c < 3; ++c) sums[c] += p[c];
      ++n;
    }
    if (2 * n < kEdgeSamples) continue;
    const Rgb mean{sums[0] / n, sums[1] / n, sums[2] / n};
    if (distance2(mean, fill) > farthest) {
      farthest = distance2(mean, fill);
      out.colour = mean;
    }
  }
  return out;
}

std::optional<std::array<double, 2>> mix_share3(const std::uint8_t* p, const Rgb& from, const Rgb& a, const Rgb& b) {
  // p − from = s·(a − from) + t·(b − from).
  double uu = 0, uv = 0, vv = 0, uq = 0, vq = 0;
  for (std::size_t c = 0; c < 3; ++c) {
    const double u = a[c] - from[c];
    const double v = b[c] - from[c];
    const double q = p[c] - from[c];
    uu += u * u;
    uv += u * v;
    vv += v * v;
    uq += u * q;
    vq += v * q;
  }
  const double det = uu * vv - uv * uv;
  if (uu < kSameColour || vv < kSameColour || det < kSameColour * std::max(uu, vv)) return std::nullopt;
  const double s = (uq * vv - vq * uv) / det;
  const double t = (vq * uu - uq * uv) / det;
  double off = 0;
  for (std::size_t c = 0; c < 3; ++c) {
    const double d = p[c] - from[c] - s * (a[c] - from[c]) - t * (b[c] - from[c]);
    off += d * d;
  }
  if (off >= kSameColour) return std::nullopt;
  return std::array<double, 2>{s, t};
}

bool grid_border(const std::uint8_t* p, const Rgb& ground, const Rgb& fill, const std::optional<Rgb>& line) {
  if (line) {
    if (const auto share = mix_share3(p, ground, fill, *line)) return (*share)[0] + (*share)[1] > kSoftFillShare;
  }
  // The three on one line (a line of the ground's colour, or a shade of
  // the fill toward the ground): the fill's share against the ground
  // tells, and a pixel of the line's colour as the grid shows it, where
  // that stands clearly apart from the ground, is the screen's however
  // little of the fill it holds (the line on its last column).
  if (mix_share(p, ground, fill) >= kSoftFillShare) return true;
  return line && distance2(*line, ground) >= kGridLineApart && distance2(p, *line) < kSameColour;
}

}  // namespace tarnis::ledmap::analysis
