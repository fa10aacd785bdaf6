#pragma once
// Shader functions evaluated on the GPU, one per pixel of a float target, so
// that tests can compare them with their C++ references.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec4.hpp>

#include "render/gpu.hpp"

namespace tarnis::render {

// Pixel x evaluates the GLSL `expression` with the arguments a and b, texels
// (x, 0) and (x, 1) of an argument texture (b is zero where it is shorter
// than a). The fragment shader is common.glsl followed by `modules` (shader
// file names), with the bind groups `groups` applied; the caller writes any
// uniform they read. Empty, after a test failure, when the program does not
// build.
std::vector<glm::vec4> evaluate_expression(const std::string& expression, const std::vector<glm::vec4>& a,
                                           const std::vector<glm::vec4>& b,
                                           std::span<const std::string_view> modules,
                                           std::span<const gpu::BindGroup* const> groups);

}  // namespace tarnis::render
