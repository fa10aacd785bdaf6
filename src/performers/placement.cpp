/*
 * Decides where singers and dancers stand and turns them into crowd instances. layout() finds the
 * front row on the centre line, places singers behind it and then fills rows of dancers toward the
 * screen, with place_one() rejecting spots off the deck or too close to somebody.
 * place_performers() uses the hand-made list when there is one and the layout otherwise, and
 * returns the singers' positions. custom_from_layout() converts a layout into such a hand-made
 * list; both paths rely on the order of the placements, because a dancer's index helps choose the
 * figure.
 */
#include "performers/placement.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "performers/stage_area.hpp"

namespace tarnis::performers {
namespace {

constexpr std::uint32_t kMaxSingers = 4;
constexpr std::uint32_t kMaxDancers = 24;
constexpr int kDancerRows = 7;
// With kStep this lets a performer move back at most 15 * 0.3 = 4.5 m from the wanted spot.
constexpr int kTries = 16;
constexpr float kStep = 0.3F;          // back toward the screen per try, metres
constexpr float kFrontRadius = 0.4F;   // room needed at the front row
constexpr float kRadius = 0.35F;       // room a performer needs
constexpr float kSpacing = 0.8F;       // nearest two performers may stand
constexpr float kBehindFront = 1.6F;   // singers stand this far behind the front row
constexpr std::uint32_t kHair = 0x050607;
constexpr std::array<std::array<float, 3>, 3> kSkin{{{0.91F, 0.75F, 0.63F}, {0.84F, 0.67F, 0.53F}, {0.75F, 0.57F, 0.43F}}};
constexpr std::array<float, 3> kManPants{0.05F, 0.05F, 0.06F};

// Clamps, sending NaN to the low end so a bad project value stays drawable.
float clamp_value(float v, float lo, float hi) {
  if (!(v >= lo)) return lo;
  return std::min(v, hi);
}

// The first component goes into the lowest byte, fractions are cut off and the top byte stays
// zero: {1, 0.5, 0} becomes 0x007FFF.
std::uint32_t pack(const std::array<float, 3>& c) {
  std::uint32_t out = 0;
  for (int k = 0; k < 3; ++k) {
    out |= static_cast<std::uint32_t>(clamp_value(c[static_cast<std::size_t>(k)], 0.0F, 1.0F) * 255.0F) << (8 * k);
  }
  return out;
}

// The height comes from the deck, not from the screen's centre; a tilted frame adds its slope.
glm::vec3 world_at(const StageArea& area, float lateral, float distance) {
  const project::ScreenFrame& f = area.frame;
  glm::vec3 p = f.centre + f.side * lateral + f.facing * distance;
  p.z = area.deck_z + f.side.z * lateral + f.facing.z * distance;
  return p;
}

// Yaw 0 looks along -y and a quarter turn (pi / 2) along +x.
float facing_yaw(const project::ScreenFrame& f) { return std::atan2(f.facing.x, -f.facing.y); }

// Measures in plan, ignoring height. Exactly kSpacing apart is still too close, and an empty list
// accepts any spot with finite coordinates.
bool far_from_all(const std::vector<LayoutPlacement>& placed, const glm::vec3& p) {
  return std::all_of(placed.begin(), placed.end(), [&](const LayoutPlacement& q) {
    const float dx = q.position.x - p.x, dy = q.position.y - p.y;
    return std::sqrt(dx * dx + dy * dy) > kSpacing;
  });
}

// Steps back from `start` toward the screen until the spot is on the deck
// and clear of everybody placed; false when the deck runs out first.
bool place_one(const StageArea& area, std::vector<LayoutPlacement>& placed, float lateral, float start,
               std::uint8_t kind) {
  for (int t = 0; t < kTries; ++t) {
    const float d = start - kStep * static_cast<float>(t);
    // Stops half a metre short of the grid's near end. The negated test also ends the search for a
    // NaN distance.
    if (!(d >= area.dist0 + 0.5F)) return false;
    // A spot off the deck does not end the search, since there may be deck farther back.
    if (!area.on_deck(lateral, d, kRadius)) continue;
    const glm::vec3 p = world_at(area, lateral, d);
    if (!far_from_all(placed, p)) continue;
    placed.push_back({p, kind});
    return true;
  }
  return false;
}

bool dancer_female(const project::PerformerSettings& s, std::size_t j) {
  if (s.dancer_mix == 1) return true;
  if (s.dancer_mix == 2) return false;
  // j counts through all placements, singers included: after a single singer the first dancer has
  // j = 1 and is male.
  return j % 2 == 0;
}

// The automatic performers' private generator: 32-bit xorshift.
std::uint32_t step(std::uint32_t& x) {
  // The state must not be zero, because shifts and xors would keep it there.
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}

float fraction(std::uint32_t x) { return static_cast<float>(x % 10000U) / 10000.0F; }

}  // namespace

std::vector<LayoutPlacement> layout(const project::PerformerSettings& settings, const StageArea& area) {
  std::vector<LayoutPlacement> placed;
  if (!settings.enabled) return placed;
  std::optional<float> front;
  // Runs from the row farthest from the screen inward, so the first fit is the front. Testing
  // before decrementing keeps the unsigned counter from wrapping and copes with zero rows.
  for (std::uint32_t r = area.rows; r-- > 0;) {
    const float d = (static_cast<float>(r) + 0.5F) * area.cell + area.dist0;
    if (area.on_deck(0.0F, d, kFrontRadius)) {
      front = d;
      break;
    }
  }
  if (!front) return placed;
  const float base = *front - kBehindFront;

  const std::uint32_t singers = std::min(settings.singers, kMaxSingers);
  for (std::uint32_t k = 0; k < singers; ++k) {
    // Centres the row on lateral 0: two singers stand at -0.9 and 0.9, three at -1.8, 0 and 1.8.
    const float lateral = (static_cast<float>(k) - static_cast<float>(singers - 1) / 2.0F) * 1.8F;
    // The result is ignored, so a singer without a free spot is left out. Singers go before
    // dancers and therefore get first choice and the lowest indices.
    place_one(area, placed, lateral, base, 1);
  }

  const std::uint32_t dancers = std::min(settings.dancers, kMaxDancers);
  const float lat_end = area.lat0 + static_cast<float>(area.cols) * area.cell;
  std::uint32_t stood = 0;
  for (int k = 1; k <= kDancerRows && stood < dancers; ++k) {
    // Row k offers 2k + 2 slots, 70 over the seven rows, so slots that fail can be made up farther
    // back.
    for (int s = 0; s < 2 * k + 2 && stood < dancers; ++s) {
      const float sign = s % 2 == 0 ? 1.0F : -1.0F;
      // Slots alternate sides and move outward: 1.2, -1.2, 2.6, -2.6.
      float lateral = sign * (1.2F + 1.4F * static_cast<float>(s / 2));
      if (k % 2 == 0) lateral += sign * 0.5F;  // even rows stand in the gaps
      if (!(lateral >= area.lat0 && lateral < lat_end)) continue;
      if (place_one(area, placed, lateral, base - 1.4F * static_cast<float>(k), 0)) ++stood;
    }
  }
  return placed;
}

std::vector<glm::vec3> place_performers(crowd_layout::CrowdLists& lists, const project::PerformerSettings& settings,
                                        const StageArea& area, std::uint32_t seed) {
  std::vector<glm::vec3> singers;
  if (!settings.enabled) return singers;
  const float yaw = facing_yaw(area.frame);

  if (!settings.custom.empty()) {
    for (std::size_t i = 0; i < settings.custom.size(); ++i) {
      const project::Performer& p = settings.custom[i];
      // Hand-made positions are taken as they are, without the deck and spacing tests of the
      // automatic layout.
      const glm::vec3 pos = world_at(area, p.x, p.d);
      render::CrowdInstance inst;
      inst.pos_yaw = {pos, yaw + p.turn * std::numbers::pi_v<float> / 180.0F};
      const auto gesture = static_cast<float>(static_cast<int>(p.gesture));
      inst.style = {clamp_value(p.height, 0.7F, 1.3F), clamp_value(p.walk, 0.0F, 12.0F), 1.0F, 4.0F + gesture};
      // Widened to 64 bits so that seed + i cannot wrap; seed 5 and i 2 give tone 1.
      const std::size_t tone = static_cast<std::size_t>((static_cast<std::uint64_t>(seed) + i) % 3U);
      inst.colors = {pack(p.shirt), pack(p.pants), pack(kSkin[tone]), kHair};
      // List 0 takes men, 1 women without a dress and 2 women in one; the automatic branch below
      // picks its lists to match.
      const std::size_t list = !p.female ? 0 : (p.dress ? 2 : 1);
      lists[list].push_back(inst);
      if (p.singer) singers.push_back(pos);
    }
    return singers;
  }

  const std::vector<LayoutPlacement> placed = layout(settings, area);
  // The low bit is forced on to keep the generator's state from being zero.
  std::uint32_t x = (seed * 0x9E3779B1U) | 1U;
  for (std::size_t j = 0; j < placed.size(); ++j) {
    const LayoutPlacement& pl = placed[j];
    // Each performer draws twice, tone first and then scale. Adding, dropping or swapping a draw
    // changes the look of those after it for the same seed.
    const auto tone = static_cast<std::size_t>(std::min(std::floor(fraction(step(x)) * 3.0F), 2.0F));
    const float scale = 1.0F + fraction(step(x)) * 0.04F;
    render::CrowdInstance inst;
    inst.pos_yaw = {pl.position, yaw};
    std::size_t list = 0;
    std::array<float, 3> shirt{}, pants{};
    float action = 0.0F;
    if (pl.kind == 1) {
      list = settings.singer_female ? 2 : 0;
      shirt = settings.singer_color;
      pants = settings.singer_female ? settings.singer_color : kManPants;
      action = 4.0F;
      singers.push_back(pl.position);
    } else {
      list = dancer_female(settings, j) ? 1 : 0;
      shirt = pants = settings.dancer_color;
      action = 5.0F;
    }
    inst.style = {scale, 0.0F, 1.0F, action};
    inst.colors = {pack(shirt), pack(pants), pack(kSkin[tone]), kHair};
    lists[list].push_back(inst);
  }
  return singers;
}

std::vector<project::Performer> custom_from_layout(const std::vector<LayoutPlacement>& placements,
                                                   const project::PerformerSettings& settings,
                                                   const project::ScreenFrame& frame) {
  std::vector<project::Performer> out;
  out.reserve(placements.size());
  for (std::size_t j = 0; j < placements.size(); ++j) {
    const LayoutPlacement& pl = placements[j];
    const float dx = pl.position.x - frame.centre.x, dy = pl.position.y - frame.centre.y;
    project::Performer p;
    // Undoes world_at() by projecting the plan offset onto the frame's axes, which is exact when
    // these are level, of unit length and at right angles. Height is dropped, as world_at() works
    // it out again from the deck.
    p.x = dx * frame.side.x + dy * frame.side.y;
    p.d = dx * frame.facing.x + dy * frame.facing.y;
    p.turn = 0.0F;
    p.singer = pl.kind == 1;
    if (p.singer) {
      p.gesture = project::Gesture::Sing;
      p.female = settings.singer_female;
      p.dress = settings.singer_female;
      p.shirt = settings.singer_color;
      p.pants = settings.singer_female ? settings.singer_color : kManPants;
    } else {
      p.gesture = project::Gesture::Dance;
      // Passing the same index as place_performers() keeps each dancer's figure unchanged after
      // conversion.
      p.female = dancer_female(settings, j);
      p.dress = false;
      p.shirt = p.pants = settings.dancer_color;
    }
    p.height = 1.0F;
    p.walk = 0.0F;
    out.push_back(p);
  }
  return out;
}

std::vector<project::Performer> positions_for(const project::PerformerSettings& settings, const StageArea& area) {
  // Works on a copy switched on, because layout() returns nothing for disabled settings. An
  // existing hand-made list has no influence, as layout() does not read it.
  project::PerformerSettings on = settings;
  on.enabled = true;
  return custom_from_layout(layout(on, area), on, area.frame);
}

}  // namespace tarnis::performers
