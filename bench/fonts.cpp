// The fall-back fonts' costs:
//   build/bench/fonts [runs]   (default 7)
// Run it once pinned (taskset -c 0,1) and once on all cores.
// 1. For zh, ja and ko: font_loader_job with the language's candidates on
//    this machine and its own texts (language_texts: the table's
//    translations and the languages' names), as Fonts::start_loader asks
//    for them: median (target: under 250 ms). Beside it, for the eye, the
//    base set alone (which every loader builds first) and stb_truetype
//    alone reading the first candidate and rasterising the same characters
//    at the same size, same run.
// 2. The set of each at interface zoom 1.5: its atlas size (target: no
//    larger than 2048 x 2048, what every GL driver takes).
// 3. For en, the loader asked also for 1,486 characters of user names in
//    three scripts (what the text wrappers note missing when a model's
//    names arrive): median (target: under 250 ms).
// 4. The swap on the interface thread: Fonts::install of a finished set
//    (the old atlas freed, the texture made anew): median (target: under
//    10 ms).
// The exit status is 0 when every target is met.

#include <imgui.h>
#include <stb_truetype.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/font_loader.hpp"
#include "app/fonts.hpp"
#include "app_gl/support/app_harness.hpp"
#include "app_gl/support/service_access.hpp"
#include "bench_util.hpp"
#include "render/headless_gl.hpp"
#include "util/text.hpp"

namespace {

using namespace tarnis;

constexpr double kLoaderTargetMs = 250.0;
constexpr int kAtlasLimit = 2048;
constexpr float kLargeZoom = 1.5f;
constexpr double kSwapTargetMs = 10.0;

bool report(const std::string& name, double figure, const char* unit, const char* limit, bool met) {
  std::printf("target %s: %.1f %s (%s) %s\n", name.c_str(), figure, unit, limit, bench::verdict(met));
  return met;
}

// The whole file in one read, as the loader reads it (a stream iterator
// would take longer than the rasterising).
std::vector<unsigned char> read(const std::filesystem::path& path) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error) return {};
  std::vector<unsigned char> bytes(static_cast<std::size_t>(size));
  std::ifstream in(path, std::ios::binary);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!in) return {};
  return bytes;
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
std::size_t rasterise_alone(const app::FontCandidate& candidate, const std::vector<char32_t>& chars, float em_pixels) {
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

// The characters the loader asks the candidates for.
std::vector<char32_t> wanted_characters(const std::vector<std::string>& texts) {
  const std::vector<std::string_view> views(texts.begin(), texts.end());
  const std::vector<std::uint16_t> ranges = app::glyph_ranges_of(views);
  std::vector<char32_t> chars;
  for (std::size_t i = 0; i + 1 < ranges.size(); i += 2) {
    for (std::uint32_t c = ranges[i]; c <= ranges[i + 1]; ++c) chars.push_back(c);
  }
  return chars;
}

int run(int runs) {
  render::HeadlessGl::Error error{};
  const std::unique_ptr<render::HeadlessGl> gl = render::HeadlessGl::create(&error);
  if (!gl) {
    std::printf("no GL context: %s\n", error.text.c_str());
    return 1;
  }
  const std::vector<unsigned char> inter = read("/usr/share/fonts/opentype/inter/Inter-Regular.otf");
  stbtt_fontinfo inter_info;
  if (inter.empty() || !stbtt_InitFont(&inter_info, inter.data(), 0)) {
    std::printf("Inter Regular is missing (fonts-inter)\n");
    return 1;
  }
  const float em_pixels = app::kTextPixels / lines_per_em(inter_info);

  // What every loader rebuilds before its candidates: the base set alone.
  const double base = bench::time_ms(runs, [] {
    ImFontAtlas atlas;
    app::ui_font_definitions(atlas, app::kTextPixels);
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    atlas.GetTexDataAsRGBA32(&pixels, &width, &height);
  });
  std::printf("the base set alone: %.1f ms\n", base);

  bool all_met = true;
  app::FontLoad swapped;  // the ja load, for the swap below
  for (const std::string_view code : {"zh", "ja", "ko"}) {
    app::FontLoad load;
    load.candidates = app::cjk_font_candidates(code, "/");
    load.texts = app::language_texts(code);
    if (load.candidates.empty()) {
      std::printf("%.*s: no CJK font on this machine (fonts-noto-cjk)\n", static_cast<int>(code.size()), code.data());
      return 1;
    }
    const std::vector<char32_t> chars = wanted_characters(load.texts);
    std::printf("%.*s: %zu texts, %zu characters asked of %zu candidates, first %s (face %d)\n",
                static_cast<int>(code.size()), code.data(), load.texts.size(), chars.size(), load.candidates.size(),
                load.candidates[0].path.string().c_str(), load.candidates[0].face);

    std::vector<double> loader_ms, alone_ms;
    std::size_t drawn = 0;
    int width = 0, height = 0;
    for (int i = 0; i < runs; ++i) {
      auto t0 = std::chrono::steady_clock::now();
      const app::FontsLoaded set = app::font_loader_job(load);
      loader_ms.push_back(bench::ms_since(t0));
      width = set.atlas->TexWidth;
      height = set.atlas->TexHeight;
      t0 = std::chrono::steady_clock::now();
      drawn = rasterise_alone(load.candidates[0], chars, em_pixels);
      alone_ms.push_back(bench::ms_since(t0));
    }
    const double loader = bench::median(loader_ms), alone = bench::median(alone_ms);
    // The first run also reads the base set's system fonts, once per
    // process (App::new_ has done so before any loader starts).
    std::printf(
        "  first run %.1f ms; stb_truetype alone %.1f ms (%zu glyphs): the loader takes %.2f times that; "
        "atlas %dx%d at zoom 1\n",
        loader_ms.front(), alone, drawn, loader / alone, width, height);
    all_met &= report("fonts_loader_" + std::string(code), loader, "ms", "under 250 ms", loader < kLoaderTargetMs);

    app::FontLoad large = load;
    large.zoom = kLargeZoom;
    const app::FontsLoaded set = app::font_loader_job(large);
    std::printf("  atlas at zoom %.1f: %dx%d\n", kLargeZoom, set.atlas->TexWidth, set.atlas->TexHeight);
    const int side = std::max(set.atlas->TexWidth, set.atlas->TexHeight);
    all_met &= report("fonts_atlas_zoom1.5_" + std::string(code), side, "px on the longer side", "at most 2048",
                      side <= kAtlasLimit);
    if (code == "ja") swapped = load;
  }

  // A model's names in three scripts arriving in the English interface:
  // the loader asked for the language's texts and for the characters the
  // text wrappers noted missing (kana, Hangul syllables, ideographs), as
  // Fonts::poll starts it.
  {
    app::FontLoad load;
    load.candidates = app::cjk_font_candidates("en", "/");
    load.texts = app::language_texts("en");
    std::string names;
    std::size_t noted = 0;
    const auto add = [&](char32_t first, char32_t last, char32_t step) {
      for (char32_t c = first; c <= last; c += step, ++noted) util::append_utf8(names, c);
    };
    add(0x3041, 0x3096, 1);
    add(0xAC00, 0xAC00 + 11 * 499, 11);
    add(0x4E00, 0x4E00 + 7 * 899, 7);
    load.texts.push_back(names);
    std::vector<double> loader_ms;
    int width = 0, height = 0;
    for (int i = 0; i < runs; ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      const app::FontsLoaded set = app::font_loader_job(load);
      loader_ms.push_back(bench::ms_since(t0));
      width = set.atlas->TexWidth;
      height = set.atlas->TexHeight;
    }
    const double loader = bench::median(loader_ms);
    std::printf("en with %zu characters of user names: atlas %dx%d\n", noted, width, height);
    all_met &= report("fonts_loader_en_user_names", loader, "ms", "under 250 ms", loader < kLoaderTargetMs);
  }

  // The swap, on the harness's App and GL back end.
  test::AppHarness h({.view_scale = std::nullopt});
  if (!h.ok()) {
    std::printf("App::new_ failed: %s\n", h.error().c_str());
    return 1;
  }
  app::App& app = h.app();
  h.frame();
  std::vector<app::FontsLoaded> sets;
  for (int i = 0; i < runs; ++i) sets.push_back(app::font_loader_job(swapped));
  std::vector<double> swap_ms;
  for (app::FontsLoaded& set : sets) {
    set.generation = ++test::staged_font_generation(app);
    const auto t0 = std::chrono::steady_clock::now();
    app.fonts().install(std::move(set));
    swap_ms.push_back(bench::ms_since(t0));
    h.frame();
  }
  const double swap = bench::median(swap_ms);
  std::printf("swap of the ja set: atlas %dx%d\n", ImGui::GetIO().Fonts->TexWidth, ImGui::GetIO().Fonts->TexHeight);
  all_met &= report("fonts_swap", swap, "ms", "under 10 ms", swap < kSwapTargetMs);
  return all_met ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(std::atoi(argv[1]), 3) : 7;
  return run(runs);
}
