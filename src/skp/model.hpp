#pragma once
// The stage model: a SketchUp file's tree of component definitions with their
// placed instances, faces, edges and vertices, plus materials, tags, tag
// folders, the current camera, the scenes and the default face colours.
//
// Everything stays in the file's own units (inches) and the file's own
// transforms; nothing is flattened or triangulated here. Every cross-reference
// is an index into one of the model's lists; the file's identifiers are kept
// beside them (`id` fields) because object paths and picking address objects
// by identifier.
//
// A model is built once and then only read, from any number of threads.
// Definitions and decoded textures are shared (atomic reference counts), so a
// copy of a model shares every definition it does not change.

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/mat4x4.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnis::skp {

// sRGB colour, one byte per channel: x = red, y = green, z = blue.
using Rgb = glm::u8vec3;

struct SkpEdge {
  std::uint32_t start = 0;  // index into the owning definition's `vertices`
  std::uint32_t end = 0;
  // Entity flags byte of the edge; bit 0x10 marks a soft (smoothed) edge.
  std::uint8_t flags = 6;

  static constexpr std::uint8_t kSoft = 0x10;
  bool soft() const { return (flags & kSoft) != 0; }

  bool operator==(const SkpEdge&) const = default;
};

// One step around a face loop: the vertex where the step starts and the edge
// it runs along (indices into the owning definition).
struct SkpLoopUse {
  std::uint32_t vertex = 0;
  std::uint32_t edge = 0;

  bool operator==(const SkpLoopUse&) const = default;
};
using SkpLoop = std::vector<SkpLoopUse>;

// A texture mapping as stored: a 3 x 3 matrix as nine numbers in file order.
using SkpMapping = std::array<double, 9>;

// How each side's texture lies on a face. Most faces have none, so a face
// keeps these apart, behind a pointer: inline they would triple the size of
// every face of a large model.
struct SkpFaceTexturing {
  std::optional<SkpMapping> front_mapping;
  std::optional<SkpMapping> back_mapping;
  // Unit direction along which a side's texture was projected onto the
  // face (model frame); its planar texture axes lie across it instead of
  // across the face. None for a texture laid on the face itself.
  std::optional<glm::dvec3> front_projection;
  std::optional<glm::dvec3> back_projection;

  bool empty() const { return !front_mapping && !back_mapping && !front_projection && !back_projection; }
  bool operator==(const SkpFaceTexturing&) const = default;
};

struct SkpFace {
  // The first loop is the first one in the file; each has at least 3 uses and
  // a face has at least one loop.
  std::vector<SkpLoop> loops;
  std::optional<std::uint32_t> front_material;  // index into SkpModel::materials
  std::optional<std::uint32_t> back_material;
  std::optional<std::uint32_t> tag;  // index into SkpModel::tags
  std::uint64_t id = 0;
  glm::dvec3 normal{0.0, 0.0, 1.0};  // as stored
  // Null when no side has a texture placement; shared by copies of the face.
  std::shared_ptr<const SkpFaceTexturing> texturing;
  // Entity flags byte of the face; bit 0 marks a hidden face.
  std::uint8_t flags = 6;

  bool hidden() const { return (flags & 1) != 0; }

  // The placements, all empty when the face has none.
  const SkpFaceTexturing& placements() const { return texturing ? *texturing : kNoTexturing; }
  const std::optional<SkpMapping>& front_mapping() const { return placements().front_mapping; }
  const std::optional<SkpMapping>& back_mapping() const { return placements().back_mapping; }
  const std::optional<glm::dvec3>& front_projection() const { return placements().front_projection; }
  const std::optional<glm::dvec3>& back_projection() const { return placements().back_projection; }
  // Keeps `t`, or nothing when it holds no placement.
  void set_texturing(SkpFaceTexturing t) {
    texturing = t.empty() ? nullptr : std::make_shared<const SkpFaceTexturing>(std::move(t));
  }

  // Placements compare by content.
  bool operator==(const SkpFace& o) const {
    return loops == o.loops && front_material == o.front_material && back_material == o.back_material &&
           tag == o.tag && id == o.id && normal == o.normal && flags == o.flags && placements() == o.placements();
  }

 private:
  static inline const SkpFaceTexturing kNoTexturing{};
};

// How an instance was listed in its parent definition.
enum class InstanceKind : std::uint8_t {
  Direct = 0,   // directly in an instance list
  Wrapped = 1,  // wrapped in a record of the second instance list
  Wrapped8000 = 2,  // wrapped in a record of the third instance list
};

struct SkpInstance {
  std::string name;  // the instance's own name, often empty
  // Given to the instance; faces below it without a material inherit it.
  std::optional<std::uint32_t> material;
  std::optional<std::uint32_t> tag;
  // Painted over the whole instance by the show's edits; empty when read.
  std::optional<std::uint32_t> paint;
  std::uint64_t id = 0;
  // Child frame to parent frame, column-major (glm: transform[col][row]);
  // translation in inches in column 3, homogeneous weight at [3][3].
  glm::dmat4 transform{1.0};
  std::uint32_t definition = 0;  // index into SkpModel::definitions
  bool hidden = false;
  InstanceKind kind = InstanceKind::Direct;

  bool operator==(const SkpInstance&) const = default;
};

struct SkpDefinition {
  std::string name;  // "Model" for the root
  std::vector<glm::dvec3> vertices;  // inches, in the definition's own frame
  std::vector<SkpEdge> edges;
  std::vector<SkpFace> faces;
  std::vector<SkpInstance> instances;
  std::uint64_t id = 0;  // 0 for the root
  // Some instance placing this definition is of kind Wrapped8000; area, box
  // and fixture walks leave such definitions out.
  bool placed_wrapped_8000 = false;

  bool operator==(const SkpDefinition&) const = default;
};

// A decoded texture picture, shared between a model and its copies.
struct SkpTexture {
  std::vector<std::uint8_t> rgba;  // 8-bit RGBA, rows top to bottom
  std::uint32_t width = 0;   // never above 2048
  std::uint32_t height = 0;  // never above 2048
  bool has_alpha = false;  // the source picture had an alpha channel
  Rgb average{0, 0, 0};    // mean colour of a sample of the pixels

  bool operator==(const SkpTexture&) const = default;
};

struct SkpMaterialTexture {
  std::string path;  // archive entry name of the picture
  // Real-world width and height of one repeat, inches; never below 0.001.
  glm::dvec2 scale{39.37, 39.37};
  // Present only when textures were requested and the picture decoded.
  std::shared_ptr<const SkpTexture> image;

  // Pictures compare by content.
  bool operator==(const SkpMaterialTexture& o) const;
};

// What of a material's file could not be read. The material is drawn in
// its plain colour all the same: the description's colour when only the
// picture failed, the default grey when the description did.
enum class MaterialDamage : std::uint8_t {
  None,
  Picture,      // its texture picture is damaged in the file or does not decode
  Description,  // its description (material.xml) is damaged in the file
};

struct SkpMaterial {
  std::string name;          // as in the model; key of its description folder
  std::string display_name;  // from the description; `name` when it gives none
  std::optional<SkpMaterialTexture> texture;
  std::uint64_t id = 0;
  float opacity = 1.0F;  // 0..1
  Rgb color{200, 200, 200};  // the texture's mean colour when decoded
  MaterialDamage damage = MaterialDamage::None;

  bool operator==(const SkpMaterial&) const = default;
};

struct SkpTag {
  std::optional<std::uint64_t> folder;  // identifier of the holding folder
  std::string name;
  std::uint64_t id = 0;
  bool hidden = false;  // the tag's own flag as saved

  bool operator==(const SkpTag&) const = default;
};

struct SkpTagFolder {
  std::string name;
  std::vector<std::uint64_t> children;  // identifiers of the folders inside
  std::uint64_t id = 0;
  bool hidden = false;  // hides every tag below it

  bool operator==(const SkpTagFolder&) const = default;
};

// The current view or one scene.
struct SkpCamera {
  std::string name;  // kCurrentCameraName, or the scene's name
  std::vector<std::uint64_t> hidden_tags;  // tag identifiers; scenes only
  glm::dvec3 eye{0.0};     // inches
  glm::dvec3 target{0.0};  // inches
  glm::dvec3 up{0.0, 0.0, 1.0};
  double fov_deg = 35.0;  // strictly between 1 and 170
  bool perspective = true;

  bool operator==(const SkpCamera&) const = default;
};

inline constexpr const char* kCurrentCameraName = "Camera hiện tại";
inline constexpr const char* kRootDefinitionName = "Model";
inline constexpr Rgb kDefaultFrontColor{255, 255, 255};
inline constexpr Rgb kDefaultBackColor{164, 178, 187};

struct SkpModel {
  // Whole milliseconds the load took; 0 for a model built in code.
  std::uint64_t load_ms = 0;
  std::uint64_t definition_count = 0;  // entries of `definitions`, root included
  std::uint64_t face_count = 0;
  std::uint64_t edge_count = 0;
  std::uint64_t vertex_count = 0;
  std::uint64_t instance_count = 0;
  std::optional<SkpCamera> camera;  // the current view
  std::vector<SkpMaterial> materials;  // file order
  std::vector<SkpTag> tags;  // file order
  std::vector<SkpTagFolder> tag_folders;  // a folder comes after those inside it
  // Component definitions in file order, then the root (always last).
  // That holds for read models only: the edited model appends its copies
  // after the root, which keeps its index.
  std::vector<std::shared_ptr<const SkpDefinition>> definitions;
  std::vector<SkpCamera> scenes;  // file order
  std::string version;  // of the application that wrote the file; may be empty
  std::uint32_t root = 0;  // index of the root definition
  Rgb front_color = kDefaultFrontColor;  // front of faces without material
  Rgb back_color = kDefaultBackColor;    // back of faces without material

  const SkpDefinition& definition(std::uint32_t index) const { return *definitions[index]; }
  const SkpDefinition& root_definition() const { return *definitions[root]; }

  // Whether tag `tag` (a valid index) is hidden as saved: its own flag, or a
  // hidden folder among the 32 nearest enclosing folders.
  bool tag_hidden(std::uint32_t tag) const;

  // Definitions compare by content, not by handle.
  bool operator==(const SkpModel& o) const;
};

}  // namespace tarnis::skp
