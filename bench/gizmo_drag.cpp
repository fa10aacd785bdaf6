// A gizmo drag over many selected objects on the real renderer:
//   build/bench/gizmo_drag [frames]
// The model: 10,000 boxes in the root, all selected. Each drag frame
// rewrites the edited instances' records from their start transforms by the
// frame's move, as the gizmo's input pass does; the edit list is made once,
// at the press. Target: under 2 ms of CPU per frame on 2 cores.
// Runs twice: in a child pinned to cores 0 and 1, then on every core.
// Figures are medians over the frames (200 by default).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <glm/gtc/matrix_transform.hpp>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "bench_gl.hpp"
#include "bench_util.hpp"
#include "scene/sample_stage.hpp"

namespace {

using namespace tarnis;

constexpr int kBoxes = 10000;

std::shared_ptr<const skp::SkpModel> make_model() {
  scene::StageModelBuilder b;
  const std::uint32_t steel = b.add_material("Thep", 0x808080);
  skp::SkpDefinition box = b.start_definition("Box");
  b.set_material(steel);
  b.add_box(box, {0, 0, 0}, {0.2, 0.2, 0.2});
  b.set_material(std::nullopt);
  const std::uint32_t box_def = b.add_definition(std::move(box));
  skp::SkpDefinition root = b.start_definition("Model");
  for (int i = 0; i < kBoxes; ++i)
    b.add_instance(root, box_def, "", glm::translate(glm::dmat4(1.0), {0.3 * (i % 100), 0.3 * (i / 100), 0}));
  return std::make_shared<const skp::SkpModel>(b.finish(std::move(root)));
}

void run(const char* where, int frames) {
  auto gl = bench::open_gl();
  if (!gl) std::exit(1);
  std::unique_ptr<render::Renderer> renderer = bench::open_renderer(*gl);
  if (!renderer) std::exit(1);
  const auto model = make_model();
  const scene::Scene scene = bench::scene_without_screens(*model);
  renderer->upload_scene(scene);
  std::vector<std::uint32_t> selected(scene.instances.size());
  std::iota(selected.begin(), selected.end(), 0u);

  const auto t0 = std::chrono::steady_clock::now();
  renderer->begin_instance_edit(selected);
  const double press_ms = bench::ms_since(t0);
  int frame = 0;
  const double frame_ms = bench::time_ms(frames, [&] {
    ++frame;
    renderer->transform_edit_instances(glm::translate(glm::mat4(1.0f), glm::vec3(0.01f * float(frame), 0.0f, 0.0f)));
  });
  renderer->begin_instance_edit({});
  std::printf(
      "%s: %zu selected instances, press %.3f ms, drag frame %.3f ms "
      "(target < 2 ms: %s)\n",
      where, selected.size(), press_ms, frame_ms, bench::verdict(frame_ms < 2.0));
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  if (!bench::run_on_two_cores([&] { run("2 cores", frames); })) std::printf("2 cores: could not run\n");
  const std::string all = std::to_string(std::thread::hardware_concurrency()) + " cores";
  run(all.c_str(), frames);
  return 0;
}
