#pragma once
// C++ references of the shading library's functions, written from their
// definitions, for comparison with what the GPU computes.

#include <cstdint>
#include <span>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "render/fx.hpp"
#include "render/records.hpp"

namespace tarnis::render::reference {

float aces_fit_curve(float v);
glm::vec3 aces_hill(glm::vec3 c);
glm::vec3 tonemap(glm::vec3 c, float spectrum);
float aces_fit_inverse(float y);
float sanitize(float x);
glm::vec3 lux_ramp(float t);
float srgb_encode(float c);
float ign(glm::vec2 px);

// Haze density with the frame's lanes and the 64^3 noise volume sampled
// trilinearly with wrapping, as the GPU's sampler does.
float haze_density(glm::vec3 p, const Frame& frame, std::span<const std::uint8_t> noise);

// Fixture visibility over a shadow atlas of `width` texels per row.
float fixture_visible(float fi, glm::vec3 l, const Frame& frame, std::span<const float> atlas, int width, int height);

// The final picture's 8-bit value (before dither) of a pixel whose HDR
// colour, bloom, glare and flare contributions are nothing but `hdr`.
glm::vec3 final_plain(glm::vec3 hdr, float alpha, const FxFrame& fx, glm::vec2 uv);

// Distance to the nearest centre of a hexagonal grid of spacing s, and the
// emitting share of a light body's lens at uv.
float hex_dist(glm::vec2 p, float s);
float lens_emit(glm::vec2 uv, float style, float size, float cells);

// The piece of the view ray inside a beam: t0, t1, the 1/s² integral and
// 1 when there is a piece (all 0 otherwise). Computed in double precision.
glm::vec4 beam_segment(glm::dvec3 d, glm::dvec3 co, glm::dvec3 w, double tanh, double s_near, double s_far,
                       double surface);

// The audience's hash of a 2-D point into [0, 1). It multiplies a sine by
// 43758, so GPU and CPU agree only where the sine's argument is small.
float hash21(glm::vec2 p);
// The lightstick colour of a person at feet `at` under the crowd uniforms.
// The beat phase reaches it only through `blink_hash`, hash21 of the blink
// mode's point (phase × 131, floor(beats × 2)), passed in so that a
// comparison can use the GPU's own value.
glm::vec3 stick_light(const CrowdParams& crowd, glm::vec2 at, float blink_hash);

}  // namespace tarnis::render::reference
