/*
 * Checks ancestor_flags, which returns one flag per path: true when the path itself or a non-empty
 * prefix of it is in the set. One test spells out small cases by hand, the other compares seeded
 * random input with a direct lookup of each prefix.
 */
#include "edits/ancestor_flags.hpp"

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace tarnis::edits {
namespace {

using project::ObjectPath;

TEST(AncestorFlags, PathOrPrefixInTheSet) {
  // The repeated {1, 2} must do no harm, and the empty path must flag nothing, although it is a
  // prefix of every path: {1} and {} both stay false.
  const std::vector<ObjectPath> set{{1, 2}, {5}, {1, 2}, {}, {7, 8, 9}};
  const struct {
    ObjectPath path;
    bool flag;
  } cases[] = {
      {{}, false},  {{1}, false},       {{1, 2}, true},    {{1, 2, 3}, true}, {{1, 3}, false},
      {{5, 9, 9}, true}, {{2, 1}, false}, {{9, 5}, false}, {{7, 8}, false},   {{7, 8, 9, 1}, true},
  };
  std::vector<ObjectPath> paths;
  for (const auto& c : cases) paths.push_back(c.path);
  const std::vector<bool> flags = ancestor_flags(paths, set);
  ASSERT_EQ(flags.size(), paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(flags[i], cases[i].flag) << i;

  EXPECT_EQ(ancestor_flags(paths, {}), std::vector<bool>(paths.size(), false));
  EXPECT_TRUE(ancestor_flags({}, set).empty());
}

// Many shared prefixes over a few ids, against the plain definition.
TEST(AncestorFlags, AgreesWithPrefixLookups) {
  std::mt19937_64 random(17);
  // Gives lengths from 0 to max_length and ids from 0 to 3, so the set can hold empty paths too.
  const auto path_of = [&](std::size_t max_length) {
    ObjectPath p(random() % (max_length + 1));
    for (auto& id : p) id = random() % 4;
    return p;
  };
  std::vector<ObjectPath> set;
  for (int i = 0; i < 40; ++i) set.push_back(path_of(5));
  std::vector<ObjectPath> paths;
  for (int i = 0; i < 3000; ++i) paths.push_back(path_of(8));
  const std::set<ObjectPath> lookup(set.begin(), set.end());

  const std::vector<bool> flags = ancestor_flags(paths, set);
  std::size_t hits = 0;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    bool expected = false;
    // Starts at one id, so an empty path in the set never counts as a match.
    for (std::size_t n = 1; n <= paths[i].size() && !expected; ++n) {
      expected = lookup.count(ObjectPath(paths[i].begin(), paths[i].begin() + static_cast<std::ptrdiff_t>(n))) != 0;
    }
    EXPECT_EQ(flags[i], expected) << i;
    hits += expected ? 1 : 0;
  }
  // Both answers must be common, or a constant result could nearly pass.
  EXPECT_GT(hits, 100U);
  EXPECT_LT(hits, paths.size() - 100);
}

}  // namespace
}  // namespace tarnis::edits
