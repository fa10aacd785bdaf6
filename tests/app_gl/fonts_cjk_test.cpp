// The fall-back fonts in the running App: a loader's set is swapped in
// between frames, a newer loader wins over an older one, and the zoom keys
// rebuild the fonts at the new size.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "app/font_loader.hpp"
#include "app/fonts.hpp"
#include "app/style.hpp"
#include "app/ui.hpp"
#include "app_gl/support/app_harness.hpp"
#include "i18n/i18n.hpp"
#include "support/gl/gl_test.hpp"
#include "support/temp_dir.hpp"

namespace tarnis::app {
namespace {

namespace fs = std::filesystem;

bool noto_installed() { return fs::exists("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"); }

#define REQUIRE_NOTO()                                                                 \
  do {                                                                                 \
    if (!noto_installed()) {                                                           \
      if (std::getenv("CI") != nullptr) FAIL() << "fonts-noto-cjk is not installed";  \
      GTEST_SKIP() << "fonts-noto-cjk is not installed";                              \
    }                                                                                  \
  } while (false)

class FontsCjkTest : public test::GlTest {
 protected:
  static ImFontAtlas& atlas() { return *ImGui::GetIO().Fonts; }

  // Every loader started has ended, without a frame in between (so their
  // sets wait in the job channel together).
  static bool loaders_done(App& app) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < give_up) {
      bool all = true;
      for (const FontState::Loader& l : app.fonts.loaders) all = all && l.done->load();
      if (all) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  // The sample stage is up and the loader App::new_ started is installed.
  static void settle(test::AppHarness& h) {
    ASSERT_TRUE(h.run_until_loaded());
    ASSERT_TRUE(loaders_done(h.app()));
    h.frame();
    ASSERT_EQ(h.app().fonts.in_force, h.app().fonts.started);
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
  app.set_language("ja");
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
  EXPECT_EQ(app.fonts.in_force, app.fonts.started);
  for (char32_t c : {U'日', U'本', U'語', U'中', U'文', U'한', U'국', U'어'}) EXPECT_TRUE(has_glyph(c)) << std::hex << static_cast<std::uint32_t>(c);
  // The pointers the panels use and the texture follow the new atlas.
  EXPECT_EQ(app.fonts.bold, atlas().Fonts[1]);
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
  app.set_language("ja");
  app.apply_zoom(1.25f);
  const std::uint64_t newest = app.fonts.started;
  ASSERT_TRUE(loaders_done(app));
  h.frame();
  EXPECT_EQ(app.fonts.in_force, newest);
  EXPECT_FLOAT_EQ(atlas().Fonts[0]->FontSize, kTextPixels * 1.25f);
  ImGuiStyle zoomed;
  apply_dark_style(zoomed, 1.25f);
  EXPECT_FLOAT_EQ(ImGui::GetStyle().ItemSpacing.x, zoomed.ItemSpacing.x);

  // A set from an older loader arriving late changes nothing.
  FontLoad old;
  old.generation = newest - 1;
  const ImFontAtlas* before = &atlas();
  app.install_fonts(font_loader_job(old));
  EXPECT_EQ(&atlas(), before);
  EXPECT_EQ(app.fonts.in_force, newest);
}

TEST_F(FontsCjkTest, ZoomKeysRebuildTheFontsEvenWithoutCandidates) {
  test::AppHarness h;
  ASSERT_TRUE(h.ok()) << h.error();
  ASSERT_NO_FATAL_FAILURE(settle(h));
  App& app = h.app();
  const test::TempDir empty("tarnis-no-fonts");
  app.fonts.root = empty.path();

  // No candidate: a language change starts nothing.
  const std::uint64_t started = app.fonts.started;
  app.set_language("ko");
  EXPECT_EQ(app.fonts.started, started);

  struct Case {
    Key key;
    float zoom;
  };
  app.ui_zoom = 1.0f;
  for (const Case c : {Case{Key::Equals, 1.1f}, Case{Key::Plus, 1.25f}, Case{Key::Minus, 1.1f}}) {
    h.fake().keys = {KeyDown{c.key, true, false}};
    h.frame();
    EXPECT_FLOAT_EQ(app.ui_zoom, c.zoom);
    ASSERT_TRUE(loaders_done(app));
    h.frame();
    EXPECT_EQ(app.fonts.in_force, app.fonts.started);
    EXPECT_FLOAT_EQ(atlas().Fonts[0]->FontSize, kTextPixels * c.zoom);
    EXPECT_FALSE(has_glyph(U'한')) << "the base set alone";
  }
  // Without Ctrl the same keys do nothing.
  h.fake().keys = {KeyDown{Key::Equals, false, false}};
  h.frame();
  EXPECT_FLOAT_EQ(app.ui_zoom, 1.1f);
}

}  // namespace
}  // namespace tarnis::app
