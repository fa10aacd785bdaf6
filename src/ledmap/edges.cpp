#include "ledmap/edges.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

#include "ledmap/grid_lines.hpp"

namespace tarnis::ledmap::analysis {

Rgb EdgeFinder::fill_colour(const std::array<std::int64_t, 4>& box, const Rgb& mean) const {
  const Samples rows = samples(box[1], box[1] + box[3], p_.height);
  const Samples cols = samples(box[0], box[0] + box[2], p_.width);
  const std::int64_t right = std::min<std::int64_t>(box[0] + box[2], p_.width) - 1;
  const std::int64_t bottom = std::min<std::int64_t>(box[1] + box[3], p_.height) - 1;
  // The colour at the grid of points, and how many points are of it.
  // Staggered, each point is moved by two or three pixels each way, off
  // a line through the plain point.
  using Points = std::array<const std::uint8_t*, kEdgeSamples * kEdgeSamples>;
  auto point = [&](std::size_t j, std::size_t k, bool staggered) {
    std::int64_t r = rows[j];
    std::int64_t c = cols[k];
    if (staggered) {
      r = std::max(std::min(r + kStagger + static_cast<std::int64_t>(k % 2), bottom), rows[j]);
      c = std::max(std::min(c + kStagger + static_cast<std::int64_t>(j % 2), right), cols[k]);
    }
    return std::pair{c, r};
  };
  auto points_of = [&](bool staggered, Points& points) {
    std::size_t n = 0;
    for (std::size_t j = 0; j < rows.size(); ++j) {
      for (std::size_t k = 0; k < cols.size(); ++k) {
        const auto [c, r] = point(j, k, staggered);
        const std::uint8_t* p = at(c, r);
        if (!background(p, ground_)) points[n++] = p;
      }
    }
    return n;
  };
  auto commonest = [&](bool staggered) -> std::pair<Rgb, int> {
    std::array<std::uint16_t, kBins> bins{};
    Points points{};
    const std::size_t n = points_of(staggered, points);
    for (std::size_t i = 0; i < n; ++i) ++bins[bin(points[i])];
    if (n == 0) return {mean, 0};
    // Through a JPEG the panels' colour spreads over neighbouring bins,
    // while a fine grid's lines, tinted by the panels, may crowd one: each
    // bin counts with its neighbours, and the colour is the mean of the
    // points within the same-colour distance of the best bin's own.
    std::size_t top = 0;
    int best = -1;
    for (std::size_t b = 0; b < bins.size(); ++b) {
      if (bins[b] == 0) continue;
      constexpr int kShift = 8 - kColourBinBits;
      constexpr int kLast = kBinLevels - 1;
      const int r = static_cast<int>(b >> (2 * kShift));
      const int g = static_cast<int>(b >> kShift & kLast);
      const int bl = static_cast<int>(b & kLast);
      int around = 0;
      for (int dr = std::max(r - 1, 0); dr <= std::min(r + 1, kLast); ++dr) {
        for (int dg = std::max(g - 1, 0); dg <= std::min(g + 1, kLast); ++dg) {
          for (int db = std::max(bl - 1, 0); db <= std::min(bl + 1, kLast); ++db) {
            around += bins[static_cast<std::size_t>(dr << (2 * kShift) | dg << kShift | db)];
          }
        }
      }
      if (around > best) {
        best = around;
        top = b;
      }
    }
    std::array<int, 3> sums{};
    for (std::size_t i = 0; i < n; ++i) {
      if (bin(points[i]) != top) continue;
      for (std::size_t c = 0; c < 3; ++c) sums[c] += points[i][c];
    }
    const int count = bins[top];
    const Rgb centre{sums[0] / count, sums[1] / count, sums[2] / count};
    sums = {};
    int near = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (!same(points[i], centre)) continue;
      for (std::size_t c = 0; c < 3; ++c) sums[c] += points[i][c];
      ++near;
    }
    return {{sums[0] / near, sums[1] / near, sums[2] / near}, near};
  };
  // A panel grid whose step divides the points' spacing puts them all on
  // its lines, which hold no colour or the lines' own (or a tint of the
  // panels' that a JPEG lays on white lines), and staggered points may
  // fall on them as well. Where the two colours differ, the panels' is
  // the one met more often, at the points of both sets, with its four
  // neighbours of it too: a panel has an inside, a line has none.
  const auto plain = commonest(false);
  const auto staggered = commonest(true);
  if (plain.second == 0 || distance2(plain.first, staggered.first) < kSameColour) {
    return plain.second == 0 ? staggered.first : plain.first;
  }
  auto inside_of = [&](const Rgb& colour) {
    int n = 0;
    for (const bool moved : {false, true}) {
      for (std::size_t j = 0; j < rows.size(); ++j) {
        for (std::size_t k = 0; k < cols.size(); ++k) {
          const auto [c, r] = point(j, k, moved);
          if (c < 1 || r < 1 || c + 1 >= p_.width || r + 1 >= p_.height) continue;
          n += same(at(c, r), colour) && same(at(c - 1, r), colour) && same(at(c + 1, r), colour) &&
                       same(at(c, r - 1), colour) && same(at(c, r + 1), colour)
                   ? 1
                   : 0;
        }
      }
    }
    return n;
  };
  return inside_of(staggered.first) > inside_of(plain.first) ? staggered.first : plain.first;
}

Edges EdgeFinder::exact(const std::array<std::int64_t, 4>& box, const Rgb& colour, const Edges& limit, bool textured) const {
  Edges e{box[0], box[1], box[0] + box[2], box[1] + box[3]};
  const Samples rows = off_grid_lines(samples(e[1], e[3], p_.height), e[1], e[3], p_.height, true, e, colour);
  const Samples cols = off_grid_lines(samples(e[0], e[2], p_.width), e[0], e[2], p_.width, false, e, colour);
  // A line without the colour that keeps its brightness, at half the
  // samples or more, is the blur a JPEG lays on the colour beside a thin
  // dark grid line (its colour is kept at half resolution, its brightness
  // at full): it neither ends the look nor is an edge.
  const double colour_luma = luma(colour);
  const auto blurred = [&](const std::uint8_t* p) {
    return !ground_.is_ground(p) && std::abs(luma(p) - colour_luma) <= kLumaNoise &&
           distance2(p, colour) < 4 * kSameColour;
  };
  enum Line { kMiss, kBlurred, kMatch };
  // `alike`: the line keeps the fill's brightness (within a JPEG's ringing
  // round a stroke of that brightness) at half the samples or more, off
  // the ground, while the colour is met at fewer than half; `full`: the
  // colour is met at half the samples or more; `off`: at half the samples
  // or more, the ground or a colour of another brightness.
  struct Seen {
    Line line;
    bool alike;
    bool full;
    bool off;
    int met;  // samples where the colour is met
    int ink;  // samples neither the colour nor the ground
  };
  // A panel grid re-exported with smoothing blends each panel's border
  // into the grid line and the ground beside it, and a grid line spreads
  // over as many lines as the scaling made it wide. Inside a grid, a
  // border pixel taken as a mix of the fill, the line's colour and the
  // ground is the screen's where it holds less of the ground than of the
  // fill and the line together (a line on its last column too); where
  // those three colours lie on one line (a line of the ground's colour, or
  // a shade of the fill toward the ground), where it holds more of the
  // fill than of the ground.
  bool soft = false;
  std::optional<Rgb> line_colour;
  const Rgb ground_colour = ground_.colour();
  const auto fill_like = [&](const std::uint8_t* p) {
    if (same(p, colour)) return true;
    return soft && grid_border(p, ground_colour, colour, line_colour);
  };
  const auto line_of = [&](const Samples& across, auto pixel) {
    int n = 0;
    int met = 0;
    int bright = 0;
    int off = 0;
    int ink = 0;
    int blended = 0;  // border pixels of a grid, not the fill's own colour
    for (const std::int64_t a : across) {
      const std::uint8_t* p = pixel(a);
      const bool is_colour = same(p, colour);
      const bool border = !is_colour && fill_like(p);
      met += is_colour ? 1 : 0;
      blended += border ? 1 : 0;
      n += blurred(p) ? 1 : 0;
      const bool g = ground_.is_ground(p);
      ink += !g && !is_colour && !border ? 1 : 0;
      const bool near = std::abs(luma(p) - colour_luma) <= kLumaNear;
      off += g || (!near && !same(p, colour)) ? 1 : 0;
      bright += !g && near ? 1 : 0;
    }
    // A strip of panels blended at its border runs along the whole edge;
    // a JPEG's ringing tints a sample or two as much.
    if (2 * (met + blended) >= kEdgeSamples) {
      met += blended;
    } else {
      ink += blended;
    }
    const Line line = met > 0 ? kMatch : 2 * n >= kEdgeSamples ? kBlurred : kMiss;
    return Seen{line, 2 * met < kEdgeSamples && 2 * bright >= kEdgeSamples, 2 * met >= kEdgeSamples,
                2 * off >= kEdgeSamples, met, ink};
  };
  const auto column_matches = [&](std::int64_t c) {
    return line_of(rows, [&](std::int64_t r) { return at(c, r); });
  };
  const auto row_matches = [&](std::int64_t r) {
    return line_of(cols, [&](std::int64_t c) { return at(c, r); });
  };
  const std::int64_t width = p_.width;
  const std::int64_t height = p_.height;
  const Edges was = e;
  // Each edge is the outermost line where the colour is met, looked for
  // from within the margin inside the edge outward; two lines in a row
  // without the colour end the look, so that a box of the same colour a
  // few pixels away is not reached. The colour is first met within eight
  // margins of the edge (a strip of panels thinner than a working pixel
  // or two, cut off by a grid line, is lost in the working copy but not
  // here); once met, the look follows it as far as it goes: a fine grid
  // that the shrink blends into a moire leaves groups that hold only a
  // part of their screen, and its other panels run on in the picture.
  const std::int64_t reach = kLookMargins * m_ + kLookExtra;
  // The grid's lines as this screen shows them: runs of lines across the
  // box without the fill's own colour, with it on both sides. The widest
  // is how many lines without the fill the look steps over.
  const GridLines grid = grid_lines(p_, e, rows, cols, colour, ground_);
  soft = grid.runs > 0;
  line_colour = grid.colour;
  const int missed_lines = std::max(kMissedLines, grid.widest + 1);
  auto outermost = [missed_lines](std::int64_t from, std::int64_t to, std::int64_t far, std::int64_t step, const auto& matches) {
    std::optional<std::int64_t> edge;
    int misses = 0;
    // Past a line without the colour, the colour goes on only where it
    // holds more than half of the samples it held on the last line of the
    // fill: a strip of panels beyond a grid line runs along the whole
    // edge, while the outline of a neighbour drawn edge to edge, in a
    // colour like the fill's, runs along its own part of it, and the side
    // of an outline drawn across the edge holds a sample or two. Such
    // lines neither end the look nor move the edge, for as many lines as
    // a JPEG blurs beside a grid line.
    int last_met = 0;
    int partial = 0;
    int blurred_run = 0;
    int blurred_in_a_row = 0;
    // A stroke of the fill's brightness in another hue: its lines keep
    // the brightness, its core lacks the colour altogether and its sides,
    // blurred into the fill and the ground, show it at a few samples.
    // Three to five such lines in a row right past a line of the colour,
    // one of them without the colour at all, with the ground or another
    // brightness one or two lines further out (the stroke's colour
    // smeared into the ground), are a stroke whatever each shows of the
    // colour, and the edge stays where they begin. A fill whose colour the
    // JPEG shifts shows it at some samples of every line; a longer run is
    // a neighbour of a like brightness and colour (a gradient's next
    // shades), which the look goes on over.
    int alike_run = 0;
    bool core = false;  // a line of the run without the colour at all
    bool after_full = false;
    std::optional<std::int64_t> before_run;
    // Past a line without the colour, a strip of it no wider than an
    // outline with another fill right beyond (a run of ink wider than an
    // outline) is the outline of a neighbour drawn edge to edge in this
    // fill's colour, not a last strip of panels: that strip ends at the
    // ground, or at the screen's own outline and then the ground.
    std::optional<std::int64_t> before_gap;
    std::int64_t resumed = 0;
    auto neighbours_outline = [&] {
      if (!before_gap || (*edge - resumed) * step + 1 > kMaxGrow) return false;
      for (int k = 1; k <= kMaxGrow + 1; ++k) {
        const std::int64_t next = *edge + k * step;
        if (step > 0 ? next > far : next < far) return false;
        if (2 * matches(next).ink < kEdgeSamples) return false;
      }
      return true;
    };
    auto ends_next = [&](std::int64_t line) {
      for (int k = 1; k <= kMissedLines; ++k) {
        const std::int64_t next = line + k * step;
        if (step > 0 ? next > far : next < far) break;
        if (matches(next).off) return true;
      }
      return false;
    };
    for (std::int64_t line = from; step > 0 ? line <= far : line >= far; line += step) {
      if (!edge && (step > 0 ? line > to : line < to)) break;
      const Seen look = matches(line);
      if (edge && look.alike && (alike_run > 0 || after_full)) {
        if (alike_run++ == 0) {
          before_run = edge;
          core = false;
        }
        core = core || look.line != kMatch;
        if (alike_run >= kStrokeLinesMin && alike_run <= kStrokeLinesMax && core && ends_next(line)) return before_run;
      } else {
        alike_run = 0;
      }
      after_full = look.full;
      const Line seen = look.line;
      if (seen != kBlurred) blurred_in_a_row = 0;
      if (seen == kMatch && edge && misses > 0 && 2 * look.met <= last_met) {
        if (++partial > kBlurredLines) break;
        continue;
      }
      if (seen == kMatch) {
        if (edge && misses > 0) {
          before_gap = edge;
          resumed = line;
        }
        edge = line;
        misses = 0;
        blurred_run = 0;
        partial = 0;
        last_met = look.met;
      } else if (seen == kBlurred && ++blurred_run <= kBlurredLines) {
        ++blurred_in_a_row;
        continue;
      } else if (edge && seen == kBlurred && blurred_in_a_row >= kBlurredLines) {
        // A third line in a row of the fill's brightness without its
        // colour is no blur beside a grid line but a stroke of another
        // hue and the same brightness; its outer line, blurred into the
        // ground, may pass for the fill's colour and is no edge.
        break;
      } else if (edge && ++misses >= missed_lines) {
        break;
      }
    }
    return neighbours_outline() ? before_gap : edge;
  };
  // The look never passes the side a part of a cut group shares with
  // its other part.
  const std::int64_t left_end = std::max(std::int64_t{0}, limit[0]);
  const std::int64_t top_end = std::max(std::int64_t{0}, limit[1]);
  const std::int64_t right_end = std::min(width - 1, limit[2] - 1);
  const std::int64_t bottom_end = std::min(height - 1, limit[3] - 1);
  // A textured screen's box takes in the blur around it: without the
  // colour from a margin inside the edge outward, its last line lies
  // further in (on a small panel grid the look may begin on the last
  // strip of panels, which the blur took the colour off). The look goes
  // in another margin, never past the box's middle.
  const auto outermost_or_in = [&](std::int64_t from, std::int64_t to, std::int64_t far, std::int64_t step,
                                   const auto& matches, std::int64_t middle) {
    std::optional<std::int64_t> edge = outermost(from, to, far, step, matches);
    for (std::int64_t line = from - step, k = 0;
         textured && !edge && k < m_ && (step > 0 ? line >= middle : line <= middle);
         line -= step, ++k) {
      if (matches(line).line == kMatch) edge = line;
    }
    return edge;
  };
  const std::int64_t mid_x = (was[0] + was[2]) / 2;
  const std::int64_t mid_y = (was[1] + was[3]) / 2;
  if (const auto c = outermost_or_in(std::min(was[0] + m_, width - 1), std::max(was[0] - reach, left_end), left_end, -1,
                                     column_matches, mid_x)) {
    e[0] = *c;
  }
  if (const auto c = outermost_or_in(std::max<std::int64_t>(was[2] - m_, 0), std::min(was[2] + reach, right_end),
                                     right_end, 1, column_matches, mid_x)) {
    e[2] = *c + 1;
  }
  if (const auto r = outermost_or_in(std::min(was[1] + m_, height - 1), std::max(was[1] - reach, top_end), top_end, -1,
                                     row_matches, mid_y)) {
    e[1] = *r;
  }
  if (const auto r = outermost_or_in(std::max<std::int64_t>(was[3] - m_, 0), std::min(was[3] + reach, bottom_end),
                                     bottom_end, 1, row_matches, mid_y)) {
    e[3] = *r + 1;
  }
  // A strip of panels a pixel or two wide between a dark grid line and
  // a dark ground keeps none of its colour through a JPEG, which blurs
  // it into both: past the edge, a line that is not the colour's, then
  // one to three lines where half the samples are more of the colour
  // than of the ground, then the ground, and the edge takes the strip.
  // A stroke of a shade of the colour is the same from its first line
  // on, and stays outside.
  const Rgb ground = ground_.colour();
  auto share_of = [&](bool vertical, std::int64_t line, auto test) {
    int n = 0;
    for (int k = 0; k < kEdgeSamples; ++k) {
      const std::int64_t across = vertical ? rows[static_cast<std::size_t>(k)] : cols[static_cast<std::size_t>(k)];
      n += test(vertical ? at(line, across) : at(across, line)) ? 1 : 0;
    }
    return 2 * n >= kEdgeSamples;
  };
  // More of the colour than of the ground; by brightness alone too, since
  // a JPEG keeps a thin strip's brightness but halves its colour.
  const double ground_luma = luma(ground);
  const double fill_luma = luma(colour) - ground_luma;
  const auto mostly = [&](const std::uint8_t* p) {
    if (mix_share(p, ground, colour) >= 0.5) return true;
    if (std::abs(fill_luma) < kLumaBrightStrip || (luma(p) - ground_luma) / fill_luma < 0.5) return false;
    // By brightness, only with the fill's hue, however faded: the
    // strip's colour is the fill's blurred with the ground's and a grid
    // line's, while a stroke of its own hue (or a grey one) that lies
    // nearer the fill's brightness than the ground's is no strip.
    const std::array<double, 2> fill_hue = chroma_apart(colour, ground);
    const std::array<double, 2> hue = chroma_apart(p, ground);
    const double length = std::hypot(fill_hue[0], fill_hue[1]);
    if (length < kChromaApart) return true;
    const double along = (hue[0] * fill_hue[0] + hue[1] * fill_hue[1]) / length;
    const double off = std::abs(hue[0] * fill_hue[1] - hue[1] * fill_hue[0]) / length;
    return along >= kStripHue * length && off <= kChromaOffHue;
  };
  const auto on_ground = [&](const std::uint8_t* p) { return ground_.is_ground(p); };
  // The median share of the colour over the ground along a line.
  auto median_share = [&](bool vertical, std::int64_t line) {
    std::array<double, kEdgeSamples> shares{};
    for (int k = 0; k < kEdgeSamples; ++k) {
      const std::int64_t across = vertical ? rows[static_cast<std::size_t>(k)] : cols[static_cast<std::size_t>(k)];
      shares[static_cast<std::size_t>(k)] =
          std::max(0.0, mix_share(vertical ? at(line, across) : at(across, line), ground, colour));
    }
    std::nth_element(shares.begin(), shares.begin() + kEdgeSamples / 2, shares.end());
    return shares[kEdgeSamples / 2];
  };
  // Where fill and ground differ in brightness by a little only, a
  // strip's brightness, which the JPEG keeps, still tells it along a
  // line as a whole: the median brightness of the line's samples lies
  // by the fill's, three times nearer it than the ground's (or the
  // reverse for a line of the ground).
  auto median_luma = [&](bool vertical, std::int64_t line) {
    std::array<double, kEdgeSamples> lumas{};
    for (int k = 0; k < kEdgeSamples; ++k) {
      const std::int64_t across = vertical ? rows[static_cast<std::size_t>(k)] : cols[static_cast<std::size_t>(k)];
      const std::uint8_t* p = vertical ? at(line, across) : at(across, line);
      lumas[static_cast<std::size_t>(k)] = luma(p);
    }
    std::nth_element(lumas.begin(), lumas.begin() + kEdgeSamples / 2, lumas.end());
    return lumas[kEdgeSamples / 2];
  };
  const bool luma_apart = std::abs(fill_luma) >= kLumaStripApart;
  auto fill_bright = [&](bool vertical, std::int64_t line) {
    const double l = median_luma(vertical, line) - ground_luma;
    return luma_apart && 3 * std::abs(l - fill_luma) <= std::abs(l);
  };
  auto ground_bright = [&](bool vertical, std::int64_t line) {
    const double l = median_luma(vertical, line) - ground_luma;
    return luma_apart && 3 * std::abs(l) <= std::abs(l - fill_luma);
  };
  for (std::size_t side = 0; side < 4; ++side) {
    const bool vertical = side % 2 == 0;
    const std::int64_t step = side < 2 ? -1 : 1;
    const std::int64_t size = vertical ? width : height;
    const std::int64_t last = side < 2 ? e[side] : e[side] - 1;  // the edge's own line
    auto inside = [&](std::int64_t line) { return line >= 0 && line < size; };
    const std::int64_t parting = last + step;
    if (!inside(parting) || share_of(vertical, parting, mostly) || fill_bright(vertical, parting)) continue;
    // A strip line: more of the colour than of the ground, or, with a
    // good part of the fill's hue, of the fill's brightness.
    bool by_brightness = false;
    auto strip_line = [&](std::int64_t line) {
      if (share_of(vertical, line, mostly)) return true;
      const bool bright = fill_bright(vertical, line) && median_share(vertical, line) >= kStripShare;
      by_brightness = by_brightness || bright;
      return bright;
    };
    int strip = 0;
    while (strip < kStripLines && inside(parting + (strip + 1) * step) && strip_line(parting + (strip + 1) * step)) {
      ++strip;
    }
    const std::int64_t beyond = parting + (strip + 1) * step;
    if (strip == 0) continue;
    // The JPEG blurs the strip's colour into the first line of ground
    // too, at half resolution: where fill and ground are of one
    // brightness, nothing else tells them apart. A line with clearly
    // less of the colour than the strip, then the ground, is ground.
    auto blurred_ground = [&] {
      if (!inside(beyond + step) || !share_of(vertical, beyond + step, on_ground)) return false;
      double strip_share = 0;
      for (int k = 1; k <= strip; ++k) strip_share += median_share(vertical, parting + k * step);
      return 4 * strip * median_share(vertical, beyond) < 3 * strip_share;
    };
    // Found by brightness, the strip ends where the brightness turns
    // the ground's, however much of the colour the blur laid there.
    const bool dim_ground = by_brightness && ground_bright(vertical, beyond) && inside(beyond + step) &&
                            share_of(vertical, beyond + step, on_ground);
    if (inside(beyond) && !share_of(vertical, beyond, on_ground) && !blurred_ground() && !dim_ground) continue;
    e[side] = side < 2 ? beyond + 1 : beyond;
  }
  // A JPEG keeps brightness at full resolution but colour at half, and
  // blurs the colour of a screen's last line or two into what lies
  // beyond (a stroke of another hue, a grid line): one or two lines
  // beyond the edge that keep the fill's brightness at half the samples
  // or more and are not the ground, followed by a line of another
  // brightness, are the screen's still. A stroke of the fill's
  // brightness three lines wide or more is a stroke; a thinner one is
  // part of the screen in any case.
  for (std::size_t side = 0; side < 4; ++side) {
    const bool vertical = side % 2 == 0;
    const std::int64_t step = side < 2 ? -1 : 1;
    const std::int64_t size = vertical ? width : height;
    const std::int64_t first = side < 2 ? e[side] - 1 : e[side];  // the first line beyond
    auto usable = [&](std::int64_t line) {
      return line >= 0 && line < size && (side < 2 ? line >= limit[side] : line < limit[side]);
    };
    auto sample = [&](std::int64_t line, int k) {
      const std::int64_t across = vertical ? rows[static_cast<std::size_t>(k)] : cols[static_cast<std::size_t>(k)];
      return vertical ? at(line, across) : at(across, line);
    };
    // On paper, beside a fill of a hue of its own, the paper shaded (no
    // hue, lightening outward to the paper: a drop shadow) is not the
    // fill's colour blurred, which keeps a part of the fill's hue; nor is
    // a stroke of the opposite hue, which cancels the fill's in the blur.
    // A single such line may be that blur too.
    const std::array<double, 2> fill_hue = chroma_apart(colour, ground);
    const double hue_length = std::hypot(fill_hue[0], fill_hue[1]);
    auto no_hue = [&](const std::uint8_t* p) {
      const std::array<double, 2> hue = chroma_apart(p, ground);
      return std::abs(hue[0] * fill_hue[0] + hue[1] * fill_hue[1]) / hue_length < kStripHue * hue_length &&
             std::abs(hue[0] * fill_hue[1] - hue[1] * fill_hue[0]) / hue_length <= kChromaSmear;
    };
    auto paper_shade = [&](std::int64_t line, int k) {
      if (ground_ == Ground::Dark || hue_length < kChromaApart) return false;
      double last = 0;
      for (int j = 0; j < kShadowReach; ++j) {
        const std::int64_t at_line = line + j * step;
        if (at_line < 0 || at_line >= size) return j >= kShadowMin;
        const std::uint8_t* q = sample(at_line, k);
        if (ground_.is_ground(q)) return j >= kShadowMin;
        const double l = luma(q);
        if (!no_hue(q) || l < last - kLumaSmear || l >= ground_luma) return false;
        last = std::max(last, l);
      }
      return false;
    };
    auto bright_alike = [&](std::int64_t line) {
      int n = 0;
      for (int k = 0; k < kEdgeSamples; ++k) {
        const std::uint8_t* p = sample(line, k);
        // A dark fill's last line, its colour cancelled by a stroke of
        // the opposite hue, may pass for a dark ground; its brightness,
        // far from the ground's, tells it is not.
        const bool off_ground =
            !ground_.is_ground(p) || std::abs(luma(p) - ground_luma) >= kLumaClear;
        n += off_ground && std::abs(luma(p) - colour_luma) <= kLumaNoise && !paper_shade(line, k) ? 1 : 0;
      }
      return 2 * n >= kEdgeSamples;
    };
    int taken = 0;
    while (taken < kStripLines && usable(first + taken * step) && bright_alike(first + taken * step)) ++taken;
    const std::int64_t next = first + taken * step;
    if (taken == 0 || taken == kStripLines || !usable(next)) continue;
    // The last line taken is the fill's brightness more than that of
    // the line after it: a stroke within a few levels of the fill's
    // brightness is alike on both sides of that limit, and stays out.
    auto mean_luma = [&](std::int64_t line) {
      double sum = 0;
      for (int k = 0; k < kEdgeSamples; ++k) {
        const std::uint8_t* p = sample(line, k);
        sum += luma(p);
      }
      return sum / kEdgeSamples;
    };
    const double last_luma = mean_luma(next - step);
    const double next_luma = mean_luma(next);
    if (std::abs(next_luma - colour_luma) <= kLumaNoise || std::abs(last_luma - colour_luma) >= std::abs(last_luma - next_luma)) {
      continue;
    }
    e[side] = side < 2 ? next + 1 : next;
  }
  // Against a colour that is not the ground (a neighbour touching it, a
  // stroke too wide to grow over), a JPEG blurs the edge over a line or
  // two on each side: the line beyond the edge that is, at half the
  // samples or more, a mix of the fill and the colour a line further out
  // with more of the fill than of that colour is the fill's still.
  for (std::size_t side = 0; side < 4; ++side) {
    const bool vertical = side % 2 == 0;
    const std::int64_t step = side < 2 ? -1 : 1;
    const std::int64_t size = vertical ? width : height;
    const std::int64_t first = side < 2 ? e[side] - 1 : e[side];
    const std::int64_t second = first + step;
    if (second < 0 || second >= size || (side < 2 ? first < limit[side] : first >= limit[side])) continue;
    int n = 0;
    for (int k = 0; k < kEdgeSamples; ++k) {
      const std::int64_t across = vertical ? rows[static_cast<std::size_t>(k)] : cols[static_cast<std::size_t>(k)];
      const std::uint8_t* p = vertical ? at(first, across) : at(across, first);
      const std::uint8_t* q = vertical ? at(second, across) : at(across, second);
      if (ground_.is_ground(q) || same(q, colour)) continue;
      const double s = mix_share(p, Rgb{q[0], q[1], q[2]}, colour);
      n += s >= 0.5 ? 1 : 0;
    }
    if (2 * n >= kEdgeSamples) e[side] += step;
  }
  e[0] = std::max(e[0], limit[0]);
  e[1] = std::max(e[1], limit[1]);
  e[2] = std::min(e[2], limit[2]);
  e[3] = std::min(e[3], limit[3]);
  return e;
}

}  // namespace tarnis::ledmap::analysis
