#include "crowd_layout/layout.hpp"

#include <glm/geometric.hpp>
#include <glm/vec2.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "crowd_layout/ground.hpp"
#include "crowd_layout/pens.hpp"
#include "occlusion/grid.hpp"
#include "platform/memory.hpp"
#include "util/log.hpp"
#include "venue/venue.hpp"

namespace tarnis::crowd_layout {

namespace {

constexpr float kMinDensity = 0.01F;  // people per m²
constexpr float kMaxDensity = 4.0F;
constexpr float kOutsideSpacing = 1.25F;  // times the grid step
constexpr double kAreaCap = 60'000.0;     // people of the areas without the outside flag
constexpr double kOutsideCap = 40'000.0;
// Targets and grid sizes are clamped here before they become integers: far
// beyond any walk, and small enough that sums of a few stay exact.
constexpr double kMaxCount = 1e15;
constexpr float kJitter = 0.8F;      // of a grid step: ±0.4
constexpr float kWalkway = 1.2F;     // kept free along every barrier outside the pens
constexpr float kFrontSeat = 0.5F;   // seats this close to the screen plane stay empty
constexpr float kEmptySeat = 0.06F;
constexpr float kYawJitter = 0.6F;   // radians: ±0.3
constexpr float kLookBehind = 4.0F;  // everybody looks at a point this far behind the screen

std::shared_ptr<spdlog::logger> log() { return util::logger("tarnis::crowd_layout"); }

float density(const project::CrowdSettings& s) {
  // NaN reads as the least density.
  return s.density >= kMinDensity ? std::min(s.density, kMaxDensity) : kMinDensity;
}

bool finite_range(std::pair<float, float> r) { return std::isfinite(r.first) && std::isfinite(r.second); }

// A count worked out in double, clamped, truncated; 0 for negatives and NaN.
std::uint64_t to_count(double v) {
  if (!(v > 0.0)) return 0;
  if (v > kMaxCount) {
    log()->warn("crowd layout: a count of {:g} was cut to {:g}", v, kMaxCount);
    v = kMaxCount;
  }
  return static_cast<std::uint64_t>(v);
}

// Target of a rectangle of the given ranges at density d.
std::uint64_t rect_target(std::pair<float, float> lat, std::pair<float, float> dist, float d) {
  if (!finite_range(lat) || !finite_range(dist)) return 0;
  const double w = std::max(static_cast<double>(lat.second) - lat.first, 0.1);
  const double h = std::max(static_cast<double>(dist.second) - dist.first, 0.1);
  return to_count(w * h * d);
}

// Columns (or rows) of a grid of step g over extent e: at least 1.
double grid_count(float lo, float hi, float g) {
  const double e = std::max(static_cast<double>(hi) - lo, 0.1);
  return std::clamp(std::ceil(e / g), 1.0, kMaxCount);
}

glm::vec2 plan(const glm::vec3& v) { return {v.x, v.y}; }

// Lateral and distance of a plan point in `frame`.
glm::vec2 frame_coords(const project::ScreenFrame& frame, glm::dvec2 p) {
  const glm::dvec2 rel = p - glm::dvec2(frame.centre.x, frame.centre.y);
  return {static_cast<float>(glm::dot(rel, glm::dvec2(frame.side.x, frame.side.y))),
          static_cast<float>(glm::dot(rel, glm::dvec2(frame.facing.x, frame.facing.y)))};
}

// The frame box of the pen cells' bounding box (outer corners); false
// without a pen cell.
bool pens_box(const BarrierPens& pens, const project::ScreenFrame& frame, std::pair<float, float>& lat,
              std::pair<float, float>& dist) {
  if (pens.width == 0 || pens.height == 0 || pens.mask.size() != pens.width * pens.height) return false;
  std::uint64_t c0 = pens.width;
  std::uint64_t c1 = 0;
  std::uint64_t r0 = pens.height;
  std::uint64_t r1 = 0;
  for (std::uint64_t r = 0; r < pens.height; ++r) {
    const std::uint8_t* row = pens.mask.data() + r * pens.width;
    const std::uint8_t* first = std::find_if(row, row + pens.width, [](std::uint8_t m) { return m != 0; });
    if (first == row + pens.width) continue;
    const std::uint8_t* last =
        std::find_if(std::make_reverse_iterator(row + pens.width), std::make_reverse_iterator(row),
                     [](std::uint8_t m) { return m != 0; })
            .base() -
        1;
    c0 = std::min<std::uint64_t>(c0, static_cast<std::uint64_t>(first - row));
    c1 = std::max<std::uint64_t>(c1, static_cast<std::uint64_t>(last - row));
    r0 = std::min(r0, r);
    r1 = std::max(r1, r);
  }
  if (c0 > c1 || r0 > r1) return false;
  const double cell = pens.cell;
  const glm::dvec2 lo(pens.origin.x + static_cast<double>(c0) * cell, pens.origin.y + static_cast<double>(r0) * cell);
  const glm::dvec2 hi(pens.origin.x + static_cast<double>(c1 + 1) * cell,
                      pens.origin.y + static_cast<double>(r1 + 1) * cell);
  lat = {std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest()};
  dist = lat;
  for (const glm::dvec2 corner : {lo, glm::dvec2(hi.x, lo.y), glm::dvec2(lo.x, hi.y), hi}) {
    const glm::vec2 f = frame_coords(frame, corner);
    lat = {std::min(lat.first, f.x), std::max(lat.second, f.x)};
    dist = {std::min(dist.first, f.y), std::max(dist.second, f.y)};
  }
  return true;
}

// Yaw toward the point behind the screen, before its jitter.
float base_yaw(const project::ScreenFrame& frame, glm::vec2 feet) {
  const glm::vec2 look = plan(frame.centre) - kLookBehind * plan(frame.facing);
  const glm::vec2 v = look - feet;
  const float inv = 1.0F / glm::length(v);
  if (std::isfinite(inv) && inv > 0.0F) {
    const glm::vec2 n = v * inv;
    return std::atan2(n.x, -n.y);
  }
  return std::atan2(-frame.facing.x, frame.facing.y);
}

// Which raster rows hold barrier cells, and between which columns: a walkway
// test far from every barrier then costs a few row lookups instead of the
// (2k + 1)² samples of `BarrierPens::near_barrier`, which is asked only where
// some barrier row could reach (with a cell to spare for rounding), so the
// answer is the same.
class WalkwayFilter {
 public:
  WalkwayFilter(const BarrierPens& pens, float radius) : pens_(pens), radius_(radius) {
    if (!(pens.cell > 0.0F) || pens.width == 0 || pens.height == 0 ||
        pens.barrier.size() != pens.width * pens.height) {
      return;
    }
    const double k = std::ceil(static_cast<double>(radius) / pens.cell);
    // Far from the origin a float step passes a cell, and the samples may
    // land farther than one cell off: keep the plain test there.
    const double extent = std::max(std::abs(pens.origin.x), std::abs(pens.origin.y)) +
                          static_cast<double>(pens.width + pens.height) * pens.cell;
    if (!(k < 1e6) || !(extent < 1e5)) return;
    reach_ = static_cast<std::int64_t>(k) + 1;
    first_.assign(pens.height, -1);
    last_.assign(pens.height, -1);
    for (std::uint64_t r = 0; r < pens.height; ++r) {
      const std::uint8_t* row = pens.barrier.data() + r * pens.width;
      const std::uint8_t* end = row + pens.width;
      const std::uint8_t* f = std::find_if(row, end, [](std::uint8_t b) { return b != 0; });
      if (f == end) continue;
      const std::uint8_t* l =
          std::find_if(std::make_reverse_iterator(end), std::make_reverse_iterator(row), [](std::uint8_t b) {
            return b != 0;
          }).base() - 1;
      first_[r] = f - row;
      last_[r] = l - row;
    }
    usable_ = true;
  }

  bool near(float x, float y) const {
    if (!usable_) return pens_.near_barrier(x, y, radius_);
    const double cx = std::floor((static_cast<double>(x) - pens_.origin.x) / pens_.cell);
    const double cy = std::floor((static_cast<double>(y) - pens_.origin.y) / pens_.cell);
    if (!(std::abs(cx) < 1e15 && std::abs(cy) < 1e15)) return pens_.near_barrier(x, y, radius_);
    const auto c = static_cast<std::int64_t>(cx);
    const auto r = static_cast<std::int64_t>(cy);
    const auto height = static_cast<std::int64_t>(pens_.height);
    for (std::int64_t row = std::max<std::int64_t>(r - reach_, 0); row <= std::min(r + reach_, height - 1); ++row) {
      const auto i = static_cast<std::size_t>(row);
      if (first_[i] >= 0 && c + reach_ >= first_[i] && c - reach_ <= last_[i]) return pens_.near_barrier(x, y, radius_);
    }
    return false;
  }

 private:
  const BarrierPens& pens_;
  float radius_;
  bool usable_ = false;
  std::int64_t reach_ = 0;  // cells a sample can be away, plus one
  std::vector<std::int64_t> first_;  // per row: first barrier column, −1 for none
  std::vector<std::int64_t> last_;
};

class Placer {
 public:
  Placer(const project::CrowdSettings& settings, const project::ScreenFrame& frame, CrowdPlacement& out)
      : settings_(settings), frame_(frame), out_(out), uniform_(uniform_color(settings)),
        state_(generator_start(settings.seed)) {}

  float draw() { return next_fraction(state_); }

  void place(glm::vec3 feet, bool sit) {
    const float yaw = base_yaw(frame_, plan(feet)) + (draw() - 0.5F) * kYawJitter;
    person_style(out_.lists, state_, settings_, uniform_, feet, yaw, sit);
  }

 private:
  const project::CrowdSettings& settings_;
  const project::ScreenFrame& frame_;
  CrowdPlacement& out_;
  std::uint32_t uniform_;
  std::uint64_t state_;
};

}  // namespace

std::vector<CrowdArea> crowd_areas(const project::CrowdSettings& settings, const project::ScreenFrame& frame,
                                   const BarrierPens* pens) {
  const float d = density(settings);
  const bool barriers_only = settings.layout == project::CrowdLayout::BarriersOnly;
  CrowdArea rect{{settings.lateral[0], settings.lateral[1]},
                 {settings.distance[0], settings.distance[1]},
                 0,
                 settings.floor_z,
                 AreaKind::Rectangle,
                 false};
  auto finish_rect = [&] {
    rect.target = rect_target(rect.lateral, rect.distance, d);
    return rect;
  };
  std::vector<CrowdArea> areas;
  if (pens == nullptr || settings.layout == project::CrowdLayout::Area) {
    if (!barriers_only) areas.push_back(finish_rect());
    return areas;
  }
  if (pens->pen_count == 0 || !(pens->area > 1.0F)) {
    // Barriers that close no pen: the audience starts behind the first row.
    if (const auto line = front_barrier_line(*pens, frame, rect.lateral, rect.distance.second)) {
      rect.lateral = line->lateral;
      rect.distance.first = line->start;
      rect.floor = pens->floor;
    }
    if (!barriers_only) areas.push_back(finish_rect());
    return areas;
  }
  CrowdArea pen_area{{}, {}, 0, pens->floor, AreaKind::Pens, false};
  if (!pens_box(*pens, frame, pen_area.lateral, pen_area.distance)) {
    if (!barriers_only) areas.push_back(finish_rect());
    return areas;
  }
  pen_area.target = to_count(static_cast<double>(d) * pens->area);

  const float c = pens->coverage(frame, rect.lateral, rect.distance);
  const double rect_area = std::max(static_cast<double>(rect.lateral.second) - rect.lateral.first, 0.1) *
                           std::max(static_cast<double>(rect.distance.second) - rect.distance.first, 0.1);
  const bool rect_first = c <= 0.25F && static_cast<double>(pens->area) * c / std::max(rect_area, 1.0) <= 0.15;
  if (rect_first && !barriers_only) areas.push_back(finish_rect());
  areas.push_back(pen_area);
  if (settings.outside) {
    CrowdArea out{{std::min(pen_area.lateral.first, rect.lateral.first) - 8.0F,
                   std::max(pen_area.lateral.second, rect.lateral.second) + 8.0F},
                  {pen_area.distance.first + 1.0F, std::max(pen_area.distance.second, rect.distance.second) + 10.0F},
                  0,
                  pens->floor,
                  AreaKind::Rectangle,
                  true};
    if (finite_range(out.lateral) && finite_range(out.distance)) {
      const float g = std::sqrt(1.0F / d) * kOutsideSpacing;
      out.target = to_count(std::min(grid_count(out.lateral.first, out.lateral.second, g) *
                                         grid_count(out.distance.first, out.distance.second, g),
                                     kOutsideCap));
    }
    areas.push_back(out);
  }
  return areas;
}

CrowdPlacement layout_crowd(const project::CrowdSettings& settings, const project::ScreenFrame& frame,
                            const BarrierPens* pens, const ObstacleMap* obstacles, const venue::VenueInfo* venue,
                            const occlusion::OcclusionGrid* grid, const LayoutLimits& limits) {
  CrowdPlacement out;
  out.frame = frame;
  if (!settings.enabled) return out;

  const float d = density(settings);
  const float s = std::sqrt(1.0F / d);
  const bool with_pens = pens != nullptr && settings.layout != project::CrowdLayout::Area;
  const std::vector<CrowdArea> areas = crowd_areas(settings, frame, pens);

  double total = 0.0;
  for (const CrowdArea& a : areas) {
    if (!a.outside) total += static_cast<double>(a.target);
  }
  const double keep = total > kAreaCap ? kAreaCap / total : 1.0;

  // Room for everybody who may come, split as the figure draws will split
  // them: growing the lists would copy them several times over.
  double expected = 0.0;
  for (const CrowdArea& a : areas) {
    expected += a.outside ? static_cast<double>(a.target) : std::floor(static_cast<double>(a.target) * keep);
  }
  if (venue != nullptr && settings.stands) {
    expected += static_cast<double>(venue->seats.size() + venue->stands.size());
  }
  const std::array<double, 3> shares = settings.mix == project::GenderMix::Men     ? std::array<double, 3>{1.0, 0.0, 0.0}
                                       : settings.mix == project::GenderMix::Women ? std::array<double, 3>{0.0, 0.65, 0.35}
                                                                                   : std::array<double, 3>{0.5, 0.325, 0.175};
  for (std::size_t l = 0; l < 3; ++l) {
    auto n = static_cast<std::size_t>(std::min(expected * shares[l] * 1.05 + 64.0, 400'000.0));
    // Megabytes of fresh memory fault in a page at a time, a thousand faults
    // for 100,000 people; in large pages it is a handful. Large pages need
    // whole aligned 2 MiB blocks, so a big list gets 2 MiB of address space
    // to spare (untouched, it costs nothing).
    constexpr std::size_t kLargePage = std::size_t{2} << 20;
    if (n * sizeof(render::CrowdInstance) >= kLargePage) n += kLargePage / sizeof(render::CrowdInstance);
    out.lists[l].reserve(n);
    platform::advise_large_pages(out.lists[l].data(), n * sizeof(render::CrowdInstance));
  }

  Placer placer(settings, frame, out);
  std::optional<WalkwayFilter> walkway;
  for (const CrowdArea& a : areas) {
    if (!finite_range(a.lateral) || !finite_range(a.distance) || !std::isfinite(a.floor)) {
      log()->warn("crowd layout: an area whose range is not a number stays empty");
      continue;
    }
    const float g = a.outside ? kOutsideSpacing * s : s;
    const double columns = grid_count(a.lateral.first, a.lateral.second, g);
    const double rows = grid_count(a.distance.first, a.distance.second, g);
    const std::uint64_t target =
        a.outside ? to_count(std::min(columns * rows, kOutsideCap)) : to_count(std::floor(a.target * keep));
    const auto n_columns = static_cast<std::uint64_t>(columns);
    const auto n_rows = static_cast<std::uint64_t>(rows);
    std::uint64_t placed = 0;
    std::uint64_t walked = 0;
    for (std::uint64_t r = 0; r < n_rows && placed < target; ++r) {
      for (std::uint64_t c = 0; c < n_columns && placed < target; ++c) {
        if (walked == limits.walk) {
          log()->warn("crowd layout: an area's walk stopped after {} places with {} people", walked, placed);
          r = n_rows;
          break;
        }
        ++walked;
        const float u1 = placer.draw();
        const float u2 = placer.draw();
        const float lateral = ((u1 - 0.5F) * kJitter + static_cast<float>(c) + 0.5F) * g + a.lateral.first;
        const float distance = ((u2 - 0.5F) * kJitter + static_cast<float>(r) + 0.5F) * g + a.distance.first;
        glm::vec3 p = frame.centre + lateral * frame.side + distance * frame.facing;
        p.z = a.floor + distance * frame.facing.z + lateral * frame.side.z;

        if (obstacles != nullptr && obstacles->blocked(p.x, p.y)) continue;
        if (with_pens) {
          if (a.kind == AreaKind::Pens) {
            if (!pens->in_pen(p.x, p.y)) continue;
          } else if (a.outside) {
            if (!walkway) walkway.emplace(*pens, kWalkway);
            if (pens->in_pen(p.x, p.y) || walkway->near(p.x, p.y)) continue;
            if (grid != nullptr &&
                (grid->is_solid(p + glm::vec3(0, 0, 0.9F)) || grid->is_solid(p + glm::vec3(0, 0, 1.5F)))) {
              continue;
            }
          } else if (pens->in_pen(p.x, p.y) || pens->on_barrier(p.x, p.y)) {
            continue;
          }
        }
        placer.place(p, false);
        ++placed;
        if (a.outside) ++out.outside;
      }
    }
  }

  if (venue != nullptr && settings.stands) {
    const glm::vec2 centre = plan(frame.centre);
    const glm::vec2 facing = plan(frame.facing);
    auto usable = [&](const glm::vec3& p) { return glm::dot(plan(p) - centre, facing) > kFrontSeat; };
    for (const glm::vec3& seat : venue->seats) {
      if (!usable(seat)) continue;
      if (placer.draw() < kEmptySeat) continue;
      placer.place(seat, settings.sit);
      ++out.seated;
    }
    const float cell = std::isfinite(venue->cell) ? venue->cell : 0.5F;
    const float fill = std::clamp(d * 1.4F * cell * cell, 0.1F, 1.0F);
    for (const glm::vec3& place : venue->stands) {
      if (!usable(place)) continue;
      if (placer.draw() >= fill) continue;
      const float ux = placer.draw();
      const float uy = placer.draw();
      placer.place({place.x + (ux - 0.5F) * 0.4F * cell, place.y + (uy - 0.5F) * 0.4F * cell, place.z}, settings.sit);
      ++out.seated;
    }
  }

  bool anybody = false;
  std::array<float, 4> ranges{std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest(),
                              std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest()};
  for (const auto& list : out.lists) {
    for (const render::CrowdInstance& person : list) {
      const glm::vec2 f = frame_coords(frame, {person.pos_yaw.x, person.pos_yaw.y});
      ranges = {std::min(ranges[0], f.x), std::max(ranges[1], f.x), std::min(ranges[2], f.y),
                std::max(ranges[3], f.y)};
      anybody = true;
    }
  }
  out.ranges = anybody ? ranges
                       : std::array<float, 4>{settings.lateral[0], settings.lateral[1], settings.distance[0],
                                              settings.distance[1]};
  return out;
}

}  // namespace tarnis::crowd_layout
