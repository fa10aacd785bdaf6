// Models and edit lists made to exhaust memory or time: the copy budget, the
// path length limit and loops instead of recursion keep `apply` and the
// transforms bounded.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>

#include "edits/edits.hpp"
#include "edit_models.hpp"

namespace tarnis::edits {
namespace {

using project::Edits;
using project::ObjectEdit;
using project::ObjectPath;
using testing::find_instance;

ObjectEdit hide(ObjectPath path) { return ObjectEdit{std::move(path), std::nullopt, true, false, std::nullopt}; }

skp::SkpDefinition bulky(const std::string& name, std::uint64_t id, std::size_t vertices) {
  skp::SkpDefinition d;
  d.name = name;
  d.id = id;
  d.vertices.assign(vertices, glm::dvec3(1.0, 2.0, 3.0));
  return d;
}

skp::SkpInstance placing(std::uint64_t id, std::uint32_t definition) {
  skp::SkpInstance i;
  i.id = id;
  i.definition = definition;
  return i;
}

std::shared_ptr<const skp::SkpModel> model_of(std::vector<skp::SkpDefinition> defs) {
  skp::SkpModel m;
  for (auto& d : defs) m.definitions.push_back(std::make_shared<const skp::SkpDefinition>(std::move(d)));
  m.root = static_cast<std::uint32_t>(m.definitions.size() - 1);
  return std::make_shared<const skp::SkpModel>(std::move(m));
}

constexpr std::uint64_t kA = 11;  // C's two placements of itself
constexpr std::uint64_t kB = 12;
constexpr std::uint64_t kRoot = 10;  // the root's placement of C

// Component C, 2,000 vertices, placing itself twice (a and b), placed once in
// the root.
std::shared_ptr<const skp::SkpModel> self_placing() {
  skp::SkpDefinition c = bulky("C", 1, 2000);
  c.instances = {placing(kA, 0), placing(kB, 0)};
  skp::SkpDefinition root = bulky("Model", 0, 0);
  root.instances = {placing(kRoot, 0)};
  return model_of({std::move(c), std::move(root)});
}

// The root's placement, then `levels` steps through C spelling the bits of
// `n`, lowest first, so that consecutive paths part early and each needs its
// own copies almost all the way down.
ObjectPath through_self(std::uint64_t n, std::size_t levels) {
  ObjectPath p{kRoot};
  for (std::size_t i = 0; i < levels; ++i) p.push_back(((n >> (i % 64)) & 1) != 0 ? kB : kA);
  return p;
}

struct Attack {
  const char* name;
  std::shared_ptr<const skp::SkpModel> model;
  Edits edits;
  std::vector<ObjectPath> hidden_paths;  // what each object edit hides
};

// 100 deep edits through a component that places itself.
Attack self_placing_attack() {
  Attack a{"self-placing component", self_placing(), {}, {}};
  for (std::uint64_t n = 0; n < 100; ++n) {
    a.hidden_paths.push_back(through_self(n, kMaxPathLength - 1));
    a.edits.objects.push_back(hide(a.hidden_paths.back()));
  }
  return a;
}

// One component of 100,000 vertices placed once; the list duplicates its
// placement 100 times and then edits inside every duplicate, so each edit
// needs a copy of the whole component.
Attack crafted_list_attack() {
  skp::SkpDefinition leaf = bulky("Leaf", 1, 3);
  skp::SkpDefinition big = bulky("Big", 2, 100'000);
  big.instances = {placing(7, 0)};
  skp::SkpDefinition root = bulky("Model", 0, 0);
  root.instances = {placing(5, 1)};
  Attack a{"crafted edit list", model_of({std::move(leaf), std::move(big), std::move(root)}), {}, {}};
  for (std::uint64_t n = 0; n < 100; ++n) {
    const std::uint64_t id = project::kFirstDuplicateId + n;
    a.edits.duplicates.push_back({{5}, id, to_edit_transform(testing::at(0, 0, 0))});
    a.hidden_paths.push_back({id, 7});
    a.edits.objects.push_back(hide(a.hidden_paths.back()));
  }
  return a;
}

std::uint64_t elements(const skp::SkpDefinition& d) {
  return d.faces.size() + d.edges.size() + d.vertices.size() + d.instances.size();
}

TEST(Hostile, CopiesStopAtTheBudgetWithOneWarning) {
  for (const Attack& attack : {self_placing_attack(), crafted_list_attack()}) {
    SCOPED_TRACE(attack.name);
    const skp::SkpModel& in = *attack.model;
    const testing::EditsLog log;
    const auto out = edits::apply(attack.model, attack.edits);

    // Everything the call made, counted from the result.
    std::set<const skp::SkpDefinition*> input_defs;
    for (const auto& d : in.definitions) input_defs.insert(d.get());
    std::uint64_t copied = 0;
    std::uint64_t largest = 0;
    for (const auto& d : out->definitions) {
      if (input_defs.count(d.get()) != 0) continue;
      copied += elements(*d);
      largest = std::max(largest, elements(*d));
    }
    const std::uint64_t budget = apply_budget(in);
    std::uint64_t own = 0;
    for (const auto& d : in.definitions) own += elements(*d);
    EXPECT_EQ(budget, 4 * own + 4'000'000);
    // Duplicates each add one instance to the copied root: those count too.
    EXPECT_LE(copied, budget);
    EXPECT_GT(copied + 2 * largest, budget) << "stopped long before the budget";

    std::size_t applied = 0;
    for (const ObjectPath& p : attack.hidden_paths) {
      const skp::SkpInstance* inst = find_instance(*out, p);
      if (inst != nullptr && inst->hidden) ++applied;
    }
    EXPECT_GT(applied, 10U);
    ASSERT_LT(applied, attack.hidden_paths.size());
    const std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_NE(lines[0].find(std::to_string(attack.hidden_paths.size() - applied) + " edits skipped"),
              std::string::npos)
        << lines[0];
    testing::expect_counts_match_lists(*out);
  }
}

TEST(Hostile, PathsOverSixtyFourElementsNeverResolve) {
  const auto model = self_placing();
  const ObjectPath longest = through_self(0, kMaxPathLength - 1);
  const ObjectPath too_long = through_self(0, kMaxPathLength);
  ASSERT_EQ(longest.size(), 64U);

  Edits e;
  e.objects.push_back(hide(longest));
  EXPECT_TRUE(find_instance(*edits::apply(model, e), longest)->hidden);
  EXPECT_TRUE(local_transform(e, *model, longest));
  EXPECT_TRUE(world_matrix(e, *model, longest));

  // Even with a stored transform of its own, the long path names nothing.
  e.objects = {ObjectEdit{too_long, to_edit_transform(testing::at(1, 0, 0)), true, false, std::nullopt}};
  const testing::EditsLog log;
  const auto out = edits::apply(model, e);
  EXPECT_EQ(out->definitions, model->definitions);  // nothing copied
  EXPECT_TRUE(log.lines().empty());                 // skipped silently
  EXPECT_FALSE(local_transform(e, *model, too_long));
  EXPECT_FALSE(world_matrix(e, *model, too_long));
  EXPECT_FALSE(parent_world_matrix(e, *model, too_long));
  const Edits before = e;
  EXPECT_FALSE(apply_world_delta(e, *model, too_long, testing::at(1, 0, 0)));
  EXPECT_EQ(e, before);
}

TEST(Hostile, BrokenReferencesResolveToNothing) {
  // The root places a definition past the list and a missing one; C places
  // the root, so paths can circle.
  skp::SkpDefinition c = bulky("C", 1, 3);
  c.instances = {placing(21, 2)};
  skp::SkpDefinition root = bulky("Model", 0, 0);
  root.instances = {placing(20, 0), placing(22, 7), placing(23, 0), placing(24, 1)};
  auto m = std::make_shared<skp::SkpModel>(*model_of({std::move(c), std::move(root)}));
  m->definitions.insert(m->definitions.begin() + 1, nullptr);
  m->root = 2;
  const std::shared_ptr<const skp::SkpModel> model = m;

  Edits e;
  for (const ObjectPath& p : {ObjectPath{22, 1}, ObjectPath{24, 1}, ObjectPath{99},
                              ObjectPath{20, 21, 20, 21, 20, 21, 22, 5}}) {
    e.objects.push_back(hide(p));
  }
  e.duplicates.push_back({{24, 1}, project::kFirstDuplicateId, {}});
  const auto out = edits::apply(model, e);
  // C is placed twice, yet a path that fails deeper down copies nothing.
  EXPECT_EQ(out->definitions, model->definitions);
  for (const ObjectEdit& o : e.objects) {
    EXPECT_FALSE(local_transform(e, *model, o.path));
    EXPECT_FALSE(world_matrix(e, *model, o.path));
  }
  EXPECT_TRUE(world_matrix(e, *model, {20, 21, 20, 21, 20, 21, 22}));
}

}  // namespace
}  // namespace tarnis::edits
