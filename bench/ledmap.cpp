// LED map reading: the analysis of a generated 3000 × 2000 map (40 screens
// with 1-pixel panel grid lines and labels, on black) and the first page of a
// generated A3 landscape PDF (1191 pt wide) rendered for a 1920-pixel
// composition, beside `pdftoppm -r <same>` writing PPM on the same file.
//   build/bench/ledmap [runs] [--png folder] [--generated maps-per-kind]
//   build/bench/ledmap --generated-only maps-per-kind [--seed-base N] [--kind K]
//   build/bench/ledmap --families-only maps-per-family [--seed-base N] [--kind K] [--threads T]
//   build/bench/ledmap --map KIND SEED FOLDER [jpeg|png] [widest]
//   build/bench/ledmap --once   (one analysis of the timed map, for an
//                                instruction count under callgrind)
// It then runs the analysis test's map generator over 1000 maps of each
// kind (100 of the wide ones, up to 20,000 pixels across) and counts the
// maps where a rule breaks (seeds from 1,000,000 + 100,000 per kind, or
// from another base with --seed-base, for maps the test suite never
// draws; --kind runs one kind alone); with TN_MAPDBG set, every faulty map and every
// map through JPEG with a screen off is named.
// Then every family of the generator (the kinds above and the drawings
// users bring: touching walls, strokes of any width, outline-only boxes,
// paper with shadows, smoothed re-exports, vector exports, names, strips,
// boxes at the edge, one colour), each seed drawn once as PNG and once
// through JPEG (quality 75-95): how many maps break a rule (PNG: a screen
// missed, repeated or off by more than a pixel, a region that is no screen
// or lies over ground, an overlap; JPEG: the same within 2 pixels), 100
// maps a family unless --families says.
// Each target is measured twice: pinned to cores 0 and 1, then on up to 8
// cores; figures are medians of the runs. With --png it also writes the map,
// the PDF page, and each with its regions outlined in magenta, for a look.

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <tbb/global_control.h>

#include "bench_util.hpp"
#include "ledmap/analyse_map.hpp"
#include "ledmap/load_map.hpp"
#include "ledmap/map_drawing.hpp"
#include "ledmap/map_generator.hpp"
#include "ledmap/pdf_writer.hpp"
#include "support/ffmpeg_runner.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace tarnis;
using bench::median;
using bench::ms_since;
using bench::verdict;
using Clock = std::chrono::steady_clock;

// The picture with every region's rectangle outlined, 3 pixels wide, just
// outside it.
test::MapDrawing outlined(const ledmap::Picture& map, const std::vector<project::MapRegion>& regions) {
  test::MapDrawing out(map);
  for (const auto& r : regions) {
    const int x = static_cast<int>(r.rect[0]);
    const int y = static_cast<int>(r.rect[1]);
    const int w = static_cast<int>(r.rect[2]);
    const int h = static_cast<int>(r.rect[3]);
    out.outline(x - 3, y - 3, w + 6, h + 6, 3, {255, 0, 255});
  }
  return out;
}

test::PdfPage a3_map() {
  test::PdfPage page{.media = {0, 0, 1191, 842}};
  for (int i = 0; i < 40; ++i) {
    const double x = 20 + (i % 8) * 146.0;
    const double y = 30 + (i / 8) * 160.0;
    page.rects.push_back({x, y, 120.5, 110.25, {(80 + i * 37 % 175) / 255.0, (80 + i * 91 % 175) / 255.0, 0.6}});
  }
  return page;
}

void run(int cores, int runs, const std::filesystem::path& png_folder) {
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(cores));
  const std::string where = fmt::format("{} cores", cores);

  const test::MapDrawing map = test::screens_map(3000, 2000, 40);
  std::vector<double> analyse_ms;
  std::vector<double> resize_ms;
  std::vector<project::MapRegion> regions;
  for (int r = 0; r < runs; ++r) {
    Clock::time_point t = Clock::now();
    regions = ledmap::analyse_map(map.picture());
    analyse_ms.push_back(ms_since(t));
    t = Clock::now();
    const auto copy = ledmap::working_copy(map.picture(), 1600, 1066);
    resize_ms.push_back(ms_since(t));
  }
  const double analyse = median(analyse_ms);
  std::printf("target analyse_map %s: %.1f ms (200 ms) %s  [%zu of 40 screens found; the resize to 1600 x 1066 "
              "alone %.1f ms]\n",
              where.c_str(), analyse, verdict(analyse < 200 && regions.size() == 40), regions.size(),
              median(resize_ms));

  test::TempDir dir("tarnis-bench-ledmap");
  const std::filesystem::path pdf = dir / "a3.pdf";
  test::write_file(pdf.string(), test::pdf_document(a3_map()));
  const ledmap::PdfRaster raster = ledmap::pdf_raster(1191, 842, 1920);
  const std::string dpi = fmt::format("{}", 72 * raster.scale);
  const bool peer_here = test::program_available("pdftoppm");
  // Ours and the peer by turns, so that a busy machine weighs on both alike.
  std::vector<double> ours_ms;
  std::vector<double> peer_ms;
  ledmap::Picture page;
  for (int r = 0; r < runs; ++r) {
    Clock::time_point t = Clock::now();
    auto picture = ledmap::load_map_image(pdf, 1920);
    ours_ms.push_back(ms_since(t));
    if (!picture) {
      std::printf("target pdf first page %s: n/a (1.2 x) missed  [%s]\n", where.c_str(), picture.error().text().c_str());
      return;
    }
    page = std::move(picture).value();
    if (!peer_here) continue;
    t = Clock::now();
    test::run_program("pdftoppm", {"-r", dpi, "-singlefile", pdf.string(), (dir / "peer").string()});
    peer_ms.push_back(ms_since(t));
  }
  const double ours = median(ours_ms);
  if (!peer_here) {
    std::printf("target pdf first page %s: n/a (1.2 x) missed  [ours %.1f ms; no pdftoppm]\n", where.c_str(), ours);
  } else {
    const double peer = median(peer_ms);
    std::printf("target pdf first page %s: %.2f x pdftoppm (1.2 x) %s  [ours %.1f ms, pdftoppm -r %s (PPM) %.1f ms; "
                "%u x %u pixels]\n",
                where.c_str(), ours / peer, verdict(ours <= 1.2 * peer), ours, dpi.c_str(), peer, page.width,
                page.height);
  }

  if (!png_folder.empty()) {
    std::filesystem::create_directories(png_folder);
    map.write_png(png_folder / "map.png");
    outlined(map.picture(), regions).write_png(png_folder / "map_regions.png");
    test::MapDrawing(page).write_png(png_folder / "a3_page.png");
    outlined(page, ledmap::analyse_map(page)).write_png(png_folder / "a3_regions.png");
  }
}

// The generator of the analysis test over many more maps: per kind, how
// many maps of it break a rule (a screen missed, repeated or misplaced by
// more than a pixel; two regions overlapping). A third go through JPEG.
bool generated_maps(int per_kind, std::uint32_t seed_base = 1'000'000, int only_kind = -1) {
  int all_faults = 0;
  for (const test::MapKind kind : test::kMapKinds) {
    if (only_kind >= 0 && static_cast<int>(kind) != only_kind) continue;
    int faults = 0;
    int jpeg_maps = 0;
    int jpeg_misplaced = 0;
    std::array<int, 3> jpeg_beyond{};  // through JPEG, a screen off by more than 2, 3, 4 pixels
    std::string first;
    const int maps = kind == test::MapKind::kWide ? per_kind / 10 : per_kind;
    for (int i = 0; i < maps; ++i) {
      const auto seed = seed_base + static_cast<std::uint32_t>(100'000 * static_cast<int>(kind) + i);
      test::MapGenerator generator(seed);
      const test::GeneratedMap map = generator.make(kind, i % 3 == 0, kind == test::MapKind::kWide ? 20000 : 6000);
      const auto regions = ledmap::analyse_map(map.drawing.picture());
      const std::string why = test::map_faults(map, regions, !map.jpeg);
      if (!why.empty() && faults++ == 0) first = fmt::format("seed {} {}:{}", seed, map.what, why);
      if (!why.empty() && std::getenv("TN_MAPDBG") != nullptr) {
        std::printf("  faulty: seed %u %s:%s\n", seed, map.what.c_str(), why.substr(0, 300).c_str());
      }
      jpeg_maps += map.jpeg ? 1 : 0;
      if (map.jpeg && !test::map_faults(map, regions).empty()) {
        if (std::getenv("TN_MAPDBG") != nullptr) {
          std::printf("  jpeg off: seed %u %s:%s\n", seed, map.what.c_str(),
                      test::map_faults(map, regions).substr(0, 300).c_str());
        }
        ++jpeg_misplaced;
        for (std::size_t k = 0; k < jpeg_beyond.size(); ++k) {
          jpeg_beyond[k] += test::map_faults(map, regions, true, static_cast<float>(k + 2)).empty() ? 0 : 1;
        }
      }
    }
    all_faults += faults;
    std::printf("generated %s: %d maps, %d faulty (overlaps anywhere; screens missed, repeated or off by more "
                "than a pixel in PNG); of %d through JPEG %d with a screen off (by more than 2/3/4 pixels: %d/%d/%d)%s%s\n",
                test::kind_name(kind), maps, faults, jpeg_maps, jpeg_misplaced, jpeg_beyond[0], jpeg_beyond[1],
                jpeg_beyond[2], first.empty() ? "" : "; first: ",
                first.substr(0, 300).c_str());
  }
  std::printf("target generated maps faulty: %d (0) %s\n", all_faults, verdict(all_faults == 0));
  return all_faults == 0;
}

// Every family of the generator, each seed as PNG and through JPEG: the
// maps that break a rule, and the first few seeds of each, per family.
void families(int per_kind, std::uint32_t seed_base, int only_kind, int threads) {
  int png_all = 0;
  int jpeg_all = 0;
  int png_maps = 0;
  for (const test::MapKind kind : test::kAllMapKinds) {
    if (only_kind >= 0 && static_cast<int>(kind) != only_kind) continue;
    const bool wide = kind == test::MapKind::kWide;
    const int maps = wide ? std::max(1, per_kind / 10) : per_kind;
    std::atomic<int> next{0};
    std::mutex lock;
    int png_faults = 0;
    int over_ground = 0;
    int jpeg_faults = 0;
    std::vector<std::uint32_t> png_seeds;
    std::vector<std::uint32_t> jpeg_seeds;
    std::string first;
    auto work = [&] {
      for (int i = next++; i < maps; i = next++) {
        const auto seed = seed_base + static_cast<std::uint32_t>(100'000 * static_cast<int>(kind) + i);
        const int widest = wide ? 20000 : 6000;
        test::MapGenerator png_gen(seed);
        const test::GeneratedMap png = png_gen.make(kind, false, widest);
        const std::string png_why = test::map_faults(png, ledmap::analyse_map(png.drawing.picture()));
        test::MapGenerator jpeg_gen(seed);
        const test::GeneratedMap jpeg = jpeg_gen.make(kind, true, widest);
        const std::string jpeg_why = test::map_faults(jpeg, ledmap::analyse_map(jpeg.drawing.picture()), true, 2);
        const std::lock_guard<std::mutex> hold(lock);
        if (!png_why.empty()) {
          ++png_faults;
          over_ground += png_why.find("over ground") != std::string::npos ? 1 : 0;
          png_seeds.push_back(seed);
          if (first.empty()) first = fmt::format("seed {} {}:{}", seed, png.what, png_why);
        }
        if (!jpeg_why.empty()) {
          ++jpeg_faults;
          jpeg_seeds.push_back(seed);
        }
        if (std::getenv("TN_MAPDBG") != nullptr && !(png_why.empty() && jpeg_why.empty())) {
          std::printf("  seed %u %s: png%s | jpeg%s\n", seed, png.what.c_str(), png_why.substr(0, 300).c_str(),
                      jpeg_why.substr(0, 300).c_str());
        }
      }
    };
    std::vector<std::thread> pool;
    for (int t = 0; t < std::max(1, threads); ++t) pool.emplace_back(work);
    for (auto& t : pool) t.join();
    std::sort(png_seeds.begin(), png_seeds.end());
    std::sort(jpeg_seeds.begin(), jpeg_seeds.end());
    auto seeds_text = [](const std::vector<std::uint32_t>& seeds) {
      std::string out;
      for (std::size_t k = 0; k < std::min<std::size_t>(seeds.size(), 4); ++k) out += fmt::format(" {}", seeds[k]);
      return out;
    };
    png_all += png_faults;
    jpeg_all += jpeg_faults;
    png_maps += maps;
    std::printf("family %d %s: %d maps; PNG %d faulty (%d with a region over ground)%s; JPEG %d faulty within 2 px%s%s%s\n",
                static_cast<int>(kind), test::kind_name(kind), maps, png_faults, over_ground,
                seeds_text(png_seeds).c_str(), jpeg_faults, seeds_text(jpeg_seeds).c_str(),
                first.empty() ? "" : "; first: ", first.substr(0, 240).c_str());
  }
  std::printf("families: %d maps, PNG %d faulty, JPEG %d faulty\n", png_maps, png_all, jpeg_all);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 9;
  int generated = 0;
  int family_maps = 100;
  std::filesystem::path png_folder;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--once") {
      // One analysis of the timed map and nothing else: under
      // `valgrind --tool=callgrind --toggle-collect='*analyse_map*'` its
      // instruction count does not depend on the machine's load.
      const test::MapDrawing map = test::screens_map(3000, 2000, 40);
      std::printf("%zu of 40 screens found\n", ledmap::analyse_map(map.picture()).size());
      return 0;
    }
    if (arg == "--png" && i + 1 < argc) {
      png_folder = argv[++i];
    } else if (arg == "--map" && i + 3 < argc) {
      // One generated map, written with its regions outlined, for a look:
      // --map <kind 0-15> <seed> <folder> [jpeg|png] [widest]
      test::MapGenerator generator(static_cast<std::uint32_t>(std::atoi(argv[i + 2])));
      const int kind = std::atoi(argv[i + 1]);
      const bool jpeg = argc > i + 4 && std::string(argv[i + 4]) == "jpeg";
      const int widest = argc > i + 5 ? std::atoi(argv[i + 5]) : kind == 2 ? 20000 : 6000;
      const test::GeneratedMap map = generator.make(test::kAllMapKinds.at(static_cast<std::size_t>(kind)), jpeg, widest);
      const auto regions = ledmap::analyse_map(map.drawing.picture());
      std::printf("%s:%s\n", map.what.c_str(), test::map_faults(map, regions, true, jpeg ? 2.0F : 1.0F).c_str());
      for (const auto& b : map.screens) std::printf("  screen %d,%d %dx%d\n", b[0], b[1], b[2], b[3]);
      for (const auto& r : regions) {
        std::printf("  region %g,%g %gx%g colour %d,%d,%d area %g\n", r.rect[0], r.rect[1], r.rect[2], r.rect[3], r.color[0],
                    r.color[1], r.color[2], r.area);
      }
      std::filesystem::create_directories(argv[i + 3]);
      map.drawing.write_png(std::filesystem::path(argv[i + 3]) / "generated.png");
      outlined(map.drawing.picture(), regions).write_png(std::filesystem::path(argv[i + 3]) / "generated_regions.png");
      return 0;
    } else if (arg == "--families" && i + 1 < argc) {
      family_maps = std::max(0, std::atoi(argv[++i]));
    } else if (arg == "--families-only" && i + 1 < argc) {
      const int per_kind = std::max(1, std::atoi(argv[++i]));
      std::uint32_t seed_base = 1'000'000;
      int only_kind = -1;
      int threads = 4;
      for (int k = i + 1; k + 1 < argc; k += 2) {
        const std::string opt = argv[k];
        if (opt == "--seed-base") seed_base = static_cast<std::uint32_t>(std::strtoul(argv[k + 1], nullptr, 10));
        if (opt == "--kind") only_kind = std::atoi(argv[k + 1]);
        if (opt == "--threads") threads = std::atoi(argv[k + 1]);
      }
      families(per_kind, seed_base, only_kind, threads);
      return 0;
    } else if (arg == "--generated" && i + 1 < argc) {
      generated = std::max(0, std::atoi(argv[++i]));
    } else if (arg == "--generated-only" && i + 1 < argc) {
      // The generated maps alone, without the timed targets.
      const int per_kind = std::max(1, std::atoi(argv[++i]));
      std::uint32_t seed_base = 1'000'000;
      int only_kind = -1;
      for (int k = i + 1; k + 1 < argc; k += 2) {
        const std::string opt = argv[k];
        if (opt == "--seed-base") seed_base = static_cast<std::uint32_t>(std::strtoul(argv[k + 1], nullptr, 10));
        if (opt == "--kind") only_kind = std::atoi(argv[k + 1]);
      }
      return generated_maps(per_kind, seed_base, only_kind) ? 0 : 1;
    } else {
      runs = std::max(1, std::atoi(argv[i]));
    }
  }
  if (!bench::run_on_two_cores([&] { run(2, runs, {}); })) {
    std::printf("target analyse_map 2 cores: n/a (200 ms) missed  [the pinned run failed]\n");
  }
  run(static_cast<int>(std::min(8U, std::max(1U, std::thread::hardware_concurrency()))), runs, png_folder);
  generated_maps(generated > 0 ? generated : 1000);
  families(family_maps, 1'000'000, -1, 4);
  return 0;
}
