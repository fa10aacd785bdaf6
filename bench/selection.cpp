// The object editor's selection data on a large scene:
//   build/bench/selection [runs]
// The model: 2,000 groups in the root, each placing 25 parts that each place
// 10 boxes, so 500,000 boxes whose paths are three deep, each box drawn as
// one mesh instance. The selection covers 50,000 of them: 150 whole groups
// and 1,250 parts of other groups. Beside it, in the same run, the peer: a
// loop that only reads each instance's matrix and path.
// Runs twice: in a child pinned to cores 0 and 1 (the walk uses the thread
// pool for large scenes), then on every core.
// Figures are medians of the runs (20 by default).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "app/objects/selection.hpp"
#include "bench_util.hpp"
#include "project/edits.hpp"
#include "scene/build_scene.hpp"
#include "scene/sample_stage.hpp"
#include "skp/model.hpp"

namespace {

using namespace tarnis;
using app::objects::ObjectPath;

constexpr int kGroups = 2000;
constexpr int kParts = 25;
constexpr int kBoxes = 10;

struct Bench {
  std::shared_ptr<const skp::SkpModel> model;
  scene::Scene scene;
  std::vector<ObjectPath> selection;
};

Bench make_bench() {
  Bench out;
  scene::StageModelBuilder b;
  const std::uint32_t steel = b.add_material("Thep", 0x808080);
  const std::uint32_t paint = b.add_material("Son", 0x2020c0);
  skp::SkpDefinition box = b.start_definition("Box");
  b.set_material(steel);
  b.add_box(box, {0, 0, 0}, {0.2, 0.2, 0.2});
  b.set_material(paint);
  b.add_face(box, {{0, 0, 0.3}, {0.2, 0, 0.3}, {0.2, 0.2, 0.3}});
  b.set_material(std::nullopt);
  const std::uint32_t box_def = b.add_definition(std::move(box));
  skp::SkpDefinition part = b.start_definition("Part");
  for (int i = 0; i < kBoxes; ++i) b.add_instance(part, box_def, "", glm::translate(glm::dmat4(1.0), {0.3 * i, 0, 0}));
  const std::uint32_t part_def = b.add_definition(std::move(part));
  skp::SkpDefinition group = b.start_definition("Group");
  std::vector<std::uint64_t> part_ids;
  for (int i = 0; i < kParts; ++i) {
    b.add_instance(group, part_def, "", glm::translate(glm::dmat4(1.0), {0, 0.4 * i, 0}));
    part_ids.push_back(group.instances.back().id);
  }
  const std::uint32_t group_def = b.add_definition(std::move(group));
  skp::SkpDefinition root = b.start_definition("Model");
  std::vector<std::uint64_t> group_ids;
  for (int g = 0; g < kGroups; ++g) {
    const glm::dmat4 at = glm::rotate(glm::translate(glm::dmat4(1.0), {(g % 50) * 4.0, (g / 50) * 12.0, 0}),
                                      0.01 * g, glm::dvec3(0, 0, 1));
    b.add_instance(root, group_def, "", at);
    group_ids.push_back(root.instances.back().id);
  }
  out.model = std::make_shared<const skp::SkpModel>(b.finish(std::move(root)));
  out.scene = scene::build_scene(*out.model, std::nullopt, {}, {}, false);
  // 150 whole groups (37,500 boxes), then 1,250 parts of 125 other groups
  // (12,500 boxes).
  for (int g = 0; g < 150; ++g) out.selection.push_back({group_ids[static_cast<std::size_t>(g * 13)]});
  for (int g = 0; g < 125; ++g) {
    for (int p = 0; p < 10; ++p)
      out.selection.push_back(
          {group_ids[static_cast<std::size_t>(g * 13 + 5)], part_ids[static_cast<std::size_t>(p * 2)]});
  }
  return out;
}

void run(const Bench& b, int runs, const char* where) {
  const project::Edits edits;
  const app::objects::SelectionSources sources{&b.scene, b.model.get(), b.model.get(), &edits};
  std::size_t covered = 0;
  const double info_ms = bench::time_ms(runs, [&] {
    const auto info = app::objects::selection_info(sources, b.selection);
    covered = info ? info->instances.size() : 0;
  });
  // The peer: every instance's matrix and path read once.
  volatile float sink = 0.0F;
  const double peer_ms = bench::time_ms(runs, [&] {
    float sum = 0.0F;
    for (const scene::MeshInstance& inst : b.scene.instances) {
      const ObjectPath& path = b.scene.paths[inst.path];
      sum += inst.world[3][0] + inst.world[0][0] + static_cast<float>(path.empty() ? 0 : path.back() & 1);
    }
    sink = sink + sum;
  });
  const double ratio = info_ms / std::max(peer_ms, 1e-6);
  std::printf("%s: selection_info %.2f ms for %zu of %zu instances (target < 10 ms on 2 cores: %s); peer loop %.2f ms, "
              "ratio %.2f (target <= 3: %s)\n",
              where, info_ms, covered, b.scene.instances.size(), bench::verdict(info_ms < 10.0), peer_ms, ratio,
              bench::verdict(ratio <= 3.0));
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 && std::atoi(argv[1]) > 0 ? std::atoi(argv[1]) : 20;
  // Each run builds its own scene: the scene build starts the thread pool,
  // which must start after the child is pinned.
  const auto build_and_run = [runs](const char* where) {
    const auto t0 = std::chrono::steady_clock::now();
    const Bench b = make_bench();
    std::printf("%s: scene of %zu instances, %zu paths, %zu selected paths (built in %.0f ms)\n", where,
                b.scene.instances.size(), b.scene.paths.size(), b.selection.size(), bench::ms_since(t0));
    run(b, runs, where);
  };
  if (!bench::run_on_two_cores([&] { build_and_run("2 cores"); })) std::printf("2 cores: could not run\n");
  const std::string all = std::to_string(std::thread::hardware_concurrency()) + " cores";
  build_and_run(all.c_str());
  return 0;
}
