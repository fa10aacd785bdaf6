#pragma once
// The renderer's pipelines, bind-group layouts and pipeline layouts by typed
// id, so a wrong name fails to compile instead of throwing when a pass first
// runs.
//
// To add a pipeline: add its id before `Count` in its enum, its label in the
// same place of the label table below (the static_assert catches a missing
// one), then its recipe where the renderer makes its pipelines; the label
// names the GL program (debuggers and tests see it). An effects pipeline
// needs only its id and its entry in the effects chain's table. A layout is
// added the same way: its id, its label in the same place, and its entries
// (or its groups) where the renderer makes the layouts.

#include <array>
#include <cstddef>
#include <string_view>

namespace tarnis::render {

// The renderer's own pipelines.
enum class PipelineId : std::size_t {
  // Bloom chain and mip levels.
  Prefilter,
  Down,
  Up,
  BlitDown4,
  Mip,
  // Picking.
  Pick,
  PickScreen,
  PickFixture,
  // The beams pass.
  Beam,
  Glow,
  Lasers,
  Particles,
  BeamDist,
  BeamUp,
  // The main pass (multisampled: their sample count follows the settings).
  Crowd,
  People,
  Fixture,
  TwoSided,
  FrontOnly,
  Blended,
  Edges,
  Screen,
  Gauze,
  Ground,
  // The software path's opaque faces: their depth first, then shaded where
  // they are nearest.
  DepthTwoSided,
  DepthFrontOnly,
  TwoSidedAfterDepth,
  FrontOnlyAfterDepth,
  Count
};

inline constexpr std::size_t kPipelineCount = static_cast<std::size_t>(PipelineId::Count);

inline constexpr std::array<std::string_view, kPipelineCount> kPipelineLabels = {
    "fs_prefilter", "fs_down",   "fs_up",     "blit_down4", "mip",       "pick",   "pick_screen", "pick_fixture",
    "beam",         "glow",      "lasers",    "particles",  "beam_dist", "beam_up", "crowd",      "people",
    "fixture",      "fs_double", "fs_single", "fs_blend",   "edges",     "screen", "gauze",       "ground",
    "depth_double", "depth_single", "fs_double_after_depth", "fs_single_after_depth",
};
static_assert(kPipelineLabels.back() == "fs_single_after_depth", "one label per pipeline id, in the enum's order");

constexpr std::string_view pipeline_label(PipelineId id) { return kPipelineLabels[static_cast<std::size_t>(id)]; }
constexpr std::size_t index_of(PipelineId id) { return static_cast<std::size_t>(id); }

// The effects chain's pipelines, each named after its fragment entry of the
// effects module (the accumulating streak pass reuses the streak entry).
enum class FxPipelineId : std::size_t {
  Ao,
  AoApply,
  Haze,
  HazeApply,
  Streak,
  StreakAdd,
  Lum,
  Down4,
  Atmo,
  Final,
  Count
};

inline constexpr std::size_t kFxPipelineCount = static_cast<std::size_t>(FxPipelineId::Count);

constexpr std::size_t index_of(FxPipelineId id) { return static_cast<std::size_t>(id); }

// The bind-group layouts of the renderer's own groups (the effects chain
// keeps its own).
enum class GroupLayoutId : std::size_t { Frame, Beam, BeamUp, Material, Screen, Post, Mip, Crowd, People, Count };

inline constexpr std::size_t kGroupLayoutCount = static_cast<std::size_t>(GroupLayoutId::Count);

inline constexpr std::array<std::string_view, kGroupLayoutCount> kGroupLayoutLabels = {
    "frame_bgl", "beam_bgl", "beam_up_bgl", "material_bgl", "screen_bgl", "post_bgl", "mip_bgl", "crowd_bgl",
    "people_bgl",
};
static_assert(kGroupLayoutLabels.back() == "people_bgl", "one label per group layout id, in the enum's order");

constexpr std::string_view group_layout_label(GroupLayoutId id) {
  return kGroupLayoutLabels[static_cast<std::size_t>(id)];
}
constexpr std::size_t index_of(GroupLayoutId id) { return static_cast<std::size_t>(id); }

// The pipeline layouts: which groups a pipeline's shaders see.
enum class PipelineLayoutId : std::size_t {
  Scene,
  Screen,
  Post,
  Mip,
  Pick,
  Ground,
  Fixture,
  Crowd,
  People,
  Beam,
  BeamUp,
  Count
};

inline constexpr std::size_t kPipelineLayoutCount = static_cast<std::size_t>(PipelineLayoutId::Count);

inline constexpr std::array<std::string_view, kPipelineLayoutCount> kPipelineLayoutLabels = {
    "scene_layout",   "screen_layout", "post_layout",   "mip_layout",  "pick_layout",   "ground_layout",
    "fixture_layout", "crowd_layout",  "people_layout", "beam_layout", "beam_up_layout",
};
static_assert(kPipelineLayoutLabels.back() == "beam_up_layout", "one label per pipeline layout id, in the enum's order");

constexpr std::string_view pipeline_layout_label(PipelineLayoutId id) {
  return kPipelineLayoutLabels[static_cast<std::size_t>(id)];
}
constexpr std::size_t index_of(PipelineLayoutId id) { return static_cast<std::size_t>(id); }

}  // namespace tarnis::render
