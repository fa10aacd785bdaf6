#include "edits/ancestor_flags.hpp"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <limits>

namespace tarnis::edits {

namespace {

// The hash of a path prefix, extended by one identifier at a time. The
// identifier is mixed (splitmix64's finaliser) so that neighbouring ids do not
// land in neighbouring slots.
std::uint64_t roll(std::uint64_t hash, std::uint64_t id) {
  std::uint64_t x = id + 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  x ^= x >> 31;
  return (hash ^ x) * 0x100000001B3ULL + 0x632BE59BD9B4E019ULL;
}

// The hash of the empty prefix, different in every process: identifiers come
// from model files, and a crafted file must not be able to aim at collisions
// (each one costs a comparison of paths).
std::uint64_t empty_hash() {
  static const std::uint64_t seed = [] {
    static const int anchor = 0;
    const auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    return roll(reinterpret_cast<std::uintptr_t>(&anchor), now);
  }();
  return seed;
}

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

// Open addressing over the distinct paths of the set, keyed by their hash.
class PathTable {
 public:
  PathTable(std::span<const project::ObjectPath> set, std::uint64_t empty) : set_(set) {
    const std::size_t capacity = std::bit_ceil(std::max<std::size_t>(set.size() * 2, 16));
    slots_.assign(capacity, Slot{0, kNone});
    mask_ = capacity - 1;
    for (std::size_t i = 0; i < set.size(); ++i) {
      const project::ObjectPath& p = set[i];
      if (p.empty()) continue;  // no path has the empty prefix
      std::uint64_t hash = empty;
      for (const std::uint64_t id : p) hash = roll(hash, id);
      if (find(hash, p.data(), p.size())) continue;  // already in
      std::size_t at = hash & mask_;
      while (slots_[at].index != kNone) at = (at + 1) & mask_;
      slots_[at] = Slot{hash, i};
      if (p.size() >= lengths_.size()) lengths_.resize(p.size() + 1, false);
      lengths_[p.size()] = true;
    }
  }

  // Longest path of the set (0 when it holds none).
  std::size_t longest() const { return lengths_.empty() ? 0 : lengths_.size() - 1; }
  bool has_length(std::size_t n) const { return lengths_[n]; }

  bool find(std::uint64_t hash, const std::uint64_t* ids, std::size_t n) const {
    for (std::size_t at = hash & mask_; slots_[at].index != kNone; at = (at + 1) & mask_) {
      if (slots_[at].hash != hash) continue;
      const project::ObjectPath& p = set_[slots_[at].index];
      if (p.size() == n && std::equal(p.begin(), p.end(), ids)) return true;
    }
    return false;
  }

 private:
  struct Slot {
    std::uint64_t hash;
    std::size_t index;  // into the set; kNone for a free slot
  };
  std::span<const project::ObjectPath> set_;
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::vector<bool> lengths_;  // lengths_[n]: the set holds a path of n ids
};

}  // namespace

std::vector<bool> ancestor_flags(std::span<const project::ObjectPath> paths,
                                 std::span<const project::ObjectPath> set) {
  std::vector<bool> flags(paths.size(), false);
  if (set.empty()) return flags;
  const std::uint64_t empty = empty_hash();
  const PathTable table(set, empty);
  const std::size_t longest = table.longest();
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const project::ObjectPath& p = paths[i];
    const std::size_t n = std::min(p.size(), longest);
    std::uint64_t hash = empty;
    for (std::size_t k = 1; k <= n; ++k) {
      hash = roll(hash, p[k - 1]);
      if (table.has_length(k) && table.find(hash, p.data(), k)) {
        flags[i] = true;
        break;
      }
    }
  }
  return flags;
}

}  // namespace tarnis::edits
