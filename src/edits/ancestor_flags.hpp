#pragma once
// Which objects lie under given objects: the path test of the show build and
// the occlusion grid (is this scene placement inside something hidden,
// excluded or picked?). It lives here, in one place, for every level that
// needs it; this header includes nothing but the path type.

#include <span>
#include <vector>

#include "project/edits.hpp"

namespace tarnis::edits {

// One flag per path of `paths`: true when the path itself or one of its
// non-empty prefixes is in `set`. An empty path, or an empty set, gives
// false. Prefix hashes roll along each path and a hash hit is confirmed by
// comparing the paths, so each path costs O(its length).
std::vector<bool> ancestor_flags(std::span<const project::ObjectPath> paths,
                                 std::span<const project::ObjectPath> set);

}  // namespace tarnis::edits
