/*
 * Turns the tagged records of one entity list into vertices, edges, faces and instances appended
 * to a definition draft. The list is walked three times, vertices first, then edges, then faces
 * and instances, because edges look up vertices by file identifier and loops look up edges the
 * same way. Two per-thread maps hold those links for the length of one list. Entities that are cut
 * short or name something unknown are dropped one by one. Memory is charged through a per-list
 * tally to a budget shared between threads, and once that is spent the readers stop with what they
 * have.
 */
#include "skp/entities.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>

#include "util/text.hpp"

namespace tarnis::skp {

namespace {

using tlv::Bytes;
using tlv::Record;
using tlv::records;

// Identifier -> index map for one entity list: open addressing with linear
// probing, so that each face use costs one cheap lookup. A repeated key takes
// the later index.
class IdMap {
 public:
  bool empty() const { return count_ == 0; }
  std::size_t size() const { return count_; }

  // Forgets every key but keeps the memory: a map reused list after list
  // writes memory it already has, instead of asking for fresh pages that the
  // allocator may just have handed back to the system.
  void clear() {
    slots_.clear();
    count_ = 0;
  }
  // Gives the memory back when a large list needed much of it.
  void trim() {
    if (slots_.capacity() > kKeptSlots) {
      slots_ = {};
      count_ = 0;
    }
  }

  // Room for `n` keys without rehashing.
  void reserve(std::size_t n) {
    // The table size is a power of two and at most three quarters of it is filled: 48 keys fit in
    // 64 slots (192 > 192 is false), while 49 need 128.
    std::size_t slots = slots_.empty() ? 64 : slots_.size();
    while (n * 4 > slots * 3) slots *= 2;
    if (slots != slots_.size()) rehash(slots);
  }

  void put(std::uint64_t key, std::uint32_t value) {
    // Counting the new key first keeps a quarter of the slots free, so a probe for an absent key
    // meets an empty slot and ends. Growth must come before find_slot(), since a rehash would
    // leave the returned reference dangling.
    if ((count_ + 1) * 4 > slots_.size() * 3) grow();
    Slot& s = find_slot(key);
    if (s.value == kEmpty) ++count_;
    s.key = key;
    s.value = value;
  }

  std::optional<std::uint32_t> get(std::uint64_t key) const {
    // With no slots the mask below would wrap to all ones and the probe would index an empty
    // vector.
    if (slots_.empty()) return std::nullopt;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash(key) & mask;; i = (i + 1) & mask) {
      const Slot& s = slots_[i];
      // Keys are not removed singly, so the first empty slot on the probe path proves the key
      // absent.
      if (s.value == kEmpty) return std::nullopt;
      if (s.key == key) return s.value;
    }
  }

 private:
  // Emptiness is judged by the value, which leaves key 0 usable but means this value cannot be
  // stored as an index.
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFFU;
  static constexpr std::size_t kKeptSlots = std::size_t{1} << 16;
  struct Slot {
    std::uint64_t key = 0;
    std::uint32_t value = kEmpty;
  };

  // The mask keeps only the low bits of the result, and multiplication carries only upward, so the
  // high half is folded down first; otherwise keys differing only in their high bits would share a
  // slot.
  static std::size_t hash(std::uint64_t k) {
    k ^= k >> 33;
    k *= 0xff51afd7ed558ccdULL;
    k ^= k >> 33;
    return static_cast<std::size_t>(k);
  }

  Slot& find_slot(std::uint64_t key) {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash(key) & mask;; i = (i + 1) & mask) {
      Slot& s = slots_[i];
      if (s.value == kEmpty || s.key == key) return s;
    }
  }

  void grow() { rehash(slots_.empty() ? 64 : slots_.size() * 2); }

  // `slots` must be a power of two with room for the keys held. A key's place depends on the table
  // size, so the old slots are set aside and each used one is placed anew; the count stays as it
  // was.
  void rehash(std::size_t slots) {
    if (count_ == 0) {
      slots_.assign(slots, Slot{});  // within the capacity kept by clear()
      return;
    }
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(slots, Slot{});
    for (const Slot& s : old) {
      if (s.value != kEmpty) find_slot(s.key) = s;
    }
  }

  std::vector<Slot> slots_;
  std::size_t count_ = 0;
};

// A payload shorter than one record header cannot hold a child record, so it is passed over.
constexpr std::size_t kMinChildren = tlv::kHeaderSize;
// Bit of a texture placement's flags (10004) marking a projected texture.
constexpr std::uint64_t kProjectedPlacement = 2;

// One list's charges, passed to the shared budget in batches so that the
// threads reading definitions rarely touch its counter.
class Tally {
 public:
  explicit Tally(LoadBudget* budget) : budget_(budget) {}
  // Charges the remainder below one batch; without this, short lists would cost nothing.
  ~Tally() { flush(); }
  Tally(const Tally&) = delete;
  Tally& operator=(const Tally&) = delete;

  // False once the budget is spent: the reader stops there.
  bool add(std::uint64_t bytes) {
    if (budget_ == nullptr) return true;
    pending_ += bytes;
    // At 40 bytes a vertex, 1638 of them (65520) stay pending, while 1639 (65560) reach the batch
    // size and are charged at once.
    return pending_ < kBatch ? !stopped_ : flush();
  }
  bool stopped() const { return stopped_; }

  bool flush() {
    // The budget is consulted only here, so an overrun by another thread or a raised stop flag is
    // noticed at this list's next charge. Once stopped, further amounts are discarded.
    if (budget_ != nullptr && !stopped_ && pending_ > 0) stopped_ = !budget_->charge(pending_);
    pending_ = 0;
    return !stopped_;
  }

 private:
  static constexpr std::uint64_t kBatch = 64 * 1024;
  LoadBudget* budget_;
  std::uint64_t pending_ = 0;
  bool stopped_ = false;
};

// Room for the records of a list before reading it: a quick pass over the
// headers saves the copies of growing large lists step by step.
std::size_t count_children(Bytes list, std::uint16_t tag) {
  // Counts by tag alone, so records that are dropped later as incomplete are included: the result
  // is an upper bound.
  std::size_t n = 0;
  for (const Record& r : records(list)) n += r.tag == tag ? 1 : 0;
  return n;
}

// Reserves room for `extra` more elements, at least doubling, so that many
// short lists in a row still cost amortised constant time per element.
template <typename T>
void reserve_more(std::vector<T>& v, std::size_t extra) {
  const std::size_t needed = v.size() + extra;
  // With 100 elements in a capacity of 100, one more asks for 200 rather than 101.
  if (needed > v.capacity()) v.reserve(std::max(needed, v.capacity() * 2));
}

// Falls back to `current` when there is no 1502, so an incomplete record does not wipe an
// identifier found earlier.
std::uint64_t identifier_of(Bytes payload_1500, std::uint64_t current) {
  if (auto r = tlv::first_child(payload_1500, 1502)) return tlv::read_int(r->payload);
  return current;
}

void read_vertices(Bytes list, std::vector<glm::dvec3>& out, IdMap& map, Tally& tally) {
  const std::size_t count = count_children(list, 2500);
  // The whole list is charged before room is made for it, so a reservation of a batch or more is
  // checked against the budget first.
  if (!tally.add(count * kVertexCost)) return;
  reserve_more(out, count);
  map.reserve(map.size() + count);
  for (const Record& v : records(list)) {
    if (v.tag != 2500 || v.payload.size() < kMinChildren) continue;
    std::uint64_t id = 0;
    std::optional<glm::dvec3> position;
    for (const Record& c : records(v.payload)) {
      if (c.tag == 2501) {
        // The last 2501 decides: a short one also discards an earlier good position, and the
        // vertex is then skipped.
        position = c.payload.size() >= 24 ? std::optional(tlv::read_triple(c.payload)) : std::nullopt;
      } else if (c.tag == 1500) {
        id = identifier_of(c.payload, id);
      }
    }
    if (!position) continue;
    // The index is the size before the push, so these two lines must keep their order. It counts
    // from the start of the definition's vector, which may already hold vertices of an earlier
    // list.
    map.put(id, static_cast<std::uint32_t>(out.size()));
    out.push_back(*position);
  }
}

// Needs every vertex of the list in `vertices` beforehand, because the ends are resolved on the
// spot and only indices are kept.
void read_edges(Bytes list, std::vector<SkpEdge>& out, const IdMap& vertices, IdMap& map, Tally& tally) {
  const std::size_t count = count_children(list, 3000);
  if (!tally.add(count * kEdgeCost)) return;
  reserve_more(out, count);
  map.reserve(map.size() + count);
  for (const Record& e : records(list)) {
    if (e.tag != 3000 || e.payload.size() < kMinChildren) continue;
    std::uint64_t id = 0;
    // Stands when the edge has no entity header (2000).
    std::uint8_t flags = 6;
    std::optional<std::uint32_t> start;
    std::optional<std::uint32_t> end;
    for (const Record& c : records(e.payload)) {
      if (c.tag == 2000) {
        const auto h = tlv::read_entity_header(c.payload);
        id = h.id;
        flags = h.flags;
      } else if (c.tag == 3001) {
        start = vertices.get(tlv::read_int(c.payload));
      } else if (c.tag == 3002) {
        end = vertices.get(tlv::read_int(c.payload));
      }
    }
    // An edge with a missing or unknown end is left out of the map too, so loop uses naming it are
    // skipped later.
    if (!start || !end) continue;
    map.put(id, static_cast<std::uint32_t>(out.size()));
    out.push_back(SkpEdge{*start, *end, flags});
  }
}

// One side's texture placement: the first 10003 holds the nine numbers
// (its first 10005), the placement flags (10004) and the projection
// direction (10006). Leaves the side as it was when there is no 10003 and
// its mapping as it was when there is no 10005; clears the mapping when the
// numbers are short. 10006 is raw numbers, never child records.
void read_mapping_side(Bytes side_payload, std::optional<SkpMapping>& side,
                       std::optional<glm::dvec3>& projection) {
  auto holder = tlv::first_child(side_payload, 10003);
  if (!holder) return;
  std::uint64_t flags = 0;
  std::optional<Bytes> direction;
  bool have_flags = false;
  for (const Record& r : records(holder->payload)) {
    if (r.tag == 10004 && !have_flags) {
      flags = tlv::read_int(r.payload);
      have_flags = true;
    } else if (r.tag == 10006 && !direction) {
      direction = r.payload;
    }
  }
  // Cleared before the test, so a placement without the projected bit, or with a short direction,
  // ends with no projection even if an earlier record for this side set one. Flags of 3 pass the
  // test, flags of 1 do not.
  projection.reset();
  // Only a projected placement uses its direction: files keep stale ones
  // on positioned textures.
  if ((flags & kProjectedPlacement) != 0 && direction && direction->size() >= 24) {
    const glm::dvec3 d = tlv::read_triple(*direction);
    // A zero or non-finite vector gives no direction to project along.
    if (std::isfinite(d.x) && std::isfinite(d.y) && std::isfinite(d.z) && d != glm::dvec3(0.0)) projection = d;
  }
  auto numbers = tlv::first_child(holder->payload, 10005);
  if (!numbers) return;
  // Nine doubles of 8 bytes each.
  if (numbers->payload.size() < 72) {
    side.reset();
    return;
  }
  SkpMapping m{};
  for (std::size_t i = 0; i < 9; ++i) m[i] = tlv::read_f64(numbers->payload.subspan(i * 8, 8));
  side = m;
}

// Descends 14001, 14002, 10000 to the sides, 10001 for the front and 10002 for the back. Every
// match on each level is visited, so a later placement of the same side replaces an earlier one.
void read_mappings(Bytes extended, SkpFaceTexturing& face) {
  for (const Record& a : records(extended)) {
    if (a.tag != 14001) continue;
    for (const Record& b : records(a.payload)) {
      if (b.tag != 14002) continue;
      for (const Record& c : records(b.payload)) {
        if (c.tag != 10000) continue;
        for (const Record& side : records(c.payload)) {
          if (side.tag == 10001) read_mapping_side(side.payload, face.front_mapping, face.front_projection);
          if (side.tag == 10002) read_mapping_side(side.payload, face.back_mapping, face.back_projection);
        }
      }
    }
  }
}

// Turns each 4500 into a ring of corners by taking from every edge use the vertex where the walk
// enters that edge. When no edge was read, nothing could resolve and the rings are dropped as too
// short.
void read_loops(Bytes loops, const SkpDefinition& def, const IdMap& edges, SkpFace& face, Tally& tally) {
  for (const Record& l : records(loops)) {
    if (l.tag != 4500) continue;
    SkpLoop loop;
    if (!edges.empty()) {
      // One allocation per loop: its uses are counted first.
      std::size_t uses = 0;
      for (const Record& run : records(l.payload)) {
        if (run.tag == 4501 && run.payload.size() >= kMinChildren) uses += count_children(run.payload, 4000);
      }
      loop.reserve(uses);
      for (const Record& run : records(l.payload)) {
        if (run.tag != 4501 || run.payload.size() < kMinChildren) continue;
        for (const Record& use : records(run.payload)) {
          if (use.tag != 4000 || use.payload.size() < kMinChildren) continue;
          std::uint64_t edge_id = 0;
          bool reversed = false;
          for (const Record& c : records(use.payload)) {
            if (c.tag == 4001) edge_id = tlv::read_int(c.payload);
            if (c.tag == 4002) reversed = tlv::read_flag(c.payload);
          }
          auto edge = edges.get(edge_id);
          if (!edge) continue;
          const SkpEdge& e = def.edges[*edge];
          // For an edge from vertex 4 to vertex 7, a forward use gives corner 4 and a reversed one
          // gives 7.
          loop.push_back(SkpLoopUse{reversed ? e.end : e.start, *edge});
        }
      }
    }
    // Fewer than three corners enclose no area.
    if (loop.size() < 3) continue;
    if (loop.size() < loop.capacity()) loop.shrink_to_fit();  // uses that named no edge
    if (!tally.add(kLoopCost + loop.size() * kLoopUseCost)) return;
    face.loops.push_back(std::move(loop));
  }
}

// Builds the face apart and appends it only at the end, so a face without a usable loop leaves no
// trace in the draft.
void read_face(Bytes payload, const IdMap& edges, const ModelIds* ids, DefinitionDraft& draft, Tally& tally) {
  if (payload.size() < kMinChildren) return;
  SkpFace face;
  FaceRefs refs;
  SkpFaceTexturing texturing;
  for (const Record& c : records(payload)) {
    switch (c.tag) {
      case 2000: {
        const auto h = tlv::read_entity_header(c.payload);
        refs.front_material = h.material;
        refs.tag = h.tag;
        face.id = h.id;
        face.flags = h.flags;
        // A repeated header replaces the texturing as a whole instead of mixing with the earlier
        // one.
        texturing = {};
        if (h.extended) read_mappings(*h.extended, texturing);
        break;
      }
      case 3501:
        if (c.payload.size() >= 32) face.normal = tlv::read_triple(c.payload);
        break;
      case 3502: read_loops(c.payload, draft.definition, edges, face, tally); break;
      case 3503: refs.back_material = tlv::read_int(c.payload); break;
      default: break;
    }
  }
  if (face.loops.empty()) return;
  face.set_texturing(std::move(texturing));
  // Both branches run after the loop check, which keeps `face_refs` parallel to `faces`. A draft
  // filled from several lists needs the same choice of `ids` each time, or the two would drift
  // apart.
  if (ids != nullptr) {
    face.front_material = ModelIds::find(ids->materials, refs.front_material);
    face.back_material = ModelIds::find(ids->materials, refs.back_material);
    face.tag = ModelIds::find(ids->tags, refs.tag);
  } else {
    draft.face_refs.push_back(refs);
  }
  draft.definition.faces.push_back(std::move(face));
}

void read_instance(Bytes payload, InstanceKind kind, DefinitionDraft& draft, Tally& tally) {
  if (payload.size() < kMinChildren) return;
  InstanceDraft d;
  d.instance.kind = kind;
  // A separate flag, because the identifier's default of 0 cannot be told from a 0 that was read.
  bool has_definition = false;
  for (const Record& c : records(payload)) {
    switch (c.tag) {
      case 2000: {
        const auto h = tlv::read_entity_header(c.payload);
        d.material = h.material;
        d.tag = h.tag;
        d.instance.id = h.id;
        d.instance.hidden = (h.flags & 1) != 0;
        break;
      }
      case 6501: d.instance.name = tlv::read_text(c.payload); break;
      case 6502:
        // Thirteen doubles of 8 bytes; a shorter record leaves the transform at its default.
        if (c.payload.size() >= 104) {
          double r[13];
          for (std::size_t i = 0; i < 13; ++i) r[i] = tlv::read_f64(c.payload.subspan(i * 8, 8));
          d.instance.transform = instance_transform(r, transform_rows_switch());
        }
        break;
      case 6503:
        d.definition = tlv::read_int(c.payload);
        has_definition = true;
        break;
      default: break;
    }
  }
  if (!has_definition || !tally.add(kInstanceCost)) return;
  draft.instances.push_back(std::move(d));
}

// Takes only the first 6500 inside each wrapper record.
void read_wrapped_instances(Bytes list, std::uint16_t wrapper, InstanceKind kind, DefinitionDraft& draft,
                            Tally& tally) {
  for (const Record& w : records(list)) {
    if (tally.stopped()) return;
    if (w.tag != wrapper) continue;
    if (auto inner = tlv::first_child(w.payload, 6500)) read_instance(inner->payload, kind, draft, tally);
  }
}

}  // namespace

bool transform_rows_switch() {
  const char* value = std::getenv("TN_XF_ROWS");
  return value != nullptr && util::is_valid_utf8(value);
}

glm::dmat4 instance_transform(const double (&r)[13], bool stored_order) {
  glm::dmat4 m(1.0);
  if (stored_order) {
    for (int col = 0; col < 3; ++col) {
      for (int row = 0; row < 3; ++row) m[col][row] = r[col * 3 + row];
      m[col][3] = 0.0;
    }
    m[3] = glm::dvec4(r[9], r[10], r[11], r[12]);
    return m;
  }
  for (int col = 0; col < 3; ++col) {
    // glm indexes by column first, so r1 lands in column 1, row 0 here, but in column 0, row 1 in
    // the stored order above.
    for (int row = 0; row < 3; ++row) m[col][row] = r[row * 3 + col];
    m[col][3] = 0.0;
  }
  // An r12 of 2 gives 0.5 and -2 gives -0.5; a value near zero falls back to 1 instead of
  // dividing.
  const double w = std::fabs(r[12]) > 1e-12 ? 1.0 / r[12] : 1.0;  // NaN compares false
  m[3] = glm::dvec4(r[9], r[10], r[11], w);
  return m;
}

LoadBudget LoadBudget::for_record_tree(std::uint64_t record_tree_bytes) {
  // Clamping the tree size first keeps the product and sum below from wrapping to a tiny limit. A
  // tree of 1 MiB gets 1 + 4 = 5 MiB.
  const std::uint64_t cap = (std::numeric_limits<std::uint64_t>::max() - kFloorBytes) / kBytesPerRecordByte;
  return LoadBudget(kFloorBytes + std::min(record_tree_bytes, cap) * kBytesPerRecordByte);
}

bool LoadBudget::charge(std::uint64_t bytes) {
  // Each thread tests the total its own addition produced, so no overrun slips between two
  // threads. Relaxed order is enough because the counter publishes no other data.
  const std::uint64_t before = used_.fetch_add(bytes, std::memory_order_relaxed);
  // Reaching the limit exactly is allowed. The second test catches a sum that wrapped, and the
  // flag stays set whatever the counter does afterwards.
  if (before + bytes > limit_ || before + bytes < before) exceeded_.store(true, std::memory_order_relaxed);
  return !exceeded();
}

void read_entity_list(tlv::Bytes payload, DefinitionDraft& draft, LoadBudget* budget, const ModelIds* ids) {
  SkpDefinition& def = draft.definition;
  Tally tally(budget);
  // The identifier maps live only while one list is read; each thread keeps
  // its pair for the next list.
  thread_local IdMap vertices;
  thread_local IdMap edges;
  // Identifiers left from the previous list would resolve to indices into another definition's
  // vectors. Since the maps belong to the thread, this function must not be entered again on it
  // before it returns.
  vertices.clear();
  edges.clear();
  for (const Record& r : records(payload)) {
    if (r.tag == 5001 && !tally.stopped()) read_vertices(r.payload, def.vertices, vertices, tally);
  }
  // A pass of its own, as edge records may come before the vertices they name.
  for (const Record& r : records(payload)) {
    if (r.tag == 5002 && !tally.stopped()) read_edges(r.payload, def.edges, vertices, edges, tally);
  }
  for (const Record& r : records(payload)) {
    if (tally.stopped()) break;
    switch (r.tag) {
      case 5003: {
        const std::size_t faces = count_children(r.payload, 3500);
        // Covers the faces themselves; their loops are charged as they are read. The break leaves
        // only the switch, and the test at the loop's head then ends the pass.
        if (!tally.add(faces * kFaceCost)) break;
        reserve_more(draft.definition.faces, faces);
        if (ids == nullptr) reserve_more(draft.face_refs, faces);
        for (const Record& f : records(r.payload)) {
          if (tally.stopped()) break;
          if (f.tag == 3500) read_face(f.payload, edges, ids, draft, tally);
        }
        break;
      }
      case 5004:
        if (r.payload.size() < kMinChildren) break;
        for (const Record& i : records(r.payload)) {
          if (tally.stopped()) break;
          if (i.tag == 6500) read_instance(i.payload, InstanceKind::Direct, draft, tally);
        }
        break;
      case 5005:
        if (r.payload.size() >= kMinChildren) {
          read_wrapped_instances(r.payload, 7500, InstanceKind::Wrapped, draft, tally);
        }
        break;
      case 5008:
        if (r.payload.size() >= kMinChildren) {
          read_wrapped_instances(r.payload, 8000, InstanceKind::Wrapped8000, draft, tally);
        }
        break;
      default: break;
    }
  }
  vertices.trim();
  edges.trim();
}

}  // namespace tarnis::skp
