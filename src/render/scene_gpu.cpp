/*
 * Turns a loaded scene into arrays ready for upload, without touching the GPU. prepare_scene packs
 * the meshes into chunks first, because scene_lists then needs the placements and edge ranges to
 * address its draws. The slot, a position in the sorted list of drawable placements, ties the rest
 * together: records and spheres are indexed by it, groups are runs of slots, batches are runs of
 * groups, and draws name a batch. Editing is a separate path over the same slot arrays:
 * collect_edit_instances saves records and spheres, and transform_edits rewrites the live ones
 * from those saved copies.
 */
#include "render/scene_gpu.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include <glm/geometric.hpp>

namespace tarnis::render {

namespace {

template <typename T>
void append_bytes(std::vector<std::byte>& out, const std::vector<T>& values) {
  const std::size_t at = out.size();
  out.resize(at + values.size() * sizeof(T));
  // The empty test matters because an empty vector's data() may be null, which memcpy does not
  // allow even for zero bytes.
  if (!values.empty()) std::memcpy(out.data() + at, values.data(), values.size() * sizeof(T));
}

std::uint32_t u32(std::size_t v) { return static_cast<std::uint32_t>(v); }

// A placement without inherited material sorts before every material.
std::int64_t material_key(const std::optional<std::uint32_t>& m) { return m ? std::int64_t{*m} : -1; }

// The columns are the images of the mesh's unit axes, so their lengths are the scale factors: an
// unsheared scale of (1, 3, 2) gives 3.
float largest_axis(const glm::mat4& m) {
  return std::max({glm::length(glm::vec3(m[0])), glm::length(glm::vec3(m[1])), glm::length(glm::vec3(m[2]))});
}

}  // namespace

// The number of chunks closed so far doubles as the index of the chunk being filled, so a
// placement can be recorded before its chunk is handed over.
PackedGeometry pack_geometry(std::span<const scene::SceneMesh> meshes, std::size_t limit, const ChunkSink& close) {
  PackedGeometry out;
  out.placements.resize(meshes.size());
  out.edges.resize(meshes.size());
  std::vector<std::byte> vertices, indices;
  const auto close_chunk = [&] {
    // Keeps empty chunks from the sink, so chunk_count equals the number of calls to `close` and a
    // placement's chunk index matches the order of arrival.
    if (vertices.empty()) return;
    close(vertices, indices);
    ++out.chunk_count;
    // Needed even if the sink moved the arrays out, since a moved-from vector has no guaranteed
    // contents.
    vertices.clear();
    indices.clear();
  };
  for (std::size_t k = 0; k < meshes.size(); ++k) {
    const scene::SceneMesh& mesh = meshes[k];
    if (!mesh.drawn()) continue;
    const std::size_t bytes = mesh.vertices.size() * sizeof(scene::SceneVertex);
    // Must run before the placement is recorded, which reads the chunk count and both sizes. With
    // a limit of 100 bytes, two meshes of 64 bytes land in chunks 0 and 1. A mesh of 200 bytes is
    // accepted whole, because an empty chunk takes a mesh of any size.
    if (!vertices.empty() && vertices.size() + bytes > limit) close_chunk();
    out.placements[k] = {out.chunk_count, u32(vertices.size() / sizeof(scene::SceneVertex)),
                         u32(indices.size() / sizeof(std::uint32_t))};
    append_bytes(vertices, mesh.vertices);
    append_bytes(indices, mesh.indices);
    // Edge indices follow the mesh's own triangles in the same index array, so the edge draw can
    // reuse the placement's chunk and base vertex.
    if (!mesh.edge_indices.empty()) {
      out.edges[k] = {u32(indices.size() / sizeof(std::uint32_t)), u32(mesh.edge_indices.size())};
      append_bytes(indices, mesh.edge_indices);
    }
  }
  close_chunk();
  return out;
}

// Computed as c0 · (c1 × c2). The sign tells whether the matrix mirrors: the identity gives 1, and
// negating one axis gives -1.
float determinant3(const glm::mat4& m) {
  const glm::vec4 &c0 = m[0], &c1 = m[1], &c2 = m[2];
  return c0.x * (c1.y * c2.z - c1.z * c2.y) + c0.y * (c1.z * c2.x - c1.x * c2.z) + c0.z * (c1.x * c2.y - c1.y * c2.x);
}

bool drawable_matrix(const glm::mat4& m) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      if (!std::isfinite(m[c][r])) return false;
  // Finite elements can still overflow when multiplied, hence the second finite test. The
  // determinant grows with the cube of a uniform scale: 0.001 gives about 1e-9 and passes, 0.00001
  // gives about 1e-15 and is rejected.
  const float d = determinant3(m);
  return std::isfinite(d) && std::abs(d) > 1e-12f;
}

std::vector<std::uint32_t> drawable_instances(const scene::Scene& scene, std::uint32_t first, std::uint32_t last) {
  std::vector<std::uint32_t> out;
  // Clamping lets a caller pass an end beyond the list; a `first` at or past the end yields an
  // empty result.
  last = std::min<std::uint32_t>(last, u32(scene.instances.size()));
  for (std::uint32_t i = first; i < last; ++i)
    if (drawable_matrix(scene.instances[i].world)) out.push_back(i);
  return out;
}

// The matrix is stored by columns and the record by rows, so this transposes it. The bottom row is
// dropped, which loses nothing as long as it is (0, 0, 0, 1).
ObjectInstance object_instance(const glm::mat4& m) {
  const glm::vec4 &c0 = m[0], &c1 = m[1], &c2 = m[2], &c3 = m[3];
  ObjectInstance r;
  r.m0 = glm::vec4(c0.x, c1.x, c2.x, c3.x);
  r.m1 = glm::vec4(c0.y, c1.y, c2.y, c3.y);
  r.m2 = glm::vec4(c0.z, c1.z, c2.z, c3.z);
  const float d = determinant3(m);
  // Each inverse row is the cross product of two columns over the determinant: c1 × c2 here, then
  // c2 × c0 and c0 × c1. The fourth component of n0 carries the mirrored flag. A scale of (-2, 1,
  // 1) has determinant -2 and gives n0 = (-0.5, 0, 0, 1).
  r.n0 = glm::vec4(glm::vec3(c1.y * c2.z - c2.y * c1.z, c2.x * c1.z - c1.x * c2.z, c1.x * c2.y - c2.x * c1.y) / d,
                   d < 0.0f ? 1.0f : 0.0f);
  r.n1 = glm::vec4(glm::vec3(c2.y * c0.z - c0.y * c2.z, c0.x * c2.z - c2.x * c0.z, c2.x * c0.y - c0.x * c2.y) / d, 0.0f);
  r.n2 = glm::vec4(glm::vec3(c0.y * c1.z - c1.y * c0.z, c1.x * c0.z - c0.x * c1.z, c0.x * c1.y - c1.x * c0.y) / d, 0.0f);
  return r;
}

// Reads column c across the three rows and puts back the bottom row (0, 0, 0, 1) that
// object_instance dropped.
glm::mat4 instance_matrix(const ObjectInstance& r) {
  glm::mat4 m(1.0f);
  for (int c = 0; c < 4; ++c) m[c] = glm::vec4(r.m0[c], r.m1[c], r.m2[c], c == 3 ? 1.0f : 0.0f);
  return m;
}

// The radius is half the box diagonal times the largest axis scale: a box from 0 to 2 on each axis
// has 1.73, and a uniform scale of 3 makes it 5.2.
BoundingSphere bounding_sphere(const glm::mat4& m, const glm::vec3& bounds_min, const glm::vec3& bounds_max) {
  const glm::vec3 centre = glm::vec3(m * glm::vec4((bounds_min + bounds_max) * 0.5f, 1.0f));
  return {centre, glm::length(bounds_max - bounds_min) * 0.5f * largest_axis(m)};
}

// One range per batch is enough because neighbouring groups hold neighbouring slots. Groups {0, 2}
// and {2, 3} turn batch {0, 2} into {0, 5} and batch {1, 1} into {2, 3}. Groups past the end add
// nothing.
std::vector<InstanceRange> batch_instance_ranges(std::span<const BatchRange> batches,
                                                 std::span<const InstanceGroup> groups) {
  std::vector<InstanceRange> out;
  out.reserve(batches.size());
  for (const BatchRange& b : batches) {
    InstanceRange r;
    if (b.first_group < groups.size()) r.first = groups[b.first_group].first_slot;
    for (std::uint32_t g = b.first_group; g < b.first_group + b.group_count && g < groups.size(); ++g)
      r.count += groups[g].count;
    out.push_back(r);
  }
  return out;
}

SceneLists scene_lists(const scene::Scene& scene, std::span<const MeshPlacement> placements,
                       std::span<const EdgeRange> edges, const MaterialTableView& materials) {
  SceneLists out;
  // Slot order: by mesh, then by inherited material (none first), stably.
  out.instance_of_slot = drawable_instances(scene, 0, u32(scene.instances.size()));
  // Sorting makes placements that share mesh and material adjacent, which the group runs below
  // rely on.
  std::stable_sort(out.instance_of_slot.begin(), out.instance_of_slot.end(), [&](std::uint32_t a, std::uint32_t b) {
    const scene::MeshInstance &x = scene.instances[a], &y = scene.instances[b];
    if (x.mesh != y.mesh) return x.mesh < y.mesh;
    return material_key(x.material) < material_key(y.material);
  });
  const std::size_t n = out.instance_of_slot.size();
  // Sized by all placements, so those left out as not drawable keep kNoSlot.
  out.slot_of_instance.assign(scene.instances.size(), kNoSlot);
  out.instances.reserve(n);
  out.spheres.reserve(n);
  for (std::size_t s = 0; s < n; ++s) {
    const scene::MeshInstance& inst = scene.instances[out.instance_of_slot[s]];
    out.slot_of_instance[out.instance_of_slot[s]] = u32(s);
    out.instances.push_back(object_instance(inst.world));
    const scene::SceneMesh* mesh = inst.mesh < scene.meshes.size() ? &scene.meshes[inst.mesh] : nullptr;
    // A placement whose mesh index is out of range still takes a slot, with a zero-radius sphere
    // at its translation; it gets no draws below.
    out.spheres.push_back(mesh ? bounding_sphere(inst.world, mesh->bounds_min, mesh->bounds_max)
                               : BoundingSphere{glm::vec3(inst.world[3]), 0.0f});
  }

  const auto slot_exists = [&](std::uint32_t slot) { return slot < materials.blended.size(); };
  // Blending takes precedence over `split`, and a slot outside the table counts as not blended.
  const auto kind_of = [&](std::uint32_t slot, bool split) {
    if (slot_exists(slot) && materials.blended[slot]) return DrawKind::Blended;
    return split ? DrawKind::FrontOnly : DrawKind::TwoSided;
  };

  std::size_t s = 0;
  while (s < n) {
    const std::uint32_t mesh_index = scene.instances[out.instance_of_slot[s]].mesh;
    // The mesh block and its instance groups.
    const std::uint32_t block_batch = u32(out.batches.size());
    const std::uint32_t first_group = u32(out.groups.size());
    // The group count is not known yet, so it is filled in after the loop. One batch per group
    // follows, which puts group g at block_batch + 1 + g. A first mesh with two materials yields
    // {0, 2}, {0, 1}, {1, 1}.
    out.batches.push_back({first_group, 0});
    std::vector<std::optional<std::uint32_t>> group_material;
    while (s < n && scene.instances[out.instance_of_slot[s]].mesh == mesh_index) {
      const std::optional<std::uint32_t> material = scene.instances[out.instance_of_slot[s]].material;
      InstanceGroup g{u32(s), 0};
      while (s < n && scene.instances[out.instance_of_slot[s]].mesh == mesh_index &&
             scene.instances[out.instance_of_slot[s]].material == material) {
        ++g.count;
        ++s;
      }
      out.groups.push_back(g);
      group_material.push_back(material);
    }
    const std::uint32_t group_count = u32(out.groups.size()) - first_group;
    out.batches[block_batch].group_count = group_count;
    for (std::uint32_t g = 0; g < group_count; ++g) out.batches.push_back({first_group + g, 1});

    // Its draw records.
    if (mesh_index >= scene.meshes.size()) continue;
    const scene::SceneMesh& mesh = scene.meshes[mesh_index];
    const MeshPlacement p = mesh_index < placements.size() ? placements[mesh_index] : MeshPlacement{};
    const EdgeRange e = mesh_index < edges.size() ? edges[mesh_index] : EdgeRange{};
    if (e.count > 0) out.draws.push_back({0, p.chunk, p.base_vertex, e.first, e.count, block_batch, DrawKind::Edges});
    for (const scene::MeshPart& part : mesh.parts) {
      // The part's first index is relative to its mesh; adding the placement makes it relative to
      // the chunk.
      const std::uint32_t first = p.first_index + part.first;
      if (part.side == scene::PartSide::Inherited) {
        // Inherited parts look different per group, so each group gets its own draw through its
        // single-group batch, while other parts use one draw for the whole block.
        for (std::uint32_t g = 0; g < group_count; ++g) {
          const std::uint32_t slot = group_material[g] ? *group_material[g] + 1 : materials.inherit_slot;
          out.draws.push_back(
              {slot, p.chunk, p.base_vertex, first, part.count, block_batch + 1 + g, kind_of(slot, part.split)});
        }
        continue;
      }
      std::uint32_t slot = 0;
      // With a variant base of 10, material 3 maps to slot 4 for Both, 16 for Front and 17 for
      // Back.
      switch (part.side) {
        case scene::PartSide::Both: slot = part.material + 1; break;
        case scene::PartSide::Front: slot = materials.variant_base + 2 * part.material; break;
        case scene::PartSide::Back: slot = materials.variant_base + 2 * part.material + 1; break;
        case scene::PartSide::Inherited: break;
      }
      if (!slot_exists(slot)) continue;
      out.draws.push_back({slot, p.chunk, p.base_vertex, first, part.count, block_batch, kind_of(slot, part.split)});
    }
  }
  // Compares kinds by their enum values, so blended draws come after the unblended ones and edges
  // last. Within a kind, draws sharing a slot, then a chunk, end up adjacent.
  std::stable_sort(out.draws.begin(), out.draws.end(), [](const SceneDraw& a, const SceneDraw& b) {
    if (a.kind != b.kind) return a.kind < b.kind;
    if (a.slot != b.slot) return a.slot < b.slot;
    return a.chunk < b.chunk;
  });
  out.batch_instances = batch_instance_ranges(out.batches, out.groups);
  return out;
}

ScreenGeometry concat_screens(std::span<const scene::ScreenSurface> screens) {
  ScreenGeometry out;
  for (const scene::ScreenSurface& surface : screens) {
    const std::uint32_t base = u32(out.vertices.size());
    // Recorded before the indices are appended, while the size is still this surface's first
    // index. An empty surface also gets a range, so range j stays matched to surface j.
    out.ranges.push_back({u32(out.indices.size()), u32(surface.indices.size())});
    out.vertices.insert(out.vertices.end(), surface.vertices.begin(), surface.vertices.end());
    for (std::uint32_t i : surface.indices) out.indices.push_back(i + base);
  }
  return out;
}

// Compares everything scene_lists reads from the table; a difference in any of it could change
// slots or draw kinds.
bool PreparedScene::made_for(const MaterialTableView& table) const {
  if (table.variant_base != variant_base || table.inherit_slot != inherit_slot) return false;
  if (table.blended.size() != blended.size()) return false;
  for (std::size_t i = 0; i < blended.size(); ++i)
    if (table.blended[i] != (blended[i] != 0)) return false;
  return true;
}

PreparedScene prepare_scene(const scene::Scene& scene, const MaterialTableView& table, std::size_t chunk_limit) {
  PreparedScene out;
  PackedGeometry packed =
      pack_geometry(scene.meshes, chunk_limit, [&](std::vector<std::byte>& v, std::vector<std::byte>& i) {
        out.chunk_vertices.push_back(std::move(v));
        out.chunk_indices.push_back(std::move(i));
      });
  out.placements = std::move(packed.placements);
  out.edges = std::move(packed.edges);
  // Has to follow the two moves above, since the draws take their chunk and index offsets from
  // them.
  out.lists = scene_lists(scene, out.placements, out.edges, table);
  out.screens = concat_screens(scene.screens);
  // Copied because the view only refers to its flags; made_for compares against this copy later.
  out.blended.assign(table.blended.begin(), table.blended.end());
  out.variant_base = table.variant_base;
  out.inherit_slot = table.inherit_slot;
  out.bounds_min = scene.bounds_min;
  out.bounds_max = scene.bounds_max;
  out.triangle_count = scene.triangle_count;
  return out;
}

std::vector<EditInstance> collect_edit_instances(std::span<const std::uint32_t> mesh_instances,
                                                 std::span<const std::uint32_t> slot_of_instance,
                                                 std::span<const ObjectInstance> instances,
                                                 std::span<const BoundingSphere> spheres) {
  std::vector<EditInstance> out;
  for (std::uint32_t i : mesh_instances) {
    if (i >= slot_of_instance.size()) continue;
    const std::uint32_t slot = slot_of_instance[i];
    // Placements without a slot, or with one beyond either array, are skipped, so the result can
    // be shorter than the input.
    if (slot == kNoSlot || slot >= instances.size() || slot >= spheres.size()) continue;
    out.push_back({instances[slot], spheres[slot], slot});
  }
  return out;
}

// Works from the saved state, so `t` is the whole movement since the edit began and repeated calls
// do not add up: a shift by 1 followed by a shift by 3 ends at 3, not 4.
std::size_t transform_edits(const glm::mat4& t, std::span<const EditInstance> edits,
                            std::span<ObjectInstance> instances, std::span<BoundingSphere> spheres) {
  const glm::vec3 t0(t[0]), t1(t[1]), t2(t[2]), t3(t[3]);
  const float s = std::max({glm::length(t0), glm::length(t1), glm::length(t2)});
  std::size_t refused = 0;
  for (const EditInstance& e : edits) {
    // Entries whose slot no longer fits the arrays are skipped without counting as refused.
    if (e.slot >= instances.size() || e.slot >= spheres.size()) continue;
    const glm::mat4 m = instance_matrix(e.instance);
    glm::mat4 moved(1.0f);
    // The product t * m column by column. Axes are directions and take no translation; only the
    // fourth column below adds t3.
    for (int j = 0; j < 3; ++j) moved[j] = glm::vec4(t0 * m[j].x + t1 * m[j].y + t2 * m[j].z, 0.0f);
    moved[3] = glm::vec4(t0 * m[3].x + t1 * m[3].y + t2 * m[3].z + t3, 1.0f);
    // A singular result would give non-finite inverse rows: the placement
    // keeps its last good transform instead.
    if (!drawable_matrix(moved)) {
      ++refused;
      continue;
    }
    instances[e.slot] = object_instance(moved);
    const glm::vec3 c = e.sphere.centre;
    // The centre moves as a point and the saved radius grows by the longest axis of `t`: a radius
    // of 2 under a scale of 1.5 becomes 3.
    spheres[e.slot] = {t0 * c.x + t1 * c.y + t2 * c.z + t3, e.sphere.radius * s};
  }
  return refused;
}

}  // namespace tarnis::render
