// The self-test commands' own work: `objfind` of an absent name over a model
// of 200,000 placements, against a bare depth-first walk over the same
// placements in the same run, and the argument work of the other command
// lines (their operations on the App are the interface's own and are
// measured by those benches).
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/autotest_matchers.hpp"
#include "bench_util.hpp"
#include "project/render_settings.hpp"
#include "skp/model.hpp"
#include "util/names.hpp"

namespace tarnis {
namespace {

// The root places 200 rows, each placing 999 seats: 200,000 placements.
skp::SkpModel seating() {
  skp::SkpModel model;
  auto root = std::make_shared<skp::SkpDefinition>();
  root->name = "Model";
  auto row = std::make_shared<skp::SkpDefinition>();
  row->name = "Hàng ghế khán đài";
  auto seat = std::make_shared<skp::SkpDefinition>();
  seat->name = "Ghế nhựa";
  std::uint64_t id = 1;
  for (int i = 0; i < 999; ++i) {
    skp::SkpInstance inst;
    inst.definition = 2;
    inst.id = id++;
    inst.name = i % 10 == 0 ? "Ghế số " + std::to_string(i) : std::string();
    row->instances.push_back(inst);
  }
  for (int r = 0; r < 200; ++r) {
    skp::SkpInstance inst;
    inst.definition = 1;
    inst.id = id++;
    inst.name = "Hàng " + std::to_string(r);
    root->instances.push_back(inst);
  }
  model.definitions = {root, row, seat};
  model.root = 0;
  return model;
}

// Every placement visited once, depth first, with its path: the least any
// search of the tree does.
std::uint64_t bare_walk(const skp::SkpModel& model) {
  std::uint64_t visited = 0;
  project::ObjectPath path;
  struct Entry {
    std::uint32_t definition;
    std::size_t next;
  };
  std::vector<Entry> stack{{model.root, model.definitions[model.root]->instances.size()}};
  while (!stack.empty()) {
    Entry& top = stack.back();
    if (top.next == 0) {
      stack.pop_back();
      if (!path.empty()) path.pop_back();
      continue;
    }
    const skp::SkpInstance& inst = model.definitions[top.definition]->instances[--top.next];
    ++visited;
    path.push_back(inst.id);
    stack.push_back({inst.definition, model.definitions[inst.definition]->instances.size()});
  }
  return visited;
}

void run(const char* title) {
  const skp::SkpModel model = seating();
  const app::ObjectLabels labels(model);  // made once per model
  const std::string query = util::normalised_name("Loa không có");
  std::uint64_t found_visits = 0;
  std::uint64_t bare_visits = 0;
  const double find_ms = bench::time_ms(15, [&] {
    found_visits = app::find_object(model, labels, query, 4'000'000).visited;
  });
  const double bare_ms = bench::time_ms(15, [&] { bare_visits = bare_walk(model); });
  std::printf("objfind over %llu placements, bare walk over %llu\n", static_cast<unsigned long long>(found_visits),
              static_cast<unsigned long long>(bare_visits));
  std::printf("target objfind_absent_ms (%s): %.2f ms (30 ms) %s; bare walk %.2f ms\n", title, find_ms,
              bench::verdict(find_ms < 30.0), bare_ms);
  std::printf("target objfind_vs_bare_walk (%s): %.2fx (3x) %s\n", title, find_ms / bare_ms,
              bench::verdict(find_ms <= 3.0 * bare_ms));

  // The argument work of typical lines, per line.
  std::vector<project::ScreenConfig> screens(8);
  for (std::size_t i = 0; i < screens.size(); ++i) screens[i].name = "LED " + std::to_string(i);
  const std::vector<app::CompSize> sizes = {{1920, 1080}, {1280, 720}};
  project::RenderSettings render;
  project::CrowdSettings crowd;
  project::Effects fx;
  project::Camera camera;
  constexpr int kLines = 2000;
  const double lines_ms = bench::time_ms(15, [&] {
    for (int i = 0; i < kLines; ++i) {
      const app::NamedSettings parsed = app::split_settings("* kind=gauze input=1 rect=full opacity=0.4");
      std::size_t from = 0;
      while (const auto at = app::next_screen_named(screens, parsed.name, from)) {
        for (const std::string& setting : parsed.settings) app::apply_screen_setting(screens[*at], setting, sizes);
        from = *at + 1;
      }
      app::apply_set_key(render, crowd, "render_scale", app::arg_finite("render_scale 0.8", 1));
      render.set_by_key("glarethr", "1.25");
      app::apply_fx_item(fx, "program", "4");
      camera = app::turn_camera(app::eye_camera("eye 0 -20 2 0 0 2 50"), 20.0f, 0.0f, 0.0f);
      const app::ExportWords words = app::export_words("video out.mp4 320 240 10 2 180 mp4");
      const project::NdiOutput out = app::ndi_output_from_words("cam2 Test_Out 1920 1080 50");
      if (words.width == 0 || out.width == 0) std::printf("?");
    }
  });
  const double per_line_us = lines_ms * 1000.0 / (kLines * 8.0);
  std::printf("target command_line_us (%s): %.2f us (20 us) %s\n", title, per_line_us,
              bench::verdict(per_line_us < 20.0));
}

}  // namespace
}  // namespace tarnis

int main() {
  tarnis::run("all cores");
  if (!tarnis::bench::run_on_two_cores([] { tarnis::run("cores 0,1"); })) std::printf("the two-core run failed\n");
  return 0;
}
