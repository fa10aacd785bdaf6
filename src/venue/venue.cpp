#include "venue/venue.hpp"

#include <fmt/format.h>
#include <glm/geometric.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "occlusion/grid.hpp"
#include "util/log.hpp"
#include "util/names.hpp"
#include "util/text.hpp"

namespace tarnis::venue {

namespace {

constexpr float kCell = 0.5F;  // metres, grandstand cells
constexpr float kInf = std::numeric_limits<float>::max();

// Single-seat size test, metres.
constexpr float kChairMinSide = 0.25F;
constexpr float kChairMaxSide = 1.3F;
constexpr float kChairMaxLong = 2.6F;
constexpr float kChairMinHeight = 0.3F;
constexpr float kChairMaxHeight = 1.8F;
constexpr float kMaxGroupExtent = 120.0F;
constexpr float kTallGroup = 1.6F;      // a seat group above this is grandstand structure
constexpr float kFlatHeight = 0.15F;    // a pad is lower than this
constexpr float kFlatExtent = 1.2F;     // and smaller across than this
constexpr float kBlockPitch = 0.65F;    // places of a seating block
constexpr float kChairPitch = 0.6F;     // places along a sofa
constexpr float kFrontGap = 0.14F;      // from a chair's edge to the feet

// Grandstand treads.
constexpr float kLevelCos = 0.96F;        // |n.z| / |n| of a tread (about 16°)
constexpr double kMaxTriangleCells = 200'000.0;
constexpr double kMaxCoordinate = 1'000'000.0;  // metres; keeps cell keys in i32
constexpr float kSameHeight = 0.05F;
constexpr float kHeadroom = 1.9F;
constexpr float kSeedBand = 0.7F;         // above the lowest free level
constexpr float kStep = 0.65F;            // between neighbouring treads

bool is_finite(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

glm::vec3 to_world(const glm::mat4& m, const glm::vec3& p) { return glm::vec3(m * glm::vec4(p, 1.0F)); }

std::string point_text(glm::vec3 p) { return fmt::format("({:.2f}, {:.2f}, {:.2f})", p.x, p.y, p.z); }

// TN_VENUE_DEBUG set to text.
bool debug_enabled() {
  const char* v = std::getenv("TN_VENUE_DEBUG");
  return v != nullptr && util::is_valid_utf8(v);
}

// Names tested once each: instance names repeat by the thousand ("Chair").
class NameTests {
 public:
  std::pair<bool, bool> test(const std::string& name) {
    auto it = memo_.find(name);
    if (it == memo_.end()) it = memo_.emplace(name, std::pair{is_seat_name(name), is_stand_name(name)}).first;
    return it->second;
  }

 private:
  std::unordered_map<std::string, std::pair<bool, bool>> memo_;
};

struct Marks {
  std::unordered_set<std::uint64_t> seat_ids;
  std::unordered_set<std::uint64_t> stand_ids;
};

Marks mark(const skp::SkpModel& model) {
  NameTests names;
  std::vector<std::pair<bool, bool>> defs(model.definitions.size(), {false, false});
  for (std::size_t d = 0; d < model.definitions.size(); ++d) {
    if (model.definitions[d]) defs[d] = names.test(model.definitions[d]->name);
  }
  std::vector<std::pair<bool, bool>> tags(model.tags.size());
  for (std::size_t t = 0; t < model.tags.size(); ++t) tags[t] = names.test(model.tags[t].name);
  const std::pair<bool, bool> untagged = names.test("");

  Marks m;
  for (const auto& def : model.definitions) {
    if (!def) continue;
    for (const skp::SkpInstance& inst : def->instances) {
      const std::pair<bool, bool> tag = inst.tag && *inst.tag < tags.size() ? tags[*inst.tag] : untagged;
      const std::pair<bool, bool> child = inst.definition < defs.size() ? defs[inst.definition] : std::pair{false, false};
      const bool seat_by_def_or_tag = child.first || tag.first;
      const bool stand_by_def_or_tag = child.second || tag.second;
      const std::pair<bool, bool> own = names.test(inst.name);
      if (seat_by_def_or_tag || (own.first && !stand_by_def_or_tag)) m.seat_ids.insert(inst.id);
      if (stand_by_def_or_tag || own.second) m.stand_ids.insert(inst.id);
    }
  }
  return m;
}

// Path prefixes, interned: node 0 is the empty prefix (the root); every
// other node is its parent's prefix with one more identifier. A seat group's
// key is a node, so "is some proper prefix of this key a ..." walks the
// parent chain instead of comparing id lists.
struct PrefixNode {
  std::uint32_t parent = 0;
  std::uint32_t depth = 0;  // identifiers in the prefix
  std::uint64_t id = 0;     // the last one
  std::int32_t group = -1;  // into the seat groups
};

struct PairHash {
  std::size_t operator()(const std::pair<std::uint32_t, std::uint64_t>& k) const {
    std::uint64_t h = k.second * 0x9e3779b97f4a7c15ULL ^ (std::uint64_t{k.first} + 0x632be59bd9b4e019ULL);
    h ^= h >> 31;
    return static_cast<std::size_t>(h * 0xbf58476d1ce4e5b9ULL);
  }
};

class Prefixes {
 public:
  Prefixes() { nodes_.push_back({}); }

  std::uint32_t child(std::uint32_t parent, std::uint64_t id) {
    const auto [it, added] = index_.try_emplace({parent, id}, static_cast<std::uint32_t>(nodes_.size()));
    if (added) nodes_.push_back({parent, nodes_[parent].depth + 1, id, -1});
    return it->second;
  }

  PrefixNode& operator[](std::uint32_t n) { return nodes_[n]; }
  const PrefixNode& operator[](std::uint32_t n) const { return nodes_[n]; }
  std::size_t size() const { return nodes_.size(); }

 private:
  std::vector<PrefixNode> nodes_;
  std::unordered_map<std::pair<std::uint32_t, std::uint64_t>, std::uint32_t, PairHash> index_;
};

struct SeatGroup {
  std::uint32_t node = 0;
  glm::vec3 lo{kInf};
  glm::vec3 hi{-kInf};
  bool finite = true;  // every corner that grew the box was a number

  glm::vec3 size() const { return finite ? hi - lo : glm::vec3(std::numeric_limits<float>::quiet_NaN()); }
  // Usable extents: all three finite (an empty box is not).
  bool measurable() const {
    const glm::vec3 s = size();
    return is_finite(s) && s.x >= 0.0F && s.y >= 0.0F && s.z >= 0.0F;
  }
  bool chair_sized() const {
    if (!measurable()) return false;
    const glm::vec3 s = size();
    const float small = std::min(s.x, s.y);
    const float large = std::max(s.x, s.y);
    return small >= kChairMinSide && small <= kChairMaxSide && large <= kChairMaxLong && s.z >= kChairMinHeight &&
           s.z <= kChairMaxHeight;
  }
};

struct Grouping {
  Prefixes prefixes;
  std::vector<SeatGroup> groups;  // in order of creation
  // Mesh instances below a seat id, with the node of their whole path.
  std::vector<std::pair<std::size_t, std::uint32_t>> seated_meshes;
  std::vector<std::size_t> stand_meshes;  // indices into scene.instances
};

Grouping group(const scene::Scene& scene, const Marks& marks) {
  Grouping g;
  static const scene::ObjectPath kNoPath;
  for (std::size_t i = 0; i < scene.instances.size(); ++i) {
    const scene::MeshInstance& inst = scene.instances[i];
    const scene::ObjectPath& path = inst.path < scene.paths.size() ? scene.paths[inst.path] : kNoPath;
    bool seated = false;
    if (!marks.seat_ids.empty()) {
      const scene::SceneMesh* mesh = inst.mesh < scene.meshes.size() ? &scene.meshes[inst.mesh] : nullptr;
      std::array<glm::vec3, 8> corners{};
      bool corners_made = false;
      std::uint32_t node = 0;
      for (const std::uint64_t id : path) {
        node = g.prefixes.child(node, id);
        if (!marks.seat_ids.contains(id)) continue;
        seated = true;
        if (g.prefixes[node].group < 0) {
          g.prefixes[node].group = static_cast<std::int32_t>(g.groups.size());
          g.groups.push_back({node});
        }
        if (mesh == nullptr) continue;
        if (!corners_made) {
          for (int c = 0; c < 8; ++c) {
            const glm::vec3 local((c & 1) ? mesh->bounds_max.x : mesh->bounds_min.x,
                                  (c & 2) ? mesh->bounds_max.y : mesh->bounds_min.y,
                                  (c & 4) ? mesh->bounds_max.z : mesh->bounds_min.z);
            corners[static_cast<std::size_t>(c)] = to_world(inst.world, local);
          }
          corners_made = true;
        }
        SeatGroup& sg = g.groups[static_cast<std::size_t>(g.prefixes[node].group)];
        for (const glm::vec3& p : corners) {
          if (!is_finite(p)) {
            sg.finite = false;
            continue;
          }
          sg.lo = glm::min(sg.lo, p);
          sg.hi = glm::max(sg.hi, p);
        }
      }
      if (seated) g.seated_meshes.emplace_back(i, node);
    }
    if (!seated && !marks.stand_ids.empty() &&
        std::any_of(path.begin(), path.end(), [&](std::uint64_t id) { return marks.stand_ids.contains(id); })) {
      g.stand_meshes.push_back(i);
    }
  }
  return g;
}

// Appends places up to a cap, warning once when the cap cuts.
class PlaceList {
 public:
  PlaceList(std::vector<glm::vec3>& out, std::uint64_t cap, const char* what) : out_(out), cap_(cap), what_(what) {}
  bool full() const { return out_.size() >= cap_; }
  // False, and the warning, when the list is full.
  bool add(glm::vec3 p) {
    if (full()) {
      if (!warned_) {
        util::logger("tarnis::venue")->warn("venue: {} stop at {} places", what_, cap_);
        warned_ = true;
      }
      return false;
    }
    out_.push_back(p);
    return true;
  }

 private:
  std::vector<glm::vec3>& out_;
  std::uint64_t cap_;
  const char* what_;
  bool warned_ = false;
};

class Room {
 public:
  explicit Room(const occlusion::OcclusionGrid* grid) : grid_(grid) {}
  // Free at both heights above (x, y, z); always true without a grid.
  bool free(glm::vec3 p, float above_a, float above_b) const {
    if (grid_ == nullptr) return true;
    return !grid_->is_solid({p.x, p.y, p.z + above_a}) && !grid_->is_solid({p.x, p.y, p.z + above_b});
  }
  // Room to stand on a grandstand tread at p: as `free`, except that a
  // height only counts as blocked when the grid is also solid two cells
  // away on every side of it. The build widens every surface by a cell and
  // rounds it to cells, so the next tier's tread and riser read solid up to
  // two cells in front of the riser, over the back of this tread, although
  // nothing stands above the point itself; a roof, a shelf or a tier above
  // the point is solid all round it and still blocks.
  bool free_to_stand(glm::vec3 p, float above_a, float above_b) const {
    if (grid_ == nullptr) return true;
    const float c = 2.0F * grid_->cell();
    const auto blocked = [&](float z) {
      return grid_->is_solid({p.x, p.y, z}) && grid_->is_solid({p.x - c, p.y, z}) &&
             grid_->is_solid({p.x + c, p.y, z}) && grid_->is_solid({p.x, p.y - c, z}) &&
             grid_->is_solid({p.x, p.y + c, z});
    };
    return !blocked(p.z + above_a) && !blocked(p.z + above_b);
  }

 private:
  const occlusion::OcclusionGrid* grid_;
};

void debug_listing(const Grouping& g, const std::vector<std::uint8_t>& chair) {
  std::vector<std::size_t> order(g.groups.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const PrefixNode& na = g.prefixes[g.groups[a].node];
    const PrefixNode& nb = g.prefixes[g.groups[b].node];
    return std::tie(na.depth, na.id) < std::tie(nb.depth, nb.id);
  });
  order.resize(std::min<std::size_t>(order.size(), 60));
  for (const std::size_t i : order) {
    const SeatGroup& sg = g.groups[i];
    const PrefixNode& n = g.prefixes[sg.node];
    std::fputs(fmt::format("  seat group depth {} id {} size {} lo {} chair {}\n", n.depth, n.id,
                           point_text(sg.size()), point_text(sg.lo), chair[i] != 0)
                   .c_str(),
               stderr);
  }
}

// The seat places: single seats, pads and blocks; the meshes of tall seat
// groups join the stand meshes.
void seat_places(Grouping& g, glm::vec3 target, const Room& room, bool debug, PlaceList& seats) {
  const std::size_t n = g.groups.size();
  std::vector<std::uint8_t> chair(n, 0);
  for (std::size_t i = 0; i < n; ++i) chair[i] = g.groups[i].chair_sized() ? 1 : 0;
  if (debug) debug_listing(g, chair);

  // Single seats: chair-sized with no chair-sized group above them.
  auto proper_prefix = [&](std::uint32_t node, auto&& pred) {
    for (std::uint32_t p = g.prefixes[node].parent; p != 0; p = g.prefixes[p].parent) {
      if (pred(p)) return true;
    }
    return false;
  };
  auto group_of = [&](std::uint32_t node) { return g.prefixes[node].group; };
  std::vector<std::size_t> singles;
  for (std::size_t i = 0; i < n; ++i) {
    if (chair[i] == 0) continue;
    if (proper_prefix(g.groups[i].node, [&](std::uint32_t p) { return group_of(p) >= 0 && chair[static_cast<std::size_t>(group_of(p))] != 0; })) {
      continue;
    }
    singles.push_back(i);
  }

  std::vector<std::uint8_t> covered(g.prefixes.size(), 0);
  for (const std::size_t i : singles) {
    for (std::uint32_t p = g.groups[i].node; p != 0 && covered[p] == 0; p = g.prefixes[p].parent) covered[p] = 1;
  }
  std::vector<std::uint8_t> single(n, 0);
  for (const std::size_t i : singles) single[i] = 1;

  std::vector<std::uint8_t> candidate(g.prefixes.size(), 0);
  std::vector<std::size_t> candidates;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t node = g.groups[i].node;
    if (single[i] != 0 || covered[node] != 0) continue;
    if (proper_prefix(node, [&](std::uint32_t p) { return covered[p] != 0; })) continue;
    candidate[node] = 1;
    candidates.push_back(i);
  }

  std::vector<std::uint8_t> tall(g.prefixes.size(), 0);
  bool any_tall = false;
  for (const std::size_t i : candidates) {
    const SeatGroup& sg = g.groups[i];
    if (proper_prefix(sg.node, [&](std::uint32_t p) { return candidate[p] != 0; })) continue;  // not outermost
    if (!sg.measurable()) continue;
    const glm::vec3 s = sg.size();
    const float large = std::max(s.x, s.y);
    if (large > kMaxGroupExtent) continue;
    if (s.z > kTallGroup) {
      tall[sg.node] = 1;
      any_tall = true;
    } else if (s.z < kFlatHeight && large < kFlatExtent) {
      const glm::vec3 centre = (sg.lo + sg.hi) * 0.5F;
      if (room.free(centre, 1.0F, 1.6F)) {
        seats.add({centre.x, centre.y, sg.lo.z});
      } else if (debug) {
        std::fputs(fmt::format("  flat seat at {} has no room (toward {})\n", point_text(centre), point_text(target)).c_str(),
                   stderr);
      }
    } else {
      const int nx = std::max(static_cast<int>(std::floor(s.x / kBlockPitch)), 1);
      const int ny = std::max(static_cast<int>(std::floor(s.y / kBlockPitch)), 1);
      for (int j = 0; j < ny && !seats.full(); ++j) {
        for (int k = 0; k < nx; ++k) {
          const glm::vec3 p(sg.lo.x + (static_cast<float>(k) + 0.5F) * s.x / static_cast<float>(nx),
                            sg.lo.y + (static_cast<float>(j) + 0.5F) * s.y / static_cast<float>(ny), sg.lo.z);
          // A block without a grid takes its places unchecked, like pads
          // and chairs: there is nothing to check them against.
          if (room.free(p, 0.85F, 1.5F)) seats.add(p);
        }
      }
    }
  }
  if (any_tall) {
    for (const auto& [mesh, node] : g.seated_meshes) {
      bool under_tall = false;
      for (std::uint32_t p = node; p != 0 && !under_tall; p = g.prefixes[p].parent) under_tall = tall[p] != 0;
      if (under_tall) g.stand_meshes.push_back(mesh);
    }
    std::sort(g.stand_meshes.begin(), g.stand_meshes.end());
    g.stand_meshes.erase(std::unique(g.stand_meshes.begin(), g.stand_meshes.end()), g.stand_meshes.end());
  }

  for (const std::size_t i : singles) {
    const SeatGroup& sg = g.groups[i];
    const glm::vec3 s = sg.size();
    const glm::vec2 c((sg.lo.x + sg.hi.x) * 0.5F, (sg.lo.y + sg.hi.y) * 0.5F);
    const float length = std::max(s.x, s.y);
    const int count = std::clamp(static_cast<int>(std::floor(length / kChairPitch)), 1, 4);
    const glm::vec2 axis = s.x >= s.y ? glm::vec2(1, 0) : glm::vec2(0, 1);
    glm::vec2 toward(target.x - c.x, target.y - c.y);
    const float to_len = glm::length(toward);
    toward = std::isfinite(to_len) && to_len > 0.0F ? toward / to_len : glm::vec2(1, 0);
    if (!std::isfinite(toward.x) || !std::isfinite(toward.y)) toward = {1, 0};
    const float offset = std::min(s.x, s.y) * 0.5F + kFrontGap;
    for (int k = 0; k < count; ++k) {
      const float t = (static_cast<float>(k) + 0.5F) / static_cast<float>(count) - 0.5F;
      const glm::vec2 p2 = c + t * length * axis;
      const glm::vec3 p(p2, sg.lo.z);
      const glm::vec3 q(p2 + offset * toward, sg.lo.z);
      if (room.free(q, 0.85F, 1.5F)) {
        seats.add(q);
      } else if (room.free(p, 1.25F, 1.6F)) {
        seats.add(p);
      }
    }
  }
}

// Grandstand cells: i32 keys hashed together.
struct CellKey {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const CellKey&) const = default;
};
struct CellHash {
  std::size_t operator()(const CellKey& k) const {
    std::uint64_t h = (std::uint64_t{static_cast<std::uint32_t>(k.x)} << 32) | static_cast<std::uint32_t>(k.y);
    h *= 0x9e3779b97f4a7c15ULL;
    return static_cast<std::size_t>(h ^ (h >> 29));
  }
};
struct LevelKey {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t h20 = 0;  // height × 20, rounded: 5 cm steps
  bool operator==(const LevelKey&) const = default;
};
struct LevelHash {
  std::size_t operator()(const LevelKey& k) const {
    return CellHash{}({k.x, k.y}) ^ (static_cast<std::size_t>(static_cast<std::uint32_t>(k.h20)) * 0xc2b2ae3d27d4eb4fULL);
  }
};

std::uint64_t packed(CellKey k) {
  return (std::uint64_t{static_cast<std::uint32_t>(k.x)} << 32) | static_cast<std::uint32_t>(k.y);
}

// Surface heights per grandstand cell, flat: a cell table with open
// addressing (a few million cells stay near 40 bytes each, where node-based
// maps and a vector per cell took three times that), and the heights of a
// cell chained in the order they came.
class Treads {
 public:
  static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
  struct Entry {
    float h = 0.0F;
    std::uint32_t next = kNone;
  };
  struct Slot {
    std::uint64_t key = 0;
    std::uint32_t first = kNone;  // kNone: an empty slot
    std::uint32_t last = kNone;
  };

  std::size_t cells() const { return cells_; }
  const std::vector<Slot>& slots() const { return slots_; }
  const std::vector<Entry>& entries() const { return entries_; }
  static CellKey key_of(const Slot& s) {
    return {static_cast<std::int32_t>(static_cast<std::uint32_t>(s.key >> 32)),
            static_cast<std::int32_t>(static_cast<std::uint32_t>(s.key))};
  }

  // The slot of `k`, or null.
  const Slot* find(CellKey k) const {
    if (slots_.empty()) return nullptr;
    const std::uint64_t key = packed(k);
    for (std::size_t i = home(key);; i = (i + 1) & (slots_.size() - 1)) {
      if (slots_[i].first == kNone) return nullptr;
      if (slots_[i].key == key) return &slots_[i];
    }
  }

  // Adds height h to cell k unless the cell holds one within `same`. False
  // when k is a new cell and `max_cells` are already held.
  bool add(CellKey k, float h, float same, std::uint64_t max_cells) {
    if ((cells_ + 1) * 2 > slots_.size()) grow();
    const std::uint64_t key = packed(k);
    std::size_t i = home(key);
    while (slots_[i].first != kNone && slots_[i].key != key) i = (i + 1) & (slots_.size() - 1);
    Slot& s = slots_[i];
    if (s.first == kNone) {
      if (cells_ >= max_cells) return false;
      s.key = key;
      s.first = s.last = push(h);
      ++cells_;
      return true;
    }
    for (std::uint32_t e = s.first; e != kNone; e = entries_[e].next) {
      if (std::abs(entries_[e].h - h) <= same) return true;
    }
    const std::uint32_t e = push(h);
    entries_[s.last].next = e;
    s.last = e;
    return true;
  }

 private:
  std::size_t home(std::uint64_t key) const {
    return static_cast<std::size_t>((key * 0x9e3779b97f4a7c15ULL) >> shift_);
  }
  std::uint32_t push(float h) {
    entries_.push_back({h, kNone});
    return static_cast<std::uint32_t>(entries_.size() - 1);
  }
  void grow() {
    std::vector<Slot> old = std::move(slots_);
    const std::size_t size = old.empty() ? 1024 : old.size() * 2;
    slots_.assign(size, Slot{});
    shift_ = 64 - static_cast<int>(std::countr_zero(size));
    for (const Slot& s : old) {
      if (s.first == kNone) continue;
      std::size_t i = home(s.key);
      while (slots_[i].first != kNone) i = (i + 1) & (slots_.size() - 1);
      slots_[i] = s;
    }
  }

  std::vector<Slot> slots_;
  std::vector<Entry> entries_;
  std::size_t cells_ = 0;
  int shift_ = 64;
};

std::int32_t h20(float h) { return static_cast<std::int32_t>(std::lround(static_cast<double>(h) * 20.0)); }

// Heights of the near-horizontal triangles of the stand meshes at
// the centres of the cells they cover, in mesh-instance and then triangle
// order (the 5 cm de-duplication keeps the first).
Treads sample_treads(const scene::Scene& scene, const std::vector<std::size_t>& stand_meshes,
                     const VenueLimits& limits) {
  Treads t;
  std::uint64_t visits = 0;
  auto log = util::logger("tarnis::venue");
  for (const std::size_t i : stand_meshes) {
    const scene::MeshInstance& inst = scene.instances[i];
    if (inst.mesh >= scene.meshes.size()) continue;
    const scene::SceneMesh& mesh = scene.meshes[inst.mesh];
    const glm::dmat4 world(inst.world);
    for (std::size_t k = 0; k + 2 < mesh.indices.size(); k += 3) {
      const std::uint32_t ia = mesh.indices[k];
      const std::uint32_t ib = mesh.indices[k + 1];
      const std::uint32_t ic = mesh.indices[k + 2];
      if (ia >= mesh.vertices.size() || ib >= mesh.vertices.size() || ic >= mesh.vertices.size()) continue;
      const glm::dvec3 a(world * glm::dvec4(glm::dvec3(mesh.vertices[ia].position), 1.0));
      const glm::dvec3 b(world * glm::dvec4(glm::dvec3(mesh.vertices[ib].position), 1.0));
      const glm::dvec3 c(world * glm::dvec4(glm::dvec3(mesh.vertices[ic].position), 1.0));
      bool sane = true;
      for (const glm::dvec3& v : {a, b, c}) {
        for (int axis = 0; axis < 3; ++axis) sane = sane && std::abs(v[axis]) <= kMaxCoordinate;  // NaN fails too
      }
      if (!sane) continue;
      const glm::dvec3 n = glm::cross(b - a, c - a);
      const double len = glm::length(n);
      if (len < 1e-5 || std::abs(n.z) / len < kLevelCos || std::abs(n.z) < 1e-9) continue;
      const double x0 = std::floor(std::min({a.x, b.x, c.x}) / kCell);
      const double x1 = std::ceil(std::max({a.x, b.x, c.x}) / kCell);
      const double y0 = std::floor(std::min({a.y, b.y, c.y}) / kCell);
      const double y1 = std::ceil(std::max({a.y, b.y, c.y}) / kCell);
      const double cells = (x1 - x0) * (y1 - y0);
      if (cells > kMaxTriangleCells) continue;
      if (static_cast<double>(visits) + cells > static_cast<double>(limits.cell_visits)) {
        log->warn("venue: grandstand sampling stopped after {} cell visits", visits);
        return t;
      }
      visits += static_cast<std::uint64_t>(cells);
      const double e0x = b.x - a.x, e0y = b.y - a.y, e1x = c.x - a.x, e1y = c.y - a.y;
      const double den = e0x * e1y - e1x * e0y;  // n.z
      for (auto cy = static_cast<std::int32_t>(y0); cy < static_cast<std::int32_t>(y1); ++cy) {
        for (auto cx = static_cast<std::int32_t>(x0); cx < static_cast<std::int32_t>(x1); ++cx) {
          const double px = (cx + 0.5) * kCell - a.x;
          const double py = (cy + 0.5) * kCell - a.y;
          const double u = (px * e1y - e1x * py) / den;
          const double v = (e0x * py - px * e0y) / den;
          if (u < -1e-4 || v < -1e-4 || u + v > 1.0001) continue;
          const auto h = static_cast<float>(a.z + u * (b.z - a.z) + v * (c.z - a.z));
          if (!t.add({cx, cy}, h, kSameHeight, limits.tread_cells)) {
            log->warn("venue: grandstand sampling stopped at {} cells", t.cells());
            return t;
          }
        }
      }
    }
  }
  return t;
}

// The free levels (room to stand), grown from the lowest tiers.
void grow_stands(const Treads& t, const Room& room, PlaceList& stands) {
  const std::vector<Treads::Entry>& entries = t.entries();
  std::vector<std::uint8_t> free(entries.size(), 0);
  float lowest = kInf;
  for (const Treads::Slot& s : t.slots()) {
    if (s.first == Treads::kNone) continue;
    const CellKey k = Treads::key_of(s);
    const glm::vec3 centre((static_cast<float>(k.x) + 0.5F) * kCell, (static_cast<float>(k.y) + 0.5F) * kCell, 0.0F);
    for (std::uint32_t e = s.first; e != Treads::kNone; e = entries[e].next) {
      const float l = entries[e].h;
      bool covered = false;
      for (std::uint32_t o = s.first; o != Treads::kNone && !covered; o = entries[o].next) {
        covered = entries[o].h > l + kSameHeight && entries[o].h <= l + kHeadroom;
      }
      if (covered || !room.free_to_stand({centre.x, centre.y, l}, 0.6F, 1.6F)) continue;
      free[e] = 1;
      lowest = std::min(lowest, l);
    }
  }
  struct Level {
    LevelKey key;
    float h = 0.0F;
  };
  std::vector<Level> stack;
  for (const Treads::Slot& s : t.slots()) {
    if (s.first == Treads::kNone) continue;
    const CellKey k = Treads::key_of(s);
    for (std::uint32_t e = s.first; e != Treads::kNone; e = entries[e].next) {
      if (free[e] != 0 && entries[e].h <= lowest + kSeedBand) stack.push_back({{k.x, k.y, h20(entries[e].h)}, entries[e].h});
    }
  }
  // Seeds in a fixed order, so the places that survive the cap never depend
  // on hashing.
  std::sort(stack.begin(), stack.end(), [](const Level& a, const Level& b) {
    return std::tie(a.key.x, a.key.y, a.key.h20, a.h) < std::tie(b.key.x, b.key.y, b.key.h20, b.h);
  });
  std::unordered_set<LevelKey, LevelHash> visited;
  constexpr std::array<std::array<std::int32_t, 2>, 4> kNeighbours{{{1, 0}, {-1, 0}, {0, 1}, {0, -1}}};
  while (!stack.empty()) {
    const Level cur = stack.back();
    stack.pop_back();
    if (!visited.insert(cur.key).second) continue;
    if (!stands.add(
            {(static_cast<float>(cur.key.x) + 0.5F) * kCell, (static_cast<float>(cur.key.y) + 0.5F) * kCell, cur.h})) {
      return;
    }
    for (const auto& [dx, dy] : kNeighbours) {
      const CellKey nk{cur.key.x + dx, cur.key.y + dy};
      const Treads::Slot* n = t.find(nk);
      if (n == nullptr) continue;
      for (std::uint32_t e = n->first; e != Treads::kNone; e = entries[e].next) {
        if (free[e] == 0 || std::abs(entries[e].h - cur.h) > kStep) continue;
        const LevelKey lk{nk.x, nk.y, h20(entries[e].h)};
        if (!visited.contains(lk)) stack.push_back({lk, entries[e].h});
      }
    }
  }
}

bool by_xyz(const glm::vec3& a, const glm::vec3& b) { return std::tie(a.x, a.y, a.z) < std::tie(b.x, b.y, b.z); }

}  // namespace

bool is_seat_name(std::string_view name) {
  static constexpr std::array<std::string_view, 9> kSeat{"ghe",  "chair", "chairs", "seat",    "seats",
                                                         "seating", "sofa", "stool", "armchair"};
  const std::string folded = util::normalised_name(name);
  bool seat = false;
  for (const std::string_view w : util::split_words(folded)) {
    if (w == "loa" || w == "speaker") return false;
    seat = seat || std::find(kSeat.begin(), kSeat.end(), w) != kSeat.end();
  }
  return seat;
}

bool is_stand_name(std::string_view name) {
  static constexpr std::array<std::string_view, 9> kStand{"khan dai", "khandai", "grandstand", "tribune",  "bleacher",
                                                          "terrace",  "khu ngoi", "bac ngoi",  "khan phong"};
  const std::string folded = util::normalised_name(name);
  return std::any_of(kStand.begin(), kStand.end(),
                     [&](std::string_view k) { return folded.find(k) != std::string::npos; });
}

VenueInfo analyze(const skp::SkpModel& model, const scene::Scene& scene, glm::vec3 target,
                  const occlusion::OcclusionGrid* grid, const VenueLimits& limits) {
  VenueInfo info;
  const Marks marks = mark(model);
  if (marks.seat_ids.empty() && marks.stand_ids.empty()) return info;

  Grouping g = group(scene, marks);
  util::logger("tarnis::venue")
      ->info("venue: {} seat ids, {} stand ids, {} seat groups, {} stand meshes", marks.seat_ids.size(),
             marks.stand_ids.size(), g.groups.size(), g.stand_meshes.size());

  const Room room(grid);
  PlaceList seats(info.seats, limits.places, "seats");
  seat_places(g, target, room, debug_enabled(), seats);

  if (!g.stand_meshes.empty()) {
    const Treads treads = sample_treads(scene, g.stand_meshes, limits);
    PlaceList stands(info.stands, limits.places, "grandstand places");
    grow_stands(treads, room, stands);
  }

  // Seats win their cells.
  if (!info.stands.empty() && !info.seats.empty()) {
    std::unordered_set<CellKey, CellHash> seat_cells;
    for (const glm::vec3& s : info.seats) {
      const double cx = std::floor(static_cast<double>(s.x) / kCell);
      const double cy = std::floor(static_cast<double>(s.y) / kCell);
      // Grandstand cells stay within ±1,000,000 m; a seat farther out shares none.
      if (std::abs(cx) < 4e6 && std::abs(cy) < 4e6) {
        seat_cells.insert({static_cast<std::int32_t>(cx), static_cast<std::int32_t>(cy)});
      }
    }
    std::erase_if(info.stands, [&](const glm::vec3& p) {
      return seat_cells.contains({static_cast<std::int32_t>(std::floor(p.x / kCell)),
                                  static_cast<std::int32_t>(std::floor(p.y / kCell))});
    });
  }

  std::sort(info.seats.begin(), info.seats.end(), by_xyz);
  std::sort(info.stands.begin(), info.stands.end(), by_xyz);
  return info;
}

}  // namespace tarnis::venue
