#pragma once
// Fixtures the program adds by itself on and above the stage deck: a row of
// LED matrices behind the performers and two rows of lasers. They join the
// detected fixtures as groups whose keys begin with "__vlm_", so the light
// engine patches, drives and draws them like any other; their instance ids
// count down from the top of the u64 range so they never meet a model's ids.

#include <glm/vec3.hpp>

#include <cstdint>

namespace tarnis::lights::detect {
struct DetectionResult;
}

namespace tarnis::performers {

struct StageArea;

inline constexpr const char* kLaserFrontKey = "__vlm_laser_front";
inline constexpr const char* kLaserTopKey = "__vlm_laser_top";
inline constexpr const char* kLedMatrixKey = "__vlm_led_matrix";

// Appends up to `count` LED matrices (at most 256) of `grid` × `grid` cells
// (grid taken within 2..8) about 5 m behind the deck's front edge, spread
// over the screen's width. Nothing when the model already has a matrix, the
// count or grid is empty, or no matrix finds a deck cell.
void auto_led_matrix(lights::detect::DetectionResult& fixtures, const StageArea& area, std::uint32_t count,
                     std::uint32_t grid, float screen_width);

// Appends a row of up to 16 front lasers near the deck's front edge and a
// row of up to 8 top lasers above `top_point` (the middle of the main
// screen's top edge, world metres). Nothing at all when the model already
// has a laser.
void auto_lasers(lights::detect::DetectionResult& fixtures, const StageArea& area, std::uint32_t front_count,
                 std::uint32_t top_count, glm::vec3 top_point, float screen_width);

}  // namespace tarnis::performers
