// Scene build speed on the sample stage and on a large generated model, at 1,
// 2 and all threads, and the memory one placement costs when a model makes
// the walk run into its placement budget:
//   build/bench/scene_build [definitions] [faces per definition] [instances]
//   build/bench/scene_build self      (only the placement-budget part)

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <glm/gtc/matrix_transform.hpp>
#include <tbb/global_control.h>

#include "scene/build_scene.hpp"
#include "scene/sample_stage.hpp"
#include "scene/viewer.hpp"
#include "skp/model.hpp"

namespace {

using namespace tarnis;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// The model of the load benchmark (grids of quads in many definitions, each
// placed many times under tags), made directly in memory: writing and reading
// it back as a file takes minutes and gives the same model.
skp::SkpModel make_model(int definitions, int faces_per_definition, int instances) {
  skp::SkpModel model;
  // One counter numbers materials, tags, definitions, faces and instances alike, so no id occurs
  // twice anywhere in the model.
  std::uint64_t next_id = 1;
  for (int i = 0; i < 24; ++i) {
    skp::SkpMaterial m;
    m.name = m.display_name = fmt::format("Material {}", i);
    // With i at most 23, red reaches 230 and blue falls to 25, so both casts stay within a byte.
    m.color = {static_cast<std::uint8_t>(i * 10), 120, static_cast<std::uint8_t>(255 - i * 10)};
    m.id = next_id++;
    model.materials.push_back(std::move(m));
  }
  for (int t = 0; t < 16; ++t) {
    skp::SkpTag tag;
    tag.name = fmt::format("Tag {}", t);
    tag.id = next_id++;
    model.tags.push_back(std::move(tag));
  }
  for (int d = 0; d < definitions; ++d) {
    auto def = std::make_shared<skp::SkpDefinition>();
    def->name = fmt::format("Part {}", d);
    def->id = next_id++;
    // The width varies by up to two either way with d, so neighbouring definitions differ in
    // shape. For 800 faces the root is 28 and nx runs from 26 to 30; nx 26 gives ny 30, or 780
    // faces, since the division rounds down. The lower bound of 1 keeps at least one quad for tiny
    // requests.
    const int nx = std::max(1, static_cast<int>(std::sqrt(faces_per_definition)) + d % 5 - 2);
    const int ny = std::max(1, faces_per_definition / nx);
    // Index of grid point (i, j), row by row with nx + 1 points to a row; the loop below must add
    // vertices in this same order. With nx 28, point (3, 2) is 2 * 29 + 3 = 61.
    const auto v = [&](int i, int j) { return static_cast<std::uint32_t>(j * (nx + 1) + i); };
    for (int y = 0; y <= ny; ++y) {
      for (int x = 0; x <= nx; ++x) def->vertices.emplace_back(x * 2.0, y * 2.0, ((x * 31 + y * 17 + d) % 13) * 0.1);
    }
    // Edges along x, then along y, shared by neighbouring quads.
    const auto ex = [&](int i, int j) { return static_cast<std::uint32_t>(j * nx + i); };
    // The edges along y start after all (ny + 1) * nx edges along x, so the two edge loops below
    // must keep their order. With nx and ny both 28, the first one has index 29 * 28 = 812.
    const auto ey = [&](int i, int j) { return static_cast<std::uint32_t>((ny + 1) * nx + j * (nx + 1) + i); };
    for (int y = 0; y <= ny; ++y) {
      for (int x = 0; x < nx; ++x) def->edges.push_back({v(x, y), v(x + 1, y), 6});
    }
    for (int y = 0; y < ny; ++y) {
      for (int x = 0; x <= nx; ++x) def->edges.push_back({v(x, y), v(x, y + 1), 6});
    }
    for (int y = 0; y < ny; ++y) {
      for (int x = 0; x < nx; ++x) {
        skp::SkpFace face;
        // The loop goes round the quad from its lower left corner, pairing each corner with the
        // edge that leads to the next one. The third and fourth edges are stored in the opposite
        // direction to this walk.
        face.loops.push_back({{v(x, y), ex(x, y)},
                              {v(x + 1, y), ey(x + 1, y)},
                              {v(x + 1, y + 1), ex(x, y + 1)},
                              {v(x, y + 1), ey(x, y)}});
        // Materials change along the diagonals of the grid, so a definition's faces are spread
        // over several of the 24, while the tag below is the same for the whole definition. Both
        // remainders match the number of entries made above.
        face.front_material = static_cast<std::uint32_t>((x + y + d) % 24);
        face.tag = static_cast<std::uint32_t>(d % 16);
        face.normal = {0, 0, 1};
        face.id = next_id++;
        def->faces.push_back(std::move(face));
      }
    }
    model.definitions.push_back(std::move(def));
  }
  auto root = std::make_shared<skp::SkpDefinition>();
  root->name = skp::kRootDefinitionName;
  for (int i = 0; i < instances; ++i) {
    skp::SkpInstance inst;
    inst.name = fmt::format("Instance {}", i);
    // Instances go round the definitions in turn, so definitions must not be zero. With the
    // defaults of 50000 and 3000, each definition is placed 16 or 17 times. The root is added last
    // and lies outside this range, so nothing places it.
    inst.definition = static_cast<std::uint32_t>(i % definitions);
    // Rows of 250 placements, 100 units apart; i / 250 has to stay an integer division to give the
    // row. Instance 251 lands at (100, 100, 0). A default part is at most 60 units wide, so
    // neighbours do not overlap.
    inst.transform = glm::translate(glm::dmat4(1.0), glm::dvec3(i % 250 * 100.0, i / 250 * 100.0, 0));
    // Kind repeats every 3 instances and tag every 16, so 48 in a row cover every pairing of the
    // two.
    inst.kind = static_cast<skp::InstanceKind>(i % 3);
    inst.tag = static_cast<std::uint32_t>(i % 16);
    inst.id = next_id++;
    root->instances.push_back(std::move(inst));
  }
  model.definitions.push_back(std::move(root));
  // Taken after the push, because the root's index is that of the last definition.
  model.root = static_cast<std::uint32_t>(model.definitions.size() - 1);
  model.definition_count = model.definitions.size();
  // Each definition counts once however often it is placed, and the root is included: the default
  // model reports 3001 definitions.
  for (const auto& def : model.definitions) {
    model.face_count += def->faces.size();
    model.edge_count += def->edges.size();
    model.vertex_count += def->vertices.size();
    model.instance_count += def->instances.size();
  }
  return model;
}

// Heap bytes in use, large blocks held in their own mappings included.
std::size_t heap_in_use() {
  // mallinfo2 has size_t fields; the int fields of the older mallinfo wrap on heaps of several
  // gigabytes.
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

struct Timing {
  double mean_ms = 0.0;
  double best_ms = 0.0;
};

Timing time_builds(const skp::SkpModel& model, const std::optional<glm::dvec3>& viewer,
                   const std::vector<scene::ScreenInput>& screens, int threads, int runs) {
  // The limit holds for as long as this object lives, so it covers every run and is lifted on
  // return.
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(threads));
  // The huge starting value makes the first run the best so far.
  Timing t{0.0, 1e300};
  for (int i = 0; i < runs; ++i) {
    const auto started = Clock::now();
    const scene::Scene s = scene::build_scene(model, viewer, {}, screens, false);
    // Read while the scene is still alive, so freeing it is not part of the time.
    const double ms = ms_since(started);
    t.mean_ms += ms / runs;
    t.best_ms = std::min(t.best_ms, ms);
  }
  return t;
}

void report(const char* what, const skp::SkpModel& model, const std::optional<glm::dvec3>& viewer,
            const std::vector<scene::ScreenInput>& screens, int runs) {
  // hardware_concurrency may return 0 when the count is unknown. On a machine with one or two
  // threads, the last round below repeats an earlier one.
  const int all = static_cast<int>(std::max(1U, std::thread::hardware_concurrency()));
  for (const int threads : {1, 2, all}) {
    const Timing t = time_builds(model, viewer, screens, threads, runs);
    std::printf("%s, %d thread%s: %.2f ms per build (best %.2f, %d runs)\n", what, threads, threads == 1 ? "" : "s",
                t.mean_ms, t.best_ms, runs);
  }
}

scene::ScreenInput tag_screen(const char* tag) {
  scene::ScreenInput s;
  s.name = tag;
  s.rules.push_back(scene::ScreenRule::tag(tag));
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  // A first argument that is not a positive number, "self" included, falls back to 3000, which
  // keeps the remainder in make_model from dividing by zero.
  const int definitions = argc > 1 && std::atoi(argv[1]) > 0 ? std::atoi(argv[1]) : 3000;
  const int faces = argc > 2 ? std::atoi(argv[2]) : 800;
  const int instances = argc > 3 ? std::atoi(argv[3]) : 50000;

  // "self" runs only the last part.
  const bool self_only = argc > 1 && std::string(argv[1]) == "self";
  // The sample stage with its screens, seen from its audience scene.
  if (!self_only) {
    const skp::SkpModel stage = scene::StageModelBuilder::demo_stage();
    const std::vector<scene::ScreenInput> screens{tag_screen("LED - MAN CHINH"), tag_screen("LED - CONG TRAI"),
                                                  tag_screen("LED - CONG PHAI"), tag_screen("LED - IMAG"),
                                                  tag_screen("LED - SAN"),       tag_screen("Gauze - DAU SAN KHAU")};
    report("sample stage", stage, scene::scene_viewer(std::nullopt, stage), screens, 200);
  }

  // The large model.
  if (!self_only) {
    const auto started = Clock::now();
    const skp::SkpModel model = make_model(definitions, faces, instances);
    std::printf("large model: %lu definitions, %lu faces, %lu instances (made in %.0f ms)\n",
                static_cast<unsigned long>(model.definition_count), static_cast<unsigned long>(model.face_count),
                static_cast<unsigned long>(model.instance_count), ms_since(started));
    // time_builds discards its scenes, so the printed counts need a build of their own, outside
    // the timed ones.
    const scene::Scene once = scene::build_scene(model, std::nullopt, {}, {}, false);
    std::printf("large model scene: %zu meshes, %zu instances, %lu triangles\n", once.meshes.size(),
                once.instances.size(), static_cast<unsigned long>(once.triangle_count));
    report("large model", model, std::nullopt, {}, 3);
  }

  // A definition that places itself twice: the walk stops at its budget.
  {
    scene::StageModelBuilder b;
    skp::SkpDefinition self = b.start_definition("Twice");
    b.add_face(self, {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}});
    // Index 0 is the place this definition takes once it is added below, so it must be the first
    // one added. Each placement holds two more, which doubles the count at every level: 1024 at
    // depth 10.
    b.add_instance(self, 0, "", glm::translate(glm::dmat4(1.0), glm::dvec3(0, 0, 1)));
    b.add_instance(self, 0, "", glm::translate(glm::dmat4(1.0), glm::dvec3(1, 0, 0)));
    b.add_definition(std::move(self));
    skp::SkpDefinition root = b.start_definition("Model");
    // The root has to place the definition once, or the walk would never enter the cycle.
    b.add_instance(root, 0, "", glm::dmat4(1.0));
    const skp::SkpModel model = b.finish(std::move(root));
    malloc_trim(0);
    // Taken once the model is finished, so the model's own memory is in both readings and cancels
    // out.
    const std::size_t before = heap_in_use();
    const auto started = Clock::now();
    const scene::Scene s = scene::build_scene(model, std::nullopt, {}, {}, false);
    const double ms = ms_since(started);
    // The scene must still be alive here: what it holds is the difference being measured, meshes
    // and other parts as well as paths.
    const std::size_t after = heap_in_use();
    double path_len = 0.0;
    for (const auto& p : s.paths) path_len += static_cast<double>(p.size());
    std::printf("self-placing model: %zu placements kept in %.0f ms (budget %lu), mean path %.1f ids\n", s.paths.size(),
                ms, static_cast<unsigned long>(scene::kPlacementBudget),
                path_len / static_cast<double>(s.paths.size()));
    // The whole rise in heap use is shared out over the kept placements, then scaled to the full
    // budget. A rise of 1,073,741,824 bytes over 4,194,304 placements would give 256 bytes each.
    std::printf("bytes per placement (heap in use after the build / placements): %.0f; at the budget: %.2f GiB\n",
                static_cast<double>(after - before) / static_cast<double>(s.paths.size()),
                static_cast<double>(after - before) / static_cast<double>(s.paths.size()) *
                    static_cast<double>(scene::kPlacementBudget) / (1024.0 * 1024.0 * 1024.0));
  }
  return 0;
}
