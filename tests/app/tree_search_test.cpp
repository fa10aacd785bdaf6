// Finding objects by name or tag in small models built in code, the bounds
// of a walk over crafted models, and the kinds the edited list names.

#include "app/objects/tree_search.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "project/edits.hpp"
#include "skp/model.hpp"

namespace tarnis::app::objects {
namespace {

using project::ObjectPath;

skp::SkpInstance place(std::uint64_t id, std::uint32_t definition, std::string name = {},
                       std::optional<std::uint32_t> tag = std::nullopt) {
  skp::SkpInstance instance;
  instance.id = id;
  instance.definition = definition;
  instance.name = std::move(name);
  instance.tag = tag;
  return instance;
}

// Definitions are added in order; the root goes last, as in read models.
struct ModelBuilder {
  skp::SkpModel model;

  std::uint32_t define(std::string name, std::vector<skp::SkpInstance> children = {}) {
    auto definition = std::make_shared<skp::SkpDefinition>();
    definition->name = std::move(name);
    definition->instances = std::move(children);
    model.definitions.push_back(std::move(definition));
    return static_cast<std::uint32_t>(model.definitions.size() - 1);
  }
  void tag(std::string name) {
    skp::SkpTag t;
    t.name = std::move(name);
    model.tags.push_back(std::move(t));
  }
  skp::SkpModel root(std::vector<skp::SkpInstance> children) {
    model.root = define(skp::kRootDefinitionName, std::move(children));
    return std::move(model);
  }
};

std::vector<std::string> labels(const TreeSearchResult& result) {
  std::vector<std::string> out;
  for (const TreeHit& hit : result.hits) out.push_back(hit.label);
  return out;
}

TEST(TreeSearch, FoldsBothSidesAndShowsTags) {
  ModelBuilder b;
  b.tag("Âm thanh  ");  // 0: shown trimmed
  b.tag("   ");          // 1: a blank tag shows no brackets
  const std::uint32_t leaf = b.define("");
  const std::uint32_t truss = b.define("Giàn", {place(21, leaf, "Đèn Beam"), place(22, leaf, "MÀN LED phụ")});
  const skp::SkpModel model = b.root({
      place(1, leaf, "MÀN LED"),
      place(2, leaf, "Loa", 0),
      place(3, truss, ""),
      place(4, leaf, "Man", 1),
      place(5, 99, "lạc đề"),  // a definition outside the model: a leaf
      place(6, leaf, "Cột", 7),  // a tag outside the model: no tag text
  });
  struct Case {
    const char* text;
    std::vector<std::string> want;
    std::vector<ObjectPath> paths;
  };
  const std::vector<Case> cases = {
      {"man", {"MÀN LED", "Man", "MÀN LED phụ"}, {{1}, {4}, {3, 22}}},
      {"  MAN led ", {"MÀN LED", "MÀN LED phụ"}, {{1}, {3, 22}}},
      {"am thanh", {"Loa  [Âm thanh]"}, {{2}}},
      {"loa am", {"Loa  [Âm thanh]"}, {{2}}},  // across the name and the tag
      {"den", {"Đèn Beam"}, {{3, 21}}},
      {"giàn", {"Giàn"}, {{3}}},
      {"lac de", {"lạc đề"}, {{5}}},
      {"cot", {"Cột"}, {{6}}},
      {"không có", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const TreeSearchResult result = tree_search(model, tree_query(c.text));
    EXPECT_EQ(labels(result), c.want);
    std::vector<ObjectPath> paths;
    for (const TreeHit& hit : result.hits) paths.push_back(hit.path);
    EXPECT_EQ(paths, c.paths);
  }
  EXPECT_EQ(tree_query("   "), "");
}

// Deleted objects, and what a deleted group holds, are found no more: the
// tree does not show them.
TEST(TreeSearch, LeavesOutDeletedObjectsAndTheirContents) {
  ModelBuilder b;
  const std::uint32_t leaf = b.define("");
  const std::uint32_t truss = b.define("Giàn", {place(21, leaf, "Màn trái"), place(22, leaf, "Màn phải")});
  const skp::SkpModel model =
      b.root({place(1, leaf, "Màn giữa"), place(2, truss, ""), place(3, truss, ""), place(4, leaf, "Màn sau")});
  project::Edits edits;
  edits.object_mut({4}).deleted = true;
  edits.object_mut({3}).deleted = true;
  edits.object_mut({2, 21}).deleted = true;
  edits.object_mut({1}).hidden = true;  // hidden is shown in the tree, so found
  const std::vector<ObjectPath> deleted = deleted_paths(edits);
  EXPECT_EQ(deleted, (std::vector<ObjectPath>{{2, 21}, {3}, {4}}));
  std::vector<ObjectPath> paths;
  for (const TreeHit& hit : tree_search(model, tree_query("man"), deleted).hits) paths.push_back(hit.path);
  EXPECT_EQ(paths, (std::vector<ObjectPath>{{1}, {2, 22}}));
  EXPECT_EQ(tree_search(model, tree_query("man")).hits.size(), 6u) << "nothing deleted: all found";
}

// A search that matches everything stops before the visit after the one
// that reached the hit bound, keeping that group's hits.
TEST(TreeSearch, MatchAllStopsAfterTheGroupOfTheBoundHit) {
  ModelBuilder b;
  const std::uint32_t leaf = b.define("x");
  std::vector<skp::SkpInstance> leaves;
  for (std::uint64_t i = 0; i < 100; ++i) leaves.push_back(place(1000 + i, leaf));
  const std::uint32_t group = b.define("x", leaves);
  std::vector<skp::SkpInstance> groups;
  for (std::uint64_t i = 0; i < 10; ++i) groups.push_back(place(i + 1, group));
  const skp::SkpModel model = b.root(groups);
  const TreeSearchResult result = tree_search(model, tree_query("X"));
  // 10 groups at the root, then three groups of 100 reach 310.
  EXPECT_EQ(result.hits.size(), 310u);
  // The root, two groups with their 100 leaves each, the third group.
  EXPECT_EQ(result.visited, 204u);
  // The last group placed is visited first.
  EXPECT_EQ(result.hits[10].path, (ObjectPath{10, 1000}));
}

// A component with 1,000 children placed 1,000 times under one group: a
// million paths, searched for nothing.
TEST(TreeSearch, CraftedModelsEndWithinTheBounds) {
  {
    ModelBuilder b;
    const std::uint32_t leaf = b.define("leaf");
    std::vector<skp::SkpInstance> children;
    for (std::uint64_t i = 0; i < 1000; ++i) children.push_back(place(10'000 + i, leaf, "a"));
    const std::uint32_t component = b.define("comp", children);
    std::vector<skp::SkpInstance> placements;
    for (std::uint64_t i = 0; i < 1000; ++i) placements.push_back(place(100 + i, component));
    const std::uint32_t group = b.define("group", placements);
    const skp::SkpModel model = b.root({place(1, group)});
    const TreeSearchResult result = tree_search(model, tree_query("zzz"));
    EXPECT_TRUE(result.hits.empty());
    EXPECT_EQ(result.visited, kTreeSearchMaxVisits);
    EXPECT_LE(result.most_pending, kTreeSearchMaxStack);
  }
  {
    // A definition placing itself 20,000 times: every visit stacks 20,000
    // entries, and the depth bound alone would let 800,000 pile up.
    ModelBuilder b;
    std::vector<skp::SkpInstance> self;
    for (std::uint64_t i = 0; i < 20'000; ++i) self.push_back(place(i + 1, 0, "a"));
    b.define("loop", std::move(self));
    const skp::SkpModel model = b.root({place(1, 0)});
    const TreeSearchResult result = tree_search(model, tree_query("zzz"));
    EXPECT_TRUE(result.hits.empty());
    EXPECT_LE(result.most_pending, kTreeSearchMaxStack);
    EXPECT_LE(result.visited, 25u);
  }
}

// Hits down to a path of 41 ids: the walk does not visit deeper entries.
TEST(TreeSearch, DepthBound) {
  ModelBuilder b;
  b.define("x", {place(7, 0)});  // a chain with no end
  const skp::SkpModel model = b.root({place(7, 0)});
  const TreeSearchResult result = tree_search(model, tree_query("x"));
  ASSERT_FALSE(result.hits.empty());
  EXPECT_EQ(result.hits.back().path.size(), kTreeSearchMaxDepth + 1);
}

TEST(EditKinds, DeletedHidesHiddenAndTheRestFollowInOrder) {
  project::ObjectEdit deleted_hidden{.path = {1}, .hidden = true, .deleted = true};
  project::ObjectEdit hidden{.path = {1}, .hidden = true};
  project::ObjectEdit moved_painted{.path = {1}, .xf = project::EditTransform{}, .paint = project::EditColor{1, 2, 3}};
  project::ObjectEdit all{.path = {1}, .xf = project::EditTransform{}, .deleted = true, .paint = project::EditColor{}};
  EXPECT_EQ(edit_kinds(deleted_hidden), (std::vector<std::string_view>{"đã xoá"}));
  EXPECT_EQ(edit_kinds(hidden), (std::vector<std::string_view>{"ẩn"}));
  EXPECT_EQ(edit_kinds(moved_painted), (std::vector<std::string_view>{"dời/xoay", "tô màu"}));
  EXPECT_EQ(edit_kinds(all), (std::vector<std::string_view>{"đã xoá", "dời/xoay", "tô màu"}));
}

}  // namespace
}  // namespace tarnis::app::objects
