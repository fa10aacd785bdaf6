#pragma once
// A standard lighting rig for stage models that arrive without lights: moving
// heads under the model's trusses (or on three rows above the stage when no
// truss can carry them), blinders and strobes along the front, two follow
// spots at front of house.
//
// The rig's fixtures join the detection as ordinary groups and fixtures, so
// types, patch, light engine and bodies treat them like the model's own.
// Their group keys begin with "__vlm_rig_" and their instance identifiers
// count down from 2^64 - 5002, far from any identifier a model uses.
//
// World metres, z up; the stage frame is the one taken from the main screen.

#include <glm/vec3.hpp>

#include <cstdint>
#include <string_view>

#include "lights/detect.hpp"
#include "project/frames.hpp"

namespace tarnis::skp {
struct SkpModel;
}
namespace tarnis::scene {
struct Scene;
}
namespace tarnis::occlusion {
class OcclusionGrid;
}

namespace tarnis::lights::autorig {

// The identifier of the rig's first fixture; the next ones count down.
inline constexpr std::uint64_t kFirstRigId = 0 - std::uint64_t{5002};

// Whether a group key belongs to the rig.
bool is_rig_id(std::string_view key);

// Whether moving heads at `point` can hang there and see the stage: the
// point is free, and rays straight down and forward 45° down (along
// `facing`) run at least 2.9 m before meeting something.
bool aim_is_clear(const occlusion::OcclusionGrid& grid, glm::vec3 point, glm::vec3 facing);

// Rigs the model when it has at most five lights of its own (LED matrices,
// lasers and program-made fixtures do not count) and `rig_max` is not 0:
// appends the rig's groups and fixtures to `detection`. `deck_height` is the
// stage deck's top (metres); `grid`, when given, drops hang points whose
// view is blocked. Returns the number of the model's own lights. Logs one
// line on "tarnis::lights::autorig"; with TN_RIG_DEBUG set, writes what it
// saw of the trusses to standard error.
std::uint64_t auto_rig(detect::DetectionResult& detection, const skp::SkpModel& model, const scene::Scene& scene,
                       const project::StageFrame& frame, float deck_height, std::uint32_t rig_max,
                       const occlusion::OcclusionGrid* grid);

}  // namespace tarnis::lights::autorig
