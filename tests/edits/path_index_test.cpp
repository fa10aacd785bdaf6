#include "edits/path_index.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace tarnis::edits {
namespace {

using project::ObjectPath;

TEST(PathIndex, FindsExactPathsAndCoversTheirContents) {
  PathIndex index;
  EXPECT_FALSE(index.contains(ObjectPath{}));
  EXPECT_FALSE(index.covers(ObjectPath{1}));
  EXPECT_EQ(index.try_emplace(ObjectPath{1, 2}, 7), std::make_pair(std::size_t{7}, true));
  EXPECT_EQ(index.try_emplace(ObjectPath{1, 2}, 9), std::make_pair(std::size_t{7}, false));  // the first stays
  index.try_emplace(ObjectPath{5}, 3);
  index.try_emplace(ObjectPath{}, 4);  // found as itself, covering nothing
  EXPECT_EQ(index.size(), 3u);

  const struct {
    ObjectPath path;
    std::optional<std::size_t> found;
    bool covered;
  } cases[] = {
      {{}, 4, false},          {{1}, std::nullopt, false}, {{1, 2}, 7, true},
      {{1, 2, 3}, std::nullopt, true}, {{2, 1}, std::nullopt, false}, {{5}, 3, true},
      {{5, 9, 9}, std::nullopt, true}, {{9, 5}, std::nullopt, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(index.find(c.path), c.found) << testing::PrintToString(c.path);
    EXPECT_EQ(index.covers(c.path), c.covered) << testing::PrintToString(c.path);
  }

  // Cleared, it knows nothing and fills again.
  index.clear();
  EXPECT_TRUE(index.empty());
  EXPECT_FALSE(index.contains(ObjectPath{1, 2}));
  EXPECT_FALSE(index.covers(ObjectPath{5, 1}));
  index.try_emplace(ObjectPath{1, 2}, 1);
  EXPECT_EQ(index.find(ObjectPath{1, 2}), 1u);
  EXPECT_FALSE(index.contains(ObjectPath{5}));
}

// A random run of the edit list's own changes, of the object editor's
// kinds (add, hide, delete, restore, revert, copies made and removed, the
// empty entries pruned) and of whole lists put back (undo, redo and a
// project opened install a list over the one there). After each step the
// indexes made from the list answer every path as a walk over it does.
TEST(PathIndex, AgreesWithAWalkOverTheEditsAfterEveryChange) {
  std::mt19937_64 random(83);
  const auto pick = [&](std::uint64_t n) { return random() % n; };
  // Few ids over short paths, so that paths meet, repeat and nest.
  const auto path_of = [&] {
    ObjectPath p(1 + pick(3));
    for (auto& id : p) id = 1 + pick(4);
    return p;
  };
  std::vector<ObjectPath> universe{{}};
  for (std::uint64_t a = 1; a <= 4; ++a) {
    universe.push_back({a});
    for (std::uint64_t b = 1; b <= 4; ++b) {
      universe.push_back({a, b});
      for (std::uint64_t c = 1; c <= 4; ++c) universe.push_back({a, b, c});
    }
  }

  project::Edits edits;
  std::vector<project::Edits> history;  // the lists as they were, for undo
  PathIndex objects;
  PathIndex deleted;
  std::size_t checked_hits = 0;
  for (int step = 0; step < 3000; ++step) {
    switch (pick(9)) {
      case 0: edits.object_mut(path_of()).hidden = pick(2) == 0; break;
      case 1: edits.object_mut(path_of()).deleted = true; break;
      case 2: edits.object_mut(path_of()).deleted = false; break;
      case 3: edits.clear_object(path_of()); break;
      case 4: {
        project::Duplicate copy;
        copy.source = path_of();
        copy.id = edits.next_duplicate_id();
        edits.duplicates.push_back(copy);
        edits.object_mut(project::Edits::duplicate_path(copy)).deleted = pick(2) == 0;
        break;
      }
      case 5:
        if (!edits.duplicates.empty()) edits.remove_duplicate(edits.duplicates[pick(edits.duplicates.size())].id);
        break;
      case 6: edits.prune(); break;
      case 7:
        // A crafted file may list a path twice: the first entry is the one found.
        edits.objects.push_back(project::ObjectEdit{path_of(), std::nullopt, false, pick(2) == 0, std::nullopt});
        break;
      default:
        if (!history.empty() && pick(2) == 0) {
          std::swap(edits, history[pick(history.size())]);  // undo, redo, open
        } else {
          history.push_back(edits);
        }
        break;
    }
    index_objects(edits, objects);
    index_deleted(edits, deleted);
    for (const ObjectPath& path : universe) {
      const project::ObjectEdit* first = edits.object(path);
      const std::optional<std::size_t> found = objects.find(path);
      ASSERT_EQ(found.has_value(), first != nullptr) << step;
      if (found) {
        ASSERT_EQ(&edits.objects[*found], first) << step;
      }
      const auto any_deleted = std::find_if(edits.objects.begin(), edits.objects.end(), [&](const project::ObjectEdit& e) {
        return e.deleted && e.path == path;
      });
      const std::optional<std::size_t> gone = deleted.find(path);
      ASSERT_EQ(gone.has_value(), any_deleted != edits.objects.end()) << step;
      if (gone) {
        ASSERT_EQ(*gone, static_cast<std::size_t>(any_deleted - edits.objects.begin())) << step;
      }
      checked_hits += found ? 1 : 0;
      // Every prefix at once, as one find per prefix answers.
      std::vector<std::optional<std::size_t>> prefixes(path.size(), 12345u);
      objects.find_prefixes(path, prefixes);
      for (std::size_t k = 1; k <= path.size(); ++k) {
        ASSERT_EQ(prefixes[k - 1], objects.find(std::span(path).first(k))) << step;
      }
    }
  }
  EXPECT_GT(checked_hits, 10000u);  // the run met many entries, not an empty list
}

}  // namespace
}  // namespace tarnis::edits
