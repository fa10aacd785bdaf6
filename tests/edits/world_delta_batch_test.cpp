// The object editor moves a whole selection in one call: with its edit lists
// and long instance lists indexed once, it must give exactly what one call
// per path, each searching the lists, gives. Compared over generated models,
// edit lists and selections full of the cases where an index could answer
// differently: ids repeated in one list, several entries of one path, copies
// of copies, copies with empty or foreign sources, selections holding a path
// and its parent, twice the same path, paths that resolve nowhere.

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "edits/edits.hpp"

namespace tarnis::edits {
namespace {

using project::Edits;
using project::ObjectPath;

struct Case {
  std::shared_ptr<const skp::SkpModel> model;
  std::vector<ObjectPath> paths;  // paths found by walking the model
  Edits edits;
  std::vector<ObjectPath> selection;
  glm::dmat4 delta{1.0};
};

class Generator {
 public:
  explicit Generator(std::uint64_t seed) : random_(seed) {}

  Case make() {
    Case c;
    c.model = model();
    for (int i = 0, n = pick(5, 40); i < n; ++i) {
      if (ObjectPath p = walk(*c.model); !p.empty()) c.paths.push_back(std::move(p));
    }
    if (c.paths.empty()) c.paths.push_back({1});
    duplicates(c);
    objects(c);
    selection(c);
    c.delta = transform(true);
    return c;
  }

 private:
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }
  bool chance(double p) { return std::bernoulli_distribution(p)(random_); }
  template <class T>
  const T& one_of(const std::vector<T>& v) {
    return v[static_cast<std::size_t>(pick(0, static_cast<int>(v.size()) - 1))];
  }

  // Turned, moved and scaled; now and then flat (a singular parent).
  glm::dmat4 transform(bool metres) {
    const double reach = metres ? 2.0 : 100.0;
    std::uniform_real_distribution<double> d(-reach, reach);
    glm::dmat4 m = glm::translate(glm::dmat4(1.0), glm::dvec3(d(random_), d(random_), d(random_)));
    m = glm::rotate(m, d(random_), glm::normalize(glm::dvec3(0.3, d(random_), 1.0)));
    const double s = chance(0.05) ? 0.0 : std::uniform_real_distribution<double>(0.5, 2.0)(random_);
    return glm::scale(m, glm::dvec3(s, chance(0.2) ? 1.0 : s, 1.0));
  }

  std::shared_ptr<const skp::SkpModel> model() {
    auto m = std::make_shared<skp::SkpModel>();
    const int count = pick(3, 9);
    for (int d = 0; d < count; ++d) {
      auto def = std::make_shared<skp::SkpDefinition>();
      // Definition d places only definitions before it, so the model is a
      // tree of shared components. Some lists are long (indexed), ids repeat.
      const bool leaf = d < 2;
      const int n = leaf ? 0 : (chance(0.3) ? pick(32, 90) : pick(1, 8));
      const int id_range = std::max(2, n + (chance(0.5) ? 0 : -n / 4));
      for (int i = 0; i < n; ++i) {
        skp::SkpInstance inst;
        inst.id = static_cast<std::uint64_t>(pick(1, id_range));
        inst.definition = static_cast<std::uint32_t>(pick(0, d - 1));
        inst.transform = transform(false);
        def->instances.push_back(inst);
      }
      m->definitions.push_back(std::move(def));
    }
    if (chance(0.1)) m->definitions[static_cast<std::size_t>(pick(0, count - 2))] = nullptr;  // a hole
    m->root = static_cast<std::uint32_t>(count - 1);
    return m;
  }

  ObjectPath walk(const skp::SkpModel& m) {
    ObjectPath p;
    std::uint32_t current = m.root;
    const int depth = pick(1, 4);
    for (int level = 0; level < depth; ++level) {
      if (current >= m.definitions.size() || !m.definitions[current] || m.definitions[current]->instances.empty())
        break;
      const skp::SkpInstance& inst = one_of(m.definitions[current]->instances);
      p.push_back(inst.id);
      current = inst.definition;
    }
    return p;
  }

  void duplicates(Case& c) {
    std::uint64_t next = project::kFirstDuplicateId;
    std::vector<ObjectPath> sources = c.paths;
    for (int i = 0, n = pick(0, 25); i < n; ++i) {
      project::Duplicate d;
      d.source = chance(0.05) ? ObjectPath{} : one_of(sources);
      // Mostly fresh ids; some repeat another copy's id or a model id.
      d.id = chance(0.15) ? next - static_cast<std::uint64_t>(pick(0, 2)) : (chance(0.05) ? 3 : ++next);
      d.xf = to_edit_transform(transform(false));
      c.edits.duplicates.push_back(d);
      // Copies of copies: a copy's own path becomes a source.
      if (!d.source.empty()) {
        ObjectPath own = d.source;
        own.back() = d.id;
        sources.push_back(own);
        c.paths.push_back(std::move(own));
      }
    }
  }

  ObjectPath some_path(const Case& c) {
    ObjectPath p = one_of(c.paths);
    if (chance(0.25) && p.size() > 1) p.resize(static_cast<std::size_t>(pick(1, static_cast<int>(p.size()) - 1)));
    if (chance(0.05)) p.push_back(999);  // below nothing
    if (chance(0.03)) p.clear();
    return p;
  }

  void objects(Case& c) {
    for (int i = 0, n = pick(0, 60); i < n; ++i) {
      project::ObjectEdit e;
      e.path = some_path(c);
      if (chance(0.6)) e.xf = to_edit_transform(transform(false));
      e.hidden = chance(0.2);
      e.deleted = chance(0.1);
      c.edits.objects.push_back(std::move(e));
    }
  }

  void selection(Case& c) {
    for (int i = 0, n = pick(2, 30); i < n; ++i) {
      c.selection.push_back(chance(0.1) && !c.selection.empty() ? one_of(c.selection) : some_path(c));
    }
  }

  std::mt19937_64 random_;
};

TEST(WorldDeltaBatch, SameAsOneCallPerPath) {
  std::size_t changed_total = 0;
  std::size_t with_copies = 0;
  for (std::uint64_t seed = 1; seed <= 600; ++seed) {
    Generator g(seed);
    const Case c = g.make();
    Edits one_by_one = c.edits;
    std::size_t changed = 0;
    for (const ObjectPath& path : c.selection) {
      if (apply_world_delta(one_by_one, *c.model, path, c.delta)) ++changed;
    }
    Edits batch = c.edits;
    EXPECT_EQ(apply_world_delta(batch, *c.model, c.selection, c.delta), changed) << "seed " << seed;
    EXPECT_TRUE(batch == one_by_one) << "seed " << seed;
    changed_total += changed;
    if (batch.duplicates != c.edits.duplicates) ++with_copies;
  }
  // The generator reaches the cases it is for: most selections move, and
  // copies without entries of their own are moved through their records.
  EXPECT_GT(changed_total, 2000u);
  EXPECT_GT(with_copies, 30u);
}

// The same over edit lists long enough to be scanned in chunks on the pool:
// tens of thousands of entries about other objects (some sharing a selected
// path's first id, so they pass the first-id filter and miss in the index),
// and entries of the selected paths repeated across the chunks, where only
// the first entry of a path may count.
TEST(WorldDeltaBatch, SameAsOneCallPerPathOverLongLists) {
  for (std::uint64_t seed = 1; seed <= 24; ++seed) {
    Generator g(seed);
    Case c = g.make();
    std::mt19937_64 random(seed * 7919);
    const auto below = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    std::vector<project::ObjectEdit> padded;
    const std::size_t total = 20000 + below(20000);
    for (std::size_t i = 0; i < total; ++i) {
      project::ObjectEdit e;
      const std::size_t kind = below(20);
      if (kind == 0 && !c.edits.objects.empty()) {
        e = c.edits.objects[below(c.edits.objects.size())];  // a later entry of a listed path
      } else if (const ObjectPath* s = c.selection.empty() ? nullptr : &c.selection[below(c.selection.size())];
                 kind == 1 && s != nullptr && !s->empty()) {
        e.path = {s->front(), 5000 + random() % 50, random() % 3};  // its first id, then elsewhere
        e.xf = to_edit_transform(glm::translate(glm::dmat4(1.0), glm::dvec3(1.0, 2.0, 3.0)));
      } else {
        e.path = {100000 + random() % 100000, random() % 8};
        if (below(2) == 0) e.xf = to_edit_transform(glm::dmat4(1.0));
        e.hidden = below(3) == 0;
      }
      padded.push_back(std::move(e));
    }
    // The generated entries spread among the filler, in their order.
    for (const project::ObjectEdit& e : c.edits.objects) {
      const std::size_t at = below(padded.size() + 1);
      padded.insert(padded.begin() + static_cast<std::ptrdiff_t>(at), e);
    }
    c.edits.objects = std::move(padded);

    Edits one_by_one = c.edits;
    std::size_t changed = 0;
    for (const ObjectPath& path : c.selection) {
      if (apply_world_delta(one_by_one, *c.model, path, c.delta)) ++changed;
    }
    Edits batch = c.edits;
    EXPECT_EQ(apply_world_delta(batch, *c.model, c.selection, c.delta), changed) << "seed " << seed;
    EXPECT_TRUE(batch == one_by_one) << "seed " << seed;
  }
}

}  // namespace
}  // namespace tarnis::edits
