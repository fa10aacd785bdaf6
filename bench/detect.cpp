// Screen detection speed on a large venue:
//   build/bench/detect [runs]
// Builds a venue in memory (2,000 tags of which 50 name LED screens,
// 100,000 placed instances, about a million faces: seats, unique groups,
// LED cabinets and lights) and prints the milliseconds one
// `stage::detect_screens` takes on a new project, best and median of the
// runs, with the number of screens found.

#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "project/project.hpp"
#include "skp/model.hpp"
#include "stage/detect_screens.hpp"

namespace {

using namespace tarnis;

constexpr double kInch = 1.0 / 0.0254;
constexpr std::uint32_t kTags = 2000;
constexpr std::uint32_t kScreenTags = 50;
constexpr std::uint32_t kSeats = 79'999;
constexpr std::uint32_t kGroups = 9'000;
constexpr std::uint32_t kGroupFaces = 105;
constexpr std::uint32_t kCabinetsPerScreen = 200;
constexpr std::uint32_t kLights = 1'000;

struct Builder {
  skp::SkpModel model;
  std::uint64_t next_id = 1;

  // A quad from four points in metres.
  static void quad(skp::SkpDefinition& d, glm::dvec3 a, glm::dvec3 b, glm::dvec3 c, glm::dvec3 e,
                   std::optional<std::uint32_t> tag) {
    skp::SkpFace f;
    const auto first = static_cast<std::uint32_t>(d.vertices.size());
    skp::SkpLoop loop;
    for (const glm::dvec3& p : {a, b, c, e}) {
      loop.push_back({static_cast<std::uint32_t>(d.vertices.size()), 0});
      d.vertices.push_back(p * kInch);
    }
    (void)first;
    f.loops.push_back(std::move(loop));
    f.tag = tag;
    f.flags = 0;
    d.faces.push_back(std::move(f));
  }

  // Small boxes stacked into `count` faces.
  static void faces(skp::SkpDefinition& d, std::uint32_t count, double size, std::optional<std::uint32_t> tag) {
    for (std::uint32_t i = 0; i < count; ++i) {
      const double z = 0.01 * i;
      quad(d, {0, 0, z}, {size, 0, z}, {size, size, z}, {0, size, z}, tag);
    }
  }

  std::uint32_t add(skp::SkpDefinition d) {
    d.id = next_id++;
    model.definitions.push_back(std::make_shared<const skp::SkpDefinition>(std::move(d)));
    return static_cast<std::uint32_t>(model.definitions.size() - 1);
  }

  void place(skp::SkpDefinition& parent, std::uint32_t def, glm::dvec3 at_m, std::optional<std::uint32_t> tag,
             std::string name = {}) {
    skp::SkpInstance inst;
    inst.definition = def;
    inst.transform = glm::translate(glm::dmat4(1.0), at_m * kInch);
    inst.tag = tag;
    inst.id = next_id++;
    inst.name = std::move(name);
    parent.instances.push_back(std::move(inst));
  }
};

skp::SkpModel venue() {
  Builder b;
  for (std::uint32_t t = 0; t < kTags; ++t) {
    skp::SkpTag tag;
    tag.id = b.next_id++;
    // Every 40th tag names a screen: "LED wall 3", "Màn hình LED 7".
    if (t % 40 == 0 && t / 40 < kScreenTags) {
      tag.name = (t / 40) % 2 == 0 ? "LED wall " + std::to_string(t / 40) : "Màn hình LED " + std::to_string(t / 40);
    } else {
      tag.name = "Layer " + std::to_string(t);
    }
    b.model.tags.push_back(std::move(tag));
  }
  const auto plain_tag = [](std::uint32_t k) { return (k % kTags) / 40 * 40 + 1 + k % 39; };

  skp::SkpDefinition root;
  root.name = skp::kRootDefinitionName;

  skp::SkpDefinition seat;
  seat.name = "Ghế";
  Builder::faces(seat, 40, 0.5, std::nullopt);
  const std::uint32_t d_seat = b.add(std::move(seat));
  for (std::uint32_t i = 0; i < kSeats; ++i) {
    b.place(root, d_seat, {(i % 400) * 0.6 - 120.0, -20.0 - (i / 400) * 0.9, 0}, plain_tag(i));
  }

  for (std::uint32_t g = 0; g < kGroups; ++g) {
    skp::SkpDefinition group;
    group.name = "Nhóm " + std::to_string(g);
    Builder::faces(group, kGroupFaces, 1.0, plain_tag(g * 7));
    const std::uint32_t d = b.add(std::move(group));
    b.place(root, d, {(g % 100) * 3.0 - 150.0, 40.0 + (g / 100) * 3.0, 0}, std::nullopt);
  }

  skp::SkpDefinition cabinet;
  cabinet.name = "Cabinet 500";
  Builder::quad(cabinet, {0, 0, 0}, {0.5, 0, 0}, {0.5, 0, 0.5}, {0, 0, 0.5}, std::nullopt);
  const std::uint32_t d_cabinet = b.add(std::move(cabinet));
  for (std::uint32_t s = 0; s < kScreenTags; ++s) {
    // Each screen tag: two walls of 10 × 10 cabinets, 30 m apart.
    for (std::uint32_t c = 0; c < kCabinetsPerScreen; ++c) {
      const double wall = c < kCabinetsPerScreen / 2 ? 0.0 : 30.0;
      const std::uint32_t k = c % (kCabinetsPerScreen / 2);
      b.place(root, d_cabinet, {s * 80.0 + wall + (k % 10) * 0.5, 15.0, (k / 10) * 0.5}, s * 40);
    }
  }

  skp::SkpDefinition lens;
  lens.name = "Lens";
  Builder::faces(lens, 10, 0.1, std::nullopt);
  const std::uint32_t d_lens = b.add(std::move(lens));
  skp::SkpDefinition spot;
  spot.name = "Spot 350W";
  Builder::faces(spot, 30, 0.4, std::nullopt);
  b.place(spot, d_lens, {0, 0, 0}, std::nullopt);
  const std::uint32_t d_spot = b.add(std::move(spot));
  for (std::uint32_t i = 0; i < kLights; ++i) b.place(root, d_spot, {i * 0.5 - 250.0, 5.0, 12.0}, plain_tag(i));

  // The rest of the million faces directly in the model.
  const std::uint64_t so_far = static_cast<std::uint64_t>(kGroups) * kGroupFaces + 40 + 1 + 40;
  Builder::faces(root, static_cast<std::uint32_t>(1'000'000 - so_far), 2.0, plain_tag(3));

  root.id = 0;
  b.model.definitions.push_back(std::make_shared<const skp::SkpDefinition>(std::move(root)));
  b.model.root = static_cast<std::uint32_t>(b.model.definitions.size() - 1);
  b.model.definition_count = b.model.definitions.size();
  for (const auto& d : b.model.definitions) {
    b.model.face_count += d->faces.size();
    b.model.instance_count += d->instances.size();
  }
  return std::move(b.model);
}

// FNV-1a over the screens' names, kinds and rules: the same figure before
// and after a change to the detection shows it finds the same screens.
std::uint64_t screens_digest(const project::Project& p) {
  std::uint64_t h = 14695981039346656037ULL;
  const auto mix = [&](std::string_view bytes) {
    for (const char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    h = (h ^ 0xFFU) * 1099511628211ULL;
  };
  for (const project::ScreenConfig& screen : p.screens) {
    mix(screen.name);
    mix(std::to_string(static_cast<int>(screen.kind)));
    for (const project::ScreenRule& rule : screen.rules) {
      if (const auto* t = std::get_if<project::TagRule>(&rule)) mix("tag " + t->name);
      if (const auto* m = std::get_if<project::MaterialRule>(&rule)) mix("material " + m->name);
      if (const auto* i = std::get_if<project::InstanceRule>(&rule)) mix("instance " + std::to_string(i->id));
    }
  }
  return h;
}

// The processor time of the whole process so far, all threads.
double process_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const auto build_start = std::chrono::steady_clock::now();
  const skp::SkpModel model = venue();
  const double build_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - build_start).count();
  std::printf("venue: %zu tags, %llu instances, %llu faces, %zu definitions (built in %.0f ms)\n", model.tags.size(),
              static_cast<unsigned long long>(model.instance_count),
              static_cast<unsigned long long>(model.face_count), model.definitions.size(), build_ms);

  std::vector<double> times;
  std::vector<double> cpu;  // all threads' processor time: less swayed by other load than the wall clock
  std::size_t found = 0;
  std::uint64_t digest = 0;
  for (int r = 0; r < runs; ++r) {
    project::Project p;
    const double cpu_start = process_cpu_ms();
    const auto start = std::chrono::steady_clock::now();
    found = stage::detect_screens(p, model);
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    cpu.push_back(process_cpu_ms() - cpu_start);
    digest = screens_digest(p);
  }
  std::sort(times.begin(), times.end());
  std::sort(cpu.begin(), cpu.end());
  std::printf("detect_screens: %zu screens (digest %016llx), best %.1f ms, median %.1f ms over %d runs; "
              "processor time median %.1f ms\n",
              found, static_cast<unsigned long long>(digest), times.front(), times[times.size() / 2], runs,
              cpu[cpu.size() / 2]);
  // The floor: one plain walk over every face and placement of the model,
  // what any detection must read at least once.
  std::vector<double> walks;
  std::uint64_t tagged = 0;
  for (int r = 0; r < runs; ++r) {
    const auto start = std::chrono::steady_clock::now();
    for (const auto& d : model.definitions) {
      for (const skp::SkpFace& f : d->faces) tagged += f.tag ? 1 : 0;
      for (const skp::SkpInstance& inst : d->instances) tagged += inst.tag ? 1 : 0;
    }
    walks.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(walks.begin(), walks.end());
  const double median = times[times.size() / 2];
  std::printf("target detect_screens: %.1f ms (300 ms) %s; one walk of the model alone %.1f ms (%llu tagged)\n",
              median, median < 300.0 ? "met" : "missed", walks[walks.size() / 2],
              static_cast<unsigned long long>(tagged));
  return 0;
}
