// Applying the object editor's edits to a large model, and the path test of
// the show build:
//   build/bench/edits [groups] [placements per group]
// The model: `groups` groups placed once in the root, each placing
// `placements` components of 20 faces (18 of their own, 2 in a bolt placed
// twice inside); component c is placed `placements` times, across groups.
// The edits: 40 moves of bolts inside components, 30 hides, 20 paints in 5
// colours, 5 duplicates and 5 material edits, each in a group of its own.
// Runs on one thread; the peer figure of `apply` is the deep copies alone: the
// model's fields and exactly the definitions `apply` copied, copied plainly in
// the same run.

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <vector>

#include <fmt/format.h>
#include <glm/gtc/matrix_transform.hpp>

#include "bench_util.hpp"
#include "edits/ancestor_flags.hpp"
#include "edits/edits.hpp"
#include "project/edits.hpp"
#include "skp/model.hpp"
#include "support/alloc_counter.hpp"

namespace {

using namespace tarnis;
using Clock = std::chrono::steady_clock;
using project::ObjectPath;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

using bench::median;

const char* verdict(bool met) { return met ? "met" : "missed"; }

struct BenchModel {
  std::shared_ptr<const skp::SkpModel> model;
  std::vector<std::uint64_t> group_ids;                   // the root's instances, by group
  std::vector<std::vector<std::uint64_t>> placement_ids;  // per group, its component placements
  std::vector<std::uint32_t> bolt_ids;                    // unused: bolts are ids 1 and 2 in every component
};

constexpr std::uint64_t kBoltA = 1;
constexpr std::uint64_t kBoltB = 2;

skp::SkpFace quad(std::uint32_t v, std::uint32_t e, std::uint64_t id, std::uint32_t material) {
  skp::SkpFace f;
  f.loops.push_back({{v, e}, {v + 1, e + 1}, {v + 2, e + 2}, {v + 3, e + 3}});
  f.front_material = material;
  f.id = id;
  return f;
}

void add_quads(skp::SkpDefinition& d, int count, std::uint64_t& next_id, std::uint32_t material) {
  for (int q = 0; q < count; ++q) {
    const auto v = static_cast<std::uint32_t>(d.vertices.size());
    const auto e = static_cast<std::uint32_t>(d.edges.size());
    const double z = q * 2.0;
    d.vertices.insert(d.vertices.end(), {{0, 0, z}, {10, 0, z}, {10, 10, z}, {0, 10, z}});
    for (std::uint32_t i = 0; i < 4; ++i) d.edges.push_back({v + i, v + (i + 1) % 4, 6});
    d.faces.push_back(quad(v, e, next_id++, material));
  }
}

skp::SkpInstance placing(std::uint64_t id, std::uint32_t definition, const glm::dvec3& at) {
  skp::SkpInstance i;
  i.id = id;
  i.definition = definition;
  i.transform = glm::translate(glm::dmat4(1.0), at);
  return i;
}

BenchModel make_model(int groups, int placements) {
  BenchModel out;
  skp::SkpModel m;
  std::uint64_t next_id = 1000;
  for (int i = 0; i < 24; ++i) {
    skp::SkpMaterial mat;
    mat.name = mat.display_name = fmt::format("Material {}", i);
    mat.id = next_id++;
    mat.color = {static_cast<std::uint8_t>(i * 10), 100, 200};
    m.materials.push_back(std::move(mat));
  }
  // The bolt, then one component per group (each placed `placements` times).
  auto bolt = std::make_shared<skp::SkpDefinition>();
  bolt->name = "Bolt";
  bolt->id = next_id++;
  add_quads(*bolt, 1, next_id, 3);
  m.definitions.push_back(std::move(bolt));
  const std::uint32_t first_component = 1;
  for (int c = 0; c < groups; ++c) {
    auto comp = std::make_shared<skp::SkpDefinition>();
    comp->name = fmt::format("Component {}", c);
    comp->id = next_id++;
    add_quads(*comp, 18, next_id, static_cast<std::uint32_t>(c % 24));
    comp->instances = {placing(kBoltA, 0, {1, 1, 0}), placing(kBoltB, 0, {5, 5, 0})};
    m.definitions.push_back(std::move(comp));
  }
  auto root = std::make_shared<skp::SkpDefinition>();
  root->name = skp::kRootDefinitionName;
  out.placement_ids.resize(static_cast<std::size_t>(groups));
  for (int g = 0; g < groups; ++g) {
    auto group = std::make_shared<skp::SkpDefinition>();
    group->name = fmt::format("Group {}", g);
    group->id = next_id++;
    for (int i = 0; i < placements; ++i) {
      // Component c lands once in each of `placements` different groups.
      const auto c = static_cast<std::uint32_t>((g + i * 20) % groups);
      out.placement_ids[static_cast<std::size_t>(g)].push_back(next_id);
      group->instances.push_back(placing(next_id++, first_component + c, {i * 40.0, 0, 0}));
    }
    const auto index = static_cast<std::uint32_t>(m.definitions.size());
    m.definitions.push_back(std::move(group));
    out.group_ids.push_back(next_id);
    root->instances.push_back(placing(next_id++, index, {0, g * 40.0, 0}));
  }
  m.definitions.push_back(std::move(root));
  m.root = static_cast<std::uint32_t>(m.definitions.size() - 1);
  m.definition_count = m.definitions.size();
  for (const auto& d : m.definitions) {
    m.face_count += d->faces.size();
    m.edge_count += d->edges.size();
    m.vertex_count += d->vertices.size();
    m.instance_count += d->instances.size();
  }
  out.model = std::make_shared<const skp::SkpModel>(std::move(m));
  return out;
}

project::Edits make_edits(const BenchModel& b) {
  project::Edits e;
  const std::size_t groups = b.group_ids.size();
  std::size_t next_group = 0;
  // Each edit in a group of its own, spread over the model.
  const auto group = [&]() { return (next_group++ * 19) % groups; };
  const auto placement = [&](std::size_t g, std::size_t k) {
    const auto& ids = b.placement_ids[g];
    return ids[(k * 7) % ids.size()];
  };
  for (std::size_t k = 0; k < 40; ++k) {
    const std::size_t g = group();
    const glm::dmat4 to = glm::translate(glm::dmat4(1.0), glm::dvec3(1.0 + k, 2.0, 3.0));
    e.objects.push_back({{b.group_ids[g], placement(g, k), k % 2 == 0 ? kBoltA : kBoltB},
                         edits::to_edit_transform(to), false, false, std::nullopt});
  }
  for (std::size_t k = 0; k < 30; ++k) {
    const std::size_t g = group();
    e.objects.push_back({{b.group_ids[g], placement(g, k)}, std::nullopt, true, false, std::nullopt});
  }
  const project::EditColor colours[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 128, 0}, {20, 20, 20}};
  for (std::size_t k = 0; k < 20; ++k) {
    const std::size_t g = group();
    e.objects.push_back({{b.group_ids[g], placement(g, k)}, std::nullopt, false, false, colours[k % 5]});
  }
  for (std::size_t k = 0; k < 5; ++k) {
    const std::size_t g = group();
    const glm::dmat4 to = glm::translate(glm::dmat4(1.0), glm::dvec3(0, 0, 100.0 + k));
    e.duplicates.push_back({{b.group_ids[g], placement(g, k)}, e.next_duplicate_id(), edits::to_edit_transform(to)});
  }
  for (std::size_t k = 0; k < 5; ++k) {
    project::MaterialEdit& m = e.material_mut(fmt::format("Material {}", k));
    if (k % 2 == 0) m.color = project::EditColor{9, 9, 9};
    m.no_texture = k % 2 == 1;
  }
  return e;
}

}  // namespace

int main(int argc, char** argv) {
  const int groups = argc > 1 && std::atoi(argv[1]) > 0 ? std::atoi(argv[1]) : 2000;
  const int placements = argc > 2 && std::atoi(argv[2]) > 0 ? std::atoi(argv[2]) : 100;

  // One core: the calls measured are single-threaded, and pinning keeps the
  // figures from wandering between cores.
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(sched_getcpu(), &one);
  sched_setaffinity(0, sizeof(one), &one);

  auto started = Clock::now();
  const BenchModel bench = make_model(groups, placements);
  const skp::SkpModel& in = *bench.model;
  std::printf("model: %lu definitions, %lu instances, %lu faces (made in %.0f ms)\n",
              static_cast<unsigned long>(in.definition_count), static_cast<unsigned long>(in.instance_count),
              static_cast<unsigned long>(in.face_count), ms_since(started));
  const project::Edits edits = make_edits(bench);
  std::printf("edits: %zu object edits, %zu duplicates, %zu material edits\n", edits.objects.size(),
              edits.duplicates.size(), edits.materials.size());

  // The result once, to see what it copied.
  const auto once = edits::apply(bench.model, edits);
  std::set<const skp::SkpDefinition*> input_defs;
  for (const auto& d : in.definitions) input_defs.insert(d.get());
  std::vector<std::shared_ptr<const skp::SkpDefinition>> copied;
  for (const auto& d : once->definitions) {
    if (input_defs.count(d.get()) == 0) copied.push_back(d);
  }
  std::printf("apply copied %zu definitions (%zu appended after the root), added %zu materials\n", copied.size(),
              once->definitions.size() - in.definitions.size(), once->materials.size() - in.materials.size());

  constexpr int kRuns = 31;
  std::vector<double> apply_ms;
  std::vector<double> copy_ms;
  std::vector<double> count_ms;
  for (int run = 0; run < kRuns; ++run) {
    // The one pass over every instance that the use counts need, alone.
    started = Clock::now();
    std::vector<std::uint64_t> uses(in.definitions.size(), 0);
    for (const auto& d : in.definitions) {
      for (const skp::SkpInstance& inst : d->instances) {
        if (inst.definition < uses.size()) ++uses[inst.definition];
      }
    }
    count_ms.push_back(ms_since(started));
    asm volatile("" : : "r"(uses.data()) : "memory");  // keep the counts

    // The plain copies first, so that they do not find their sources in the
    // cache where `apply` just left them.
    started = Clock::now();
    auto shell = std::make_shared<skp::SkpModel>(in);
    std::vector<std::shared_ptr<const skp::SkpDefinition>> copies;
    copies.reserve(copied.size());
    for (const auto& d : copied) copies.push_back(std::make_shared<const skp::SkpDefinition>(*d));
    copy_ms.push_back(ms_since(started));
    shell.reset();
    copies.clear();

    started = Clock::now();
    std::shared_ptr<const skp::SkpModel> out = edits::apply(bench.model, edits);
    apply_ms.push_back(ms_since(started));
  }
  const double apply_med = median(apply_ms);
  const double copy_med = median(copy_ms);
  const double count_med = median(count_ms);
  std::printf("target apply_100_edits: %.2f ms (50 ms) %s; deep copies alone %.2f ms\n", apply_med,
              verdict(apply_med < 50.0), copy_med);
  std::printf(
      "target apply_over_deep_copies: %.2f x (2 x) %s; apply %.2f ms, deep copies alone %.2f ms, use-count pass "
      "over every instance alone %.2f ms\n",
      apply_med / copy_med, verdict(apply_med <= 2.0 * copy_med), apply_med, copy_med, count_med);

  const project::Edits none;
  const std::uint64_t before = tarnis::test::allocation_calls();
  const auto same = edits::apply(bench.model, none);
  const std::uint64_t allocations = tarnis::test::allocation_calls() - before;
  std::printf("target empty_edits_allocations: %lu allocations (0) %s; same model %s\n",
              static_cast<unsigned long>(allocations), verdict(allocations == 0 && same == bench.model),
              same == bench.model ? "yes" : "no");

  // The scene's placement paths against a set of objects at every depth.
  std::vector<ObjectPath> paths;
  for (std::size_t g = 0; g < bench.group_ids.size(); ++g) {
    for (const std::uint64_t p : bench.placement_ids[g]) paths.push_back({bench.group_ids[g], p});
  }
  std::mt19937_64 random(7);
  std::vector<ObjectPath> set;
  while (set.size() < 1000) {
    const ObjectPath& p = paths[random() % paths.size()];
    switch (set.size() % 4) {
      case 0: set.push_back({p[0]}); break;                  // a whole group
      case 1: set.push_back(p); break;                       // one placement
      case 2: set.push_back({p[0], p[1], kBoltA}); break;    // below a placement
      default: set.push_back({p[1], p[0]}); break;           // nothing
    }
  }
  std::vector<double> flag_ms;
  std::size_t flagged = 0;
  for (int run = 0; run < 11; ++run) {
    started = Clock::now();
    const std::vector<bool> flags = edits::ancestor_flags(paths, set);
    flag_ms.push_back(ms_since(started));
    flagged = static_cast<std::size_t>(std::count(flags.begin(), flags.end(), true));
  }
  const double flag_med = median(flag_ms);
  std::printf("target ancestor_flags: %.2f ms (20 ms) %s; %zu paths against %zu set paths, %zu flagged\n", flag_med,
              verdict(flag_med < 20.0), paths.size(), set.size(), flagged);
  return 0;
}
