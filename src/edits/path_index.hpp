#pragma once
// Object paths found without a walk over a list: a hash index from a path to
// a number (the position of an edit, of a selected path...), and the two
// indexes the object editor asks every frame: the first edit of each path,
// and the paths an edit deletes.
//
//   edits::PathIndex deleted;                 // kept by its owner between uses
//   edits::index_deleted(project.edits, deleted);
//   if (deleted.contains(path)) ...           // O(path length)
//
// An index reads the list once when it is filled and never again: it holds
// the paths' ids itself, so it stays valid whatever later happens to the
// list, and answers for the list as it was when filled. Whoever keeps one
// across changes of the list fills it again (the object tree does once per
// drawing). Refilling it allocates nothing once it has grown to its size.
//
// Ids come from model and project files, which may be crafted: slots are
// found from a hash seeded differently in every process, and every hit is
// confirmed by comparing the ids, so colliding paths cost time, never a
// wrong answer.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "project/edits.hpp"

namespace tarnis::edits {

class PathIndex {
 public:
  using Ids = std::span<const std::uint64_t>;

  // Forgets every path; the memory stays for the next fill.
  void clear();
  // Room for `paths` paths of `ids` identifiers in all, so that a fill of
  // that size never grows the table on the way.
  void reserve(std::size_t paths, std::size_t ids);
  // Adds `path` with `value` unless it is in already: the value the path
  // holds, and whether it was added now.
  std::pair<std::size_t, bool> try_emplace(Ids path, std::size_t value);
  // The value of exactly this path.
  std::optional<std::size_t> find(Ids path) const;
  bool contains(Ids path) const { return find(path).has_value(); }
  // The path itself or one of its non-empty prefixes is in the index (an
  // empty path is covered by nothing).
  bool covers(Ids path) const;
  // The value of each non-empty prefix of `path`: out[k - 1] for its first k
  // ids, none where the index does not hold it. One hash pass over the path
  // instead of one per prefix. `out` holds path.size() values.
  void find_prefixes(Ids path, std::span<std::optional<std::size_t>> out) const;

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

 private:
  struct Entry {
    std::uint64_t hash;
    std::size_t first;   // into ids_
    std::size_t length;
    std::size_t value;
  };
  // The entry with this hash and these ids, or none.
  std::optional<std::size_t> lookup(std::uint64_t hash, Ids path) const;
  // Places every entry again in a table of `slots` slots (a power of two).
  void rehash(std::size_t slots);

  std::vector<std::uint64_t> ids_;  // every path's ids, one after the other
  std::vector<Entry> entries_;
  // Per slot: entry + 1 in the low half (0: free), the entry's hash's high
  // half in the high one, so that a probe past other paths never reads their
  // entries. A power of two long.
  std::vector<std::uint64_t> slots_;
  std::vector<bool> lengths_;         // lengths_[n]: the index holds a path of n ids
};

// Every path of the edit list with the position of its first entry: the
// entry Edits::object finds.
void index_objects(const project::Edits& edits, PathIndex& out);
// The paths with a deleted entry, each with the position of the first such
// entry. Any entry counts, as edits::apply hides a path when any entry of
// it deletes it.
void index_deleted(const project::Edits& edits, PathIndex& out);

}  // namespace tarnis::edits
