#pragma once
// Finding model objects by name or tag, and the texts of the edited list.
//
// The search walks the current (edited) model depth first, the last child
// of each group next, and compares the normalised form (util::normalised_name)
// of "label tag" with the normalised query, so that "man" finds "MÀN LED".
// A model can be crafted to be huge, so a walk is bounded four ways: it stops
// before a visit once it holds kTreeSearchMaxHits hits, has visited
// kTreeSearchMaxVisits entries, would visit a path of more than
// kTreeSearchMaxDepth ids, or its stack of pending entries holds more than
// kTreeSearchMaxStack entries. Hits found in the group being visited when
// the hit bound is reached are kept, so a list may hold a few more.
//
// The App keeps the last answer (TreeSearchCache) and walks again only when
// the normalised query changes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "project/edits.hpp"

namespace tarnis::skp {
struct SkpModel;
}

namespace tarnis::app::objects {

inline constexpr std::size_t kTreeSearchMaxHits = 300;
inline constexpr std::size_t kTreeSearchMaxVisits = 400'000;
inline constexpr std::size_t kTreeSearchMaxDepth = 40;
inline constexpr std::size_t kTreeSearchMaxStack = 400'000;

struct TreeHit {
  project::ObjectPath path;
  // instance_label, then two blanks and the trimmed tag name in square
  // brackets when the object has a tag with a name. Shown text only.
  std::string label;

  bool operator==(const TreeHit&) const = default;
};

struct TreeSearchCache {
  std::string query;  // normalised, never empty
  std::vector<project::ObjectPath> deleted;  // as searched: a deletion or restore searches again
  std::vector<TreeHit> hits;
};

// The query a search text stands for: trimmed and normalised; empty means
// "show the tree".
std::string tree_query(std::string_view text);

struct TreeSearchResult {
  std::vector<TreeHit> hits;  // in the order found
  std::size_t visited = 0;       // entries taken off the stack
  std::size_t most_pending = 0;  // the stack's largest size
};

// The paths the edits delete, sorted: the tree shows neither them nor what
// they hold (the edited list offers them back).
std::vector<project::ObjectPath> deleted_paths(const project::Edits& edits);

// The hits of a normalised, non-empty `query` in `model`, leaving out the
// sorted `deleted` paths and their contents, as the tree does. Definition
// indices outside the model are skipped.
TreeSearchResult tree_search(const skp::SkpModel& model, std::string_view query,
                             const std::vector<project::ObjectPath>& deleted = {});

// The kinds of one object edit as the edited list shows them, joined by ", ":
// "đã xoá" (or else "ẩn" when hidden), "dời/xoay", "tô màu". Vietnamese
// source texts, translated by the caller's i18n::tr on each part.
std::vector<std::string_view> edit_kinds(const project::ObjectEdit& edit);

}  // namespace tarnis::app::objects
