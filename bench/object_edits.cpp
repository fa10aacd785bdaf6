// The object editor's undo history and duplicate on large projects:
//   build/bench/object_edits [runs]
// - a push of 128 screens, 2,000 object edits, 200 copies and 100 material
//   edits onto a full history (each push also drops the oldest step);
// - a push that merges with the previous one: its time and its allocations
//   (every operator new of the program is counted);
// - duplicating 1,000 objects in a project of 10,000 copies and 20,000
//   object edits over a model of 2,000 groups of 10 objects.
// - one step of a drag of those 1,000 objects, and its undo and redo.
// Each figure is printed for a run pinned to two cores and for all cores.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "app/objects/edit_ops.hpp"
#include "app/objects/undo.hpp"
#include "bench_util.hpp"
#include "edits/edits.hpp"
#include "project/edits.hpp"
#include "project/screen.hpp"
#include "skp/model.hpp"
#include "support/alloc_counter.hpp"

namespace {

using namespace tarnis;
using app::objects::UndoClock;
using app::objects::UndoHistory;
using project::ObjectPath;

constexpr int kGroups = 2000;
constexpr int kPerGroup = 10;

struct Project {
  std::shared_ptr<const skp::SkpModel> model;
  std::vector<std::uint64_t> groups;  // ids of the root's groups
  std::vector<std::uint64_t> objects;  // ids inside every group (the same in each)
};

Project make_model() {
  Project p;
  auto m = std::make_shared<skp::SkpModel>();
  auto box = std::make_shared<skp::SkpDefinition>();
  box->name = "Box";
  m->definitions.push_back(box);
  auto group = std::make_shared<skp::SkpDefinition>();
  group->name = "Group";
  for (int i = 0; i < kPerGroup; ++i) {
    skp::SkpInstance inst;
    inst.id = 100 + static_cast<std::uint64_t>(i);
    inst.definition = 0;
    inst.transform = glm::translate(glm::dmat4(1.0), glm::dvec3(i * 20.0, 0, 0));
    group->instances.push_back(inst);
    p.objects.push_back(inst.id);
  }
  m->definitions.push_back(group);
  auto root = std::make_shared<skp::SkpDefinition>();
  root->name = skp::kRootDefinitionName;
  for (int g = 0; g < kGroups; ++g) {
    skp::SkpInstance inst;
    inst.id = 10000 + static_cast<std::uint64_t>(g);
    inst.definition = 1;
    inst.transform = glm::translate(glm::dmat4(1.0), glm::dvec3(0, g * 40.0, 0));
    root->instances.push_back(inst);
    p.groups.push_back(inst.id);
  }
  m->definitions.push_back(root);
  m->root = 2;
  m->definition_count = m->definitions.size();
  m->instance_count = kPerGroup + kGroups;
  p.model = std::move(m);
  return p;
}

project::EditTransform moved_xf(double x) {
  return edits::to_edit_transform(glm::translate(glm::dmat4(1.0), glm::dvec3(x, 1.0, 0.0)));
}

std::vector<project::ScreenConfig> make_screens() {
  std::vector<project::ScreenConfig> screens;
  for (int i = 0; i < 128; ++i) {
    screens.push_back(project::ScreenConfig::new_("Màn LED " + std::to_string(i),
                                                  project::TagRule{"LED " + std::to_string(i)}, 1920, 1080));
  }
  return screens;
}

project::Edits push_edits(const Project& p) {
  project::Edits e;
  for (int i = 0; i < 2000; ++i) {
    const auto g = static_cast<std::size_t>(i / kPerGroup);
    const auto o = static_cast<std::size_t>(i % kPerGroup);
    e.objects.push_back({{p.groups[g], p.objects[o], 7}, moved_xf(i), false, false, std::nullopt});
  }
  for (int i = 0; i < 200; ++i) {
    e.duplicates.push_back({{p.groups[static_cast<std::size_t>(i)]}, project::kFirstDuplicateId + i, moved_xf(i)});
  }
  for (int i = 0; i < 100; ++i) {
    e.materials.push_back({"Vật liệu số " + std::to_string(i), project::EditColor{1, 2, 3}, false});
  }
  return e;
}

// 20,000 object edits and 10,000 copies, spread over the groups.
project::Edits big_edits(const Project& p) {
  project::Edits e;
  for (int g = 0; g < kGroups; ++g) {
    for (int o = 0; o < kPerGroup; ++o) {
      e.objects.push_back({{p.groups[static_cast<std::size_t>(g)], p.objects[static_cast<std::size_t>(o)]},
                           moved_xf(o),
                           false,
                           false,
                           std::nullopt});
    }
  }
  for (int i = 0; i < 10000; ++i) {
    const auto g = static_cast<std::size_t>(i % kGroups);
    const auto o = static_cast<std::size_t>(i / kGroups);
    e.duplicates.push_back({{p.groups[g], p.objects[o]}, project::kFirstDuplicateId + i, moved_xf(i)});
  }
  return e;
}

UndoClock::time_point at(double seconds) {
  return UndoClock::time_point{} +
         std::chrono::duration_cast<UndoClock::duration>(std::chrono::duration<double>(seconds));
}

void run(const Project& p, int runs, const char* where) {
  std::printf("%s:\n", where);
  const std::vector<project::ScreenConfig> screens = make_screens();
  const project::Edits edits = push_edits(p);

  // Pushes onto a full history, so that each also drops its oldest step.
  UndoHistory history;
  double t = 0.0;
  for (std::size_t i = 0; i < app::objects::kMaxUndoSteps; ++i, t += 1.0) {
    history.push("Dời vật", at(t), screens, edits);
  }
  const double push_ms = bench::time_ms(runs, [&] {
    history.push("Dời vật", at(t), screens, edits);
    t += 1.0;
  });
  std::printf("  target push: %.3f ms (0.5 ms) %s; %zu steps held, %.0f MiB estimated\n", push_ms,
              bench::verdict(push_ms < 0.5), history.undo_steps().size(),
              static_cast<double>(history.bytes()) / (1024.0 * 1024.0));

  // A drag: the same label every 16 ms.
  constexpr int kMerged = 100000;
  history.push("Dời vật", at(t), screens, edits);  // the drag's first push makes its step
  const std::uint64_t allocations_before = tarnis::test::allocation_calls();
  const auto m0 = std::chrono::steady_clock::now();
  for (int i = 0; i < kMerged; ++i) {
    t += 0.016;
    history.push("Dời vật", at(t), screens, edits);
  }
  const double merged_us = bench::ms_since(m0) * 1000.0 / kMerged;
  const std::uint64_t merged_allocations = tarnis::test::allocation_calls() - allocations_before;
  std::printf("  target merged_push: %.4f us (1 us) %s; %lu allocations in %d merged pushes (0) %s\n", merged_us,
              bench::verdict(merged_us < 1.0), static_cast<unsigned long>(merged_allocations), kMerged,
              bench::verdict(merged_allocations == 0));

  const project::Edits big = big_edits(p);
  std::vector<ObjectPath> selection;
  for (std::size_t i = 0; i < 1000; ++i) selection.push_back({p.groups[i * 2], p.objects[i % kPerGroup]});
  std::size_t copies = 0;
  std::vector<double> times;
  for (int r = 0; r < runs; ++r) {
    project::Edits e = big;  // the copy is not timed
    const auto t0 = std::chrono::steady_clock::now();
    const auto plan = app::objects::plan_duplicate(e, *p.model, selection, glm::vec3(1.2f, 0.0f, 0.0f));
    if (plan) app::objects::apply_duplicate(e, *plan);
    times.push_back(bench::ms_since(t0));
    copies = plan ? plan->copies.size() : 0;
  }
  const double duplicate_ms = bench::median(times);
  std::printf("  target duplicate_1000: %.2f ms (20 ms) %s; %zu copies made beside %zu copies and %zu object edits\n",
              duplicate_ms, bench::verdict(duplicate_ms < 20.0 && copies == selection.size()), copies,
              big.duplicates.size(), big.objects.size());

  // One step of a drag or a nudge of the same 1,000 objects: the edit lists
  // indexed once for the selection, beside one search of the lists per path
  // (the floor it replaces, timed on fewer runs: it is slow).
  const glm::mat4 step = glm::translate(glm::mat4(1.0f), glm::vec3(0.01f, 0.0f, 0.0f));
  project::Edits moved = big;
  std::vector<double> step_times;
  std::size_t step_changed = 0;
  for (int r = 0; r < runs; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    step_changed = app::objects::transform_paths(moved, *p.model, selection, step);
    step_times.push_back(bench::ms_since(t0));
  }
  std::vector<double> linear_times;
  for (int r = 0; r < std::max(1, runs / 10); ++r) {
    project::Edits e = big;
    const auto t0 = std::chrono::steady_clock::now();
    for (const ObjectPath& path : selection) edits::apply_world_delta(e, *p.model, path, glm::dmat4(step));
    e.prune();
    linear_times.push_back(bench::ms_since(t0));
  }
  const double step_ms = bench::median(step_times);
  std::printf("  target drag_step_1000: %.3f ms (2 ms) %s; %zu of %zu moved among %zu object edits and %zu copies; "
              "one search per path %.2f ms\n",
              step_ms, bench::verdict(step_ms < 2.0 && step_changed == selection.size()), step_changed,
              selection.size(), big.objects.size(), big.duplicates.size(), bench::median(linear_times));

  // Undo and redo of that step, the history holding it.
  UndoHistory steps;
  project::Edits current = big;
  std::vector<project::ScreenConfig> shown = screens;
  steps.push("Dời vật", at(0.0), shown, current);
  app::objects::transform_paths(current, *p.model, selection, step);
  std::vector<double> undo_times;
  std::vector<double> redo_times;
  bool undone = true;
  for (int r = 0; r < runs; ++r) {
    auto t0 = std::chrono::steady_clock::now();
    const auto u = steps.undo_redo(false, shown, current, std::nullopt);
    undo_times.push_back(bench::ms_since(t0));
    undone = undone && u && u->edits_changed && current == big;
    t0 = std::chrono::steady_clock::now();
    const auto d = steps.undo_redo(true, shown, current, std::nullopt);
    redo_times.push_back(bench::ms_since(t0));
    undone = undone && d && d->edits_changed && current != big;
  }
  const double undo_ms = bench::median(undo_times);
  const double redo_ms = bench::median(redo_times);
  std::printf("  target drag_step_undo_redo: %.3f ms (5 ms) %s; undo %.3f ms, redo %.3f ms\n",
              std::max(undo_ms, redo_ms), bench::verdict(std::max(undo_ms, redo_ms) < 5.0 && undone), undo_ms,
              redo_ms);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 && std::atoi(argv[1]) > 0 ? std::atoi(argv[1]) : 20;
  const Project p = make_model();
  if (!bench::run_on_two_cores([&] { run(p, runs, "2 cores"); })) std::printf("2 cores: could not run\n");
  run(p, runs, "all cores");
  return 0;
}
