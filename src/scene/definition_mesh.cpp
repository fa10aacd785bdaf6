/*
 * Turns one definition of the model into a single mesh in the definition's own coordinates:
 * triangles grouped into parts by material and side, then edge lines, all indexing one vertex
 * array. Everything rests on corners, one per loop use of a visible face, numbered in step 1.
 * Smoothing merges corners into groups, the part step files faces under sorted keys, and the face
 * step looks the corners up again to share vertices, so smoothing and the face step must walk the
 * loops in the order of step 1. Faces with bad vertex indices or without triangles are silently
 * left out.
 */
#include "scene/definition_mesh.hpp"

#include <glm/geometric.hpp>
#include <glm/mat3x3.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <tuple>
#include <utility>

#include "scene/triangulate.hpp"

namespace tarnis::scene {

namespace {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
// This bit is contained in kNoLine (0x19 = 0x10 + 0x08 + 0x01), so an edge that smooths is not
// drawn as a line.
constexpr std::uint8_t kSoft = 0x10;
// Edges hidden, smoothed or soft are never drawn as lines.
constexpr std::uint8_t kNoLine = 0x19;

// Dividing a zero vector gives NaN, which becomes the zero vector; step 5 tells the two outcomes
// apart by testing the squared length against 0.5.
glm::dvec3 normalise_or_zero(const glm::dvec3& v) {
  const glm::dvec3 r = v / std::sqrt(glm::dot(v, v));
  return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.z) ? r : glm::dvec3(0.0);
}

glm::dvec3 face_unit_normal(const skp::SkpFace& face) {
  const double len = glm::length(face.normal);
  return len > 1e-12 ? face.normal / len : glm::dvec3(0.0, 0.0, 1.0);
}

// Corners sharing a smoothing group, joined across soft edges.
struct Groups {
  // A corner that is its own parent is the root of its group. Roots change while groups are being
  // united, so tables indexed by find() may be filled only afterwards.
  std::vector<std::uint32_t> parent;

  std::uint32_t find(std::uint32_t x) {
    while (parent[x] != x) {
      parent[x] = parent[parent[x]];  // path halving
      x = parent[x];
    }
    return x;
  }
  void unite(std::uint32_t a, std::uint32_t b) {
    const std::uint32_t ra = find(a);
    const std::uint32_t rb = find(b);
    if (ra != rb) parent[ra] = rb;
  }
};

// Planar texture axes (U, V) across the unit direction `d`: world x and y
// for a direction close to vertical, else level U and V completing the frame.
std::pair<glm::dvec3, glm::dvec3> planar_axes(const glm::dvec3& d) {
  // Near vertical the cross product below would shrink towards zero, so fixed axes are used; U
  // flips with the sign of d.z, which keeps U × V pointing along d.
  if (std::abs(d.z) > 0.999) return {glm::dvec3(d.z > 0.0 ? 1.0 : -1.0, 0.0, 0.0), glm::dvec3(0.0, 1.0, 0.0)};
  // A wall facing +y gets U = -x and V = +z.
  const glm::dvec3 u = normalise_or_zero(glm::cross(glm::dvec3(0.0, 0.0, 1.0), d));
  return {u, normalise_or_zero(glm::cross(d, u))};
}

// The stored 3 x 3 mapping, columns in file order, inverted by cofactors;
// nothing when a coefficient of the inverse is not finite.
std::optional<glm::dmat3> inverse_mapping(const std::optional<skp::SkpMapping>& stored) {
  if (!stored) return std::nullopt;
  const skp::SkpMapping& v = *stored;
  // m(row, col) = v[col * 3 + row]
  const auto m = [&](int r, int c) { return v[static_cast<std::size_t>(c * 3 + r)]; };
  const double c00 = m(1, 1) * m(2, 2) - m(1, 2) * m(2, 1);
  const double c01 = m(1, 2) * m(2, 0) - m(1, 0) * m(2, 2);
  const double c02 = m(1, 0) * m(2, 1) - m(1, 1) * m(2, 0);
  const double det = m(0, 0) * c00 + m(0, 1) * c01 + m(0, 2) * c02;
  glm::dmat3 inv;  // inv[col][row]
  inv[0][0] = c00 / det;
  inv[0][1] = c01 / det;
  inv[0][2] = c02 / det;
  inv[1][0] = (m(0, 2) * m(2, 1) - m(0, 1) * m(2, 2)) / det;
  inv[1][1] = (m(0, 0) * m(2, 2) - m(0, 2) * m(2, 0)) / det;
  inv[1][2] = (m(0, 1) * m(2, 0) - m(0, 0) * m(2, 1)) / det;
  inv[2][0] = (m(0, 1) * m(1, 2) - m(0, 2) * m(1, 1)) / det;
  inv[2][1] = (m(0, 2) * m(1, 0) - m(0, 0) * m(1, 2)) / det;
  inv[2][2] = (m(0, 0) * m(1, 1) - m(0, 1) * m(1, 0)) / det;
  // A singular mapping has no test of its own: dividing by a zero det gives infinity or NaN, which
  // is caught here.
  for (int c = 0; c < 3; ++c) {
    for (int r = 0; r < 3; ++r) {
      if (!std::isfinite(inv[c][r])) return std::nullopt;
    }
  }
  return inv;
}

struct Bounds {
  glm::dvec3 min{std::numeric_limits<double>::infinity()};
  glm::dvec3 max{-std::numeric_limits<double>::infinity()};
  bool any = false;

  void add(const glm::dvec3& p) {
    min = glm::min(min, p);
    max = glm::max(max, p);
    any = true;
  }
};

// A draw range being collected: its material side and the faces in it.
struct PartKey {
  PartSide side = PartSide::Both;
  std::uint32_t material = 0;
  // Set on both halves of a face with two different materials; such a face is filed under two
  // parts and triangulated once for each.
  bool split = false;
  bool back = false;  // the back half of a face whose sides differ
};

}  // namespace

// A face past the end of `visible` counts as hidden. With `paint` set, that material covers both
// sides of every visible face and the faces' own materials are ignored.
SceneMesh build_definition_mesh(const skp::SkpModel& model, std::uint32_t definition,
                                const std::vector<bool>& visible, std::optional<std::uint32_t> paint) {
  SceneMesh mesh;
  mesh.definition = definition;
  const skp::SkpDefinition& def = model.definition(definition);
  const std::size_t vertex_count = def.vertices.size();
  const std::size_t edge_count = def.edges.size();

  // 1. Visible faces and their corners (every loop use of a visible face).
  std::vector<std::uint32_t> faces;        // visible face indices, ascending
  std::vector<std::uint32_t> face_base;    // first corner of each visible face
  std::vector<std::uint32_t> corner_vertex;
  for (std::uint32_t f = 0; f < def.faces.size(); ++f) {
    if (f >= visible.size() || !visible[f]) continue;
    faces.push_back(f);
    // Point k of this face, counted through all its loops, is corner face_base + k; step 5 relies
    // on this.
    face_base.push_back(static_cast<std::uint32_t>(corner_vertex.size()));
    for (const skp::SkpLoop& loop : def.faces[f].loops) {
      for (const skp::SkpLoopUse& use : loop) corner_vertex.push_back(use.vertex);
    }
  }
  const auto corner_count = static_cast<std::uint32_t>(corner_vertex.size());

  // 2. Smoothing across soft edges.
  const bool smoothing = std::any_of(def.edges.begin(), def.edges.end(),
                                     [](const skp::SkpEdge& e) { return (e.flags & kSoft) != 0; });
  Groups groups;
  std::vector<glm::dvec3> group_sum;
  if (smoothing) {
    groups.parent.resize(corner_count);
    for (std::uint32_t c = 0; c < corner_count; ++c) groups.parent[c] = c;
    // (edge, face ordinal, corner, next corner of the same loop)
    struct Run {
      std::uint32_t edge;
      std::uint32_t face;
      std::uint32_t a;
      std::uint32_t b;
    };
    std::vector<Run> runs;
    for (std::uint32_t fo = 0; fo < faces.size(); ++fo) {
      std::uint32_t corner = face_base[fo];
      for (const skp::SkpLoop& loop : def.faces[faces[fo]].loops) {
        const auto first = corner;
        for (std::size_t u = 0; u < loop.size(); ++u, ++corner) {
          const std::uint32_t e = loop[u].edge;
          if (e >= edge_count || (def.edges[e].flags & kSoft) == 0) continue;
          // The last corner closes the loop: with corners 10 to 13, corner 13 is paired with 10.
          const std::uint32_t next = u + 1 == loop.size() ? first : corner + 1;
          runs.push_back({e, fo, corner, next});
        }
      }
    }
    // Grouped by edge, each edge's runs in corner order.
    std::stable_sort(runs.begin(), runs.end(), [](const Run& x, const Run& y) { return x.edge < y.edge; });
    for (std::size_t i = 0; i < runs.size();) {
      std::size_t j = i + 1;
      while (j < runs.size() && runs[j].edge == runs[i].edge) ++j;
      // Joining each other run to the first is enough to join them all. Both ends are compared
      // crosswise because two faces may run along the edge in opposite directions: with vertices
      // 4→5 on one and 5→4 on the other, f.a meets r.b and f.b meets r.a.
      const Run& f = runs[i];
      for (std::size_t k = i + 1; k < j; ++k) {
        const Run& r = runs[k];
        if (corner_vertex[f.a] == corner_vertex[r.a]) groups.unite(f.a, r.a);
        if (corner_vertex[f.a] == corner_vertex[r.b]) groups.unite(f.a, r.b);
        if (corner_vertex[f.b] == corner_vertex[r.a]) groups.unite(f.b, r.a);
        if (corner_vertex[f.b] == corner_vertex[r.b]) groups.unite(f.b, r.b);
      }
      i = j;
    }
    group_sum.assign(corner_count, glm::dvec3(0.0));
    for (std::uint32_t fo = 0; fo < faces.size(); ++fo) {
      const glm::dvec3 n = face_unit_normal(def.faces[faces[fo]]);
      const std::uint32_t end = fo + 1 < faces.size() ? face_base[fo + 1] : corner_count;
      // Each corner adds its face's unit normal, so area has no weight. Two joined faces looking
      // along +x and +z sum to (1, 0, 1), which step 5 normalises to (0.71, 0, 0.71).
      for (std::uint32_t c = face_base[fo]; c < end; ++c) group_sum[groups.find(c)] += n;
    }
  }

  // 3 and 4. Parts, sorted by rank (inherited first, then by material and
  // side), unsplit before split, front half before back half.
  std::map<std::tuple<std::int64_t, bool, bool>, std::pair<PartKey, std::vector<std::uint32_t>>> parts;
  const auto add_to = [&](PartKey key, std::uint32_t fo) {
    const std::int64_t rank = key.side == PartSide::Inherited
                                  ? -1
                                  : static_cast<std::int64_t>(key.material) * 3 + static_cast<std::int64_t>(key.side);
    if (key.side == PartSide::Inherited) key.material = 0;
    auto& entry = parts[{rank, key.split, key.back}];
    entry.first = key;
    entry.second.push_back(fo);
  };
  for (std::uint32_t fo = 0; fo < faces.size(); ++fo) {
    const skp::SkpFace& face = def.faces[faces[fo]];
    if (paint) {
      add_to({PartSide::Both, *paint, false, false}, fo);
    } else if (face.front_material && face.back_material) {
      if (*face.front_material == *face.back_material) {
        add_to({PartSide::Both, *face.front_material, false, false}, fo);
      } else {
        // The face goes into two parts; in step 5 the back half gets its own vertices, opposite
        // normals and reversed winding.
        add_to({PartSide::Both, *face.front_material, true, false}, fo);
        add_to({PartSide::Both, *face.back_material, true, true}, fo);
      }
    } else if (face.front_material) {
      add_to({PartSide::Front, *face.front_material, false, false}, fo);
    } else if (face.back_material) {
      add_to({PartSide::Back, *face.back_material, false, false}, fo);
    } else {
      add_to({PartSide::Inherited, 0, false, false}, fo);
    }
  }

  // 5. Faces of each part. A vertex is shared by the corners of one
  // smoothing group (or, without smoothing, one corner) on one side.
  Bounds bounds;
  // These tables outlive the part loop: the first corner to reach a group creates its vertex, and
  // later corners reuse it with the normal and uv it was given. Front and back are kept apart
  // because their normals are opposite.
  std::array<std::vector<std::uint32_t>, 2> face_vertex;  // [back][group] -> vertex
  face_vertex[0].assign(corner_count, kNone);
  face_vertex[1].assign(corner_count, kNone);
  std::vector<glm::dvec3> points;
  std::vector<std::uint32_t> loop_starts;
  std::vector<std::uint32_t> point_vertex;
  for (const auto& [order, entry] : parts) {
    const PartKey& key = entry.first;
    const auto first = static_cast<std::uint32_t>(mesh.indices.size());
    const skp::SkpMaterial* material =
        key.side != PartSide::Inherited && key.material < model.materials.size() ? &model.materials[key.material]
                                                                                   : nullptr;
    // An inherited part's material is unknown here, so its uv are computed in case it has a
    // texture. A material index past the list leaves the pointer null and the uv at 0.
    const bool needs_uv = key.side == PartSide::Inherited || (material != nullptr && material->texture.has_value());
    // A part of side Back takes the back mapping but keeps the front normals and winding; only
    // `back` halves are turned over.
    const bool use_back_mapping = key.side == PartSide::Back || key.back;

    for (const std::uint32_t fo : entry.second) {
      const skp::SkpFace& face = def.faces[faces[fo]];
      const glm::dvec3 n = face_unit_normal(face);
      points.clear();
      loop_starts.clear();
      bool usable = true;
      for (const skp::SkpLoop& loop : face.loops) {
        loop_starts.push_back(static_cast<std::uint32_t>(points.size()));
        for (const skp::SkpLoopUse& use : loop) {
          if (use.vertex >= vertex_count) {
            usable = false;
            break;
          }
          points.push_back(def.vertices[use.vertex]);
        }
        if (!usable) break;
      }
      // The face is dropped whole before any vertex is made for it, so it leaves nothing behind in
      // the vertices or bounds.
      if (!usable) continue;
      const std::vector<std::uint32_t> triangles = triangulate_polygon(points, loop_starts, n);
      if (triangles.empty()) continue;

      // Planar axes: across the side's projection direction when its texture
      // was projected onto the face, else across the face.
      const std::optional<glm::dvec3>& projection =
          use_back_mapping ? face.back_projection() : face.front_projection();
      const glm::dvec3 d = projection ? normalise_or_zero(*projection) : glm::dvec3(0.0);
      const auto [u_axis, v_axis] = planar_axes(glm::dot(d, d) > 0.5 ? d : n);
      const std::optional<glm::dmat3> mapping =
          needs_uv ? inverse_mapping(use_back_mapping ? face.back_mapping() : face.front_mapping()) : std::nullopt;

      point_vertex.resize(points.size());
      for (std::size_t k = 0; k < points.size(); ++k) {
        const glm::dvec3& p = points[k];
        const std::uint32_t corner = face_base[fo] + static_cast<std::uint32_t>(k);
        const std::uint32_t group = smoothing ? groups.find(corner) : corner;
        // A reference into face_vertex, not into mesh.vertices, so it stays valid through the
        // push_back below.
        std::uint32_t& slot = face_vertex[key.back ? 1 : 0][group];
        if (slot != kNone) {
          point_vertex[k] = slot;
          continue;
        }
        glm::dvec3 normal = n;
        if (smoothing) {
          const glm::dvec3 shared = normalise_or_zero(group_sum[group]);
          // Normals that cancel, such as +z and -z, give the zero vector; the face's own normal is
          // then kept.
          if (glm::dot(shared, shared) >= 0.5) normal = shared;
        }
        if (key.back) normal = -normal;
        glm::dvec2 uv(0.0);
        double w = 1.0;
        if (needs_uv) {
          const double s = glm::dot(p, u_axis);
          const double t = glm::dot(p, v_axis);
          uv = glm::dvec2(s, -t);
          if (mapping) {
            const glm::dvec3 m = *mapping * glm::dvec3(s, t, 1.0);
            // A divisor near zero, or one too large for a float, would ruin the uv or the stored
            // weight, so the planar uv and weight 1 are kept. Otherwise m = (4, 2, 2) gives uv (2,
            // -1) and w = 2.
            if (std::abs(m.z) >= 1e-12 && std::isfinite(static_cast<float>(m.z))) {
              uv = glm::dvec2(m.x / m.z, -m.y / m.z);
              w = m.z;
            }
          }
        }
        slot = static_cast<std::uint32_t>(mesh.vertices.size());
        mesh.vertices.push_back({glm::vec3(p), glm::vec3(normal), glm::vec2(uv), static_cast<float>(w)});
        bounds.add(p);
        point_vertex[k] = slot;
      }

      for (std::size_t t = 0; t + 2 < triangles.size(); t += 3) {
        const std::uint32_t v0 = point_vertex[triangles[t]];
        const std::uint32_t v1 = point_vertex[triangles[t + 1]];
        const std::uint32_t v2 = point_vertex[triangles[t + 2]];
        // Swapping the last two corners reverses the winding to match the negated normal: 0, 1, 2
        // becomes 0, 2, 1.
        mesh.indices.insert(mesh.indices.end(), {v0, key.back ? v2 : v1, key.back ? v1 : v2});
      }
    }
    const auto count = static_cast<std::uint32_t>(mesh.indices.size()) - first;
    if (count > 0) mesh.parts.push_back({key.side, key.material, first, count, key.split});
  }

  // 6. Edge lines: every edge that is not hidden or soft and borders a drawn
  // face, or no face at all.
  std::vector<std::uint8_t> usage(edge_count, 0);
  for (std::size_t f = 0; f < def.faces.size(); ++f) {
    // The value 1 says that some face uses the edge, the added 2 that a visible one does. Below, 0
    // (an edge without faces) and 3 can be drawn, while 1 belongs to hidden faces only and is
    // skipped.
    const std::uint8_t mark = f < visible.size() && visible[f] ? 3 : 1;
    for (const skp::SkpLoop& loop : def.faces[f].loops) {
      for (const skp::SkpLoopUse& use : loop) {
        if (use.edge < edge_count) usage[use.edge] |= mark;
      }
    }
  }
  // Lines get vertices of their own, shared between lines but not with the faces.
  std::vector<std::uint32_t> edge_vertex(vertex_count, kNone);
  for (std::size_t e = 0; e < edge_count; ++e) {
    const skp::SkpEdge& edge = def.edges[e];
    if ((edge.flags & kNoLine) != 0) continue;
    if (usage[e] != 0 && (usage[e] & 2) == 0) continue;
    // Both ends are checked before either is added, so edge_indices keeps whole pairs.
    if (edge.start >= vertex_count || edge.end >= vertex_count) continue;
    for (const std::uint32_t v : {edge.start, edge.end}) {
      if (edge_vertex[v] == kNone) {
        edge_vertex[v] = static_cast<std::uint32_t>(mesh.vertices.size());
        mesh.vertices.push_back({glm::vec3(def.vertices[v]), glm::vec3(0.0F, 0.0F, 1.0F), glm::vec2(0.0F)});
        bounds.add(def.vertices[v]);
      }
      mesh.edge_indices.push_back(edge_vertex[v]);
    }
  }

  // 7. Bounds.
  if (bounds.any) {
    // Without a single point the starting infinities would be written out; the mesh keeps its
    // default bounds instead.
    mesh.bounds_min = glm::vec3(bounds.min);
    mesh.bounds_max = glm::vec3(bounds.max);
  }
  return mesh;
}

}  // namespace tarnis::scene
