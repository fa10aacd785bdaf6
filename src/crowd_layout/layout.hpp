#pragma once
// Where every member of the animated audience stands or sits, as instanced
// crowd figures for the renderer.
//
// The audience fills areas on a jittered grid whose spacing follows the
// density: the barrier pens, or a rectangle in front of the main screen, or
// both, and optionally a sparser crowd outside the pens (kept 1.2 m off
// every barrier). Then the venue's seats and grandstand places are taken.
// Plan positions are in the main screen's frame: lateral along `side`,
// distance along `facing`, both from its `centre`; z is up; metres.
//
// One generator drives it all: a 64-bit xorshift state started from the
// seed, drawn in a fixed order (two draws per grid place, then the yaw and
// the look of each person placed), so the same model and settings always
// give the same people in the same order.
//
//   crowd_layout::CrowdPlacement crowd = crowd_layout::layout_crowd(
//       settings, frame, pens.get(), obstacles.get(), venue.get(), grid.get());
//   // crowd.lists[0] men, crowd.lists[1] and [2] women: the renderer's crowd input
//
// Settings come from the project document and may be crafted: ranges that are
// not numbers give an area nobody, counts are clamped before they become
// integers, and every area's grid walk is bounded (LayoutLimits); each cut
// logs one warning to "tarnis::crowd_layout".
//
// Runs on its caller's thread and only reads its inputs.

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "crowd_layout/looks.hpp"
#include "project/audience.hpp"
#include "project/frames.hpp"

namespace tarnis::occlusion {
class OcclusionGrid;
}
namespace tarnis::venue {
struct VenueInfo;
}

namespace tarnis::crowd_layout {

struct BarrierPens;
struct ObstacleMap;

// The audience, handed to the renderer and to the posing of the people near
// the camera.
struct CrowdPlacement {
  CrowdLists lists;  // 0 men; 1 and 2 women (two female figures)
  std::uint32_t frame_present = 1;
  project::ScreenFrame frame;  // the frame the places were measured in
  // Lateral min, max and distance min, max of all feet placed, metres; the
  // settings' ranges when nobody was placed; zero when the audience is off.
  std::array<float, 4> ranges{};
  std::uint64_t seated = 0;   // people on seats and grandstand places
  std::uint64_t outside = 0;  // people in the area outside the pens
};

enum class AreaKind : std::uint8_t { Rectangle = 0, Pens = 1 };

// One area to fill.
struct CrowdArea {
  std::pair<float, float> lateral{0.0F, 0.0F};   // min, max, metres
  std::pair<float, float> distance{0.0F, 0.0F};  // min, max, metres
  std::uint64_t target = 0;  // people wanted before the cap
  float floor = 0.0F;        // world z of the feet, metres
  AreaKind kind = AreaKind::Rectangle;
  bool outside = false;  // the sparser crowd around the pens

  bool operator==(const CrowdArea&) const = default;
};

// Work bounds of one layout against crafted settings.
struct LayoutLimits {
  std::uint64_t walk = 10'000'000;  // grid places looked at per area
};

// The generator state for `seed`: the seed XOR 0x9e3779b97f4a7c15.
inline std::uint64_t generator_start(std::uint32_t seed) { return std::uint64_t{seed} ^ 0x9e3779b97f4a7c15ULL; }

// Advances the state (xorshift 13, 7, 17) and returns its top 24 bits as a
// fraction in [0, 1).
inline float next_fraction(std::uint64_t& state) {
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  return static_cast<float>(state >> 40) * 0x1p-24F;
}

// The areas to fill, in order: [rect], [pens], [pens, outside],
// [rect, pens] or [rect, pens, outside] (or none for BarriersOnly without
// pens). `pens` is ignored for the Area layout.
std::vector<CrowdArea> crowd_areas(const project::CrowdSettings& settings, const project::ScreenFrame& frame,
                                   const BarrierPens* pens);

// The audience. Absent inputs are null. The caller has already put the
// measured audience floor into `settings.floor_z` when it wants it.
CrowdPlacement layout_crowd(const project::CrowdSettings& settings, const project::ScreenFrame& frame,
                            const BarrierPens* pens, const ObstacleMap* obstacles, const venue::VenueInfo* venue,
                            const occlusion::OcclusionGrid* grid, const LayoutLimits& limits = {});

}  // namespace tarnis::crowd_layout
