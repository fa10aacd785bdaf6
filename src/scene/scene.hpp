#pragma once
// The flattened, GPU-ready form of a stage model, and the built show that
// grows on it.
//
// Two frames stay apart: a SceneMesh is in its definition's own frame, in
// inches, exactly as the model stores it; a MeshInstance carries the matrix
// from that frame to the world, which includes the 0.0254 scale from inches
// to metres. World space is metres, z up.

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "scene/screen_surface.hpp"

// Show data attached by the show build, owned by the modules that make it.
namespace tarnis::lights::detect {
struct DetectionResult;
}
namespace tarnis::crowd_layout {
struct CrowdPlacement;
struct BarrierPens;
struct ObstacleMap;
}  // namespace tarnis::crowd_layout
namespace tarnis::pyro {
struct EffectDevice;
}
namespace tarnis::venue {
struct VenueInfo;
}
namespace tarnis::performers {
struct StageArea;
}
namespace tarnis::occlusion {
class OcclusionGrid;
}

namespace tarnis::scene {

// Vertex of the model meshes as the GPU reads it: 36 bytes, no padding.
struct SceneVertex {
  glm::vec3 position{0.0F};  // definition frame, inches
  glm::vec3 normal{0.0F};    // unit shading normal; (0, 0, 1) on edge lines
  // Inches of texture at this corner, planar or mapped alike; the shader
  // divides by the material's texture scale to get repeats.
  glm::vec2 uv{0.0F};
  // Homogeneous weight of `uv` over the face: the mapping's w at this corner
  // (1 unless the texture is projective, "distorted"). The shader
  // interpolates (uv·w, w) and divides per pixel, which is exact across a
  // projective mapping, where interpolating uv itself bends the picture
  // along each triangle's diagonal.
  float w = 1.0F;

  bool operator==(const SceneVertex&) const = default;
};
static_assert(sizeof(SceneVertex) == 36);
static_assert(offsetof(SceneVertex, normal) == 12 && offsetof(SceneVertex, uv) == 24 && offsetof(SceneVertex, w) == 32);

// Which sides of the faces of a part carry its material.
enum class PartSide : std::uint32_t {
  Both = 0,       // the same material on both sides, or a painted placement,
                  // or one side of a face whose sides differ (`split`)
  Front = 1,      // front only; the back has none
  Back = 2,       // back only; the front has none
  Inherited = 3,  // neither side: the placement's inherited material shows
};

// One draw range of a mesh, drawn with one material.
struct MeshPart {
  PartSide side = PartSide::Both;
  std::uint32_t material = 0;  // into the model's materials; unused when Inherited
  std::uint32_t first = 0;     // position in `indices` of the first index
  std::uint32_t count = 0;     // a multiple of 3, never 0
  bool split = false;          // one of the two sides of faces whose sides differ

  bool operator==(const MeshPart&) const = default;
};

// The mesh of one way a definition is drawn (its visible faces and paint).
struct SceneMesh {
  std::vector<SceneVertex> vertices;  // face vertices, then edge-line vertices
  std::vector<std::uint32_t> indices;  // triangle list; each part contiguous
  std::vector<MeshPart> parts;  // ascending `first`, covering `indices` exactly
  std::vector<std::uint32_t> edge_indices;  // line list of the visible edges
  std::uint32_t definition = 0;  // into the model's definitions
  glm::vec3 bounds_min{0.0F};  // of every vertex, inches; 0 when none
  glm::vec3 bounds_max{0.0F};

  // Triangles or lines to draw: a definition of lines alone (an outline, a
  // 2-D drawing) is drawn too.
  bool drawn() const { return !indices.empty() || !edge_indices.empty(); }

  bool operator==(const SceneMesh&) const = default;
};

// Identifiers of the instances from the root down to a placement, the
// root's child first; the root's own faces have the empty path.
using ObjectPath = std::vector<std::uint64_t>;

// One drawn placement of a mesh.
struct MeshInstance {
  // Column-major, definition frame (inches) to world (metres); last row
  // (0, 0, 0, 1).
  glm::mat4 world{1.0F};
  std::uint32_t mesh = 0;  // into Scene::meshes
  std::uint32_t path = 0;  // into Scene::paths
  // The material of the nearest instance on the path that has one.
  std::optional<std::uint32_t> material;

  bool operator==(const MeshInstance&) const = default;
};

// A model face the scene build matched to a screen.
struct ScreenFaceRef {
  std::uint32_t definition = 0;  // into the model's definitions
  std::uint32_t face = 0;        // into that definition's faces
  glm::dmat4 world{1.0};         // the placement's world matrix, metres

  bool operator==(const ScreenFaceRef&) const = default;
};

struct Scene {
  std::vector<SceneMesh> meshes;  // in order of creation; never reordered
  std::vector<MeshInstance> instances;  // walk order; only meshes with triangles
  std::vector<ScreenSurface> screens;  // one per project screen, in its order
  std::vector<ObjectPath> paths;  // one per placement that reached meshing
  std::uint64_t triangle_count = 0;
  // World bounds in metres; these values when there is no geometry.
  glm::vec3 bounds_min{-10.0F};
  glm::vec3 bounds_max{10.0F};
  std::uint64_t build_ms = 0;  // whole milliseconds the scene build took

  // The show build's results. The scene build leaves them empty and never
  // reads them; shared so later steps (light engine, shadow maps, audience
  // re-layouts) can hold them without copying.
  std::shared_ptr<::tarnis::lights::detect::DetectionResult> fixtures;  // groups and fixtures
  std::shared_ptr<::tarnis::crowd_layout::CrowdPlacement> crowd;
  std::vector<glm::vec3> performers;  // singers' positions, metres
  std::shared_ptr<std::vector<::tarnis::pyro::EffectDevice>> effect_devices;
  std::shared_ptr<::tarnis::venue::VenueInfo> venue;
  std::optional<float> ground;  // measured audience floor height, metres
  std::shared_ptr<::tarnis::crowd_layout::BarrierPens> pens;
  std::shared_ptr<::tarnis::crowd_layout::ObstacleMap> obstacle_band;
  std::shared_ptr<::tarnis::performers::StageArea> stage;
  std::shared_ptr<::tarnis::occlusion::OcclusionGrid> occlusion;
};

}  // namespace tarnis::scene
