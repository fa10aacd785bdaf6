// The fall-back fonts' costs:
//   build/bench/fonts [runs]   (default 7)
// Run it once pinned (taskset -c 0,1) and once on all cores.
// 1. The ja atlas: font_loader_job with the Japanese candidates of this
//    machine and every character of ImGui's Japanese ranges (about 3,000
//    ideographs with the kana) standing in for the tables: median (target:
//    under 250 ms), beside stb_truetype alone reading the same file and
//    rasterising the same characters at the same size, same run (target:
//    the loader within 1.5x of it).
// 2. The swap on the interface thread: App::install_fonts of a finished set
//    (the old atlas freed, the texture made anew): median (target: under
//    10 ms).

#include <imgui.h>
#include <stb_truetype.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/font_loader.hpp"
#include "app/fonts.hpp"
#include "app_gl/support/app_harness.hpp"
#include "bench_util.hpp"
#include "render/headless_gl.hpp"
#include "util/text.hpp"

namespace {

using namespace tarnis;

constexpr double kAtlasTargetMs = 250.0;
constexpr double kRatioTarget = 1.5;
constexpr double kSwapTargetMs = 10.0;

std::vector<unsigned char> read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Line height over em of a font, as ImGui sizes it.
float lines_per_em(const stbtt_fontinfo& info) {
  int ascent = 0, descent = 0, gap = 0;
  stbtt_GetFontVMetrics(&info, &ascent, &descent, &gap);
  return static_cast<float>(ascent - descent) * stbtt_ScaleForMappingEmToPixels(&info, 1.0f);
}

// What the loader's merge does for the candidate, with nothing else: read
// the file, open the face, rasterise each character once at the size that
// matches Inter's em.
std::size_t rasterise_alone(const app::FontCandidate& candidate, const std::vector<char32_t>& chars,
                            float em_pixels) {
  const std::vector<unsigned char> bytes = read(candidate.path);
  stbtt_fontinfo info;
  if (!stbtt_InitFont(&info, bytes.data(), stbtt_GetFontOffsetForIndex(bytes.data(), candidate.face))) return 0;
  const float scale = stbtt_ScaleForPixelHeight(&info, em_pixels * lines_per_em(info));
  std::vector<unsigned char> pixels;
  std::size_t drawn = 0;
  for (const char32_t c : chars) {
    const int glyph = stbtt_FindGlyphIndex(&info, static_cast<int>(c));
    if (glyph == 0) continue;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    stbtt_GetGlyphBitmapBox(&info, glyph, scale, scale, &x0, &y0, &x1, &y1);
    if (x1 <= x0 || y1 <= y0) continue;
    pixels.assign(static_cast<std::size_t>(x1 - x0) * static_cast<std::size_t>(y1 - y0), 0);
    stbtt_MakeGlyphBitmap(&info, pixels.data(), x1 - x0, y1 - y0, x1 - x0, scale, scale, glyph);
    ++drawn;
  }
  return drawn;
}

int run(int runs) {
  render::HeadlessGl::Error error{};
  const std::unique_ptr<render::HeadlessGl> gl = render::HeadlessGl::create(&error);
  if (!gl) {
    std::printf("no GL context: %s\n", error.text.c_str());
    return 1;
  }

  // ImGui's Japanese ranges as one text.
  std::vector<char32_t> chars;
  std::string text;
  ImFontAtlas ranges;  // the table is static; an atlas only hands it out
  for (const ImWchar* r = ranges.GetGlyphRangesJapanese(); r[0] != 0; r += 2) {
    for (std::uint32_t c = r[0]; c <= r[1]; ++c) {
      chars.push_back(c);
      util::append_utf8(text, c);
    }
  }
  app::FontLoad load;
  load.candidates = app::cjk_font_candidates("ja", "/");
  load.texts = {text};
  if (load.candidates.empty()) {
    std::printf("no Japanese font on this machine (fonts-noto-cjk)\n");
    return 1;
  }
  std::printf("ja atlas: %zu characters from %s (face %d)\n", chars.size(), load.candidates[0].path.string().c_str(),
              load.candidates[0].face);

  const std::vector<unsigned char> inter = read("/usr/share/fonts/opentype/inter/Inter-Regular.otf");
  stbtt_fontinfo inter_info;
  if (inter.empty() || !stbtt_InitFont(&inter_info, inter.data(), 0)) {
    std::printf("Inter Regular is missing (fonts-inter)\n");
    return 1;
  }
  const float em_pixels = app::kTextPixels / lines_per_em(inter_info);

  std::vector<double> loader_ms, alone_ms;
  std::size_t drawn = 0;
  for (int i = 0; i < runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    const app::FontsLoaded set = app::font_loader_job(load);
    loader_ms.push_back(bench::ms_since(t0));
    t0 = std::chrono::steady_clock::now();
    drawn = rasterise_alone(load.candidates[0], chars, em_pixels);
    alone_ms.push_back(bench::ms_since(t0));
  }
  const double loader = bench::median(loader_ms), alone = bench::median(alone_ms);
  std::printf("  loader job     %8.1f ms (target < %.0f ms: %s)\n", loader, kAtlasTargetMs,
              bench::verdict(loader < kAtlasTargetMs));
  std::printf("  stb alone      %8.1f ms (%zu glyphs)\n", alone, drawn);
  std::printf("  ratio          %8.2f (target <= %.1f: %s)\n", loader / alone, kRatioTarget,
              bench::verdict(loader <= kRatioTarget * alone));

  // The swap, on the harness's App and GL back end.
  test::AppHarness h;
  if (!h.ok()) {
    std::printf("App::new_ failed: %s\n", h.error().c_str());
    return 1;
  }
  app::App& app = h.app();
  h.frame();
  std::vector<app::FontsLoaded> sets;
  for (int i = 0; i < runs; ++i) sets.push_back(app::font_loader_job(load));
  std::vector<double> swap_ms;
  for (app::FontsLoaded& set : sets) {
    set.generation = ++app.fonts.started;
    const auto t0 = std::chrono::steady_clock::now();
    app.install_fonts(std::move(set));
    swap_ms.push_back(bench::ms_since(t0));
    h.frame();
  }
  const double swap = bench::median(swap_ms);
  std::printf("swap           %8.2f ms (target < %.0f ms: %s), atlas %dx%d\n", swap, kSwapTargetMs,
              bench::verdict(swap < kSwapTargetMs), ImGui::GetIO().Fonts->TexWidth, ImGui::GetIO().Fonts->TexHeight);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(std::atoi(argv[1]), 3) : 7;
  return run(runs);
}
