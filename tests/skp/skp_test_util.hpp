/*
 * Nests small geometry records and passes them to the entity reader without a whole model around
 * them. Vertices, edges and loops refer to one another by plain numbers, so a test must keep these
 * matching: square_loop works together with the edges of square_geometry. read_list packs such
 * records into one payload and returns the draft that the reader filled.
 */
#pragma once
// Record builders shared by the reader tests.

#include <cstdint>
#include <string>
#include <vector>

#include "skp/entities.hpp"
#include "support/skp_writer.hpp"

namespace tarnis::skp::testing {

using test::Bytes;
using test::Rec;
using test::f64_rec;
using test::flag_rec;
using test::id_rec;
using test::int_rec;
using test::text_rec;

inline Rec vertex_rec(std::uint64_t id, double x, double y, double z) {
  return Rec(2500, {f64_rec(2501, {x, y, z}), id_rec(id)});
}

inline Rec header(std::uint64_t id, std::uint8_t flags = 6) {
  return Rec(2000, {Rec(2003, Bytes{flags}), id_rec(id)});
}

inline Rec edge_rec(std::uint64_t id, std::uint64_t a, std::uint64_t b, std::uint8_t flags = 6) {
  return Rec(3000, {header(id, flags), int_rec(3001, a), int_rec(3002, b)});
}

inline Rec use_rec(std::uint64_t edge, bool reversed = false) {
  return Rec(4000, {int_rec(4001, edge), flag_rec(4002, reversed)});
}

inline Rec loop_rec(const std::vector<Rec>& uses) { return Rec(4500, {Rec(4501, uses)}); }

// Four vertices 1..4 of a unit square and its edges 11..14, in a vertex and an edge list.
inline std::vector<Rec> square_geometry() {
  return {Rec(5001, {vertex_rec(1, 0, 0, 0), vertex_rec(2, 1, 0, 0), vertex_rec(3, 1, 1, 0), vertex_rec(4, 0, 1, 0)}),
          Rec(5002, {edge_rec(11, 1, 2), edge_rec(12, 2, 3), edge_rec(13, 3, 4), edge_rec(14, 4, 1)})};
}

// No use is reversed, because each edge starts where the one before ends: 1-2, 2-3, 3-4, 4-1.
inline Rec square_loop() { return loop_rec({use_rec(11), use_rec(12), use_rec(13), use_rec(14)}); }

inline DefinitionDraft read_list(const std::vector<Rec>& children) {
  DefinitionDraft draft;
  const Bytes payload = test::records_bytes(children);
  read_entity_list(payload, draft);
  return draft;
}

}  // namespace tarnis::skp::testing
