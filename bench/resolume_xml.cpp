// The Advanced Output reader on a generated 1 MB set-up (4 screens, 152
// slices with masks, Bezier warps and homographies), beside pugixml's parse
// alone on the same text, and on each hostile document. The targets are
// judged with a warm heap (freed memory kept); the cold-heap figures, where
// every parse faults its memory in anew, are printed beside them.
//   build/bench/resolume_xml [runs] [--png folder]
// Each target is measured twice: pinned to cores 0 and 1, then on up to 8
// cores (the reader is single-threaded); figures are medians of the runs,
// the reader's and pugixml's runs taking turns.
// With --png it also writes the mask grid of one slice-mapped screen (white
// where the screen shows, black where masked).

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include <malloc.h>
#include <pugixml.hpp>
#include <stb_image_write.h>

#include "bench_util.hpp"
#include "resolume/mask_grid.hpp"
#include "resolume/screen_setup.hpp"
#include "support/resolume_setup_writer.hpp"
#include "resolume/slice_map.hpp"

namespace {

using namespace tarnis;
using bench::median;
using bench::ms_since;
using bench::verdict;
using Clock = std::chrono::steady_clock;

double median_ms(int runs, const std::function<void()>& work) {
  std::vector<double> times;
  for (int r = 0; r < runs; ++r) {
    const Clock::time_point t = Clock::now();
    work();
    times.push_back(ms_since(t));
  }
  return median(times);
}

// A star of `points` tips around (cx, cy).
std::vector<test::XmlPoint> star(float cx, float cy, float r, int points) {
  std::vector<test::XmlPoint> out;
  for (int i = 0; i < 2 * points; ++i) {
    const float a = static_cast<float>(i) * 3.14159265F / static_cast<float>(points);
    const float radius = i % 2 == 0 ? r : r * 0.45F;
    out.push_back({cx + radius * std::sin(a), cy - radius * std::cos(a)});
  }
  return out;
}

std::vector<test::XmlScreen> big_setup() {
  std::vector<test::XmlScreen> screens;
  for (int s = 0; s < 4; ++s) {
    test::XmlScreen screen{.name = "Screen " + std::to_string(s + 1), .name_param = "LED Wall " + std::to_string(s + 1)};
    for (int i = 0; i < 38; ++i) {
      const float x = static_cast<float>(i % 8) * 240;
      const float y = static_cast<float>(i / 8) * 216;
      test::XmlSlice slice{.id = static_cast<std::uint64_t>(1000 * (s + 1) + i),
                           .name = "Panel " + std::to_string(i + 1),
                           .flip = i % 4,
                           .input = test::rect_quad(x, y, 240, 216),
                           .output = test::rect_quad(x, y, 240, 216),
                           .bezier_offset = i % 3 == 0 ? 2.0F : 0.0F,
                           .homography = i % 2 == 0};
      slice.masks.push_back(test::XmlMask{.contour = star(x + 120, y + 108, 100, 24)});
      slice.masks.push_back(test::XmlMask{.contour = star(x + 120, y + 108, 30, 16), .invert = i % 2 == 0});
      screen.slices.push_back(slice);
    }
    screens.push_back(screen);
  }
  return screens;
}

std::vector<std::pair<std::string, std::string>> hostile_documents() {
  std::vector<std::pair<std::string, std::string>> docs;
  std::string deep;
  for (int i = 0; i < 1'000'000; ++i) deep += "<a>";
  docs.emplace_back("1,000,000 nested elements", deep);
  std::string attributes = "<ScreenSetup";
  for (int i = 0; i < 100'000; ++i) attributes += " a" + std::to_string(i) + "=\"1\"";
  docs.emplace_back("100,000 attributes", attributes + "/>");
  std::string laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n <!ENTITY lol \"lol\">\n";
  for (int i = 1; i <= 9; ++i) {
    laughs += " <!ENTITY lol" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) laughs += "&lol" + (i == 1 ? std::string() : std::to_string(i - 1)) + ";";
    laughs += "\">\n";
  }
  docs.emplace_back("billion laughs", laughs + "]>\n<ScreenSetup><screens><Screen><layers><Slice><Params name=\"Common\">"
                                               "<Param name=\"Name\" value=\"&lol9;\"/></Params></Slice></layers>"
                                               "</Screen></screens></ScreenSetup>");
  std::string brackets = "<!DOCTYPE x [";
  for (int i = 0; i < 100'000; ++i) brackets += "<![";
  docs.emplace_back("100,000 nested <![", brackets + "]><ScreenSetup/>");
  const std::string whole = test::advanced_output_xml(big_setup());
  docs.emplace_back("truncated 1 MB set-up", whole.substr(0, whole.size() * 2 / 3));
  std::string utf16 = "\xff\xfe";
  for (const char c : whole.substr(0, 200'000)) {
    utf16 += c;
    utf16 += '\0';
  }
  docs.emplace_back("UTF-16 document", utf16);
  return docs;
}

void run(int cores, int runs, const std::filesystem::path& png_folder) {
  const std::string where = fmt::format("{} cores", cores);
  const std::string text = test::advanced_output_xml(big_setup());
  std::size_t slices = 0;
  // The reader and pugixml's parse take turns, run by run, so that a burst
  // of load from elsewhere falls on both sides of the ratio alike.
  auto ours_and_peer_ms = [&] {
    std::vector<double> ours;
    std::vector<double> peer;
    for (int r = 0; r < runs; ++r) {
      Clock::time_point t = Clock::now();
      {
        auto setup = resolume::parse_screen_setup(text);
        slices = setup.ok() ? setup->slices.size() : 0;
      }
      ours.push_back(ms_since(t));
      t = Clock::now();
      {
        pugi::xml_document doc;
        doc.load_buffer(text.data(), text.size(), pugi::parse_wconv_attribute, pugi::encoding_utf8);
      }
      peer.push_back(ms_since(t));
    }
    return std::pair{median(ours), median(peer)};
  };
  // Cold: glibc gives freed memory back and every parse faults its pages in
  // again, which on some virtual machines costs more than the parse. Warm:
  // freed memory is kept, as in a long-running program's heap.
  const auto [cold, cold_peer] = ours_and_peer_ms();
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  const auto [ours, peer] = ours_and_peer_ms();
  std::printf("target setup parse %s: %.2f ms (20 ms) %s  [%.2f MB, %zu slices; pugixml's parse alone %.2f ms; cold "
              "heap %.2f ms]\n",
              where.c_str(), ours, verdict(ours < 20 && slices == 152), static_cast<double>(text.size()) / 1e6, slices,
              peer, cold);
  std::printf("target setup parse over pugixml %s: %.2f x (2 x) %s  [ours %.2f ms, pugixml %.2f ms; cold heap %.2f x "
              "(%.2f ms, %.2f ms)]\n",
              where.c_str(), ours / peer, verdict(ours <= 2 * peer), ours, peer, cold / cold_peer, cold, cold_peer);

  for (const auto& [name, doc] : hostile_documents()) {
    bool ok = false;
    const double ms = median_ms(std::max(3, runs / 3), [&] { ok = resolume::parse_screen_setup(doc).ok(); });
    std::printf("target hostile %s %s: %.2f ms (50 ms) %s  [%s]\n", name.c_str(), where.c_str(), ms, verdict(ms < 50),
                ok ? "a set-up" : "an error");
  }

  if (!png_folder.empty()) {
    // Slice 1 of screen 1 mapped onto a screen from the composition: its
    // star mask keeps the star, its small inverted star cuts a hole.
    const auto setup = resolume::parse_screen_setup(text);
    project::ScreenConfig screen;
    resolume::slice_uv_quad(screen, setup->slices[0], false);
    constexpr std::uint32_t kW = 480;
    constexpr std::uint32_t kH = 432;
    const auto grid = resolume::mask_grid(screen.masks, resolume::GridMap{1, 0, 0, 0, 1, 0}, kW, kH);
    std::filesystem::create_directories(png_folder);
    stbi_write_png((png_folder / "slice_mask.png").c_str(), kW, kH, 1, grid.data(), kW);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 15;
  std::filesystem::path png_folder;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--png" && i + 1 < argc) {
      png_folder = argv[++i];
    } else {
      runs = std::max(1, std::atoi(argv[i]));
    }
  }
  if (!bench::run_on_two_cores([&] { run(2, runs, {}); })) {
    std::printf("target setup parse 2 cores: n/a (20 ms) missed  [the pinned run failed]\n");
  }
  run(static_cast<int>(std::min(8U, std::max(1U, std::thread::hardware_concurrency()))), runs, png_folder);
  return 0;
}
