// The CPU side of the model upload: geometry chunks, slot order, instance
// groups and batches, draw records, placements' records and spheres, screen
// meshes and live edits of placed objects.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <tuple>
#include <limits>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/matrix.hpp>

#include "render/scene_gpu.hpp"

namespace tarnis::render {
namespace {

using scene::MeshPart;
using scene::PartSide;

// Vertices are default-constructed, since only their number matters here. With triangles, one Both
// part with material 0 spans the whole index list; without them the mesh gets no part, so a mesh
// of edge lines alone yields no triangle draw. Tests that need other parts overwrite the list
// afterwards.
scene::SceneMesh mesh_of(std::size_t vertices, std::vector<std::uint32_t> indices,
                         std::vector<std::uint32_t> edges = {}) {
  scene::SceneMesh m;
  m.vertices.resize(vertices);
  m.indices = std::move(indices);
  m.edge_indices = std::move(edges);
  if (!m.indices.empty()) m.parts.push_back({PartSide::Both, 0, 0, static_cast<std::uint32_t>(m.indices.size())});
  return m;
}

// Keeps the byte sizes of finished chunks and not their contents, so the tests with millions of
// vertices hold no second copy of the data.
struct ChunkLog {
  std::vector<std::size_t> vertex_bytes, index_bytes;
  // The returned callable captures this log by pointer, so the log must stay alive and in place
  // while pack_geometry runs.
  ChunkSink sink() {
    return [this](std::vector<std::byte>& v, std::vector<std::byte>& i) {
      vertex_bytes.push_back(v.size());
      index_bytes.push_back(i.size());
    };
  }
};

TEST(GeometryPacking, ChunksCloseAtTheVertexLimit) {
  constexpr std::size_t kVertex = sizeof(scene::SceneVertex);
  // Integer division rounds down, so this is the largest whole number of vertices that fits. One
  // more vertex takes the chunk past the byte limit.
  constexpr std::size_t kAtLimit = kChunkVertexLimit / kVertex;  // 2,796,202 vertices
  const std::vector<std::uint32_t> tri = {0, 1, 2};
  {
    // Exactly at the limit: one chunk.
    const std::vector<scene::SceneMesh> meshes = {mesh_of(2'000'000, tri), mesh_of(kAtLimit - 2'000'000, tri)};
    ChunkLog log;
    const PackedGeometry p = pack_geometry(meshes, kChunkVertexLimit, log.sink());
    EXPECT_EQ(p.chunk_count, 1u);
    ASSERT_EQ(log.vertex_bytes.size(), 1u);
    EXPECT_EQ(log.vertex_bytes[0], kAtLimit * kVertex);
    // Reads as chunk, base vertex, first index: the second mesh starts after the 2,000,000
    // vertices and 3 indices of the first.
    EXPECT_EQ(p.placements[1], (MeshPlacement{0, 2'000'000, 3}));
  }
  {
    // One vertex more: the second mesh opens a new chunk.
    const std::vector<scene::SceneMesh> meshes = {mesh_of(2'000'000, tri), mesh_of(kAtLimit - 2'000'000 + 1, tri)};
    ChunkLog log;
    const PackedGeometry p = pack_geometry(meshes, kChunkVertexLimit, log.sink());
    EXPECT_EQ(p.chunk_count, 2u);
    // Both offsets restart at zero in a new chunk, because they count from the start of that
    // chunk's own buffers.
    EXPECT_EQ(p.placements[1], (MeshPlacement{1, 0, 0}));
    EXPECT_EQ(log.vertex_bytes, (std::vector<std::size_t>{2'000'000 * kVertex, (kAtLimit - 2'000'000 + 1) * kVertex}));
  }
  {
    // A mesh larger than the limit gets a chunk of its own, and no empty
    // chunk goes before it.
    const std::vector<scene::SceneMesh> meshes = {mesh_of(kAtLimit + 1, tri), mesh_of(3, tri)};
    ChunkLog log;
    const PackedGeometry p = pack_geometry(meshes, kChunkVertexLimit, log.sink());
    // The first chunk is already over the limit, so even a mesh of three vertices has to open the
    // next one.
    EXPECT_EQ(p.chunk_count, 2u);
    EXPECT_EQ(log.vertex_bytes, (std::vector<std::size_t>{(kAtLimit + 1) * kVertex, 3 * kVertex}));
    EXPECT_EQ(p.placements[0], (MeshPlacement{0, 0, 0}));
    EXPECT_EQ(p.placements[1], (MeshPlacement{1, 0, 0}));
  }
}

TEST(GeometryPacking, EdgesFollowTheirTrianglesAndEmptyMeshesAreSkipped) {
  const std::vector<scene::SceneMesh> meshes = {
      mesh_of(4, {0, 1, 2, 0, 2, 3}, {0, 1, 1, 2}),
      mesh_of(2, {}, {0, 1}),  // edge lines only: drawn as lines
      mesh_of(3, {0, 1, 2}),
      mesh_of(0, {}),  // nothing to draw
  };
  std::vector<std::uint32_t> indices;
  // The sink hands over raw bytes, so they are copied back into 32-bit indices, four bytes to an
  // index. A second chunk would overwrite the first here, which is why the chunk count is checked
  // too.
  const PackedGeometry p = pack_geometry(meshes, kChunkVertexLimit, [&](auto&, std::vector<std::byte>& i) {
    indices.resize(i.size() / 4);
    std::memcpy(indices.data(), i.data(), i.size());
  });
  EXPECT_EQ(p.chunk_count, 1u);
  EXPECT_EQ(p.placements[0], (MeshPlacement{0, 0, 0}));
  // First index and count: the four edge indices start right after the six triangle indices of the
  // same mesh.
  EXPECT_EQ(p.edges[0], (EdgeRange{6, 4}));
  // Mesh 0 used 4 vertices and 6 + 4 = 10 indices. With no triangles of its own, mesh 1 has its
  // edge range start at that same index 10.
  EXPECT_EQ(p.placements[1], (MeshPlacement{0, 4, 10}));
  EXPECT_EQ(p.edges[1], (EdgeRange{10, 2}));
  // Vertices 4 + 2 = 6 and indices 10 + 2 = 12 come before this mesh.
  EXPECT_EQ(p.placements[2], (MeshPlacement{0, 6, 12}));
  // A skipped mesh still keeps its entry, with default values, so placements and edges can be
  // indexed by mesh number.
  EXPECT_EQ(p.placements[3], (MeshPlacement{}));
  EXPECT_EQ(p.edges[3], (EdgeRange{}));
  // Not rebased: the draw adds the base vertex.
  EXPECT_EQ(indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3, 0, 1, 1, 2, 0, 1, 0, 1, 2}));

  ChunkLog none;
  // With no meshes the sink is not called at all, so a caller has no empty buffers to deal with.
  EXPECT_EQ(pack_geometry({}, kChunkVertexLimit, none.sink()).chunk_count, 0u);
  EXPECT_TRUE(none.vertex_bytes.empty());
}

// The matrix is translation times scale, so the scale acts on the mesh first and the position is
// not scaled. A scale of 0 gives a singular matrix, which one test uses as an undrawable
// placement.
glm::mat4 placed(glm::vec3 at, float scale = 0.0254f) {
  return glm::scale(glm::translate(glm::mat4(1.0f), at), glm::vec3(scale));
}

// The material is the one that Inherited parts take on. Without one they fall back to slot 0,
// while material m lands in slot m + 1.
scene::MeshInstance instance(std::uint32_t mesh, std::optional<std::uint32_t> material, glm::mat4 world) {
  scene::MeshInstance i;
  i.mesh = mesh;
  i.material = material;
  i.world = world;
  return i;
}

// A material table of six materials: slots 0..6, dark 7, variants 8..19.
struct Table {
  // A vector of char and not of bool, whose packed bits could not be addressed one by one as plain
  // flags.
  std::vector<char> flags = std::vector<char>(20, 0);
  bool storage[20] = {};
  // Copies the flags into the plain bool array the span points at. Flags must be set before this
  // call, and the table must outlive the view.
  MaterialTableView view() {
    for (std::size_t i = 0; i < 20; ++i) storage[i] = flags[i] != 0;
    return {std::span<const bool>(storage, 20), 8, 0};
  }
};

TEST(SceneLists, OneMeshPlacedThreeTimes) {
  scene::Scene s;
  s.meshes.push_back(mesh_of(3, {0, 1, 2, 0, 1, 2}));
  s.meshes[0].parts = {{PartSide::Inherited, 0, 0, 3}, {PartSide::Both, 2, 3, 3}};
  // The placement without a material stands in the middle on purpose: the slot order has to differ
  // from the scene order for the two mappings below to be told apart.
  s.instances = {instance(0, 5, placed({1, 0, 0})), instance(0, std::nullopt, placed({2, 0, 0})),
                 instance(0, 5, placed({3, 0, 0}))};
  Table table;
  const SceneLists l = scene_lists(s, std::vector<MeshPlacement>{{0, 0, 0}}, std::vector<EdgeRange>{{}}, table.view());
  // No material first, then material 5 in scene order.
  EXPECT_EQ(l.instance_of_slot, (std::vector<std::uint32_t>{1, 0, 2}));
  // The inverse of the list above: instance 0 sits in slot 1, instance 1 in slot 0.
  EXPECT_EQ(l.slot_of_instance, (std::vector<std::uint32_t>{1, 0, 2}));
  // First slot and count: slot 0 holds the placement without a material, slots 1 and 2 the two
  // with material 5.
  EXPECT_EQ(l.groups, (std::vector<InstanceGroup>{{0, 1}, {1, 2}}));
  // First group and count. The batch over the whole mesh comes first, for parts with a fixed
  // material, then one batch per group for inherited parts.
  EXPECT_EQ(l.batches, (std::vector<BatchRange>{{0, 2}, {0, 1}, {1, 1}}));
  // The same batches counted in instance slots: the whole block of three, then one and two.
  EXPECT_EQ(l.batch_instances, (std::vector<InstanceRange>{{0, 3}, {0, 1}, {1, 2}}));
  // Sorted by (kind, slot, chunk): the inherited part twice (slots 0 and 6,
  // one batch per group), the material-2 part once over the whole block.
  EXPECT_EQ(l.draws, (std::vector<SceneDraw>{{0, 0, 0, 0, 3, 1, DrawKind::TwoSided},
                                             {3, 0, 0, 3, 3, 0, DrawKind::TwoSided},
                                             {6, 0, 0, 0, 3, 2, DrawKind::TwoSided}}));
}

TEST(SceneLists, SlotOrderGroupsAndUndrawablePlacements) {
  scene::Scene s;
  s.meshes = {mesh_of(3, {0, 1, 2}), mesh_of(3, {0, 1, 2}, {0, 1})};
  glm::mat4 nan_matrix = placed({0, 0, 0});
  // The bad value sits in the translation column here and in the scale below, so checking just one
  // part of the matrix would let one of them through.
  nan_matrix[3][1] = std::numeric_limits<float>::quiet_NaN();
  glm::mat4 inf_matrix = placed({0, 0, 0});
  inf_matrix[0][0] = std::numeric_limits<float>::infinity();
  s.instances = {instance(1, 2, placed({0, 0, 0})),          instance(0, std::nullopt, placed({1, 0, 0})),
                 instance(1, std::nullopt, placed({2, 0, 0})), instance(0, 5, placed({3, 0, 0})),
                 instance(0, std::nullopt, placed({4, 0, 0}, 0.0f)),  // zero scale
                 instance(0, std::nullopt, nan_matrix),         instance(0, std::nullopt, inf_matrix),
                 instance(0, std::nullopt, placed({5, 0, 0}))};
  Table table;
  const SceneLists l = scene_lists(s, std::vector<MeshPlacement>{{0, 0, 0}, {0, 3, 3}},
                                   std::vector<EdgeRange>{{}, {6, 2}}, table.view());
  // Sorted by mesh, then material with none first, then scene order. Mesh 0 gives instances 1 and
  // 7, then 3 with material 5; mesh 1 gives 2, then 0 with material 2.
  EXPECT_EQ(l.instance_of_slot, (std::vector<std::uint32_t>{1, 7, 3, 2, 0}));
  EXPECT_EQ(l.slot_of_instance, (std::vector<std::uint32_t>{4, 0, 3, 2, kNoSlot, kNoSlot, kNoSlot, 1}));
  EXPECT_EQ(l.groups, (std::vector<InstanceGroup>{{0, 2}, {2, 1}, {3, 1}, {4, 1}}));
  // Mesh 1 owns groups 2 and 3, so its whole-mesh batch is number 3, the one its edge draw refers
  // to.
  EXPECT_EQ(l.batches, (std::vector<BatchRange>{{0, 2}, {0, 1}, {1, 1}, {2, 2}, {2, 1}, {3, 1}}));
  EXPECT_EQ(l.instances.size(), 5u);
  // The edge lines of mesh 1: slot 0 over its whole block, drawn last.
  ASSERT_FALSE(l.draws.empty());
  // In order: slot, chunk, base vertex, first index, index count, batch, kind.
  EXPECT_EQ(l.draws.back(), (SceneDraw{0, 0, 3, 6, 2, 3, DrawKind::Edges}));
  // The edit list leaves the undrawn ones out.
  const std::vector<std::uint32_t> asked = {4, 3, 99, 5, 0};
  // Instances 4 and 5 have no slot and 99 is past the scene, so two remain, in the order asked:
  // instance 3 in slot 2 and instance 0 in slot 4.
  const std::vector<EditInstance> e = collect_edit_instances(asked, l.slot_of_instance, l.instances, l.spheres);
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].slot, 2u);
  EXPECT_EQ(e[1].slot, 4u);
}

TEST(SceneLists, PartsKeptOrDroppedBySideMaterialAndBlending) {
  struct Case {
    const char* what;
    MeshPart part;
    std::optional<std::uint32_t> placement_material;
    bool blend_slot;  // the slot the case expects is blended
    std::optional<SceneDraw> want;
  };
  // With the table's 20 slots, material m uses slot m + 1 for Both, 8 + 2m for Front and 9 + 2m
  // for Back. Front with material 1 gives 10 and Back with 5 gives 19; Both with 19 or Front with
  // 6 gives 20, past the end. Fixed materials use batch 0, inherited ones the group's batch 1.
  const std::vector<Case> cases = {
      {"both", {PartSide::Both, 1, 0, 3, false}, std::nullopt, false, SceneDraw{2, 0, 0, 0, 3, 0, DrawKind::TwoSided}},
      {"both, split", {PartSide::Both, 1, 0, 3, true}, std::nullopt, false,
       SceneDraw{2, 0, 0, 0, 3, 0, DrawKind::FrontOnly}},
      {"front", {PartSide::Front, 1, 0, 3, false}, std::nullopt, false,
       SceneDraw{10, 0, 0, 0, 3, 0, DrawKind::TwoSided}},
      {"back", {PartSide::Back, 5, 0, 3, false}, std::nullopt, false, SceneDraw{19, 0, 0, 0, 3, 0, DrawKind::TwoSided}},
      {"both past the table", {PartSide::Both, 19, 0, 3, false}, std::nullopt, false, std::nullopt},
      {"front past the table", {PartSide::Front, 6, 0, 3, false}, std::nullopt, false, std::nullopt},
      {"back past the table", {PartSide::Back, 6, 0, 3, false}, std::nullopt, false, std::nullopt},
      {"inherited past the table is kept", {PartSide::Inherited, 0, 0, 3, false}, 40u, false,
       SceneDraw{41, 0, 0, 0, 3, 1, DrawKind::TwoSided}},
      {"the dark material", {PartSide::Both, 6, 0, 3, false}, std::nullopt, false,
       SceneDraw{7, 0, 0, 0, 3, 0, DrawKind::TwoSided}},
      {"blended, split", {PartSide::Both, 1, 0, 3, true}, std::nullopt, true,
       SceneDraw{2, 0, 0, 0, 3, 0, DrawKind::Blended}},
      {"blended inherited", {PartSide::Inherited, 0, 0, 3, false}, 1u, true,
       SceneDraw{2, 0, 0, 0, 3, 1, DrawKind::Blended}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    scene::Scene s;
    s.meshes.push_back(mesh_of(3, {0, 1, 2}));
    s.meshes[0].parts = {c.part};
    s.instances = {instance(0, c.placement_material, placed({0, 0, 0}))};
    Table table;
    // Slot 2 belongs to material 1, which both blended cases resolve to. The split case shows that
    // blending wins over FrontOnly.
    if (c.blend_slot) table.flags[2] = 1;
    // The inner braces make one default element, not an empty vector, so the single mesh has its
    // entry.
    const SceneLists l = scene_lists(s, std::vector<MeshPlacement>{{}}, std::vector<EdgeRange>{{}}, table.view());
    if (c.want) {
      ASSERT_EQ(l.draws.size(), 1u);
      EXPECT_EQ(l.draws[0], *c.want);
    } else {
      EXPECT_TRUE(l.draws.empty());
    }
  }
}

TEST(SceneLists, DrawListIsSortedByKindSlotAndChunk) {
  scene::Scene s;
  for (int k = 0; k < 3; ++k) s.meshes.push_back(mesh_of(3, {0, 1, 2, 0, 1, 2}, {0, 1}));
  // Mesh 0 goes into chunk 1 below and the later meshes into chunk 0, so a list left in scene
  // order would fail the check.
  s.meshes[0].parts = {{PartSide::Both, 3, 0, 3, false}, {PartSide::Both, 0, 3, 3, true}};
  s.meshes[1].parts = {{PartSide::Both, 1, 0, 3, false}, {PartSide::Both, 3, 3, 3, false}};
  s.meshes[2].parts = {{PartSide::Both, 0, 0, 3, false}};
  for (std::uint32_t m = 0; m < 3; ++m) s.instances.push_back(instance(m, std::nullopt, placed({0, 0, 0})));
  Table table;
  table.flags[4] = 1;  // material 3 blended
  const SceneLists l = scene_lists(
      s, std::vector<MeshPlacement>{{1, 0, 0}, {0, 0, 0}, {0, 3, 6}},
      std::vector<EdgeRange>{{6, 2}, {6, 2}, {12, 2}}, table.view());
  // Only the sort keys are compared: two edge draws share kind, slot and chunk, and their order
  // between themselves is left open.
  std::vector<std::tuple<DrawKind, std::uint32_t, std::uint32_t>> order;
  for (const SceneDraw& d : l.draws) order.emplace_back(d.kind, d.slot, d.chunk);
  EXPECT_EQ(order, (std::vector<std::tuple<DrawKind, std::uint32_t, std::uint32_t>>{
                       {DrawKind::TwoSided, 1, 0},
                       {DrawKind::TwoSided, 2, 0},
                       {DrawKind::FrontOnly, 1, 1},
                       {DrawKind::Blended, 4, 0},
                       {DrawKind::Blended, 4, 1},
                       {DrawKind::Edges, 0, 0},
                       {DrawKind::Edges, 0, 0},
                       {DrawKind::Edges, 0, 1},
                   }));
}

TEST(SceneLists, EmptySceneAndScreens) {
  Table table;
  const SceneLists l = scene_lists(scene::Scene{}, {}, {}, table.view());
  EXPECT_TRUE(l.instances.empty() && l.groups.empty() && l.batches.empty() && l.draws.empty());

  std::vector<scene::ScreenSurface> screens(4);
  screens[0].vertices.resize(3);
  screens[0].indices = {0, 1, 2};
  screens[2].vertices.resize(4);
  screens[2].indices = {0, 1, 2, 0, 2, 3};
  const ScreenGeometry g = concat_screens(screens);
  // Empty screens keep a range with count 0, so a range's position still equals the screen's
  // index.
  EXPECT_EQ(g.ranges, (std::vector<InstanceRange>{{0, 3}, {3, 0}, {3, 6}, {9, 0}}));
  // Unlike the packed meshes, these indices are rebased: the third screen starts at vertex 3, so
  // its 0, 1, 2, 0, 2, 3 become 3, 4, 5, 3, 5, 6.
  EXPECT_EQ(g.indices, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 3, 5, 6}));
  EXPECT_EQ(g.vertices.size(), 7u);
  EXPECT_TRUE(concat_screens(std::vector<scene::ScreenSurface>(2)).indices.empty());
}

// The record holds the inverse's rows, but glm builds matrices from columns, hence the transpose.
// Multiplying by the original must give the identity within rounding; the w components, one of
// which carries the mirror flag, are dropped.
void expect_inverse_rows(const ObjectInstance& r, const glm::mat4& m) {
  const glm::mat3 a(m);
  const glm::mat3 inv_rows = glm::transpose(glm::mat3(glm::vec3(r.n0), glm::vec3(r.n1), glm::vec3(r.n2)));
  const glm::mat3 product = inv_rows * a;
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(product[c][k], c == k ? 1.0f : 0.0f, 1e-5f);
}

TEST(InstanceRecords, RowsInverseAndMirrorFlag) {
  glm::mat4 m = glm::rotate(placed({1, 2, 3}, 0.5f), 0.7f, glm::vec3(0.3f, 0.5f, 0.8f));
  ObjectInstance r = object_instance(m);
  // glm stores columns, so a row of the record gathers the same component from all four columns,
  // with the translation last.
  EXPECT_EQ(r.m0, glm::vec4(m[0].x, m[1].x, m[2].x, m[3].x));
  EXPECT_EQ(r.m2, glm::vec4(m[0].z, m[1].z, m[2].z, m[3].z));
  EXPECT_EQ(r.n0.w, 0.0f);
  expect_inverse_rows(r, m);
  EXPECT_EQ(instance_matrix(r), m);

  // Negating one axis flips the sign of the determinant, and with it the winding of the triangles.
  const glm::mat4 mirrored = glm::scale(m, glm::vec3(-1.0f, 1.0f, 1.0f));
  r = object_instance(mirrored);
  EXPECT_EQ(r.n0.w, 1.0f);
  EXPECT_EQ(r.n1.w, 0.0f);
  expect_inverse_rows(r, mirrored);

  // The sphere: the bounds' centre moved, the half diagonal times the largest axis.
  const BoundingSphere b = bounding_sphere(glm::scale(placed({10, 0, 0}, 1.0f), glm::vec3(1, 3, 2)), {0, 0, 0}, {2, 0, 0});
  // The box centre (1, 0, 0) is scaled by 1 along x and moved by 10.
  EXPECT_EQ(b.centre, glm::vec3(11, 0, 0));
  // The half diagonal is 1 and the largest axis scale is 3, on y. It counts although the box has
  // no extent there, so the radius is a cautious bound.
  EXPECT_FLOAT_EQ(b.radius, 3.0f);
}

TEST(InstanceEdits, TransformsFromTheSavedPlacement) {
  scene::Scene s;
  s.meshes.push_back(mesh_of(3, {0, 1, 2}));
  // Bounds with real extent give the spheres a non-zero radius, without which the doubling check
  // below would prove nothing.
  s.meshes[0].bounds_min = glm::vec3(-10.0f);
  s.meshes[0].bounds_max = glm::vec3(10.0f);
  s.instances = {instance(0, std::nullopt, placed({1, 2, 0})), instance(0, std::nullopt, placed({-3, 0, 1}))};
  Table table;
  SceneLists l = scene_lists(s, std::vector<MeshPlacement>{{}}, std::vector<EdgeRange>{{}}, table.view());
  const std::vector<std::uint32_t> both = {0, 1};
  // Taken before the first edit, because these entries hold the saved placements that later calls
  // start from.
  const std::vector<EditInstance> edits = collect_edit_instances(both, l.slot_of_instance, l.instances, l.spheres);
  const std::vector<ObjectInstance> saved = l.instances;
  const std::vector<BoundingSphere> saved_spheres = l.spheres;

  // Identity: nothing changes, to the bit.
  EXPECT_EQ(transform_edits(glm::mat4(1.0f), edits, l.instances, l.spheres), 0u);
  for (std::size_t i = 0; i < 2; ++i) {
    // A comparison of bytes also catches a zero that changed sign, which a comparison of floats
    // would let pass.
    EXPECT_EQ(std::memcmp(&l.instances[i], &saved[i], sizeof(ObjectInstance)), 0);
    EXPECT_EQ(l.spheres[i], saved_spheres[i]);
  }

  // A uniform scale of 2 about the origin doubles radius and centre; the
  // next call starts again from the saved placement, not from the last one.
  const glm::mat4 twice = glm::scale(glm::mat4(1.0f), glm::vec3(2.0f));
  transform_edits(twice, edits, l.instances, l.spheres);
  // The repeat is the point: if edits built up, the radius would now be four times the saved one.
  transform_edits(twice, edits, l.instances, l.spheres);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_FLOAT_EQ(l.spheres[i].radius, 2.0f * saved_spheres[i].radius);
    EXPECT_EQ(l.spheres[i].centre, 2.0f * saved_spheres[i].centre);
    // Exact equality holds because doubling a float changes just its exponent.
    EXPECT_EQ(instance_matrix(l.instances[i]), twice * instance_matrix(saved[i]));
  }

  // A mirror flips the flag of placements that were not mirrored.
  const glm::mat4 mirror = glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(0, 5, 0)), glm::vec3(1, -1, 1));
  // Maps y to 5 - y, a mirror about the plane y = 2.5.
  transform_edits(mirror, edits, l.instances, l.spheres);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(l.instances[i].n0.w, 1.0f);
    expect_inverse_rows(l.instances[i], instance_matrix(l.instances[i]));
  }
  // Taken in the mirrored state, which differs from the saved one, so the checks below can tell
  // keeping the last good placement from going back to the saved one.
  const std::vector<ObjectInstance> last_good = l.instances;
  const std::vector<BoundingSphere> last_good_spheres = l.spheres;

  // Flattened onto a plane: refused, every placement keeps the last good one.
  const glm::mat4 flat = glm::scale(glm::mat4(1.0f), glm::vec3(1, 1, 0));
  // The result counts the refused placements. A zero z scale makes the matrix singular, so there
  // is no inverse to store.
  EXPECT_EQ(transform_edits(flat, edits, l.instances, l.spheres), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(std::memcmp(&l.instances[i], &last_good[i], sizeof(ObjectInstance)), 0);
    EXPECT_EQ(l.spheres[i], last_good_spheres[i]);
    for (float v : {l.instances[i].n0.x, l.instances[i].n1.y, l.instances[i].n2.z}) EXPECT_TRUE(std::isfinite(v));
  }
}

}  // namespace
}  // namespace tarnis::render
