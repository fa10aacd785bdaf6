#pragma once
// The LED surface of one project screen: the world-space mesh of the model
// faces its rules selected, with picture coordinates, and the screen's frame.

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace tarnis::skp {
struct SkpDefinition;
}

namespace tarnis::scene {

// Vertex of the screen mesh as the GPU reads it: 40 bytes, no padding.
struct ScreenVertex {
  glm::vec3 position{0.0F};  // world, metres
  glm::vec3 normal{0.0F};    // the face's front normal
  glm::vec2 uv{0.0F};        // picture coordinates, (0, 0) top left
  std::uint32_t screen = 0;  // index of the screen in the project's list
  std::uint32_t flags = 0;   // 1 on faces that show the picture

  bool operator==(const ScreenVertex&) const = default;
};
static_assert(sizeof(ScreenVertex) == 40);
static_assert(offsetof(ScreenVertex, uv) == 24 && offsetof(ScreenVertex, screen) == 32 &&
              offsetof(ScreenVertex, flags) == 36);

// The picture rectangle of a flat screen turned within its own plane, in the
// screen's picture frame (x to the right, y downward, metres).
struct OrientedRect {
  glm::vec2 centre{0.0F};
  float angle = 0.0F;  // radians, -pi/4..pi/4, from the x axis towards y
  float width = 0.0F;  // along the angle's direction
  float height = 0.0F;

  bool operator==(const OrientedRect&) const = default;
};

// Default-constructed it is the empty surface: no mesh, every number 0.
struct ScreenSurface {
  std::vector<ScreenVertex> vertices;  // face after face, not shared
  std::vector<std::uint32_t> indices;  // three per triangle
  std::optional<OrientedRect> rect;
  std::uint64_t face_count = 0;
  float area = 0.0F;              // m² showing the picture
  glm::vec3 centre{0.0F};         // area-weighted centre of the front faces
  glm::vec3 front{0.0F};          // towards the audience
  glm::vec3 side{0.0F};           // the viewer's right
  glm::vec3 up{0.0F};             // up on the picture
  glm::vec2 size{0.0F};           // extent in u and v, metres
  float end_rise = 0.0F;          // curved screens: +1 right end higher, -1 lower
  bool curved = false;

  bool operator==(const ScreenSurface&) const = default;
};

// How a screen's picture is laid on its faces.
enum class Projection : std::uint8_t {
  Planar = 0,       // flat, or curved when the faces show a cylinder (unless set)
  Cylindrical = 1,  // always unrolled around a fitted axis
};

// Which model faces form a screen.
struct ScreenRule {
  enum class Kind : std::uint8_t { Tag = 0, Material = 1, Instance = 2 };
  Kind kind = Kind::Tag;
  std::string name;           // Tag: the tag's exact name; Material: name or display name
  std::uint64_t instance = 0;  // Instance: the `id` of a placed instance (and all below it)

  static ScreenRule tag(std::string n) { return {Kind::Tag, std::move(n), 0}; }
  static ScreenRule material(std::string n) { return {Kind::Material, std::move(n), 0}; }
  static ScreenRule placed(std::uint64_t id) { return {Kind::Instance, {}, id}; }

  bool operator==(const ScreenRule&) const = default;
};

// What the scene build needs of one project screen.
struct ScreenInput {
  std::string name;  // printed only in the screen debug line
  bool enabled = true;  // a disabled screen receives no faces
  std::vector<ScreenRule> rules;  // tested in order; none selects nothing
  // A face of a flat screen shows the picture when its normal lies within
  // this angle of the facing direction; used clamped to 1..89.
  float front_angle_deg = 50.0F;
  Projection projection = Projection::Planar;
  bool projection_set = false;  // with Planar: always flat
  bool flip_facing = false;     // turns the facing direction round

  bool operator==(const ScreenInput&) const = default;
};

struct ScreenFaceRef;

// The surface of one screen from the faces the scene walk matched to it (in
// walk order), with its frame, picture coordinates and, for a flat screen
// turned within its plane, its oriented rectangle. `viewer` (world metres)
// decides which way a double-sided screen faces. Never fails: no usable face
// gives the empty surface. Reads the definitions only; safe to run for
// several screens at once.
ScreenSurface build_screen_surface(const std::vector<std::shared_ptr<const skp::SkpDefinition>>& definitions,
                                   std::uint32_t screen_index, std::span<const ScreenFaceRef> faces,
                                   const ScreenInput& screen, const std::optional<glm::dvec3>& viewer);

// The smallest rectangle around a set of 2-D points: centre, angle in
// [-pi/4, pi/4] and the extents along and across that angle. Nothing for
// fewer than three distinct points or collinear points.
struct FittedRect {
  glm::dvec2 centre{0.0};
  double angle = 0.0;
  double width = 0.0;
  double height = 0.0;
};
std::optional<FittedRect> fit_oriented_rect(std::span<const glm::dvec2> points);

}  // namespace tarnis::scene
