// Fixture detection speed on a large rig, one core:
//   build/bench/fixture_detect [runs]
// Builds a model in memory: 5,000 definitions named from a table of real
// fixture, truss, furniture and speaker names (some heads of 2,000 faces with
// a lens disc), about 150,000 placements and 20,000 lights (truss rigs of
// repeated heads, LED bars of unnamed cells, pairs of heads in a container).
// Prints the best of the runs for `detect_fixtures`, for
// `classify_definitions` alone and, as the floor, for a bare walk that only
// multiplies the same placements' transforms; the target is detection within
// twice the floor plus classification. Then, once each, a frame that places
// itself three times, with and without a light inside: detection must end
// within a second.

#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "lights/detect.hpp"
#include "project/lights_config.hpp"
#include "scene/sample_stage.hpp"
#include "skp/model.hpp"

namespace {

using namespace tarnis;

constexpr std::array kHeadNames{
    "Beam 230W 7R", "Clay Paky Sharpy", "Robe BMFL Spot", "Clay Paky Mythos 2", "MAC Aura XB", "Robe Spiider",
    "Wash LED 19x15 K15", "Martin MAC Viper Profile", "Ayrton Khamsin", "GLP impression X4", "Spot 350W",
    "Moving Head 230W", "Elation Proteus Hybrid", "Robe Pointe", "Chauvet Rogue R2 Wash"};
constexpr std::array kOtherLightNames{"LED Par 54x3W", "Strobe Atomic 3000 LED", "Blinder 4-lite", "Laser 10W RGB",
                                      "ETC Source Four", "GLP JDC1", "Follow spot 2500"};
constexpr std::array kPlainNames{"Truss 40x40 (1m)", "Truss 30x30 3m", "Ground support tower", "Motor 1T",
                                 "Ghế VIP", "Bàn tiệc", "Chair", "Table round", "Barrier rao", "Loa line array",
                                 "Subwoofer 18", "Speaker K2", "Monitor wedge", "Cột", "Nhóm", "Cabinet 500",
                                 "Bục", "Cầu thang", "Backdrop", "Podium"};

constexpr std::uint32_t kDefinitions = 5000;
constexpr std::uint32_t kBigHeads = 20;      // 2,000 faces each, with a lens
constexpr std::uint32_t kSmallHeads = 80;
constexpr std::uint32_t kRigs = 300;         // truss spans of 20 heads, placed twice
constexpr std::uint32_t kBars = 50;          // 3 m bars of 12 cells, placed 10 times
constexpr std::uint32_t kPairs = 100;        // two heads in a container, placed 10 times
constexpr std::uint32_t kRows = 400;         // rows of 20 chairs, placed 5 times

struct Rig {
  scene::StageModelBuilder b;
  skp::SkpDefinition root = b.start_definition(skp::kRootDefinitionName);
  std::uint32_t defs = 0;

  std::uint32_t add(skp::SkpDefinition d) {
    ++defs;
    return b.add_definition(std::move(d));
  }
  void place(skp::SkpDefinition& parent, std::uint32_t def, glm::dvec3 at, double turn = 0.0) {
    glm::dmat4 m = glm::rotate(glm::dmat4(1.0), turn, glm::dvec3(0, 0, 1));
    m[3] = glm::dvec4(at, 1.0);
    b.add_instance(parent, def, "", m);
  }
};

skp::SkpModel build() {
  Rig r;
  const std::uint32_t t_lights = r.b.add_tag("Lights");
  const std::uint32_t t_seats = r.b.add_tag("Seats");

  std::vector<std::uint32_t> heads;
  for (std::uint32_t i = 0; i < kBigHeads; ++i) {
    skp::SkpDefinition d = r.b.start_definition(std::string(kHeadNames[i % kHeadNames.size()]) + " v" +
                                                std::to_string(i));
    r.b.add_box(d, {-0.2, -0.15, -0.12}, {0.2, 0.15, 0.0});
    r.b.add_cylinder(d, {0, 0}, 0.12, -0.6, -0.2, 24);
    for (std::uint32_t f = 0; f < 2000 - 6 - 26; ++f) {  // panels making up the body
      const double z = -0.2 + 0.0002 * f;
      r.b.add_face(d, {{-0.18, -0.1, z}, {0.18, -0.1, z}, {0.18, 0.1, z}, {-0.18, 0.1, z}});
    }
    heads.push_back(r.add(std::move(d)));
  }
  for (std::uint32_t i = 0; i < kSmallHeads; ++i) {
    const auto& table = i % 3 == 0 ? kOtherLightNames.data() : kHeadNames.data();
    const std::size_t size = i % 3 == 0 ? kOtherLightNames.size() : kHeadNames.size();
    skp::SkpDefinition d = r.b.start_definition(std::string(table[i % size]) + " #" + std::to_string(i));
    r.b.add_box(d, {-0.15, -0.15, -0.3}, {0.15, 0.15, 0.0});
    heads.push_back(r.add(std::move(d)));
  }

  skp::SkpDefinition section = r.b.start_definition("Truss 40x40 (1m)");
  r.b.add_box(section, {-0.2, -0.2, 0}, {0.2, 0.2, 1});
  const std::uint32_t d_section = r.add(std::move(section));
  std::vector<std::uint32_t> rigs;
  for (std::uint32_t i = 0; i < kRigs; ++i) {
    skp::SkpDefinition d = r.b.start_definition("Truss span " + std::to_string(i));
    for (int s = 0; s < 4; ++s) r.place(d, d_section, {s * 2.5, 0, 0});
    for (int h = 0; h < 20; ++h) r.place(d, heads[(i + static_cast<std::uint32_t>(h % 2)) % heads.size()], {0.5 * h, 0, -0.2});
    rigs.push_back(r.add(std::move(d)));
  }

  skp::SkpDefinition cell = r.b.start_definition("");
  r.b.add_box(cell, {-0.1, -0.05, -0.05}, {0.1, 0.05, 0.05});
  const std::uint32_t d_cell = r.add(std::move(cell));
  std::vector<std::uint32_t> bars;
  for (std::uint32_t i = 0; i < kBars; ++i) {
    skp::SkpDefinition d = r.b.start_definition("Pixel bar 3m " + std::to_string(i));
    r.b.add_box(d, {-1.5, -0.05, -0.05}, {1.5, 0.05, 0.05});
    for (int c = 0; c < 12; ++c) r.place(d, d_cell, {-1.375 + 0.25 * c, 0, 0.05});
    bars.push_back(r.add(std::move(d)));
  }

  std::vector<std::uint32_t> pairs;
  for (std::uint32_t i = 0; i < kPairs; ++i) {
    skp::SkpDefinition d = r.b.start_definition("Spot pair " + std::to_string(i));
    r.place(d, heads[(i * 7) % heads.size()], {-0.3, 0, 0});
    r.place(d, heads[(i * 7) % heads.size()], {0.3, 0, 0});
    pairs.push_back(r.add(std::move(d)));
  }

  // Everything else: furniture, speakers, staging, each a few faces, a
  // fifth of them gathered into rows of 20.
  std::vector<std::uint32_t> plain;
  const std::uint32_t plain_count = kDefinitions - r.defs - kRows - 1;
  for (std::uint32_t i = 0; i < plain_count; ++i) {
    skp::SkpDefinition d = r.b.start_definition(std::string(kPlainNames[i % kPlainNames.size()]) + " " +
                                                std::to_string(i));
    r.b.add_box(d, {0, 0, 0}, {0.5, 0.5, 0.9});
    plain.push_back(r.add(std::move(d)));
  }
  std::vector<std::uint32_t> rows;
  for (std::uint32_t i = 0; i < kRows; ++i) {
    skp::SkpDefinition d = r.b.start_definition("Row " + std::to_string(i));
    for (int s = 0; s < 20; ++s) r.place(d, plain[i % plain.size()], {0.6 * s, 0, 0});
    rows.push_back(r.add(std::move(d)));
  }

  r.b.set_tag(t_lights);
  for (std::uint32_t i = 0; i < kRigs * 2; ++i) r.place(r.root, rigs[i % kRigs], {(i % 30) * 11.0, (i / 30) * 1.5, 12});
  for (std::uint32_t i = 0; i < kBars * 10; ++i) r.place(r.root, bars[i % kBars], {(i % 50) * 3.5, 40.0 + (i / 50), 2});
  for (std::uint32_t i = 0; i < kPairs * 10; ++i) {
    r.place(r.root, pairs[i % kPairs], {(i % 100) * 1.2, 60.0 + (i / 100), 8}, 0.3 * i);
  }
  r.b.set_tag(t_seats);
  for (std::uint32_t i = 0; i < kRows * 5; ++i) r.place(r.root, rows[i % kRows], {(i % 20) * 13.0, -20.0 - (i / 20), 0});
  r.b.set_tag(std::nullopt);
  for (std::uint32_t i = 0; i < 85'000; ++i) {
    r.place(r.root, plain[i % plain.size()], {(i % 400) * 0.7, -100.0 - (i / 400) * 0.9, 0});
  }
  return r.b.finish(std::move(r.root));
}

// The floor: every visible placement's world transform, nothing else
// (definitions that place nothing are not stacked).
std::uint64_t bare_walk(const skp::SkpModel& model, double& checksum) {
  struct Entry {
    glm::dmat4 transform;
    std::uint32_t definition;
  };
  std::vector<Entry> stack{{glm::dmat4(0.0254), model.root}};
  stack.back().transform[3][3] = 1.0;
  std::uint64_t placements = 0;
  while (!stack.empty()) {
    const Entry e = stack.back();
    stack.pop_back();
    for (const skp::SkpInstance& inst : model.definition(e.definition).instances) {
      ++placements;
      if (inst.hidden) continue;
      const double w = inst.transform[3][3];
      const glm::dmat4 t = e.transform * (std::abs(w) > 1e-12 ? inst.transform / w : inst.transform);
      checksum += t[3][0];
      if (!model.definition(inst.definition).instances.empty()) stack.push_back({t, inst.definition});
    }
  }
  return placements;
}

// A frame that places itself three times (3^48 placements without limits),
// with a light of its own or without: the walk ends at the fixture limit or
// at the placement budget.
skp::SkpModel runaway(bool with_light) {
  Rig r;
  skp::SkpDefinition par = r.b.start_definition("Par");
  r.b.add_box(par, {-0.15, -0.15, -0.3}, {0.15, 0.15, 0.0});
  const std::uint32_t d_par = r.add(std::move(par));
  skp::SkpDefinition frame = r.b.start_definition("Frame");
  r.b.add_box(frame, {0, 0, 0}, {0.5, 0.5, 0.5});
  if (with_light) r.place(frame, d_par, {0, 0, 0});
  for (int i = 0; i < 3; ++i) r.place(frame, d_par + 1, {0.5 * i, 0, 0});
  const std::uint32_t d_frame = r.add(std::move(frame));
  r.place(r.root, d_par, {-1, 0, 0});
  r.place(r.root, d_frame, {0, 0, 0});
  return r.b.finish(std::move(r.root));
}

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const skp::SkpModel model = build();
  const project::LightsConfig overrides;
  const std::vector<bool> tag_hidden(model.tags.size(), false);

  // The three take turns in every run, so that each meets the memory
  // allocator in the same state; the best run of each counts.
  double checksum = 0.0;
  std::uint64_t placements = 0;
  std::size_t lights_by_name = 0;
  lights::detect::DetectionResult result;
  double walk_ms = 1e300;
  double classify_ms = 1e300;
  double detect_ms = 1e300;
  for (int run = 0; run < runs; ++run) {
    auto start = std::chrono::steady_clock::now();
    placements = bare_walk(model, checksum);
    walk_ms = std::min(walk_ms, ms_since(start));

    start = std::chrono::steady_clock::now();
    const std::vector<std::uint8_t> kinds = lights::detect::classify_definitions(model.definitions, overrides);
    classify_ms = std::min(classify_ms, ms_since(start));
    lights_by_name = static_cast<std::size_t>(std::count_if(kinds.begin(), kinds.end(), [](std::uint8_t k) {
      return k != lights::detect::kind_code::kNotALight;
    }));

    start = std::chrono::steady_clock::now();
    result = lights::detect::detect_fixtures(model, tag_hidden, overrides);
    detect_ms = std::min(detect_ms, ms_since(start));
  }

  std::printf("model: %zu definitions (%zu named as lights), %llu placements walked, %llu faces (checksum %.0f)\n",
              model.definitions.size(), lights_by_name, static_cast<unsigned long long>(placements),
              static_cast<unsigned long long>(model.face_count), checksum);
  std::printf("detect_fixtures: %zu fixtures in %zu groups, best of %d runs\n", result.fixtures.size(),
              result.groups.size(), runs);
  std::printf("bare walk %.1f ms, classify_definitions %.1f ms, detect_fixtures %.1f ms\n", walk_ms, classify_ms,
              detect_ms);
  const double limit = 2.0 * (walk_ms + classify_ms);
  std::printf("target detect_fixtures: %.1f ms (%.1f ms = 2 x (bare walk %.1f + classification %.1f)) %s\n",
              detect_ms, limit, walk_ms, classify_ms, detect_ms <= limit ? "met" : "missed");

  for (const bool with_light : {false, true}) {
    const skp::SkpModel hostile = runaway(with_light);
    const auto start = std::chrono::steady_clock::now();
    const std::size_t kept = lights::detect::detect_fixtures(hostile, {}, overrides).fixtures.size();
    const double ms = ms_since(start);
    std::printf("target self-placing frame %s: %.1f ms (1000 ms, %zu lights kept) %s\n",
                with_light ? "with a light" : "without lights", ms, kept, ms <= 1000.0 ? "met" : "missed");
  }
  return 0;
}
