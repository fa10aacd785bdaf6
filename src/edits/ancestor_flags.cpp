/*
 * Flags the paths that lie at or under a path of the set, by indexing the set once and asking that
 * index about each path's prefixes in turn.
 */
#include "edits/ancestor_flags.hpp"

#include "edits/path_index.hpp"

namespace tarnis::edits {

std::vector<bool> ancestor_flags(std::span<const project::ObjectPath> paths,
                                 std::span<const project::ObjectPath> set) {
  std::vector<bool> flags(paths.size(), false);
  if (set.empty()) return flags;
  PathIndex index;
  for (const project::ObjectPath& p : set)
    if (!p.empty()) index.try_emplace(p, 0);  // no path has the empty prefix
  for (std::size_t i = 0; i < paths.size(); ++i) flags[i] = index.covers(paths[i]);
  return flags;
}

}  // namespace tarnis::edits
