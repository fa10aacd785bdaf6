// The audience ground: barrier pens, floor detection, obstacle sampling and
// the barrier walk, on generated inputs:
//   build/bench/crowd_ground [runs] [pens|ground|barriers]
// Runs twice: first in a child process pinned to cores 0 and 1 with two pool
// threads, then on up to 8 cores. Figures are medians of the runs.
// - pens: a grid of 40 m pens over an 800 × 800 m site, which puts the raster
//   at the 16 M-cell cap with 0.2 m cells; beside it one plain pass over the
//   raster and the peak memory the call added;
// - floor and obstacles: 50,000 placements of 40-triangle parts (2 M
//   triangles) scattered over the floor's whole scan area (120 m wide, 4 to
//   90 m in front of the screen), so that nothing is culled, beside a pass
//   that only moves the same vertices to world;
// - barriers: 100,000 barrier sections placed in 1,000 groups, and a crafted
//   model that places its child ten times per level, forty levels deep.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <glm/mat4x4.hpp>
#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_reduce.h>

#include "bench_util.hpp"
#include "crowd_layout/barriers.hpp"
#include "crowd_layout/ground.hpp"
#include "crowd_layout/pens.hpp"
#include "scene/sample_stage.hpp"
#include "scene/scene.hpp"

namespace {

using namespace tarnis;
using Clock = std::chrono::steady_clock;

using bench::median;
using bench::ms_since;
using bench::time_ms;
using bench::verdict;


// A kB figure of /proc/self/status ("VmRSS", "VmHWM").
long status_kb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(key) + ":";
  while (std::getline(in, line)) {
    if (line.rfind(prefix, 0) == 0) return std::atol(line.c_str() + prefix.size());
  }
  return -1;
}

// Resets the peak resident size to the current one (Linux 4.0 and later).
bool reset_peak() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  return static_cast<bool>(out);
}

// ---------------------------------------------------------------- pens

// 20 × 20 pens of 39.7 m in a grid 794 m across: with the 3 m margins the
// plan is exactly 800 m, 4001 × 4001 cells of 0.2 m. Lines are drawn as 1 m
// barrier sections; every pen's side has a 1 m gap that the closing
// bridges.
std::vector<crowd_layout::BarrierSegment> pen_grid() {
  std::vector<crowd_layout::BarrierSegment> s;
  const float step = 794.0F / 20.0F;
  for (int k = 0; k <= 20; ++k) {
    const float at = -397.0F + step * static_cast<float>(k);
    for (int i = 0; i < 794; ++i) {
      const float a = -397.0F + static_cast<float>(i);
      const float b = a + 1.0F;
      s.push_back({a, at, b, at});  // a row
      const float in_pen = std::fmod(a + 397.0F, step);
      if (in_pen >= 19.5F && in_pen < 20.5F) continue;  // the gap
      s.push_back({at, a, at, b});  // a column
    }
  }
  return s;
}

void bench_pens(int cores, int runs, bool pinned) {
  const std::vector<crowd_layout::BarrierSegment> grid = pen_grid();
  const project::ScreenFrame frame{{0, 420, 0}, {0, -1, 0}, {1, 0, 0}};
  std::optional<crowd_layout::BarrierPens> pens;
  std::vector<double> t;
  long peak_kb = -1;
  for (int r = 0; r < runs; ++r) {
    std::vector<crowd_layout::BarrierSegment> copy = grid;
    pens.reset();
    const long before = status_kb("VmRSS");
    const bool peak_known = reset_peak();
    const Clock::time_point t0 = Clock::now();
    pens = crowd_layout::barrier_pens(std::move(copy), 0.0F, frame);
    t.push_back(ms_since(t0));
    if (peak_known) peak_kb = std::max(peak_kb, status_kb("VmHWM") - before);
  }
  if (!pens) {
    std::printf("pens: none made\n");
    return;
  }
  const double ms = median(t);
  // The floor: one plain pass that reads every cell of the raster and
  // writes another.
  std::vector<std::uint8_t> out(pens->mask.size());
  const double plain_ms = time_ms(runs, [&] {
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(pens->mask[i] ^ pens->barrier[i]);
  });
  const double limit = pinned ? 500.0 : 300.0;
  std::printf("target pens, %d cores: %.0f ms (%.0f ms) %s  [%llu x %llu cells of %.2f m, %llu pens, %.0f m²; %zu "
              "segments; one plain pass over the raster %.1f ms; peak memory added %.0f MB]\n",
              cores, ms, limit, verdict(ms < limit), static_cast<unsigned long long>(pens->width),
              static_cast<unsigned long long>(pens->height), static_cast<double>(pens->cell),
              static_cast<unsigned long long>(pens->pen_count), static_cast<double>(pens->area), grid.size(),
              plain_ms, peak_kb < 0 ? -1.0 : static_cast<double>(peak_kb) / 1024.0);
}

// ---------------------------------------------------------------- floor and obstacles

constexpr float kInch = 0.0254F;

// A box as 12 triangles with its own vertices per face, in inches.
void add_box(scene::SceneMesh& m, glm::vec3 lo, glm::vec3 hi) {
  lo /= kInch;
  hi /= kInch;
  const glm::vec3 c[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z},
                          {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
  const int faces[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {2, 3, 7, 6}, {1, 2, 6, 5}, {3, 0, 4, 7}};
  for (const auto& f : faces) {
    const auto base = static_cast<std::uint32_t>(m.vertices.size());
    for (const int k : f) m.vertices.push_back(scene::SceneVertex{c[k], {0, 0, 1}, {0, 0}});
    for (const std::uint32_t k : {0U, 1U, 2U, 0U, 2U, 3U}) m.indices.push_back(base + k);
  }
}

void add_quad(scene::SceneMesh& m, glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 d) {
  const auto base = static_cast<std::uint32_t>(m.vertices.size());
  for (const glm::vec3& p : {a, b, c, d}) m.vertices.push_back(scene::SceneVertex{p / kInch, {0, 0, 1}, {0, 0}});
  for (const std::uint32_t k : {0U, 1U, 2U, 0U, 2U, 3U}) m.indices.push_back(base + k);
}

// 50,000 placements of 20 kinds of part (three boxes, a ramp and a level
// board: 40 triangles) over 120 × 86 m in front of a screen at the origin
// facing −y, and a ground.
scene::Scene crowd_venue() {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> u(0.0F, 1.0F);
  scene::Scene s;
  for (int k = 0; k < 20; ++k) {
    scene::SceneMesh m;
    for (int b = 0; b < 3; ++b) {
      const glm::vec3 lo(-0.6F * u(rng), -0.6F * u(rng), 1.2F * u(rng));
      add_box(m, lo, lo + glm::vec3(0.05F + 0.6F * u(rng), 0.05F + 0.6F * u(rng), 0.05F + 1.5F * u(rng)));
    }
    const float rise = 0.8F * u(rng);
    add_quad(m, {-0.5F, 0.4F, 0.2F}, {0.5F, 0.4F, 0.2F}, {0.5F, 1.0F, 0.2F + rise}, {-0.5F, 1.0F, 0.2F + rise});
    const float z = 1.5F * u(rng);
    add_quad(m, {-0.4F, -0.4F, z}, {0.4F, -0.4F, z}, {0.4F, 0.4F, z}, {-0.4F, 0.4F, z});
    m.bounds_min = glm::vec3(1e30F);
    m.bounds_max = glm::vec3(-1e30F);
    for (const scene::SceneVertex& v : m.vertices) {
      m.bounds_min = glm::min(m.bounds_min, v.position);
      m.bounds_max = glm::max(m.bounds_max, v.position);
    }
    m.parts.push_back({scene::PartSide::Both, 0, 0, static_cast<std::uint32_t>(m.indices.size()), false});
    s.meshes.push_back(std::move(m));
  }
  {
    scene::SceneMesh ground;
    add_quad(ground, {-60, -90, 0}, {60, -90, 0}, {60, -4, 0}, {-60, -4, 0});
    ground.bounds_min = glm::vec3(-60, -90, 0) / kInch;
    ground.bounds_max = glm::vec3(60, -4, 0) / kInch;
    s.meshes.push_back(std::move(ground));
  }
  const auto scale = [](glm::mat4 m) {
    m[0] *= kInch;
    m[1] *= kInch;
    m[2] *= kInch;
    return m;
  };
  s.instances.push_back({scale(glm::mat4(1.0F)), 20, 0, std::nullopt});
  for (int i = 0; i < 50'000; ++i) {
    const float a = 6.2831853F * u(rng);
    glm::mat4 m(1.0F);
    m[0] = {std::cos(a), std::sin(a), 0, 0};
    m[1] = {-std::sin(a), std::cos(a), 0, 0};
    m[3] = {-58.5F + 117.0F * u(rng), -88.5F + 83.0F * u(rng), 0.3F * u(rng), 1};
    s.instances.push_back({scale(m), static_cast<std::uint32_t>(i % 20), 0, std::nullopt});
    s.triangle_count += s.meshes[static_cast<std::size_t>(i % 20)].indices.size() / 3;
  }
  s.paths.emplace_back();
  s.bounds_min = {-60, -90, 0};
  s.bounds_max = {60, -4, 3.5F};
  return s;
}

// Every vertex of every placement moved to world once, on the pool: what
// the floor and the obstacle passes cannot go below.
double transform_ms(const scene::Scene& s, int runs, float& checksum) {
  return time_ms(runs, [&] {
    checksum = tbb::parallel_reduce(
        tbb::blocked_range<std::size_t>(0, s.instances.size(), 64), 0.0F,
        [&](const tbb::blocked_range<std::size_t>& r, float sum) {
          for (std::size_t i = r.begin(); i != r.end(); ++i) {
            const scene::MeshInstance& inst = s.instances[i];
            for (const scene::SceneVertex& v : s.meshes[inst.mesh].vertices) {
              const glm::vec4 w = inst.world * glm::vec4(v.position, 1.0F);
              sum += w.x + w.y + w.z;
            }
          }
          return sum;
        },
        std::plus<>());
  });
}

void bench_ground(int cores, int runs, bool pinned) {
  const scene::Scene s = crowd_venue();
  const project::ScreenFrame frame{{0, 0, 0}, {0, -1, 0}, {1, 0, 0}};
  float checksum = 0.0F;
  const double base_ms = transform_ms(s, runs, checksum);
  std::optional<float> floor;
  const double floor_ms = time_ms(runs, [&] { floor = crowd_layout::detect_audience_floor(s, frame); });
  std::optional<crowd_layout::ObstacleMap> map;
  const crowd_layout::PlanBox box = crowd_layout::venue_bounds(frame, nullptr);
  const double map_ms = time_ms(runs, [&] { map = crowd_layout::obstacle_map(s, box, 0.15F, 1.9F); });
  std::size_t blocked = 0;
  if (map) blocked = static_cast<std::size_t>(std::count(map->mask.begin(), map->mask.end(), 1));

  const double limit = pinned ? 1000.0 : 300.0;
  std::printf("floor and obstacles, %d cores: %llu triangles in %zu placements; moving every vertex to world %.1f ms "
              "(checksum %.0f)\n",
              cores, static_cast<unsigned long long>(s.triangle_count), s.instances.size(), base_ms,
              static_cast<double>(checksum));
  std::printf("target audience floor, %d cores: %.1f ms (%.0f ms, and 2x the vertex pass: %.1f ms) %s  [floor %.3f m]\n",
              cores, floor_ms, limit, 2.0 * base_ms, verdict(floor_ms < limit && floor_ms <= 2.0 * base_ms),
              floor ? static_cast<double>(*floor) : -1.0);
  std::printf("target obstacle map, %d cores: %.1f ms (%.0f ms, and 3x the vertex pass: %.1f ms) %s  [%llu x %llu "
              "cells of %.2f m, %zu blocked]\n",
              cores, map_ms, limit, 3.0 * base_ms, verdict(map_ms < limit && map_ms <= 3.0 * base_ms),
              map ? static_cast<unsigned long long>(map->nx) : 0ULL, map ? static_cast<unsigned long long>(map->ny) : 0ULL,
              map ? static_cast<double>(map->cell) : 0.0, blocked);
}

// ---------------------------------------------------------------- barriers

// 1,000 groups of 100 barrier sections (a panel and two feet: 20 plan
// edges, 2 M segments in all).
skp::SkpModel barrier_field() {
  scene::StageModelBuilder b;
  const std::uint32_t tag = b.add_tag("HANG RAO");
  skp::SkpDefinition section = b.start_definition("Barrier Mojo");
  b.add_box(section, {-0.6, -0.03, 0}, {0.6, 0.03, 1.1});
  for (const double x : {-0.5, 0.5}) b.add_face(section, {{x - 0.05, -0.5, 0}, {x + 0.05, -0.5, 0}, {x, 0.3, 0}});
  const std::uint32_t d_section = b.add_definition(std::move(section));
  skp::SkpDefinition row = b.start_definition("Khu 100");
  b.set_tag(tag);
  for (int i = 0; i < 100; ++i) {
    glm::dmat4 m(1.0);
    m[3] = {1.2 * i, 0, 0, 1};
    b.add_instance(row, d_section, "Rao", m);
  }
  b.set_tag(std::nullopt);
  const std::uint32_t d_row = b.add_definition(std::move(row));
  skp::SkpDefinition root = b.start_definition(skp::kRootDefinitionName);
  for (int k = 0; k < 1000; ++k) {
    glm::dmat4 m(1.0);
    m[3] = {130.0 * (k % 10), 2.0 * (k / 10), 0.001 * k, 1};
    b.add_instance(root, d_row, "", m);
  }
  return b.finish(std::move(root));
}

// A definition placing its child ten times, forty levels deep, with a hidden
// face on a barrier tag at every level.
skp::SkpModel fan_out() {
  scene::StageModelBuilder b;
  const std::uint32_t tag = b.add_tag("barrier");
  std::uint32_t child = 0;
  for (int level = 40; level-- > 0;) {
    skp::SkpDefinition d = b.start_definition("Level " + std::to_string(level));
    b.set_tag(tag);
    b.add_face(d, {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}});
    d.faces.back().flags |= 1;
    b.set_tag(std::nullopt);
    if (level < 39) {
      for (int i = 0; i < 10; ++i) {
        glm::dmat4 m(1.0);
        m[3] = {0.01 * i, 0, 0, 1};
        b.add_instance(d, child, "", m);
      }
    }
    child = b.add_definition(std::move(d));
  }
  skp::SkpDefinition root = b.start_definition(skp::kRootDefinitionName);
  b.add_instance(root, child, "", glm::dmat4(1.0));
  return b.finish(std::move(root));
}

void bench_barriers(int cores, int runs) {
  const skp::SkpModel field = barrier_field();
  crowd_layout::BarrierSet set;
  const double field_ms = time_ms(runs, [&] { set = crowd_layout::find_barriers(field, {}); });
  std::printf("barriers, %d cores: find_barriers on 100,000 placements %.0f ms  [%zu segments, bottom %.3f m]\n", cores,
              field_ms, set.segments.size(), set.bottom ? static_cast<double>(*set.bottom) : -1.0);
  const skp::SkpModel crafted = fan_out();
  const double crafted_ms = time_ms(1, [&] { set = crowd_layout::find_barriers(crafted, {}); });
  std::printf("target crafted fan-out model, %d cores: %.0f ms (1000 ms) %s  [%zu segments]\n", cores, crafted_ms,
              verdict(crafted_ms < 1000.0), set.segments.size());
}

// `only`: one part, or all when empty.
void run(int cores, int runs, bool pinned, const std::string& only) {
  const tbb::global_control threads(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(cores));
  std::printf("\n== %d cores%s\n", cores, pinned ? " (pinned to cores 0 and 1)" : "");
  std::fflush(stdout);
  if (only.empty() || only == "pens") bench_pens(cores, runs, pinned);
  std::fflush(stdout);
  if (only.empty() || only == "ground") bench_ground(cores, runs, pinned);
  std::fflush(stdout);
  if (only.empty() || only == "barriers") bench_barriers(cores, runs);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::string only = argc > 2 ? argv[2] : "";
  if (!bench::run_on_two_cores([&] { run(2, runs, true, only); })) {
    std::printf("target pens, 2 cores: n/a (500 ms) missed  [the pinned run failed]\n");
  }
  run(static_cast<int>(std::min(8U, std::max(1U, std::thread::hardware_concurrency()))), runs, false, only);
  return 0;
}
