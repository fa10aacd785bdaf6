// The object editor's record keeping on project::Edits.

#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include "project/edits.hpp"

namespace tarnis::project {
namespace {

constexpr std::uint64_t kFirst = kFirstDuplicateId;

// An entry that hides its path and does nothing else: the positional values after the path are
// transform, hidden, deleted and paint.
ObjectEdit hidden_at(ObjectPath path) { return ObjectEdit{std::move(path), std::nullopt, true, false, std::nullopt}; }

// Two calls with the same path land in one entry, so hidden and paint set separately end up
// together. The lookups are compared by address, because they must return the list's own element
// and not a copy.
TEST(EditRecords, EntriesAreFoundOrAppendedOnce) {
  Edits e;
  e.object_mut({1, 2}).hidden = true;
  e.object_mut({1, 2}).paint = EditColor{1, 2, 3};
  e.object_mut({1});
  ASSERT_EQ(e.objects.size(), 2U);
  EXPECT_EQ(e.objects[0], (ObjectEdit{{1, 2}, std::nullopt, true, false, EditColor{1, 2, 3}}));
  EXPECT_EQ(e.objects[1], ObjectEdit{{1}});
  EXPECT_EQ(e.object({1, 2}), &e.objects[0]);
  EXPECT_EQ(e.object({2, 1}), nullptr);

  e.material_mut("Go").no_texture = true;
  e.material_mut("Go").color = EditColor{9, 9, 9};
  // Material names match by exact case, so "go" gets a second entry beside "Go" and "GO" finds
  // none.
  e.material_mut("go");
  ASSERT_EQ(e.materials.size(), 2U);
  EXPECT_EQ(e.materials[0], (MaterialEdit{"Go", EditColor{9, 9, 9}, true}));
  EXPECT_EQ(e.material("go"), &e.materials[1]);
  EXPECT_EQ(e.material("GO"), nullptr);

  e.clear_object({1});
  // No entry has this path, so the call changes nothing.
  e.clear_object({7});
  ASSERT_EQ(e.objects.size(), 1U);
  EXPECT_EQ(e.objects[0].path, (ObjectPath{1, 2}));
}

TEST(EditRecords, DuplicatePaths) {
  Edits e;
  e.duplicates.push_back({{4, 5, 6}, kFirst, {}});
  e.duplicates.push_back({{7}, kFirst, {}});  // a second with the same id: the first counts
  // The duplicate's id takes the place of the last element of its source: {4, 5, 6} becomes {4, 5,
  // kFirst}.
  EXPECT_EQ(Edits::duplicate_path(e.duplicates[0]), (ObjectPath{4, 5, kFirst}));
  EXPECT_EQ(Edits::duplicate_path(Duplicate{{}, 9, {}}), (ObjectPath{9}));
  // Only the last element is looked up, so the path is found although the duplicate stands under
  // {4, 5} and not {1, 2}.
  EXPECT_EQ(e.duplicate_at({1, 2, kFirst}), &e.duplicates[0]);
  EXPECT_EQ(e.duplicate_at({kFirst, 3}), nullptr);
  EXPECT_EQ(e.duplicate_at({}), nullptr);
}

// A transform or colour that is present counts as a change even when its values are all zero, so
// {4}, {6} and "b" stay. The survivors keep their order.
TEST(EditRecords, PruneDropsEntriesThatChangeNothing) {
  Edits e;
  e.objects = {ObjectEdit{{1}}, hidden_at({2}), ObjectEdit{{3}, std::nullopt, false, true, std::nullopt},
               ObjectEdit{{4}, EditTransform{}, false, false, std::nullopt}, ObjectEdit{{5}},
               ObjectEdit{{6}, std::nullopt, false, false, EditColor{}}};
  e.materials = {MaterialEdit{"a"}, MaterialEdit{"b", EditColor{}, false}, MaterialEdit{"c", std::nullopt, true},
                 MaterialEdit{"d"}};
  e.duplicates.push_back({{8}, kFirst, {}});
  Edits kept = e;
  kept.objects = {e.objects[1], e.objects[2], e.objects[3], e.objects[5]};
  kept.materials = {e.materials[1], e.materials[2]};
  e.prune();
  EXPECT_EQ(e, kept);
}

// Entries at or below the removed duplicate's own path {1, a} go with it, {1, a, b} included. {a}
// stays because it merely contains the id. Duplicate b stays too, although its source {1, a, 5}
// runs through the removed one.
TEST(EditRecords, RemoveDuplicateKeepsDuplicatesMadeInsideIt) {
  Edits e;
  const std::uint64_t a = kFirst;
  const std::uint64_t b = kFirst + 1;
  e.duplicates = {{{1, 2}, a, {}}, {{1, a, 5}, b, {}}};
  e.objects = {hidden_at({1, a}), hidden_at({1, a, 7}), hidden_at({1, a, b}), hidden_at({1, 2}),
               hidden_at({1}), hidden_at({a})};
  Edits unchanged = e;
  e.remove_duplicate(kFirst + 5);
  EXPECT_EQ(e, unchanged);

  e.remove_duplicate(a);
  EXPECT_EQ(e.duplicates, (std::vector<Duplicate>{{{1, a, 5}, b, {}}}));
  EXPECT_EQ(e.objects, (std::vector<ObjectEdit>{hidden_at({1, 2}), hidden_at({1}), hidden_at({a})}));
}

// The next id is one past the highest in use, whatever the order, and at least kFirst: with kFirst
// + 9 listed it is kFirst + 10. One past kMax would wrap to 0, so the search then starts at
// kFirst; with kFirst, kFirst + 1 and kFirst + 3 taken it gives kFirst + 2.
TEST(EditRecords, NextDuplicateId) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  const struct {
    std::vector<std::uint64_t> ids;
    std::uint64_t next;
  } cases[] = {
      {{}, kFirst},
      {{1, 5, kFirst - 1}, kFirst},
      {{kFirst}, kFirst + 1},
      {{kFirst + 9, 3, kFirst + 2}, kFirst + 10},
      // Past the last id: the lowest free one, never one in use.
      {{kMax}, kFirst},
      {{kMax, kFirst, kFirst + 1, kFirst + 1, kFirst + 3}, kFirst + 2},
  };
  for (const auto& c : cases) {
    Edits e;
    for (const std::uint64_t id : c.ids) e.duplicates.push_back({{1}, id, {}});
    EXPECT_EQ(e.next_duplicate_id(), c.next) << c.ids.size();
  }
}

}  // namespace
}  // namespace tarnis::project
