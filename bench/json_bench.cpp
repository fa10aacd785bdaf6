// Write and read speed of the document encoding on a generated show of
// about 10 MB, next to Python's json module (dumps with indent 2, loads) on
// the same document in the same run; then the time to save and to open a
// large project file (128 screens with mask contours, 50 analysed songs,
// 5,000 object edits):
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

#include "bench_util.hpp"
#include "platform/file.hpp"
#include "project/atomic_write.hpp"
#include "project/json.hpp"
#include "project/project.hpp"
#include "support/temp_dir.hpp"
#include "util/read_error.hpp"

namespace tarnis::bench {

// The four enumerators count from 0, and generate casts i % 4 straight to this type. The
// description below lists the same names in the same order, so a new kind has to be added in both
// places.
enum class ScreenKind { Led, Projector, Gauze, Kabuki };

// The defaults for enabled, brightness and gamma are written a second time in the description of
// this type. Change them together, or a field left out of the JSON reads back as something other
// than a default-constructed Screen holds.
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

// The tag carries only a type. As ScreenKind is its template argument, an unqualified call with
// the tag can find this overload through argument-dependent lookup, which is why it sits in the
// same namespace as the type. The static is built on the first call and lives until the program
// ends, so the returned reference stays valid.
const json::TypeDesc& json_type(json::Tag<ScreenKind>) {
  static const json::TypeDesc desc =
      json::enumeration<ScreenKind>("ScreenKind", {"Led", "Projector", "Gauze", "Kabuki"});
  return desc;
}

// Only name, position and size must be present; the other fields may be left out. Each field is
// bound by member pointer, so renaming a member leaves its JSON key as it was.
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

// The fixed seed gives the same document on each run with the same standard library, so timings
// can be compared. The numbers are drawn in one sequence: adding or moving a draw changes the
// values that follow it. A target of 10,000,000 bytes gives 10,204 screens; one below 980 gives
// none.
Show generate(std::size_t target_bytes) {
  std::mt19937 rng(42);
  std::uniform_real_distribution<float> metres(-40.0f, 40.0f);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const char* names[] = {"LED chính", "Màn hình trái", "Side IMAG", "Gauze Front", "屏幕 B", "Kabuki drop"};
  const char* tags[] = {"LED", "Sân khấu", "Truss 40x40", "Layer 0", "màn led"};
  Show show;
  show.title = "Velmora demo show";
  // A power curve from 0 to just under 1; the point at i = 1000 is 0.5 to the power 2.2, about
  // 0.218.
  for (int i = 0; i < 2000; ++i) show.curve.push_back(std::pow(i / 2000.0, 2.2));
  // About 1 KB per screen in the pretty layout.
  const std::size_t screens = target_bytes / 980;
  // The different divisors vary the mix of fields from screen to screen. Screen 7, for example,
  // takes the second name, is disabled, has kind Kabuki, gets the two tags "Truss 40x40" and
  // "Layer 0", has a media path because 7 is odd, and measures 1024 by 512 pixels.
  for (std::size_t i = 0; i < screens; ++i) {
    Screen s;
    s.name = std::string(names[i % 6]) + " " + std::to_string(i);
    s.enabled = i % 7 != 0;
    s.kind = static_cast<ScreenKind>(i % 4);
    s.position = {metres(rng), metres(rng), unit(rng) * 12.0f};
    s.rotation = {0.0f, 0.0f, unit(rng) * 360.0f};
    s.size = {1.0f + unit(rng) * 20.0f, 0.5f + unit(rng) * 8.0f};
    for (glm::vec3& c : s.corners) c = {unit(rng), unit(rng), 0.0f};
    // One to three tags, taken in a row from a list of five, so a screen never gets the same tag
    // twice.
    for (std::size_t t = 0; t < 1 + i % 3; ++t) s.tags.push_back(tags[(i + t) % 5]);
    // Even screens keep an empty optional, so the document covers both states of the field.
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

// A large show: 128 screens, each cut by masks with long contours, 50
// analysed songs with energy curves and cues, and 5,000 moved objects.
project::Project large_project() {
  using namespace project;
  // A generator of its own with a fixed seed: this project doesn't depend on the size asked for on
  // the command line.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  Project p;
  p.skp_path = "/shows/Đêm nhạc/venue.skp";
  p.comp_size = {7680, 2160};
  for (int i = 0; i < 128; ++i) {
    ScreenConfig s = ScreenConfig::new_("LED " + std::to_string(i), TagRule{"LED " + std::to_string(i)}, 7680, 2160);
    s.rules.push_back(InstanceRule{0x7310000000000000ull + static_cast<std::uint64_t>(i)});
    // The 128 strips of 60 pixels fill the 7680 pixel width exactly; the last one starts at 7620.
    s.rect = {60.0f * static_cast<float>(i), 0.0f, 60.0f, 2160.0f};
    s.quad = std::array<RectPoint, 4>{RectPoint{0.01f, 0.0f}, RectPoint{1.0f, 0.02f}, RectPoint{0.98f, 1.0f},
                                      RectPoint{0.0f, 0.97f}};
    for (int m = 0; m < 2; ++m) {
      Mask mask;
      mask.keep_inside = m == 0;
      std::vector<RectPoint> contour;
      for (int k = 0; k < 220; ++k) {
        // The step is a 220th of a turn, so the last point stops one step short of the first and
        // the contour doesn't repeat its start.
        const float a = 6.2831853f * static_cast<float>(k) / 220.0f;
        // The horizontal radius varies between 0.36 and 0.4 and the vertical one stays 0.4, which
        // keeps the points between about 0.1 and 0.9 on both axes.
        contour.push_back({0.5f + 0.4f * std::cos(a) * (0.9f + 0.1f * unit(rng)), 0.5f + 0.4f * std::sin(a)});
      }
      mask.contours.push_back(std::move(contour));
      s.masks.push_back(std::move(mask));
    }
    p.screens.push_back(std::move(s));
    p.tag_hidden["Layer " + std::to_string(i)] = i % 3 == 0;
  }
  for (int i = 0; i < 50; ++i) {
    SongShow song;
    song.path = "/music/Bài " + std::to_string(i) + ".mp3";
    song.title = "Bài hát số " + std::to_string(i);
    song.duration = 180.0f + unit(rng) * 120.0f;
    song.bpm = 90.0f + unit(rng) * 60.0f;
    song.offset = unit(rng);
    for (int k = 0; k < 12; ++k) {
      song.sections.push_back({static_cast<float>(k) * 20.0f, static_cast<float>(k + 1) * 20.0f, unit(rng)});
    }
    for (int k = 0; k < 1200; ++k) song.energy.push_back(unit(rng));
    // Cues come every 4.5 s and the last is at 175.5 s, inside even the shortest song of 180 s.
    // The four kinds take turns.
    for (int k = 0; k < 40; ++k) {
      const float t = static_cast<float>(k) * 4.5f;
      if (k % 4 == 0) {
        song.cues.push_back({t, cue::Look{static_cast<std::uint8_t>(k % 12)}});
      } else if (k % 4 == 1) {
        // Here k is 1, 5, 9 and so on, so k % 8 is 1 or 5 and the strobes switch on and off in
        // turn.
        song.cues.push_back({t, cue::Strobes{k % 8 == 1}});
      } else if (k % 4 == 2) {
        song.cues.push_back({t, cue::Pyro{PyroKind::Spark}});
      } else {
        song.cues.push_back({t, cue::Level{unit(rng)}});
      }
    }
    song.analyzed = true;
    p.show.items.push_back(std::move(song));
  }
  for (int i = 0; i < 5000; ++i) {
    ObjectEdit e;
    // The shift moves the second id beyond 32 bits, so the file also holds integers that need a
    // 64-bit type.
    e.path = {static_cast<std::uint64_t>(rng()), static_cast<std::uint64_t>(rng()) << 20};
    EditTransform xf{};
    for (double& v : xf) v = static_cast<double>(unit(rng)) * 400.0 - 200.0;
    // Set after the loop, which fills the whole array with random numbers: the last element of a
    // 4x4 transform is its homogeneous scale and has to be 1.
    xf[15] = 1.0;
    e.xf = xf;
    e.hidden = i % 5 == 0;
    if (i % 7 == 0) e.paint = EditColor{200, 30, 30};
    p.edits.objects.push_back(std::move(e));
  }
  return p;
}

// Saves and opens the large project `rounds` times; prints the best times.
int project_bench(int rounds) {
  const project::Project p = large_project();
  test::TempDir dir("tarnis-project-bench");
  const std::filesystem::path file = dir / "large.tarnis.json";
  // Each best time starts far above any real round, so the first round replaces it.
  double save_best = 1e9;
  double open_best = 1e9;
  double parse_best = 1e9;
  for (int i = 0; i < rounds; ++i) {
    auto start = std::chrono::steady_clock::now();
    // The first round creates the file; later rounds replace the one before, so the best time may
    // come from either case.
    if (util::Result<void> r = p.save(file); !r) {
      std::fprintf(stderr, "project save failed: %s\n", r.error().text().c_str());
      return 1;
    }
    save_best = std::min(save_best, seconds_since(start));
    start = std::chrono::steady_clock::now();
    util::Result<project::Project> back = project::Project::load(file);
    // The clock is read before the comparison below, which walks the whole project and would
    // otherwise count as opening time.
    open_best = std::min(open_best, seconds_since(start));
    // The loaded project must equal the saved one in full, so the numbers have to survive the trip
    // through text exactly. The ok() test comes first because only a successful result may be
    // dereferenced.
    if (!back.ok() || !(*back == p)) {
      std::fprintf(stderr, "project open failed: %s\n", back.ok() ? "not equal" : back.error().text().c_str());
      return 1;
    }
  }
  // Read once, outside the clock, so that the rounds below time parsing alone.
  const std::string text = platform::read_file_text(file).value();
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    json::Result<project::Project> r = json::read_value<project::Project>(text);
    parse_best = std::min(parse_best, seconds_since(start));
    if (!r.ok()) return 1;
  }
  std::printf("large project: %.2f MB (%zu screens, %zu songs, %zu object edits)\n",
              static_cast<double>(text.size()) / 1e6, p.screens.size(), p.show.items.size(), p.edits.objects.size());
  std::printf("  Project::save: %7.1f ms (write and atomic replacement)\n", save_best * 1e3);
  std::printf("  Project::load: %7.1f ms (read file and parse; parse alone %.1f ms)\n", open_best * 1e3,
              parse_best * 1e3);
  std::printf("target project_open: %.1f ms (100 ms) %s; a %.2f MB project\n", open_best * 1e3,
              verdict(open_best * 1e3 < 100.0), static_cast<double>(text.size()) / 1e6);
  // A missed target is only printed; a non-zero return means that saving, opening or parsing
  // failed.
  return 0;
}

}  // namespace tarnis::bench

int main(int argc, char** argv) {
  using namespace tarnis;
  const double megabytes = argc > 1 ? std::atof(argv[1]) : 10.0;
  // Megabytes are millions of bytes here, as in the speeds printed below. The size is only aimed
  // at, so the real one is taken from the written text.
  const bench::Show show = bench::generate(static_cast<std::size_t>(megabytes * 1e6));

  const int rounds = 5;
  std::string text;
  double write_best = 1e9;
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    json::Result<std::string> r = json::write_pretty(show);
    // The time is taken before the text is moved out. The text of the last round stays in use: it
    // is what the read rounds parse and what Python gets.
    write_best = std::min(write_best, bench::seconds_since(start));
    text = std::move(r).value();
  }
  double read_best = 1e9;
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    json::Result<bench::Show> r = json::read_value<bench::Show>(text);
    read_best = std::min(read_best, bench::seconds_since(start));
    // A lighter check than the one for the project: only the number of screens is compared.
    if (!r.ok() || r->screens.size() != show.screens.size()) {
      std::fprintf(stderr, "read failed: %s\n", r.ok() ? "wrong count" : r.error().text().c_str());
      return 1;
    }
  }
  const double mb = static_cast<double>(text.size()) / 1e6;
  std::printf("document: %.2f MB, %zu screens\n", mb, show.screens.size());
  std::printf("tarnis write_pretty: %8.1f MB/s\n", mb / write_best);
  std::printf("tarnis read_value:   %8.1f MB/s\n", mb / read_best);
  if (bench::project_bench(rounds) != 0) return 1;

  // Python on the same document, best of the same number of rounds.
  test::TempDir dir("tarnis-json-bench");
  const std::filesystem::path file = dir / "show.json";
  // The temporary stream closes at the end of this statement, so the file is fully flushed before
  // Python opens it.
  std::ofstream(file, std::ios::binary) << text;
  // Reading the file falls outside Python's timings, as it does for ours. The script prints the
  // dump time first and the load time second; the fscanf below relies on that order.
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
  // Without python3 popen can still succeed, since it starts a shell; the missing numbers then
  // show up here as a count other than 2. Zero times are refused because they are divisors below.
  if (!pipe || std::fscanf(pipe, "%lf %lf", &dump_s, &load_s) != 2 || dump_s <= 0 || load_s <= 0) {
    std::printf("python3 json: not measured\n");
    std::printf("target json_write_vs_python: not measured (2.0x) missed\n");
    std::printf("target json_read_vs_python: not measured (2.0x) missed\n");
    if (pipe) pclose(pipe);
    // A missing Python counts as a missed target, not as a failed run.
    return 0;
  }
  pclose(pipe);
  std::printf("python json.dumps(indent=2): %8.1f MB/s  (tarnis %.1fx)\n", mb / dump_s, dump_s / write_best);
  std::printf("python json.loads:           %8.1f MB/s  (tarnis %.1fx)\n", mb / load_s, load_s / read_best);
  // Both speeds use the size of our text, so the factor is just Python's time over ours: 0.30 s
  // against 0.10 s gives 3.0x and meets the 2.0x target.
  std::printf("target json_write_vs_python: %.1fx (2.0x) %s; tarnis %.1f MB/s, python %.1f MB/s\n",
              dump_s / write_best, bench::verdict(dump_s / write_best >= 2.0), mb / write_best, mb / dump_s);
  std::printf("target json_read_vs_python: %.1fx (2.0x) %s; tarnis %.1f MB/s, python %.1f MB/s\n",
              load_s / read_best, bench::verdict(load_s / read_best >= 2.0), mb / read_best, mb / load_s);
  return 0;
}
