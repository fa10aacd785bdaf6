// Fixture labels over a large rig:
//   build/bench/view_tools
// 5,000 fixtures on a truss grid above a stage, seen from the audience in a
// 1920 x 1080 view. Times one frame of labels (candidates, patches, places
// and painting into an ImGui draw list with the default font) against
// projecting and sorting the fixtures alone, pinned to two cores and on
// all cores. Targets: under 1 ms per frame on two cores, and within 3x of
// the projection and sort of the same run.

#include <imgui.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/painter.hpp"
#include "app/tools_ui.hpp"
#include "bench_util.hpp"

namespace {

using namespace tarnis;

constexpr int kFixtures = 5000;
constexpr int kGroups = 10;
constexpr int kRuns = 300;

struct Rig {
  std::vector<lights::detect::FixtureGroup> groups;
  std::vector<lights::detect::DetectedFixture> fixtures;
  project::LightsConfig config;
};

// Ten types, their fixtures interleaved along truss lines 0.5 m apart:
// 20 trusses of 250 fixtures across a 40 m stage, 4 to 14 m up, 0 to 18 m
// deep.
Rig make_rig() {
  Rig rig;
  for (int g = 0; g < kGroups; ++g) {
    lights::detect::FixtureGroup group;
    group.key = "Type " + std::to_string(g);
    group.name = group.key + " (LED 19x15W)";
    group.count = kFixtures / kGroups;
    rig.groups.push_back(group);
    if (g % 3 != 2) {  // some types without a patch: labels read 0.000
      project::TypeConfig type;
      type.key = group.key;
      type.channels = "dim,r,g,b,pan,tilt";
      type.universe = std::uint16_t(g + 1);
      type.address = 1;
      rig.config.types.push_back(type);
    }
  }
  for (int i = 0; i < kFixtures; ++i) {
    lights::detect::DetectedFixture f;
    f.group = std::uint64_t(i % kGroups);
    const int truss = i / 250, along = i % 250;
    f.centre = {-20.0f + 0.16f * float(along), 18.0f * float(truss % 10) / 9.0f, 4.0f + 10.0f * float(truss / 10)};
    rig.fixtures.push_back(f);
  }
  return rig;
}

void run(const char* title) {
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;  // no imgui.ini where the bench runs
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(1920.0f, 1080.0f);
  io.Fonts->AddFontDefault();
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);

  const Rig rig = make_rig();
  const app::ViewRect rect{{0.0f, 0.0f}, {1920.0f, 1080.0f}};
  const project::Camera camera = project::Camera::look_at({0.0f, -22.0f, 6.0f}, {0.0f, 8.0f, 8.0f}, 60.0f);
  const glm::mat4 m = camera.view_proj(rect.size.x / rect.size.y);

  std::size_t candidates = 0, drawn = 0;
  const double sort_ms = tarnis::bench::time_ms(kRuns, [&] {
    candidates = app::tools_ui::label_candidates(rig.fixtures, m, camera.eye(), rect).size();
  });
  std::vector<double> label_times;
  for (int r = 0; r < kRuns; ++r) {
    ImGui::NewFrame();
    ImGui::Begin("bench");
    app::DrawListPainter paint(ImGui::GetForegroundDrawList());
    const auto t0 = std::chrono::steady_clock::now();
    const auto c = app::tools_ui::label_candidates(rig.fixtures, m, camera.eye(), rect);
    const auto patches = app::tools_ui::fixture_label_patches(rig.groups, rig.config);
    drawn = app::tools_ui::paint_fixture_labels(paint, rect, c, rig.groups, patches);
    label_times.push_back(tarnis::bench::ms_since(t0));
    ImGui::End();
    ImGui::EndFrame();
  }
  const double label_ms = tarnis::bench::median(label_times);
  ImGui::DestroyContext();

  std::printf("%s: %d fixtures, %zu in view, %zu labels\n", title, kFixtures, candidates, drawn);
  std::printf("  project + sort   %.3f ms\n", sort_ms);
  std::printf("  labels per frame %.3f ms (%.2fx)\n", label_ms, label_ms / sort_ms);
  std::printf("target view_tools_labels_ms (%s): %.3f ms (1 ms) %s\n", title, label_ms,
              tarnis::bench::verdict(label_ms < 1.0));
  std::printf("target view_tools_labels_vs_sort (%s): %.2fx (3x) %s\n", title, label_ms / sort_ms,
              tarnis::bench::verdict(label_ms <= 3.0 * sort_ms));
}

}  // namespace

int main() {
  if (!tarnis::bench::run_on_two_cores([] { run("2 cores (0, 1)"); })) std::printf("the two-core run failed\n");
  run("all cores");
  return 0;
}
