// Every text the interface draws in a language other than Vietnamese is in
// that language: the App on the sample stage with a song loaded, every tab
// of the left panel with every section open, every floating window and the
// top panel's menus, their hover texts and window titles included. A drawn
// text left in the source language is one that holds a letter only
// Vietnamese writes (outside the words every language keeps, data/i18n/
// keep.txt, and the names the user's files carry: the sample stage's are
// given in the language it was opened in), or one that is a key of the
// tables drawn as it stands while its translation differs.
#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "app/timeline_ui/export_windows.hpp"
#include "app/ui.hpp"
#include "app/ui_recording.hpp"
#include "app/work/outputs.hpp"
#include "app_gl/support/app_harness.hpp"
#include "app_gl/support/service_access.hpp"
#include "app_gl/support/quick_render.hpp"
#include "audio/decoded_audio.hpp"
#include "i18n/i18n.hpp"
#include "support/gl/gl_test.hpp"
#include "util/text.hpp"

namespace tarnis::app {
namespace {

// The clock stands still while a worker runs, and a loaded machine gives
// the frames and the worker the processor in any ratio: a count of frames
// is no measure of the worker's time, so only the wall-clock limit (far
// past any load) bounds a wait for it.
constexpr int kFramesForAWorker = 1'000'000;


namespace fs = std::filesystem;

constexpr LeftTab kTabs[] = {LeftTab::LedScreens, LeftTab::Tag,     LeftTab::Objects, LeftTab::Render,
                             LeftTab::Audience,   LeftTab::Cameras, LeftTab::Lights,  LeftTab::Effects,
                             LeftTab::Songs,      LeftTab::Cinematic};

// Letters that only Vietnamese writes.
bool vietnamese_letter(char32_t cp) {
  switch (cp) {
    case U'ă': case U'Ă': case U'đ': case U'Đ': case U'ơ': case U'Ơ': case U'ư': case U'Ư': return true;
    default: return cp >= 0x1EA0 && cp <= 0x1EF9;
  }
}

// The words every language keeps as written (keep.txt), longest first so
// that a longer word goes before a word inside it.
std::vector<std::string> kept_words() {
  std::ifstream in(fs::path(TARNIS_SOURCE_DIR) / "data" / "i18n" / "keep.txt");
  std::vector<std::string> words;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    words.push_back(line);
  }
  std::sort(words.begin(), words.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  return words;
}

// `text` without every occurrence of each of `words`.
std::string without(std::string text, const std::vector<std::string>& words) {
  for (const std::string& word : words) {
    if (word.empty()) continue;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at)) text.erase(at, word.size());
  }
  return text;
}

// Vietnamese words written without a letter of their own, which no other
// interface language uses as a word.
constexpr std::string_view kPlainWords[] = {"Xem", "xem", "qua", "cho", "trong", "theo", "nhau"};

bool holds_vietnamese(std::string_view text) {
  for (const char32_t cp : util::decode_utf8(text))
    if (vietnamese_letter(cp)) return true;
  // Whole words only, split at anything that is not a letter of ASCII.
  std::size_t at = 0;
  while (at < text.size()) {
    const auto letter = [&](std::size_t i) {
      const char c = text[i];
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    };
    if (!letter(at)) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < text.size() && letter(end)) ++end;
    const std::string_view word = text.substr(at, end - at);
    for (const std::string_view plain : kPlainWords)
      if (word == plain) return true;
    at = end;
  }
  return false;
}

class Translations : public test::GlTest {
 protected:
  void TearDown() override {
    ui::record_every_hover_text(false);
    i18n::set_language("vi");
  }
};

TEST_F(Translations, NoShownTextIsLeftUntranslated) {
  // The reader of the drawn texts itself, on texts it must and must not flag.
  EXPECT_TRUE(holds_vietnamese("📱 Xem qua WiFi"));
  EXPECT_TRUE(holds_vietnamese("Render dừng: x"));
  EXPECT_FALSE(holds_vietnamese("📱 View over WiFi"));
  EXPECT_FALSE(holds_vietnamese("Quatre chorégraphies à voir"));
  test::HarnessOptions options;
  options.width = 1600.0f;
  options.height = 1400.0f;
  auto h = test::load_sample_stage(std::move(options));
  ASSERT_TRUE(h);
  App& app = h->app();
  session::Session& s = app.session();
  s.project.render.render_scale = 0.25f;

  // A song in the player and the play list, a file in the recent list.
  audio::DecodedAudio silence;
  silence.rate = 8000;
  silence.samples.assign(2 * 8000 * 10, 0.0f);
  s.player.load(silence);
  s.song_path = "/show/songs/encore.mp3";
  s.project.show.items.resize(1);
  s.project.show.items[0].path = *s.song_path;
  s.project.show.items[0].title = "Encore";
  test::staged_prefs(app).recent = {h->config_dir() / "show.tarnis.json"};

  // Names the user's files carry, shown as they are in every language.
  std::vector<std::string> user_names;
  for (const auto& d : s.model->definitions) {
    if (!d) continue;
    user_names.push_back(d->name);
    for (const skp::SkpInstance& i : d->instances) user_names.push_back(i.name);
  }
  for (const skp::SkpMaterial& m : s.model->materials) user_names.push_back(m.name);
  for (const skp::SkpTag& t : s.model->tags) user_names.push_back(t.name);
  for (const skp::SkpCamera& scene : s.model->scenes) user_names.push_back(scene.name);
  for (const project::ScreenConfig& screen : s.project.screens) user_names.push_back(screen.name);
  std::vector<std::string> allowed = kept_words();
  allowed.insert(allowed.end(), user_names.begin(), user_names.end());
  for (const i18n::Language& language : i18n::LANGS) allowed.emplace_back(language.own_name);
  std::sort(allowed.begin(), allowed.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });

  h->recorder().open_every_section = true;
  ui::record_every_hover_text(true);
  Panels& panels = app.panels();

  std::set<std::string> faults;
  const auto check = [&](std::string_view language, std::string_view where) {
    for (const std::string& text : h->recorder().texts) {
      if (text.empty()) continue;
      // A name of the user's file may happen to be a key ("Laser").
      const bool user_name = std::find(user_names.begin(), user_names.end(), text) != user_names.end();
      const bool key_left = !user_name && i18n::tr(text) != text;
      if (!key_left && !holds_vietnamese(without(text, allowed))) continue;
      faults.insert(fmt::format("{} {}: \"{}\"", language, where, text));
    }
  };
  // Clicks the control with id `id` of the last frame (a menu's button),
  // then reads the open menu.
  const auto open_menu = [&](std::string_view id, std::string_view language) {
    const ui::RecordedItem* button = h->recorder().find_id(id);
    if (button == nullptr) {
      ADD_FAILURE() << language << ": no " << id;
      return;
    }
    ASSERT_TRUE(h->click_at({(button->rect.x0 + button->rect.x1) * 0.5f, (button->rect.y0 + button->rect.y1) * 0.5f}));
    h->frame();
    check(language, id);
    // A click on the status bar's empty left corner closes the menu.
    ASSERT_TRUE(h->click_at({2.0f, 1398.0f}));
    h->frame();
  };

  for (const i18n::Language& language : i18n::LANGS) {
    if (language.code == "vi") continue;
    app.documents().set_language(language.code);
    ASSERT_TRUE(h->run_until([&] { return app.fonts().in_force() == app.fonts().started(); }, kFramesForAWorker,
                             std::chrono::seconds(60)))
        << language.code;

    // The left panel's tabs, one by one, with every floating window open.
    panels.window<QuickGuide>().open = true;
    panels.window<NdiOutWindow>().open = true;
    panels.window<NdiSettingsWindow>().open = true;
    panels.window<MultiCompWindow>().open = true;
    panels.window<DetectionWindow>().open = true;
    panels.window<WifiWindow>().open = true;  // no viewer is started: the window says so
    panels.window<VideoExportWindow>().open = true;
    panels.window<StillExportWindow>().open = true;
    panels.window<PixelMapPanel>().open = true;
    panels.window<ResolumeWindow>().open = true;
    app.outputs().set_timeline_shown(true);
    for (const LeftTab tab : kTabs) {
      panels.left_tab = tab;
      h->frame();
      h->frame();
      check(language.code, fmt::format("tab {}", static_cast<int>(tab)));
    }

    // The top panel's menus, with the floating windows closed so that none
    // stands over the bar.
    panels.window<QuickGuide>().open = panels.window<NdiOutWindow>().open = panels.window<NdiSettingsWindow>().open = panels.window<MultiCompWindow>().open = false;
    panels.window<DetectionWindow>().open = panels.window<WifiWindow>().open = panels.window<VideoExportWindow>().open = false;
    panels.window<StillExportWindow>().open = panels.window<PixelMapPanel>().open = panels.window<ResolumeWindow>().open = false;
    h->frame();
    for (const std::string_view menu : {"zoom", "language", "recent", "fire_menu"}) open_menu(menu, language.code);
  }

  std::string all;
  for (const std::string& fault : faults) all += fault + "\n";
  EXPECT_TRUE(faults.empty()) << faults.size() << " texts left in Vietnamese:\n" << all;
}

}  // namespace
}  // namespace tarnis::app
