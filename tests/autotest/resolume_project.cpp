// The Resolume link end to end, both sides of the run:
//   resolume_project write DIR   the set-up DIR/setup.xml (three slices, one
//                                turned, one masked) and DIR/show.tarnis.json,
//                                the sample stage with three screens linked to
//                                them but holding stale rectangles;
//   resolume_project check OUT SETUP
//                                the project the program saved: every screen
//                                on its slice's area, the turned one with a
//                                corner pin, the masked one with masks.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "project/project.hpp"
#include "resolume/link.hpp"
#include "resolume/setup_file.hpp"
#include "scene/sample_stage.hpp"
#include "support/quiet_render.hpp"
#include "support/resolume_setup_writer.hpp"

namespace {

using namespace tarnis;

// Corners of a w × h rectangle centred on (cx, cy), turned by `degrees`.
test::XmlQuad turned_quad(float cx, float cy, float w, float h, float degrees) {
  // The standard cosine and sine take radians, so the angle is converted once here.
  const float a = degrees * 3.14159265f / 180.0f;
  const float c = std::cos(a);
  const float s = std::sin(a);
  // The two offset tables are read in pairs, and the pairs go round the rectangle edge by edge.
  // Reordering one table alone would make the outline cross itself.
  const float dx[4] = {-w / 2, w / 2, w / 2, -w / 2};
  const float dy[4] = {-h / 2, -h / 2, h / 2, h / 2};
  test::XmlQuad q{};
  // Each offset is turned about the centre and then moved to it. For the Left slice (centre 240,
  // 700, size 400 × 300, 12 degrees) corner 0 has the offset (-200, -150) and lands at about
  // (75.6, 511.7).
  for (int k = 0; k < 4; ++k) q[k] = {cx + dx[k] * c - dy[k] * s, cy + dx[k] * s + dy[k] * c};
  return q;
}

// Builds both inputs of the run from the same slice ids and names. These have to agree between the
// set-up, the linked screens below and the names that check() tests for. Returns 1 when the
// project cannot be saved.
int write(const std::filesystem::path& dir) {
  test::XmlScreen screen{.name = "Stage", .name_param = "Stage"};
  screen.slices.push_back({.id = 101, .name = "Main", .input = test::rect_quad(480, 40, 960, 540)});
  // The orientation is the same 12 degrees as the quad, in radians: 12 × 3.14159 / 180 = 0.20944.
  // Change both together.
  screen.slices.push_back(
      {.id = 102, .name = "Left", .input = turned_quad(240, 700, 400, 300, 12.0f), .orientation = 0.20944f});
  test::XmlSlice right{.id = 103, .name = "Right", .input = test::rect_quad(1400, 560, 480, 480)};
  right.masks.push_back({.contour = {{1450, 600}, {1800, 600}, {1625, 1000}}});
  screen.slices.push_back(right);
  // An ofstream does not create missing directories, so this has to come before the set-up is
  // written.
  std::filesystem::create_directories(dir);
  const std::filesystem::path setup = dir / "setup.xml";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the project that names it is saved.
  std::ofstream(setup, std::ios::binary) << test::advanced_output_xml({screen});

  project::Project p;
  p.skp_path = std::filesystem::path(std::string(scene::kSampleStagePath));
  test::quiet_render(p);
  p.render.render_scale = 0.5f;
  p.lights.enabled = false;
  // The label is the screen's name and the slice's name joined by " / ", and the id is the one
  // given to that slice above.
  const auto linked = [](const char* tag, const char* label, std::uint64_t id) {
    project::ScreenConfig c = project::ScreenConfig::new_(tag, project::TagRule{tag}, 1920, 1080);
    c.rect = {0, 0, 10, 10};  // stale: the follow must replace it
    c.slice = label;
    c.slice_id = id;
    return c;
  };
  p.screens = {linked("LED - MAN CHINH", "Stage / Main", 101), linked("LED - CONG TRAI", "Stage / Left", 102),
               linked("LED - CONG PHAI", "Stage / Right", 103)};
  p.resolume_xml = setup;
  const auto saved = p.save(dir / "show.tarnis.json");
  if (!saved) {
    std::fprintf(stderr, "%s\n", saved.error().text().c_str());
    return 1;
  }
  return 0;
}

// Takes the expected areas from the set-up as the resolume loader reads it, so moving a slice in
// write() needs no change here. Failures on single screens are counted, so one run reports them
// all.
int check(const std::filesystem::path& out, const std::filesystem::path& setup_path) {
  const auto project = project::Project::load(out);
  if (!project) {
    std::fprintf(stderr, "FAIL: %s\n", project.error().text().c_str());
    return 1;
  }
  const auto loaded = resolume::load_setup_file(setup_path);
  if (!loaded) {
    std::fprintf(stderr, "FAIL: %s\n", loaded.error().text().c_str());
    return 1;
  }
  int bad = 0;
  // Without this count a project with no screens would skip the loop and pass.
  if (project->screens.size() != 3) {
    std::fprintf(stderr, "FAIL: %zu screens\n", project->screens.size());
    return 1;
  }
  for (const project::ScreenConfig& c : project->screens) {
    const auto found = resolume::find_slice(loaded->setup, c.slice_id, c.slice);
    if (!found) {
      std::fprintf(stderr, "FAIL: %s lost its slice\n", c.name.c_str());
      ++bad;
      continue;
    }
    const resolume::Slice& slice = loaded->setup.slices[*found];
    // Half a unit of difference is allowed on each of the four rect values.
    for (int k = 0; k < 4; ++k) {
      if (std::abs(c.rect[k] - slice.input_bounds[k]) > 0.5f) {
        std::fprintf(stderr, "FAIL: %s rect[%d] %g, slice %g\n", c.name.c_str(), k, c.rect[k], slice.input_bounds[k]);
        ++bad;
      }
    }
    // The expectations hang on the slice names from write(): renaming Left or Right there breaks
    // the two tests below.
    const bool turned = slice.name == "Left";
    const bool masked = slice.name == "Right";
    // Fails both ways: when the turned slice has no corner pin, and when an upright one has gained
    // one.
    if (c.quad.has_value() != turned) {
      std::fprintf(stderr, "FAIL: %s corner pin %d\n", c.name.c_str(), c.quad.has_value() ? 1 : 0);
      ++bad;
    }
    // Also two-sided: Right must have masks, while Main and Left must have none.
    if (c.masks.empty() == masked) {
      std::fprintf(stderr, "FAIL: %s has %zu masks\n", c.name.c_str(), c.masks.size());
      ++bad;
    }
  }
  if (bad == 0) std::printf("ok: the screens follow the set-up\n");
  return bad == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "write") return write(std::filesystem::path(args[1]));
  if (args.size() == 3 && args[0] == "check") return check(std::filesystem::path(args[1]), std::filesystem::path(args[2]));
  std::fprintf(stderr, "usage: resolume_project write DIR | check OUT SETUP\n");
  // Wrong usage exits with 2, which keeps it apart from a failed write or check, which exits with
  // 1.
  return 2;
}
