#pragma once
// The model's GPU-side state: geometry packed into a few large buffers, one
// instance record and bounding sphere per drawn placement, the placements
// cut into instance groups and batches, the sorted draw list and the LED
// screen meshes. The CPU steps that build it are free functions, so that
// they can be checked without a GPU; the renderer only creates the buffers.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "render/gpu.hpp"
#include "render/records.hpp"
#include "scene/scene.hpp"

namespace tarnis::render {

// A geometry chunk grows until its vertex bytes would pass this.
constexpr std::size_t kChunkVertexLimit = 0x6000000;
// `slot_of_instance` of a placement that is not drawn.
constexpr std::uint32_t kNoSlot = 0xFFFFFFFF;

struct BoundingSphere {
  glm::vec3 centre{0.0f};  // world, metres
  float radius = 0.0f;

  bool operator==(const BoundingSphere&) const = default;
};

// Consecutive slots with the same mesh and the same inherited material.
struct InstanceGroup {
  std::uint32_t first_slot = 0;
  std::uint32_t count = 0;

  bool operator==(const InstanceGroup&) const = default;
};

// The instance groups one draw record addresses.
struct BatchRange {
  std::uint32_t first_group = 0;
  std::uint32_t group_count = 0;

  bool operator==(const BatchRange&) const = default;
};

// A range of records in the instance buffer.
struct InstanceRange {
  std::uint32_t first = 0;
  std::uint32_t count = 0;

  bool operator==(const InstanceRange&) const = default;
};

// Which scene pipeline draws a record; also the order of the draw list.
enum class DrawKind : std::uint8_t { TwoSided = 0, FrontOnly = 1, Blended = 2, Edges = 3 };

struct SceneDraw {
  std::uint32_t slot = 0;   // into the material table
  std::uint32_t chunk = 0;  // into the geometry chunks
  std::uint32_t base_vertex = 0;
  std::uint32_t first = 0;  // first index in the chunk's index buffer
  std::uint32_t count = 0;
  std::uint32_t batch = 0;  // into the batch ranges
  DrawKind kind = DrawKind::TwoSided;

  bool operator==(const SceneDraw&) const = default;
};

// A placement being edited: its record and sphere when the edit began.
struct EditInstance {
  ObjectInstance instance;
  BoundingSphere sphere;
  std::uint32_t slot = 0;
};

// Where a mesh's triangles and edge lines went.
struct MeshPlacement {
  std::uint32_t chunk = 0;
  std::uint32_t base_vertex = 0;
  std::uint32_t first_index = 0;

  bool operator==(const MeshPlacement&) const = default;
};
struct EdgeRange {
  std::uint32_t first = 0;
  std::uint32_t count = 0;

  bool operator==(const EdgeRange&) const = default;
};

// One pair of geometry buffers: 32-byte vertices and u32 indices.
struct GeometryChunk {
  std::shared_ptr<gpu::Buffer> vertices;
  std::shared_ptr<gpu::Buffer> indices;
};

struct SceneGpu {
  std::vector<ObjectInstance> instances;  // per slot
  std::vector<BoundingSphere> spheres;    // per slot
  std::vector<InstanceGroup> groups;
  std::vector<BatchRange> batches;
  // Per batch: its slot range after an upload, its range of the packed
  // instance buffer after culling.
  std::vector<InstanceRange> batch_instances;
  std::vector<std::uint32_t> visible_slots;
  std::vector<GeometryChunk> chunks;
  std::vector<std::uint32_t> instance_of_slot;
  std::vector<SceneDraw> draws;
  std::vector<InstanceRange> screen_ranges;  // per screen surface: first index, count
  std::vector<EditInstance> edits;
  std::vector<std::uint32_t> slot_of_instance;
  std::uint64_t objects_drawn = 0;
  std::shared_ptr<gpu::Buffer> instance_buffer;  // "instances"; none without slots
  std::shared_ptr<gpu::Buffer> screen_vertices;  // "screen_v"
  std::shared_ptr<gpu::Buffer> screen_indices;   // "screen_i"
  std::uint64_t triangle_count = 0;
  std::uint64_t draw_count = 0;
  bool cull_valid = false;
  std::uint32_t screen_index_total = 0;
};

// ---- CPU steps of the upload ----

// Receives a closed chunk's bytes; it may take them (the packer empties
// both arrays afterwards either way).
using ChunkSink = std::function<void(std::vector<std::byte>& vertices, std::vector<std::byte>& indices)>;

struct PackedGeometry {
  std::vector<MeshPlacement> placements;  // per mesh; zero for a mesh without triangles
  std::vector<EdgeRange> edges;           // per mesh
  std::uint32_t chunk_count = 0;
};

// Packs the meshes' vertices and indices (not rebased: draws add the base
// vertex) into chunks whose vertex bytes stay within `limit` unless a single
// mesh alone is larger; every closed, non-empty chunk goes to `close`.
PackedGeometry pack_geometry(std::span<const scene::SceneMesh> meshes, std::size_t limit, const ChunkSink& close);

// Determinant of the 3 x 3 part of a column-major matrix.
float determinant3(const glm::mat4& m);
// Whether a placement can be drawn: every element finite, the 3 x 3 part's
// determinant finite and above 1e-12 in magnitude.
bool drawable_matrix(const glm::mat4& m);
// The indices in [first, last) of the drawable placements, in scene order.
std::vector<std::uint32_t> drawable_instances(const scene::Scene& scene, std::uint32_t first, std::uint32_t last);

// The instance record of a world matrix: its rows, the rows of its 3 x 3
// part's inverse and the mirrored flag. Not finite for a singular matrix.
ObjectInstance object_instance(const glm::mat4& m);
// The world matrix back from a record's rows.
glm::mat4 instance_matrix(const ObjectInstance& r);
// The world sphere of a mesh's bounds under `m`.
BoundingSphere bounding_sphere(const glm::mat4& m, const glm::vec3& bounds_min, const glm::vec3& bounds_max);

// Per batch range, the slots it covers.
std::vector<InstanceRange> batch_instance_ranges(std::span<const BatchRange> batches,
                                                 std::span<const InstanceGroup> groups);

// What the draw list needs of the material table.
struct MaterialTableView {
  std::span<const bool> blended;  // per slot; its length is the table's
  std::uint32_t variant_base = 1;
  std::uint32_t inherit_slot = 0;
};

// Everything of the upload that does not touch the GPU.
struct SceneLists {
  std::vector<ObjectInstance> instances;
  std::vector<BoundingSphere> spheres;
  std::vector<InstanceGroup> groups;
  std::vector<BatchRange> batches;
  std::vector<InstanceRange> batch_instances;
  std::vector<SceneDraw> draws;
  std::vector<std::uint32_t> instance_of_slot;
  std::vector<std::uint32_t> slot_of_instance;
};
SceneLists scene_lists(const scene::Scene& scene, std::span<const MeshPlacement> placements,
                       std::span<const EdgeRange> edges, const MaterialTableView& materials);

// The screen surfaces' meshes in one vertex and one index list.
struct ScreenGeometry {
  std::vector<scene::ScreenVertex> vertices;
  std::vector<std::uint32_t> indices;  // rebased onto the combined vertices
  std::vector<InstanceRange> ranges;   // per surface, also when empty
};
ScreenGeometry concat_screens(std::span<const scene::ScreenSurface> screens);

// Everything of a scene upload but the GPU objects: made wherever the scene
// was built, handed to the renderer, which then only creates buffers.
struct PreparedScene {
  // Per geometry chunk, its vertex and index bytes.
  std::vector<std::vector<std::byte>> chunk_vertices;
  std::vector<std::vector<std::byte>> chunk_indices;
  std::vector<MeshPlacement> placements;  // per mesh
  std::vector<EdgeRange> edges;           // per mesh
  SceneLists lists;
  ScreenGeometry screens;
  // The material table the draw list was made for: per slot its blended
  // flag, the variant base and the inherited slot.
  std::vector<std::uint8_t> blended;
  std::uint32_t variant_base = 1;
  std::uint32_t inherit_slot = 0;
  glm::vec3 bounds_min{0.0f};
  glm::vec3 bounds_max{0.0f};
  std::uint64_t triangle_count = 0;

  // Whether the draw list holds for a table with these values.
  bool made_for(const MaterialTableView& table) const;
};
// A prepared scene on its way to the GPU: the buffers made so far.
struct StagedScene {
  PreparedScene prepared;
  SceneGpu gpu;
  std::size_t next_piece = 0;  // chunks first, then the instances, then the screens
};

// `chunk_limit` caps a chunk's vertex bytes as in pack_geometry.
PreparedScene prepare_scene(const scene::Scene& scene, const MaterialTableView& table,
                            std::size_t chunk_limit = kChunkVertexLimit);

// The edit entries of the given placements that have a slot, in the given order.
std::vector<EditInstance> collect_edit_instances(std::span<const std::uint32_t> mesh_instances,
                                                 std::span<const std::uint32_t> slot_of_instance,
                                                 std::span<const ObjectInstance> instances,
                                                 std::span<const BoundingSphere> spheres);

// Applies `t` to every edit entry's saved placement and writes the records
// and spheres of their slots. An entry whose new matrix would not be
// drawable keeps its record and sphere as they are. Returns the number of
// such refused entries.
std::size_t transform_edits(const glm::mat4& t, std::span<const EditInstance> edits,
                            std::span<ObjectInstance> instances, std::span<BoundingSphere> spheres);

}  // namespace tarnis::render
