// The fall-back fonts: which files are taken, what a loader registers, and
// that the characters the interface shows have glyphs.
#include "app/font_loader.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <thread>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/fonts.hpp"
#include "i18n/i18n.hpp"
#include "i18n/tables.hpp"
#include "support/temp_dir.hpp"
#include "util/text.hpp"

namespace tarnis::app {
namespace {

namespace fs = std::filesystem;

const fs::path kNoto = "usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
const fs::path kWqy = "usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
const fs::path kIpa = "usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";
const fs::path kNanum = "usr/share/fonts/truetype/nanum/NanumGothic.ttf";
const fs::path kInter = "/usr/share/fonts/opentype/inter/Inter-Regular.otf";

// scripts/setup installs these packages: missing in CI it is a fault.
#define REQUIRE_FILE(path)                                                        \
  do {                                                                            \
    if (!fs::exists(path)) {                                                      \
      if (std::getenv("CI") != nullptr) FAIL() << (path) << " is not installed"; \
      GTEST_SKIP() << (path) << " is not installed";                             \
    }                                                                             \
  } while (false)

// A font tree under a temporary root. The stand-ins are copies of Inter: a
// real font, so a loader registers them, small enough to copy per test.
class FontTree {
 public:
  void font(const fs::path& relative) {
    fs::create_directories((dir_ / relative).parent_path());
    fs::copy_file(kInter, dir_ / relative);
  }
  // A folder where a file is expected: it exists but cannot be read (the
  // tests may run as root, for whom no file mode forbids reading).
  void unreadable(const fs::path& relative) { fs::create_directories(dir_ / relative); }
  fs::path root() const { return dir_.path(); }
  fs::path operator/(const fs::path& relative) const { return dir_ / relative; }

 private:
  test::TempDir dir_{"tarnis-fonts"};
};

using Registered = std::vector<std::pair<std::string, fs::path>>;

Registered registered(const std::vector<FontCandidate>& candidates) {
  FontLoad load;
  load.candidates = candidates;
  load.texts = {"中文"};
  return font_loader_job(load).registered;
}

TEST(FontCandidates, OneFilePerGroupInTheLanguagesOrder) {
  REQUIRE_FILE(kInter);
  {
    FontTree none;
    EXPECT_TRUE(cjk_font_candidates("ja", none.root()).empty());
  }
  {
    FontTree two;
    two.font(kWqy);
    two.font(kNanum);
    const std::vector<FontCandidate> want{{two / kWqy, 0}, {two / kNanum, 0}};
    EXPECT_EQ(cjk_font_candidates("en", two.root()), want);
    EXPECT_EQ(registered(want), (Registered{{"cjk0", two / kWqy}, {"cjk1", two / kNanum}}));
    // Korean first: Nanum, then the Chinese wqy.
    EXPECT_EQ(cjk_font_candidates("ko", two.root()),
              (std::vector<FontCandidate>{{two / kNanum, 0}, {two / kWqy, 0}}));
  }
  {
    // Noto's collection carries every script, in the language's own face.
    FontTree all;
    for (const fs::path& f : {kNoto, kWqy, kIpa, kNanum}) all.font(f);
    struct Case {
      std::string_view code;
      int face;
    };
    for (const Case c : {Case{"ja", 0}, Case{"ko", 1}, Case{"zh", 2}, Case{"vi", 2}, Case{"xx", 2}}) {
      EXPECT_EQ(cjk_font_candidates(c.code, all.root()), (std::vector<FontCandidate>{{all / kNoto, c.face}}))
          << c.code;
    }
  }
  {
    // The Japanese group's first existing file is taken even though it
    // cannot be read; the later ones keep their positions in the names.
    FontTree broken;
    broken.unreadable(kIpa);
    broken.font(kWqy);
    broken.font(kNanum);
    const std::vector<FontCandidate> want{{broken / kIpa, 0}, {broken / kWqy, 0}, {broken / kNanum, 0}};
    EXPECT_EQ(cjk_font_candidates("ja", broken.root()), want);
    EXPECT_EQ(registered(want), (Registered{{"cjk1", broken / kWqy}, {"cjk2", broken / kNanum}}));
  }
}

TEST(FontLoader, SkipsFilesThatAreNoFont) {
  REQUIRE_FILE(kInter);
  FontTree tree;
  tree.font(kNanum);
  fs::create_directories((tree / kWqy).parent_path());
  {
    std::FILE* f = std::fopen((tree / kWqy).string().c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("not a font at all, though named like one", f);
    std::fclose(f);
  }
  // A face past the end of a single font.
  const Registered got = registered({{tree / kWqy, 0}, {tree / kNanum, 3}, {tree / kNanum, 0}});
  EXPECT_EQ(got, (Registered{{"cjk2", tree / kNanum}}));
}

// Every BMP character of `texts` has a glyph of its own in the atlas's
// interface font (emoji through their private-use stand-ins).
void expect_glyphs(const ImFontAtlas& atlas, const std::vector<std::string>& texts, std::string_view what) {
  const ImFont& font = *atlas.Fonts[0];
  for (const std::string& text : texts) {
    for (const char32_t c : util::decode_utf8(drawable(text))) {
      EXPECT_LT(c, 0x10000u) << what << ": " << text << " has a character ImGui cannot address";
      if (c >= 0x10000 || c < 0x20) continue;
      EXPECT_NE(font.FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr)
          << what << ": U+" << std::hex << static_cast<std::uint32_t>(c) << " of \"" << text << "\"";
    }
  }
}

TEST(FontLoader, EachLanguagesAtlasHasEveryCharacterOfItsTexts) {
  REQUIRE_FILE("/" / kNoto);
  REQUIRE_FILE("/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf");
  // A small stand-in for the tables, one text per script and a shared one.
  const std::vector<std::string> table{"開く — 保存", "打开文件", "파일 열기", "＋ Key camera", "音乐 🎵"};
  for (const char* code : {"zh", "ja", "ko", "en"}) {
    FontLoad load;
    load.candidates = cjk_font_candidates(code, "/");
    ASSERT_FALSE(load.candidates.empty()) << code;
    load.texts = table;
    for (const i18n::Language& language : i18n::LANGS) load.texts.emplace_back(language.own_name);
    const FontsLoaded set = font_loader_job(load);
    ASSERT_TRUE(set.atlas && set.atlas->IsBuilt()) << code;
    EXPECT_EQ(set.registered.size(), 1u) << code;  // Noto alone carries the three
    expect_glyphs(*set.atlas, load.texts, code);
  }
}

TEST(FontLoader, BaseSetCoversTheSourceTextsAndEnglish) {
  REQUIRE_FILE("/" / kNoto);
  REQUIRE_FILE("/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf");
  ImFontAtlas atlas;
  ui_font_definitions(atlas, kTextPixels);
  ASSERT_TRUE(atlas.IsBuilt());
  std::vector<std::string> texts;
  for (const auto& [source, english] : i18n::parse_table(i18n::embedded_tables()[0].text)) {
    texts.push_back(source);
    texts.push_back(english);
  }
  ASSERT_FALSE(texts.empty());
  expect_glyphs(atlas, texts, "base set");
}

// The interface zoom is taken only strictly between 0.3 and 3.0, and each
// zoom taken starts a loader even on a machine without fall-back fonts (the
// base set is rebuilt at its size); there a language change starts none.
TEST(FontsService, ZoomIsTakenOnlyWithinItsBounds) {
  const test::TempDir empty("tarnis-no-fonts");
  Fonts fonts(empty.path());
  fonts.start_loader(false);
  EXPECT_EQ(fonts.started(), 0u);

  constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  struct Case {
    float zoom;
    bool taken;
  };
  const Case cases[] = {{1.25f, true}, {0.3f, false},  {3.0f, false},  {0.31f, true}, {2.99f, true},
                        {kNan, false}, {kInf, false},  {-kInf, false}, {-1.0f, false}, {0.0f, false}};
  float zoom = 1.0f;
  std::uint64_t loaders = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zoom);
    fonts.apply_zoom(c.zoom);
    if (c.taken) {
      zoom = c.zoom;
      ++loaders;
    }
    EXPECT_FLOAT_EQ(fonts.zoom(), zoom);
    EXPECT_EQ(fonts.started(), loaders);
  }
  // The loaders end on their own; none is left to the reaper.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (fonts.loading() && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(fonts.loading());
}

TEST(GlyphRanges, RunsOfTheCharactersUsed) {
  struct Case {
    std::vector<std::string_view> texts;
    std::vector<std::uint16_t> want;
  };
  const std::vector<Case> cases{
      {{"abc", "b"}, {'a', 'c', 0}},
      {{"日本", "a"}, {'a', 'a', 0x65E5, 0x65E5, 0x672C, 0x672C, 0}},
      {{}, {0}},
      // Above U+FFFF ImGui has no characters: left out; a broken byte reads
      // as U+FFFD.
      {{"\xF0\x9F\xA4\x96", "x\xFF"}, {'x', 'x', 0xFFFD, 0xFFFD, 0}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint16_t> got = glyph_ranges_of(c.texts);
    EXPECT_EQ(got, c.want) << (c.texts.empty() ? "" : c.texts[0]);
  }
}

}  // namespace
}  // namespace tarnis::app
