#pragma once
// The triangle mesh of one way a component definition is drawn.

#include <cstdint>
#include <optional>
#include <vector>

#include "scene/scene.hpp"
#include "skp/model.hpp"

namespace tarnis::scene {

// Builds the mesh of `definition` drawn with the faces whose `visible` entry
// is true (one entry per face; missing entries count as false) and, when
// `paint` is set, every face in that material. Faces are grouped into parts
// by material and side, normals are shared across soft edges, texture
// coordinates (inches of texture) come from each face's stored mapping or a
// planar projection (across the face, or across the direction a projected
// texture was cast along), and the visible edges are added as a line list.
// Everything stays in the definition's frame, in inches.
//
// Reads the model only, so many builds may run at once. The output does not
// depend on hashing or scheduling. Never fails: degenerate input is
// absorbed (a zero normal faces +z, a singular mapping falls back to the
// planar projection, a face that does not triangulate adds nothing), and an
// index out of range, which a well-formed model never has, drops the face,
// edge or texture lookup that holds it.
SceneMesh build_definition_mesh(const skp::SkpModel& model, std::uint32_t definition,
                                const std::vector<bool>& visible, std::optional<std::uint32_t> paint);

}  // namespace tarnis::scene
