// The people near the camera and the people pack:
//   build/bench/people [runs]
// Runs twice: first in a child process pinned to cores 0 and 1, then on up
// to 8 cores. Figures are medians of the runs.
// - selection: 100,000 crowd records spread over a 300 x 300 m site around
//   the eye, limit 1,200 (beside it, one plain pass over the records);
// - posing: the 1,200 chosen people, every action code;
// - read_pack: the embedded pack, beside copying its bytes, warm (memory
//   reused from run to run; the verdict) and cold (fresh memory every run);
// - picture decoding: every picture of the pack into its mip chain, on the
//   pool as the "people" thread does it (beside decoding them without the
//   chains).
//   build/bench/people --chains
// prints, instead, every picture's source size and a digest of its chain's
// bytes, and one digest of them all: two builds that print the same made
// the same pictures.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <stb_image.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include "bench_util.hpp"
#include "people/embedded_pack.hpp"
#include "people/near.hpp"
#include "people/pack.hpp"
#include "people/textures.hpp"

namespace {

using namespace tarnis;
using Clock = std::chrono::steady_clock;
using bench::median;
using bench::ms_since;
using bench::time_ms;
using bench::verdict;


std::array<std::vector<render::CrowdInstance>, 3> crowd(std::size_t count) {
  std::array<std::vector<render::CrowdInstance>, 3> lists;
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> xy(-150.0f, 150.0f), unit(0.0f, 1.0f);
  for (std::size_t i = 0; i < count; ++i) {
    render::CrowdInstance c;
    c.pos_yaw = glm::vec4(xy(rng), xy(rng), 0.0f, unit(rng) * 6.28f);
    const float code = static_cast<float>(i % 12) + (i % 5 == 0 ? 16.0f : 0.0f) + (i % 9 == 0 ? 32.0f : 0.0f);
    c.style = glm::vec4(0.9f + 0.2f * unit(rng), unit(rng), unit(rng), code);
    c.colors = {0xFF8040A0u, 0, 0, 0};
    lists[i % 3].push_back(c);
  }
  return lists;
}

void run(int cores, int runs, bool pinned) {
  const char* where = pinned ? "2 cores" : "8 cores";
  const people::PeoplePack* pack = people::pack();
  if (pack == nullptr) {
    std::printf("the embedded pack does not read\n");
    return;
  }
  // Selection.
  const auto lists = crowd(100000);
  const people::CrowdLists views = {lists[0], lists[1], lists[2]};
  const glm::vec3 eye(0.0f, -20.0f, 1.7f);
  const glm::mat4 vp = glm::perspective(1.0f, 1.78f, 0.1f, 1000.0f) * glm::lookAt(eye, glm::vec3(0, 10, 1), glm::vec3(0, 0, 1));
  const people::PeopleAnim anim{31.4f, 62.7f, 0.8f, 1.2f, true};
  people::NearPeople chosen;
  const double select = time_ms(runs, [&] { people::choose_people(*pack, views, eye, vp, 1200, anim, 0.3f, chosen); });
  volatile float sink = 0.0f;
  const double pass = time_ms(runs, [&] {
    float s = 0.0f;
    for (const auto& l : lists) {
      for (const auto& c : l) s += glm::length(glm::vec3(c.pos_yaw) - eye);
    }
    sink = s;
  });
  std::printf("selection (%s): %zu chosen of 100000, cut %.1f m\n", where, chosen.persons.size(), static_cast<double>(chosen.cut));
  if (!pinned) {
    std::printf("target near-people selection, 100,000 records, limit 1,200: %.3f ms (< 1 ms) %s; one distance pass %.3f ms\n",
                select, verdict(select < 1.0), pass);
  }
  // Posing.
  const double pose = time_ms(runs, [&] { people::pose_chunks(*pack, chosen.persons, anim, chosen.bones); });
  const double limit = pinned ? 6.0 : 2.0;
  std::printf("target posing 1,200 people (%s): %.3f ms (< %.0f ms) %s\n", where, pose, limit, verdict(pose < limit));
  // read_pack beside copying its bytes.
  const auto block = people::embedded_pack();
  if (!pinned) {
    // Warm: both sides free what they made inside the timing, so the heap
    // hands the same memory back and the figures are the work itself.
    const double copying = time_ms(runs, [&] {
      std::vector<std::uint8_t> copy(block.begin(), block.end());
      sink = static_cast<float>(copy[copy.size() / 2]);
    });
    bool ok = true;
    const double reading = time_ms(runs, [&] { ok = people::read_pack(block).ok() && ok; });
    // Cold, as the one load of a run: both keep what they made, so every run
    // touches fresh memory (page faults included).
    std::vector<std::vector<std::uint8_t>> copies;
    copies.reserve(static_cast<std::size_t>(runs));
    const double copying_cold = time_ms(runs, [&] { copies.emplace_back(block.begin(), block.end()); });
    std::vector<util::Result<people::PeoplePack>> packs;
    packs.reserve(static_cast<std::size_t>(runs));
    const double reading_cold = time_ms(runs, [&] { packs.push_back(people::read_pack(block)); });
    std::printf("target read_pack (%zu bytes): %.2f ms (within 3x of copying its bytes, %.2f ms) %s; cold %.2f ms, copying cold %.2f ms\n",
                block.size(), reading, copying, verdict(ok && reading <= 3.0 * copying), reading_cold, copying_cold);
  }
  // Picture decoding, every picture of the pack on the pool.
  const std::size_t n = pack->persons.size();
  std::vector<render::MipChain> chains(3 * n);
  const double decoding = time_ms(std::max(1, runs / 4), [&] {
    tbb::parallel_for(std::size_t{0}, 3 * n, [&](std::size_t job) {
      const people::PackPerson& p = pack->persons[job % n];
      const auto& bytes = job / n == 0 ? p.body : job / n == 1 ? p.head : p.hair;
      chains[job] = people::decode_picture(bytes, job / n == 2 ? people::kHairSide : people::kColourSide);
    });
  });
  const double plain = time_ms(std::max(1, runs / 4), [&] {
    tbb::parallel_for(std::size_t{0}, 3 * n, [&](std::size_t job) {
      const people::PackPerson& p = pack->persons[job % n];
      const auto& bytes = job / n == 0 ? p.body : job / n == 1 ? p.head : p.hair;
      int w = 0, h = 0, c = 0;
      stbi_image_free(stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &c, 4));
    });
  });
  const double pic_limit = pinned ? 300.0 : 100.0;
  std::printf("target picture decoding (%s, %zu pictures): %.1f ms (< %.0f ms) %s; decoding alone %.1f ms\n", where, 3 * n,
              decoding, pic_limit, verdict(decoding < pic_limit), plain);
  (void)cores;
}

// FNV-1a over the chain's sides and bytes.
std::uint64_t digest(const render::MipChain& chain) {
  std::uint64_t h = 1469598103934665603ull;
  const auto mix = [&](std::uint8_t b) { h = (h ^ b) * 1099511628211ull; };
  for (const auto& level : chain.levels) {
    for (int s = 0; s < 32; s += 8) mix(static_cast<std::uint8_t>(level.side >> s));
    for (const std::uint8_t b : level.rgba) mix(b);
  }
  return h;
}

int print_chains() {
  const people::PeoplePack* pack = people::pack();
  if (pack == nullptr) {
    std::printf("the embedded pack does not read\n");
    return 1;
  }
  std::uint64_t all = 0;
  double ms = 0.0;
  for (std::size_t job = 0; job < 3 * pack->persons.size(); ++job) {
    const std::size_t n = pack->persons.size();
    const people::PackPerson& p = pack->persons[job % n];
    const auto& bytes = job / n == 0 ? p.body : job / n == 1 ? p.head : p.hair;
    int w = 0, h = 0, c = 0;
    stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &c);
    const auto t0 = Clock::now();
    const render::MipChain chain = people::decode_picture(bytes, job / n == 2 ? people::kHairSide : people::kColourSide);
    ms += ms_since(t0);
    const std::uint64_t d = digest(chain);
    all = all * 31 + d;
    std::printf("picture %2zu: %d x %d, chain %016llx\n", job, w, h, static_cast<unsigned long long>(d));
  }
  std::printf("all chains %016llx\n", static_cast<unsigned long long>(all));
  std::printf("(made one after another in %.1f ms)\n", ms);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--chains") == 0) return print_chains();
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  if (!bench::run_on_two_cores([&] { run(2, runs, true); })) std::printf("the two-core run failed\n");
  const int cores = static_cast<int>(std::min(8u, std::max(1u, std::thread::hardware_concurrency())));
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(cores));
  run(cores, runs, false);
  return 0;
}
