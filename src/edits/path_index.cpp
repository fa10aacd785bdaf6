#include "edits/path_index.hpp"

#include <algorithm>
#include <chrono>
#include <stdexcept>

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

std::uint64_t hash_of(PathIndex::Ids path) {
  std::uint64_t hash = empty_hash();
  for (const std::uint64_t id : path) hash = roll(hash, id);
  return hash;
}

constexpr std::size_t kFirstSlots = 16;

// A slot holds the entry's position + 1 in its low 32 bits and the high half
// of the entry's hash above them.
constexpr std::uint64_t kEntryBits = 0xFFFFFFFFULL;
std::uint64_t tag_of(std::uint64_t hash) { return hash & ~kEntryBits; }
std::uint64_t slot_of(std::uint64_t hash, std::size_t entry) { return tag_of(hash) | (entry + 1); }

}  // namespace

void PathIndex::clear() {
  ids_.clear();
  entries_.clear();
  std::fill(slots_.begin(), slots_.end(), 0);
  lengths_.clear();
}

void PathIndex::reserve(std::size_t paths, std::size_t ids) {
  ids_.reserve(ids);
  entries_.reserve(paths);
  std::size_t wanted = std::max(kFirstSlots, slots_.size());
  while (wanted < 2 * (paths + 1)) wanted *= 2;
  if (wanted > slots_.size()) rehash(wanted);
}

std::optional<std::size_t> PathIndex::lookup(std::uint64_t hash, Ids path) const {
  if (slots_.empty()) return std::nullopt;
  const std::size_t mask = slots_.size() - 1;
  const std::uint64_t tag = tag_of(hash);
  for (std::size_t at = hash & mask; slots_[at] != 0; at = (at + 1) & mask) {
    if (tag_of(slots_[at]) != tag) continue;
    const std::size_t e = (slots_[at] & kEntryBits) - 1;
    const Entry& entry = entries_[e];
    if (entry.hash != hash || entry.length != path.size()) continue;
    if (std::equal(path.begin(), path.end(), ids_.begin() + static_cast<std::ptrdiff_t>(entry.first))) return e;
  }
  return std::nullopt;
}

void PathIndex::rehash(std::size_t wanted) {
  slots_.assign(wanted, 0);
  const std::size_t mask = wanted - 1;
  for (std::size_t e = 0; e < entries_.size(); ++e) {
    std::size_t at = entries_[e].hash & mask;
    while (slots_[at] != 0) at = (at + 1) & mask;
    slots_[at] = slot_of(entries_[e].hash, e);
  }
}

std::pair<std::size_t, bool> PathIndex::try_emplace(Ids path, std::size_t value) {
  const std::uint64_t hash = hash_of(path);
  if (const std::optional<std::size_t> e = lookup(hash, path)) return {entries_[*e].value, false};
  // Positions live in 32 bits of a slot; a list this long never fits in memory.
  if (entries_.size() >= kEntryBits - 1) throw std::length_error("PathIndex: too many paths");
  // Kept at most half full, so that a miss ends soon.
  if (2 * (entries_.size() + 1) > slots_.size()) rehash(std::max(kFirstSlots, slots_.size() * 2));
  const std::size_t mask = slots_.size() - 1;
  std::size_t at = hash & mask;
  while (slots_[at] != 0) at = (at + 1) & mask;
  slots_[at] = slot_of(hash, entries_.size());
  entries_.push_back(Entry{hash, ids_.size(), path.size(), value});
  ids_.insert(ids_.end(), path.begin(), path.end());
  if (path.size() >= lengths_.size()) lengths_.resize(path.size() + 1, false);
  lengths_[path.size()] = true;
  return {value, true};
}

std::optional<std::size_t> PathIndex::find(Ids path) const {
  // A length the index does not hold answers without hashing.
  if (path.size() >= lengths_.size() || !lengths_[path.size()]) return std::nullopt;
  const std::optional<std::size_t> e = lookup(hash_of(path), path);
  if (!e) return std::nullopt;
  return entries_[*e].value;
}

bool PathIndex::covers(Ids path) const {
  const std::size_t n = std::min(path.size(), lengths_.empty() ? 0 : lengths_.size() - 1);
  std::uint64_t hash = empty_hash();
  for (std::size_t k = 1; k <= n; ++k) {
    hash = roll(hash, path[k - 1]);
    if (lengths_[k] && lookup(hash, path.first(k))) return true;
  }
  return false;
}

void PathIndex::find_prefixes(Ids path, std::span<std::optional<std::size_t>> out) const {
  std::uint64_t hash = empty_hash();
  for (std::size_t k = 1; k <= path.size(); ++k) {
    out[k - 1] = std::nullopt;
    if (k >= lengths_.size()) continue;  // nothing this long: the hash is not needed either
    hash = roll(hash, path[k - 1]);
    if (!lengths_[k]) continue;
    if (const std::optional<std::size_t> e = lookup(hash, path.first(k))) out[k - 1] = entries_[*e].value;
  }
}

void index_objects(const project::Edits& edits, PathIndex& out) {
  out.clear();
  std::size_t ids = 0;
  for (const project::ObjectEdit& e : edits.objects) ids += e.path.size();
  out.reserve(edits.objects.size(), ids);
  for (std::size_t i = 0; i < edits.objects.size(); ++i) out.try_emplace(edits.objects[i].path, i);
}

void index_deleted(const project::Edits& edits, PathIndex& out) {
  out.clear();
  for (std::size_t i = 0; i < edits.objects.size(); ++i)
    if (edits.objects[i].deleted) out.try_emplace(edits.objects[i].path, i);
}

}  // namespace tarnis::edits
