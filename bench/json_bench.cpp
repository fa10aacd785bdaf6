// Write and read speed of the document encoding on a generated show of
// about 10 MB, next to Python's json module (dumps with indent 2, loads) on
// the same document in the same run:
//   build/bench/json_bench [megabytes]

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "project/json.hpp"
#include "support/temp_dir.hpp"

namespace tarnis::bench {

enum class ScreenKind { Led, Projector, Gauze, Kabuki };

struct Screen {
  std::string name;
  bool enabled = true;
  ScreenKind kind = ScreenKind::Led;
  glm::vec3 position{0.0f};
  glm::vec3 rotation{0.0f};
  std::array<float, 2> size{};
  std::array<glm::vec3, 4> corners{};
  std::vector<std::string> tags;
  std::optional<std::string> media;
  float brightness = 1.0f;
  double gamma = 2.2;
  std::uint32_t pixels_w = 0;
  std::uint32_t pixels_h = 0;
  std::map<std::string, float> params;
};

struct Show {
  std::uint32_t version = 1;
  std::string title;
  std::vector<Screen> screens;
  std::vector<double> curve;
};

const json::TypeDesc& json_type(json::Tag<ScreenKind>) {
  static const json::TypeDesc desc =
      json::enumeration<ScreenKind>("ScreenKind", {"Led", "Projector", "Gauze", "Kabuki"});
  return desc;
}

const json::TypeDesc& json_type(json::Tag<Screen>) {
  static const json::TypeDesc desc = json::record<Screen>("Screen", {
      json::required<&Screen::name>("name"),
      json::with_default<&Screen::enabled>("enabled", true),
      json::with_default<&Screen::kind>("kind"),
      json::required<&Screen::position>("position"),
      json::with_default<&Screen::rotation>("rotation"),
      json::required<&Screen::size>("size"),
      json::with_default<&Screen::corners>("corners"),
      json::with_default<&Screen::tags>("tags"),
      json::with_default<&Screen::media>("media"),
      json::with_default<&Screen::brightness>("brightness", 1.0f),
      json::with_default<&Screen::gamma>("gamma", 2.2),
      json::with_default<&Screen::pixels_w>("pixels_w"),
      json::with_default<&Screen::pixels_h>("pixels_h"),
      json::with_default<&Screen::params>("params"),
  });
  return desc;
}

const json::TypeDesc& json_type(json::Tag<Show>) {
  static const json::TypeDesc desc = json::record<Show>("Show", {
      json::required<&Show::version>("version"),
      json::required<&Show::title>("title"),
      json::required<&Show::screens>("screens"),
      json::with_default<&Show::curve>("curve"),
  });
  return desc;
}

Show generate(std::size_t target_bytes) {
  std::mt19937 rng(42);
  std::uniform_real_distribution<float> metres(-40.0f, 40.0f);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const char* names[] = {"LED chính", "Màn hình trái", "Side IMAG", "Gauze Front", "屏幕 B", "Kabuki drop"};
  const char* tags[] = {"LED", "Sân khấu", "Truss 40x40", "Layer 0", "màn led"};
  Show show;
  show.title = "Velmora demo show";
  for (int i = 0; i < 2000; ++i) show.curve.push_back(std::pow(i / 2000.0, 2.2));
  // About 1 KB per screen in the pretty layout.
  const std::size_t screens = target_bytes / 980;
  for (std::size_t i = 0; i < screens; ++i) {
    Screen s;
    s.name = std::string(names[i % 6]) + " " + std::to_string(i);
    s.enabled = i % 7 != 0;
    s.kind = static_cast<ScreenKind>(i % 4);
    s.position = {metres(rng), metres(rng), unit(rng) * 12.0f};
    s.rotation = {0.0f, 0.0f, unit(rng) * 360.0f};
    s.size = {1.0f + unit(rng) * 20.0f, 0.5f + unit(rng) * 8.0f};
    for (glm::vec3& c : s.corners) c = {unit(rng), unit(rng), 0.0f};
    for (std::size_t t = 0; t < 1 + i % 3; ++t) s.tags.push_back(tags[(i + t) % 5]);
    if (i % 2) s.media = "/media/clips/intro_" + std::to_string(i) + ".mp4";
    s.brightness = unit(rng);
    s.gamma = 1.8 + unit(rng);
    s.pixels_w = 128 * (1 + static_cast<std::uint32_t>(i % 30));
    s.pixels_h = 64 * (1 + static_cast<std::uint32_t>(i % 17));
    s.params = {{"blend", unit(rng)}, {"edge", unit(rng) * 0.1f}, {"hue", unit(rng) * 360.0f}};
    show.screens.push_back(std::move(s));
  }
  return show;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace tarnis::bench

int main(int argc, char** argv) {
  using namespace tarnis;
  const double megabytes = argc > 1 ? std::atof(argv[1]) : 10.0;
  const bench::Show show = bench::generate(static_cast<std::size_t>(megabytes * 1e6));

  const int rounds = 5;
  std::string text;
  double write_best = 1e9;
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    json::Result<std::string> r = json::write_pretty(show);
    write_best = std::min(write_best, bench::seconds_since(start));
    text = std::move(r).value();
  }
  double read_best = 1e9;
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    json::Result<bench::Show> r = json::read_value<bench::Show>(text);
    read_best = std::min(read_best, bench::seconds_since(start));
    if (!r.ok() || r->screens.size() != show.screens.size()) {
      std::fprintf(stderr, "read failed: %s\n", r.ok() ? "wrong count" : r.error().text().c_str());
      return 1;
    }
  }
  const double mb = static_cast<double>(text.size()) / 1e6;
  std::printf("document: %.2f MB, %zu screens\n", mb, show.screens.size());
  std::printf("tarnis write_pretty: %8.1f MB/s\n", mb / write_best);
  std::printf("tarnis read_value:   %8.1f MB/s\n", mb / read_best);

  // Python on the same document, best of the same number of rounds.
  test::TempDir dir("tarnis-json-bench");
  const std::filesystem::path file = dir / "show.json";
  std::ofstream(file, std::ios::binary) << text;
  const std::string script =
      "import json, sys, time\n"
      "text = open(sys.argv[1], encoding='utf-8').read()\n"
      "rounds = int(sys.argv[2])\n"
      "best_load = best_dump = 1e9\n"
      "for _ in range(rounds):\n"
      "    t = time.perf_counter(); value = json.loads(text); best_load = min(best_load, time.perf_counter() - t)\n"
      "for _ in range(rounds):\n"
      "    t = time.perf_counter(); out = json.dumps(value, indent=2, ensure_ascii=False)\n"
      "    best_dump = min(best_dump, time.perf_counter() - t)\n"
      "print(best_dump, best_load)\n";
  const std::filesystem::path script_file = dir / "bench.py";
  std::ofstream(script_file) << script;
  const std::string command = "python3 '" + script_file.string() + "' '" + file.string() + "' " + std::to_string(rounds);
  FILE* pipe = popen(command.c_str(), "r");
  double dump_s = 0;
  double load_s = 0;
  if (!pipe || std::fscanf(pipe, "%lf %lf", &dump_s, &load_s) != 2 || dump_s <= 0 || load_s <= 0) {
    std::printf("python3 json: not measured\n");
    if (pipe) pclose(pipe);
    return 0;
  }
  pclose(pipe);
  std::printf("python json.dumps(indent=2): %8.1f MB/s  (tarnis %.1fx)\n", mb / dump_s, dump_s / write_best);
  std::printf("python json.loads:           %8.1f MB/s  (tarnis %.1fx)\n", mb / load_s, load_s / read_best);
  return 0;
}
