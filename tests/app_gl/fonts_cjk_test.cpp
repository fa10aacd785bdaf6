// The fall-back fonts in the running App: a loader's set is swapped in
// between frames, a newer loader wins over an older one, and the zoom keys
// rebuild the fonts at the new size. And the glyphs themselves: the set
// each language gets draws every character of every text it shows, built
// alone and in force after a switch.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/font_loader.hpp"
#include "app/app.hpp"
#include "app/fonts.hpp"
#include "app/style.hpp"
#include "app/ui.hpp"
#include "app_gl/support/app_harness.hpp"
#include "app_gl/support/service_access.hpp"
#include "audio/decoded_audio.hpp"
#include "i18n/i18n.hpp"
#include "i18n/tables.hpp"
#include "support/gl/gl_test.hpp"
#include "support/temp_dir.hpp"
#include "util/text.hpp"

namespace tarnis::app {
namespace {

namespace fs = std::filesystem;

// The system fonts the sets are built from: in CI a missing one fails the
// test, elsewhere it skips it.
#define REQUIRE_FONT(path, package)                                            \
  do {                                                                         \
    if (!fs::exists(path)) {                                                   \
      if (std::getenv("CI") != nullptr) FAIL() << package " is not installed"; \
      GTEST_SKIP() << package " is not installed";                             \
    }                                                                          \
  } while (false)
#define REQUIRE_NOTO() REQUIRE_FONT("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", "fonts-noto-cjk")
#define REQUIRE_SYMBOLA() REQUIRE_FONT("/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf", "fonts-symbola")

// A text a language shows, and the key it is shown for.
struct ShownText {
  std::string key;  // the source text, or the own name of a language in the language menu
  std::string text;
};

// What language `code` shows: for every key of the tables, what tr gives
// there (its translation, else its English, else the key), and the own
// names of all languages.
std::vector<ShownText> shown_texts(std::string_view code) {
  const std::string before(i18n::current_code());
  i18n::set_language(code);
  std::set<std::string> keys;
  for (const i18n::Table& table : i18n::load_tables()) {
    for (const auto& [key, translation] : table) keys.insert(key);
  }
  std::vector<ShownText> texts;
  for (const std::string& key : keys) texts.push_back({key, std::string(i18n::tr(key))});
  for (const i18n::Language& language : i18n::LANGS) {
    texts.push_back({std::string(language.own_name), std::string(language.own_name)});
  }
  i18n::set_language(before);
  return texts;
}

// One line per character of `texts` that `font` cannot draw, as the texts
// reach ImGui (emoji as their private-use glyphs): "U+XXXX in "key"", with
// the first key that uses it. Control characters (line breaks) draw nothing.
std::vector<std::string> missing_glyphs(const ImFont& font, std::span<const ShownText> texts) {
  std::vector<std::string> missing;
  std::set<char32_t> seen;
  for (const ShownText& shown : texts) {
    for (const char32_t c : util::decode_utf8(drawable(shown.text))) {
      if (c < 0x20 || !seen.insert(c).second) continue;
      if (c <= 0xFFFF && font.FindGlyphNoFallback(static_cast<ImWchar>(c)) != nullptr) continue;
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
      missing.push_back(std::string(code) + " in \"" + shown.key + "\"");
    }
  }
  return missing;
}

std::string lines(const std::vector<std::string>& all) {
  std::string out;
  for (const std::string& line : all) out += line + "\n";
  return out;
}

class FontsCjkTest : public test::GlTest {
 protected:
  static ImFontAtlas& atlas() { return *ImGui::GetIO().Fonts; }

  // Every loader started has ended, without a frame in between (so their
  // sets wait in the loaders' channel together).
  static bool loaders_done(App& app) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < give_up) {
      if (!app.fonts().loading()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  // The sample stage is up and the loader App::new_ started is installed.
  static void settle(test::AppHarness& h) {
    ASSERT_TRUE(h.run_until_loaded());
    ASSERT_TRUE(loaders_done(h.app()));
    h.frame();
    ASSERT_EQ(h.app().fonts().in_force(), h.app().fonts().started());
  }

  static bool has_glyph(char32_t c) { return atlas().Fonts[0]->FindGlyphNoFallback(static_cast<ImWchar>(c)) != nullptr; }
};

TEST_F(FontsCjkTest, LoaderSetIsSwappedInBetweenFrames) {
  REQUIRE_NOTO();
  test::AppHarness h;
  ASSERT_TRUE(h.ok()) << h.error();
  ASSERT_NO_FATAL_FAILURE(settle(h));
  App& app = h.app();
  // Even in Vietnamese the language menu shows the other languages' names.
  EXPECT_TRUE(has_glyph(U'語'));

  const ImFontAtlas* before = &atlas();
  app.documents().set_language("ja");
  ASSERT_TRUE(loaders_done(app));
  EXPECT_EQ(&atlas(), before) << "nothing changes until a frame takes the set";
  h.extra_ui = [] {
    ImGui::SetNextWindowPos(ImVec2(40.0f, 200.0f));
    ImGui::SetNextWindowSize(ImVec2(520.0f, 0.0f));
    ImGui::Begin("cjk sample", nullptr, ImGuiWindowFlags_NoDecoration);
    ui::text("🌐 日本語");
    for (const i18n::Language& language : i18n::LANGS) ui::text(language.own_name);
    ImGui::PushFont(ImGui::GetIO().Fonts->Fonts[1]);
    ui::text("Velmora Stage");
    ImGui::PopFont();
    ImGui::End();
  };
  h.frame();
  EXPECT_NE(&atlas(), before);
  EXPECT_EQ(app.fonts().in_force(), app.fonts().started());
  for (char32_t c : {U'日', U'本', U'語', U'中', U'文', U'한', U'국', U'어'}) EXPECT_TRUE(has_glyph(c)) << std::hex << static_cast<std::uint32_t>(c);
  // The pointers the panels use and the texture follow the new atlas.
  EXPECT_EQ(app.fonts().bold(), atlas().Fonts[1]);
  EXPECT_EQ(ImGui::GetFont()->ContainerAtlas, &atlas());
  EXPECT_NE(atlas().TexID, ImTextureID{});

  h.frame();
  const fs::path png = fs::path(testing::TempDir()) / "fonts_cjk.png";
  ASSERT_TRUE(h.shot(png));
  std::printf("picture: %s\n", png.string().c_str());
}

TEST_F(FontsCjkTest, OnlyTheNewestLoadersSetIsInstalled) {
  REQUIRE_NOTO();
  test::AppHarness h;
  ASSERT_TRUE(h.ok()) << h.error();
  ASSERT_NO_FATAL_FAILURE(settle(h));
  App& app = h.app();

  // Two loaders in a row, both finished before a frame polls: the ja set
  // at zoom 1 is the older and must not end up in force.
  app.documents().set_language("ja");
  app.fonts().apply_zoom(1.25f);
  const std::uint64_t newest = app.fonts().started();
  ASSERT_TRUE(loaders_done(app));
  h.frame();
  EXPECT_EQ(app.fonts().in_force(), newest);
  EXPECT_FLOAT_EQ(atlas().Fonts[0]->FontSize, kTextPixels * 1.25f);
  ImGuiStyle zoomed;
  apply_dark_style(zoomed, 1.25f);
  EXPECT_FLOAT_EQ(ImGui::GetStyle().ItemSpacing.x, zoomed.ItemSpacing.x);

  // A set from an older loader arriving late changes nothing.
  FontLoad old;
  old.generation = newest - 1;
  const ImFontAtlas* before = &atlas();
  app.fonts().install(font_loader_job(old));
  EXPECT_EQ(&atlas(), before);
  EXPECT_EQ(app.fonts().in_force(), newest);
}

TEST_F(FontsCjkTest, ZoomKeysRebuildTheFontsEvenWithoutCandidates) {
  test::AppHarness h;
  ASSERT_TRUE(h.ok()) << h.error();
  ASSERT_NO_FATAL_FAILURE(settle(h));
  App& app = h.app();
  const test::TempDir empty("tarnis-no-fonts");
  test::staged_font_root(app) = empty.path();

  // No candidate: a language change starts nothing.
  const std::uint64_t started = app.fonts().started();
  app.documents().set_language("ko");
  EXPECT_EQ(app.fonts().started(), started);

  struct Case {
    Key key;
    float zoom;
  };
  test::staged_zoom(app) = 1.0f;
  for (const Case c : {Case{Key::Equals, 1.1f}, Case{Key::Plus, 1.25f}, Case{Key::Minus, 1.1f}}) {
    h.fake().keys = {KeyDown{c.key, true, false}};
    h.frame();
    EXPECT_FLOAT_EQ(app.fonts().zoom(), c.zoom);
    ASSERT_TRUE(loaders_done(app));
    h.frame();
    EXPECT_EQ(app.fonts().in_force(), app.fonts().started());
    EXPECT_FLOAT_EQ(atlas().Fonts[0]->FontSize, kTextPixels * c.zoom);
    EXPECT_FALSE(has_glyph(U'한')) << "the base set alone";
  }
  // Without Ctrl the same keys do nothing.
  h.fake().keys = {KeyDown{Key::Equals, false, false}};
  h.frame();
  EXPECT_FLOAT_EQ(app.fonts().zoom(), 1.1f);
}

TEST_F(FontsCjkTest, EachLanguageSwitchBringsTheGlyphsOfItsTexts) {
  REQUIRE_NOTO();
  REQUIRE_SYMBOLA();
  test::AppHarness h;
  ASSERT_TRUE(h.ok()) << h.error();
  ASSERT_NO_FATAL_FAILURE(settle(h));
  App& app = h.app();
  ASSERT_EQ(i18n::current_code(), "vi");
  EXPECT_EQ(lines(missing_glyphs(*atlas().Fonts[0], shown_texts("vi"))), "") << "vi at start";

  for (const std::string_view code : {"zh", "ja", "ko", "vi"}) {
    const ImFontAtlas* before = &atlas();
    app.documents().set_language(code);
    ASSERT_TRUE(loaders_done(app)) << code;
    h.frame();
    ASSERT_EQ(app.fonts().in_force(), app.fonts().started()) << code;
    EXPECT_NE(&atlas(), before) << code;
    EXPECT_EQ(lines(missing_glyphs(*atlas().Fonts[0], shown_texts(code))), "") << code << " in force";
  }
}

// Vertices of the last frame's draw lists that sample the replacement
// glyph: ImGui draws U+FFFD for every character the font set lacks.
int replacement_vertices() {
  const ImFont* font = ImGui::GetIO().Fonts->Fonts[0];
  const ImFontGlyph* fallback = font->FindGlyphNoFallback(0xFFFD);
  const ImDrawData* data = ImGui::GetDrawData();
  if (fallback == nullptr || data == nullptr) return -1;
  int found = 0;
  for (int i = 0; i < data->CmdListsCount; ++i) {
    for (const ImDrawVert& v : data->CmdLists[i]->VtxBuffer) {
      if (v.uv.x == fallback->U0 && v.uv.y == fallback->V0) ++found;
    }
  }
  return found;
}

// A user's own names in any script are drawn whatever the interface
// language: three songs whose titles are Japanese, Korean and Chinese, in
// the Songs tab's list and the toolbar's label, are drawn with the
// replacement glyph only until the loader has brought their characters,
// in English and in Vietnamese. Each language gets titles of its own, so
// that each starts without their glyphs.
TEST_F(FontsCjkTest, UserTitlesInEveryScriptGetTheirGlyphs) {
  REQUIRE_NOTO();
  REQUIRE_SYMBOLA();
  struct Case {
    std::string_view code;
    std::array<std::string, 3> titles;  // Japanese, Korean, Chinese
  };
  const Case cases[] = {
      {"en", {"夜明けのうた", "봄날의 꿈", "月亮代表我的心"}},
      {"vi", {"桜舞う季節", "서울의 밤거리", "青花瓷茶馆"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    test::AppHarness h;
    ASSERT_TRUE(h.ok()) << h.error();
    ASSERT_NO_FATAL_FAILURE(settle(h));
    App& app = h.app();
    app.documents().set_language(c.code);
    ASSERT_TRUE(loaders_done(app));
    h.frame();
    ASSERT_EQ(app.fonts().in_force(), app.fonts().started());

    session::Session& s = app.session();
    s.project.show.items.clear();
    for (const std::string& title : c.titles) {
      project::SongShow song;
      song.path = "/show/songs/" + title + ".mp3";
      song.title = title;
      s.project.show.items.push_back(song);
    }
    audio::DecodedAudio silence;
    silence.rate = 8000;
    silence.samples.assign(2 * 8000 * 5, 0.0f);
    s.player.load(silence);
    s.song_path = s.project.show.items[0].path;
    app.panels().panels_visible = true;
    app.show_tab(LeftTab::Songs);
    for (const std::string& title : c.titles) {
      bool lacking = false;
      for (const char32_t ch : util::decode_utf8(title)) lacking = lacking || !has_glyph(ch);
      EXPECT_TRUE(lacking) << title << ": the set in force already draws it, the case shows nothing";
    }
    h.frame();
    EXPECT_GT(replacement_vertices(), 0) << "drawn before their glyphs came";

    // The characters noted start a loader; its set is swapped in.
    h.frame();
    ASSERT_TRUE(loaders_done(app));
    h.frame();
    h.frame();
    EXPECT_EQ(app.fonts().in_force(), app.fonts().started());
    const ui::Recorder& rec = h.recorder();
    for (const std::string& title : c.titles) {
      const bool drawn = std::any_of(rec.texts.begin(), rec.texts.end(),
                                     [&](const std::string& t) { return t.find(title) != std::string::npos; });
      EXPECT_TRUE(drawn) << title;
      for (const char32_t ch : util::decode_utf8(title))
        EXPECT_TRUE(has_glyph(ch)) << title << " U+" << std::hex << static_cast<std::uint32_t>(ch);
    }
    EXPECT_EQ(replacement_vertices(), 0);
    const fs::path png = fs::path(testing::TempDir()) / ("user_titles_" + std::string(c.code) + ".png");
    ASSERT_TRUE(h.shot(png));
    std::printf("picture: %s\n", png.string().c_str());
  }
}

// The set a language gets, built as the "fonts" thread builds it for that
// language on this machine. No GL: building an atlas is CPU work.
class LanguageGlyphs : public ::testing::TestWithParam<std::string_view> {
 protected:
  static AtlasHandle language_set(std::string_view code) {
    FontLoad load;
    load.candidates = cjk_font_candidates(code, Fonts::system_root());
    load.texts = language_texts(code);
    load.generation = 1;
    return font_loader_job(load).atlas;
  }
};

TEST_P(LanguageGlyphs, EveryCharacterShownHasAGlyph) {
  REQUIRE_NOTO();
  REQUIRE_SYMBOLA();
  const std::string_view code = GetParam();
  const AtlasHandle set = language_set(code);
  ASSERT_TRUE(set && set->Fonts.Size > 0);
  const std::vector<ShownText> texts = shown_texts(code);
  const std::vector<std::string> missing = missing_glyphs(*set->Fonts[0], texts);
  EXPECT_TRUE(missing.empty()) << code << ": " << missing.size() << " characters of " << texts.size()
                               << " texts have no glyph:\n"
                               << lines(missing);
}

INSTANTIATE_TEST_SUITE_P(Languages, LanguageGlyphs, ::testing::Values("vi", "en", "zh", "ja", "ko", "fr", "de", "es"),
                         [](const ::testing::TestParamInfo<std::string_view>& p) { return std::string(p.param); });

TEST(MissingGlyphs, NamesEachCharacterNoFontHasOnce) {
  REQUIRE_SYMBOLA();
  ImFontAtlas atlas;
  ui_font_definitions(atlas, kTextPixels);
  // U+E123 is private use outside the emoji's block (U+F000...): no font
  // has it. The emoji is drawn from its private-use glyph; a line break
  // draws nothing.
  const ShownText texts[] = {{"Cảnh", "Cảnh 🌐\n\uE123"}, {"Bản sao", "\uE123 →"}, {"Tắt", "Tắt"}};
  EXPECT_EQ(missing_glyphs(*atlas.Fonts[0], texts), std::vector<std::string>{"U+E123 in \"Cảnh\""});
  const ShownText astral[] = {{"Rồng", "🐉 \U0001F9E0"}};
  EXPECT_EQ(missing_glyphs(*atlas.Fonts[0], astral), std::vector<std::string>{"U+1F9E0 in \"Rồng\""})
      << "beyond the emoji block, a character past U+FFFF cannot be drawn";
}

}  // namespace
}  // namespace tarnis::app
