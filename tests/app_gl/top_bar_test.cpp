// The top bar on the harness with the sample stage: the full-screen button
// and the keys that undo it, the recent-files menu, the open and snapshot
// dialogs, the guide window, the language menu, the Syphon flip and the
// comp-count button.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/top_bar_labels.hpp"
#include "app/top_panel.hpp"
#include "app/ui.hpp"
#include "app_gl/support/app_harness.hpp"
#include "app_gl/support/service_access.hpp"
#include "app_gl/support/quick_render.hpp"
#include "audio/decoded_audio.hpp"
#include "i18n/i18n.hpp"
#include "render/renderer.hpp"
#include "scene/sample_stage.hpp"
#include "support/gl/gl_test.hpp"
#include "support/temp_dir.hpp"

namespace tarnis::app {

// The panels the bar's window switches open and close (their open flags).
class DetectionWindow;
class LeftPanel;
class NdiOutWindow;
class PixelMapPanel;
class QuickGuide;

namespace {

// The clock stands still while a worker runs, and a loaded machine gives
// the frames and the worker the processor in any ratio: a count of frames
// is no measure of the worker's time, so only the wall-clock limit (far
// past any load) bounds a wait for it.
constexpr int kFramesForAWorker = 1'000'000;


namespace fs = std::filesystem;

class TopBarTest : public test::GlTest {
 protected:
  void TearDown() override { i18n::set_language("vi"); }

  // A harness with the sample stage loaded, cheap to render.
  static std::unique_ptr<test::AppHarness> loaded(test::HarnessOptions options = {}) {
    auto h = test::load_sample_stage(std::move(options));
    if (!h) return nullptr;
    h->app().session().project.render.render_scale = 0.25f;
    h->frame();
    h->frame();  // the top panel takes the height it measured
    return h;
  }

  static bool dialog_answered(test::AppHarness& h) { return !h.app().documents().work().dialog_open; }
};

TEST_F(TopBarTest, FullScreenButtonHidesEveryPanelAndF11BringsThemBack) {
  auto h = loaded();
  ASSERT_TRUE(h);
  App& app = h->app();
  EXPECT_GT(app.driver().layout.top.h, 0.0f);
  ASSERT_TRUE(h->click("⛶ Toàn màn hình"));
  EXPECT_TRUE(app.panels().fullscreen);
  EXPECT_FALSE(app.panels().panels_visible);
  ASSERT_FALSE(h->fake().fullscreen_values.empty());
  EXPECT_TRUE(h->fake().fullscreen_values.back());
  h->frame();
  EXPECT_EQ(h->item("⛶ Thoát toàn màn hình"), nullptr);  // the bar went with the panels
  EXPECT_EQ(app.driver().layout.top.h, 0.0f);

  h->fake().keys = {{Key::F11}};
  h->frame();
  EXPECT_FALSE(app.panels().fullscreen);
  EXPECT_TRUE(app.panels().panels_visible);
  h->frame();
  EXPECT_NE(h->item("⛶ Toàn màn hình"), nullptr);
}

TEST_F(TopBarTest, RecentMenuAppearsWithItsFirstFileAndOffersOnlyWhatExists) {
  auto h = loaded();
  ASSERT_TRUE(h);
  App& app = h->app();
  ASSERT_TRUE(app.documents().prefs().recent.empty());
  EXPECT_EQ(h->item("🕘"), nullptr);

  // The first save puts the project in the list.
  const fs::path saved = h->config_dir() / "show.tarnis.json";
  h->dialog().answer({saved});
  ASSERT_TRUE(h->click("Lưu thành…"));
  ASSERT_TRUE(h->run_until([&] { return dialog_answered(*h) && fs::exists(saved); }));
  h->frame();
  EXPECT_NE(h->item("🕘"), nullptr);

  test::staged_prefs(app).recent = {h->config_dir() / "gone.skp", fs::path(std::string(scene::kSampleStagePath)), saved};
  h->frame();
  ASSERT_TRUE(h->click("🕘"));
  const ui::RecordedItem* gone = h->item("gone.skp");
  ASSERT_NE(gone, nullptr);
  EXPECT_FALSE(gone->enabled);
  const ui::RecordedItem* sample = h->item(scene::kSampleStagePath);
  ASSERT_NE(sample, nullptr);
  EXPECT_TRUE(sample->enabled);

  // The disabled entry does nothing; the sample opens the built-in stage.
  const auto* model_before = app.session().model.get();
  ASSERT_TRUE(h->click("gone.skp"));
  EXPECT_FALSE(app.documents().work().pending_load);
  ASSERT_TRUE(h->click(scene::kSampleStagePath));
  ASSERT_TRUE(h->run_until_loaded());
  EXPECT_NE(app.session().model.get(), model_before);
  EXPECT_EQ(app.session().project.skp_path, fs::path(std::string(scene::kSampleStagePath)));
  EXPECT_FALSE(app.session().own_file);
}

TEST_F(TopBarTest, OpenAsksForOneModelOrProjectAndNeverWhileADialogIsOpen) {
  auto h = loaded();
  ASSERT_TRUE(h);
  App& app = h->app();
  test::staged_work(app).dialog_open = true;
  ASSERT_TRUE(h->click("📂 Mở SKP / Project…"));
  h->frame();
  EXPECT_TRUE(h->dialog().calls().empty());

  test::staged_work(app).dialog_open = false;
  h->dialog().answer_cancelled();
  ASSERT_TRUE(h->click("📂 Mở SKP / Project…"));
  ASSERT_TRUE(h->run_until([&] { return dialog_answered(*h); }));
  const auto calls = h->dialog().calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].mode, platform::DialogMode::PickFile);
  ASSERT_EQ(calls[0].dialog.filters.size(), 1u);
  EXPECT_EQ(calls[0].dialog.filters[0].name, "SketchUp / Velmora Stage");
  EXPECT_EQ(calls[0].dialog.filters[0].extensions, (std::vector<std::string>{"skp", "json"}));
}

TEST_F(TopBarTest, SnapshotKeepsTheViewAndProposesATimedName) {
  auto h = loaded();
  ASSERT_TRUE(h);
  App& app = h->app();
  app.top_panel().set_wall_clock(
      [] { return std::chrono::system_clock::time_point{std::chrono::seconds(1'765'000'123)}; });

  // A dialog already open: the picture is replaced, no dialog is asked for.
  test::staged_work(app).dialog_open = true;
  test::staged_work(app).pending_snapshot = RgbaPicture{1, 1, {1, 2, 3, 4}};
  ASSERT_TRUE(h->click("📷 Chụp"));
  ASSERT_TRUE(app.documents().work().pending_snapshot);
  const auto view = app.session().renderer().capture_view();
  ASSERT_TRUE(view);
  EXPECT_EQ(app.documents().work().pending_snapshot->width, view->width);
  EXPECT_EQ(app.documents().work().pending_snapshot->height, view->height);
  EXPECT_EQ(app.documents().work().pending_snapshot->pixels.size(), std::size_t{view->width} * view->height * 4);
  h->frame();
  EXPECT_TRUE(h->dialog().calls().empty());

  test::staged_work(app).dialog_open = false;
  const fs::path png = h->config_dir() / "still.png";
  h->dialog().answer({png});
  ASSERT_TRUE(h->click("📷 Chụp"));
  ASSERT_TRUE(h->run_until([&] { return dialog_answered(*h); }));
  const auto calls = h->dialog().calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].mode, platform::DialogMode::Save);
  EXPECT_EQ(calls[0].dialog.file_name, "VelmoraStage_1765000123.png");
  ASSERT_EQ(calls[0].dialog.filters.size(), 1u);
  EXPECT_EQ(calls[0].dialog.filters[0].name, "PNG");
  EXPECT_TRUE(fs::exists(png));
  EXPECT_FALSE(app.documents().work().pending_snapshot);
}

TEST_F(TopBarTest, GuideButtonAndCloseButtonAgree) {
  auto h = loaded();
  ASSERT_TRUE(h);
  App& app = h->app();
  ASSERT_TRUE(h->click("❓ Hướng dẫn"));
  EXPECT_TRUE(app.panels().window<QuickGuide>().open);
  ASSERT_TRUE(h->click("❓ Hướng dẫn"));
  EXPECT_FALSE(app.panels().window<QuickGuide>().open);

  ASSERT_TRUE(h->click("❓ Hướng dẫn"));
  h->frame();
  const ImGuiWindow* guide = ImGui::FindWindowByName("Hướng dẫn nhanh###guide");
  ASSERT_NE(guide, nullptr);
  EXPECT_FLOAT_EQ(guide->Size.x, 520.0f * app.fonts().zoom());
  // The title bar's close button sits at its right end.
  const ImGuiStyle& style = ImGui::GetStyle();
  const float side = ImGui::GetFontSize();
  const glm::vec2 close(guide->Pos.x + guide->Size.x - style.FramePadding.x - side * 0.5f,
                        guide->Pos.y + style.FramePadding.y + side * 0.5f);
  ASSERT_TRUE(h->click_at(close));
  EXPECT_FALSE(app.panels().window<QuickGuide>().open);
}

// The window switches are the panels' own: each stands in its group among
// the bar's other items, is lit while its panel is open and flips that
// panel alone.
TEST_F(TopBarTest, WindowSwitchesStandInTheirGroupsAndFlipTheirOwnPanels) {
  auto h = loaded();
  ASSERT_TRUE(h);
  App& app = h->app();
  const std::vector<std::string> bar{"timeline", "ndi_out",   "fullscreen", "left_panel", "compmap",
                                     "zoom",     "detection", "guide",      "language"};
  std::vector<std::string> drawn;
  for (const ui::RecordedItem& item : h->recorder().items)
    if (std::find(bar.begin(), bar.end(), item.id) != bar.end()) drawn.push_back(item.id);
  EXPECT_EQ(drawn, bar);

  const struct {
    const char* id;
    Panel& panel;
    bool lit;  // a selectable lit while open (else a button)
  } switches[] = {
      {"ndi_out", app.panels().window<NdiOutWindow>(), true},  {"left_panel", app.panels().window<LeftPanel>(), true},
      {"compmap", app.panels().window<PixelMapPanel>(), true}, {"detection", app.panels().window<DetectionWindow>(), true},
      {"guide", app.panels().window<QuickGuide>(), false},
  };
  std::vector<bool> initially;
  for (const auto& s : switches) initially.push_back(s.panel.open);
  for (const auto& s : switches) {
    const bool was = s.panel.open;
    const ui::RecordedItem* item = h->recorder().find_id(s.id);
    ASSERT_NE(item, nullptr) << s.id;
    EXPECT_EQ(item->kind, s.lit ? ui::ItemKind::Selectable : ui::ItemKind::Button) << s.id;
    if (s.lit) {
      EXPECT_EQ(item->selected, was) << s.id;
    }
    const glm::vec2 centre(0.5f * (item->rect.x0 + item->rect.x1), 0.5f * (item->rect.y0 + item->rect.y1));
    ASSERT_TRUE(h->click_at(centre)) << s.id;
    EXPECT_EQ(s.panel.open, !was) << s.id;
    for (std::size_t k = 0; k < std::size(switches); ++k) {
      if (&switches[k].panel == &s.panel) continue;
      EXPECT_EQ(switches[k].panel.open, initially[k]) << s.id << " moved " << switches[k].id;
    }
    // Back as it was, set directly: an opened window may cover the bar.
    s.panel.open = was;
    h->frame();
    h->frame();
  }
}

TEST_F(TopBarTest, ChoosingTheCurrentLanguageWritesThePreferencesAgain) {
  auto h = loaded();
  ASSERT_TRUE(h);
  const fs::path prefs = h->config_dir() / "prefs.json";
  fs::remove(prefs);
  const std::uint64_t loaders = h->app().fonts().started();
  ASSERT_TRUE(h->click("🌐 Tiếng Việt"));
  ASSERT_TRUE(h->click("Tiếng Việt"));
  EXPECT_TRUE(fs::exists(prefs));
  EXPECT_EQ(i18n::current_code(), "vi");
  EXPECT_GT(h->app().fonts().started(), loaders);  // the fall-back fonts are loaded again

  ASSERT_TRUE(h->click("🌐 Tiếng Việt"));
  ASSERT_TRUE(h->click("日本語"));
  EXPECT_EQ(i18n::current_code(), "ja");
  h->frame();
  EXPECT_NE(h->item("🌐 日本語"), nullptr);
}

TEST_F(TopBarTest, ZoomMenuMarksTheCurrentFactorAndAppliesAChoice) {
  auto h = loaded();
  ASSERT_TRUE(h);
  App& app = h->app();
  test::staged_zoom(app) = 1.005f;
  h->frame();
  ASSERT_TRUE(h->click("🔍 100%"));
  const ui::RecordedItem* hundred = h->item("100%");
  ASSERT_NE(hundred, nullptr);
  EXPECT_TRUE(hundred->selected);
  ASSERT_TRUE(h->click("125%"));
  EXPECT_FLOAT_EQ(app.fonts().zoom(), 1.25f);
  h->frame();
  EXPECT_NE(h->item("🔍 125%"), nullptr);
}

TEST_F(TopBarTest, SyphonFlipShowsOnlyForSyphonAndRestartsTheReceiver) {
  auto h = loaded();
  ASSERT_TRUE(h);
  App& app = h->app();
  app.panels().window<LeftPanel>().open = false;  // the screen editor has a "Lật dọc" of its own
  h->frame();
  session::Session& s = app.session();
  EXPECT_EQ(h->item("Lật dọc"), nullptr);  // the test pattern

  s.set_main_source(project::SyphonStream{"Arena"});
  h->frame();
  ASSERT_NE(h->item("Lật dọc"), nullptr);
  const bool flip = s.project.syphon_flip;
  s.main_signal = true;  // as if the receiver had delivered
  ASSERT_TRUE(h->click("Lật dọc"));
  EXPECT_NE(s.project.syphon_flip, flip);
  EXPECT_FALSE(s.main_signal);  // restarted: amber until it delivers again
  EXPECT_TRUE(std::holds_alternative<project::SyphonStream>(s.project.source));

  // The flip stays in the project while another source is chosen.
  s.set_main_source(project::TestPattern{});
  h->frame();
  EXPECT_EQ(h->item("Lật dọc"), nullptr);
  EXPECT_NE(s.project.syphon_flip, flip);
}

TEST_F(TopBarTest, MainSignalFollowsTheTestPattern) {
  auto h = loaded();
  ASSERT_TRUE(h);
  session::Session& s = h->app().session();
  // The sample may already run the pattern, and the pattern set again keeps
  // running with its signal: start from another source.
  s.set_main_source(project::SyphonStream{"Arena"});
  h->frame();
  s.set_main_source(project::TestPattern{});
  EXPECT_FALSE(s.main_signal);
  ASSERT_TRUE(h->run_until([&] { return s.main_signal; }, 600, std::chrono::seconds(20), 1.0 / 30.0));
}

TEST_F(TopBarTest, HoverTextsShowOverTheirButtonsOnly) {
  auto h = loaded();
  ASSERT_TRUE(h);
  i18n::set_language("en");
  h->frame();
  constexpr std::string_view kSampleHover =
      "Mở sân khấu có sẵn trong app (LED, LED cong, IMAG, sàn LED, gauze, truss, đèn) để thử ngay";
  const ui::RecordedItem* sample = h->item(i18n::tr("🎭 Sân khấu mẫu"));
  ASSERT_NE(sample, nullptr);
  EXPECT_FALSE(h->recorder().drew(i18n::tr(kSampleHover)));
  h->move_to({(sample->rect.x0 + sample->rect.x1) / 2, (sample->rect.y0 + sample->rect.y1) / 2});
  h->frame();
  h->frame();
  EXPECT_TRUE(h->recorder().drew(i18n::tr(kSampleHover)));
}

TEST_F(TopBarTest, CompButtonCountsEveryComp) {
  auto h = loaded();
  ASSERT_TRUE(h);
  App& app = h->app();
  EXPECT_NE(h->item("➕ Nhiều comp"), nullptr);
  app.session().project.extra_sources = {project::NoSignal{}, project::NoSignal{}};
  h->frame();
  ASSERT_TRUE(h->click("🖥 3 comp"));
  EXPECT_TRUE(app.panels().window<MultiCompWindow>().open);
  ASSERT_TRUE(h->click("NDI…"));
  EXPECT_TRUE(app.panels().window<NdiSettingsWindow>().open);
}

// The bar keeps its labels from frame to frame: each one changes in the
// very next frame after what it shows changes (the language, the zoom, the
// outputs sending, the comps, the receiver's status), and only then, also
// when a change comes back to an earlier value.
TEST_F(TopBarTest, LabelsFollowWhatTheyShowInTheNextFrame) {
  auto h = loaded();
  ASSERT_TRUE(h);
  App& app = h->app();
  session::Session& s = app.session();
  ASSERT_TRUE(s.main_input && s.main_input->slot());
  struct Step {
    std::string_view language;
    float zoom;
    std::size_t sending;
    std::size_t extra_comps;
    std::string status;
  };
  const std::vector<Step> steps{
      {"en", 1.0f, 0, 0, "receiving 1"},  {"en", 1.25f, 0, 0, "receiving 1"}, {"de", 1.25f, 2, 0, "receiving 1"},
      {"de", 1.25f, 2, 3, "receiving 22"}, {"en", 1.25f, 2, 3, "receiving 22"}, {"en", 1.0f, 1, 0, "receiving 1"},
      {"vi", 1.0f, 0, 0, ""},               {"en", 1.0f, 0, 0, "receiving 1"},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    SCOPED_TRACE(testing::Message() << "step " << i);
    i18n::set_language(step.language);
    test::staged_zoom(app) = step.zoom;
    project::NdiOutput off;
    off.enabled = false;
    s.project.ndi_out.outputs.assign(step.sending + 1, off);
    for (std::size_t k = 0; k < step.sending; ++k) s.project.ndi_out.outputs[k].enabled = true;
    s.project.extra_sources.assign(step.extra_comps, project::NoSignal{});
    s.main_input->slot()->set_status(i18n::Deferred{{}, step.status});
    h->frame();
    std::size_t language = 0;
    while (i18n::LANGS[language].code != step.language) ++language;
    for (const std::string& label : {zoom_button_label(step.zoom), ndi_out_label(s.project.ndi_out),
                                     multi_comp_label(step.extra_comps), language_button_label(language)}) {
      EXPECT_NE(h->item(label), nullptr) << label;
    }
    EXPECT_EQ(h->item(zoom_button_label(step.zoom == 1.0f ? 1.25f : 1.0f)), nullptr);
    if (!step.status.empty()) {
      EXPECT_TRUE(h->recorder().drew(step.status)) << step.status;
    }
  }
}

// Nothing moves under the pointer: the top panel and the status bar drawn
// over 300 frames at 800 × 600 while every text they show that changes by
// itself changes (the automatic show's look, the console taking over, the
// GPU figure coming and going, the frame rate, the sharpness, loading, the
// comp's status), with a failed open and a failed save standing in the bar:
// every clickable item keeps its rectangle and the panel its height. In
// English and German, each written as a picture to look at.
TEST_F(TopBarTest, ClickableItemsKeepTheirPlaceWhileTextsChange) {
  test::HarnessOptions options;
  options.width = 800.0f;
  options.height = 600.0f;
  auto h = loaded(std::move(options));
  ASSERT_TRUE(h);
  App& app = h->app();
  session::Session& s = app.session();
  ASSERT_TRUE(s.engine) << "the sample stage has lights";
  ASSERT_TRUE(s.main_input && s.main_input->slot());
  test::staged_work(app).open_failure = i18n::Deferred{{}, "Lỗi đọc /shows/a.skp: không có file"};
  test::staged_work(app).save_failure = i18n::Deferred{{}, "Lỗi lưu: /shows/b.tarnis.json: Permission denied (os error 13)"};
  const fs::path shots = fs::path(::testing::TempDir()) / "still_bars";
  fs::create_directories(shots);

  for (const std::string_view language : {"en", "de"}) {
    app.documents().set_language(language);
    // The language's fonts load in the background; the bars are measured
    // once they are in.
    ASSERT_TRUE(h->run_until([&] { return app.fonts().in_force() == app.fonts().started(); }, kFramesForAWorker,
                             std::chrono::seconds(60)));
    const auto change = [&](int i) {
      project::LightsConfig& lights = s.project.lights;
      lights.source = i % 3 == 0 ? project::LightSource::Dmx : project::LightSource::Auto;
      lights.fx.program = project::FxLook{static_cast<std::uint8_t>(i % 12)};
      app.driver().stats.gpu_valid = i % 2 == 0;
      app.driver().stats.gpu_load = static_cast<float>(i * 7 % 130) / 100.0f;
      app.driver().stats.res_scale = i % 4 == 1 ? 0.55f : 1.0f;
      app.driver().smoothed_fps = static_cast<float>(3 + i * 13 % 140);
      if (i % 5 == 0) {
        test::staged_work(app).pending_load = i18n::Deferred{{}, "Đang đọc một mô hình có tên rất dài.skp…"};
      } else {
        test::staged_work(app).pending_load.reset();
      }
      s.main_input->slot()->set_status(i18n::Deferred{{}, std::string(static_cast<std::size_t>(i % 60), 'W')});
    };
    // Where each clickable item of the two bars stands, by id and the
    // number of items with that id before it.
    const auto clickable = [&] {
      std::map<std::string, ui::Rect> out;
      std::map<std::string, int> seen;
      const AreaRect& top = app.driver().layout.top;
      const float bar_top = 600.0f - app.driver().status_bar_height;
      for (const ui::RecordedItem& item : h->recorder().items) {
        if (item.kind == ui::ItemKind::Text || item.kind == ui::ItemKind::Header) continue;
        const bool in_top = item.rect.y0 >= top.y && item.rect.y1 <= top.y + top.h + 0.5f;
        const bool in_status = item.rect.y0 >= bar_top - 0.5f;
        if (!in_top && !in_status) continue;
        out[item.id + "#" + std::to_string(seen[item.id]++)] = item.rect;
      }
      return out;
    };
    change(0);
    h->frame();
    h->frame();  // the top panel takes the height it measured
    const std::map<std::string, ui::Rect> first = clickable();
    const float top_height = app.driver().layout.top.h;
    ASSERT_NE(first.find("dismiss_open_failure#0"), first.end());
    ASSERT_NE(first.find("dismiss_save_failure#0"), first.end());
    ASSERT_NE(first.find("gpu_saver#0"), first.end());
    ASSERT_NE(first.find("curtain#0"), first.end()) << "the sample stage has a gauze to drop";
    ASSERT_TRUE(h->shot(shots / (std::string(language) + "_800x600.png")));

    int moved = 0;
    for (int i = 1; i <= 300 && moved < 5; ++i) {
      change(i);
      h->frame();
      EXPECT_EQ(app.driver().layout.top.h, top_height) << language << " frame " << i;
      const std::map<std::string, ui::Rect> now = clickable();
      EXPECT_EQ(now.size(), first.size()) << language << " frame " << i;
      for (const auto& [id, rect] : first) {
        const auto it = now.find(id);
        const bool same = it != now.end() && it->second.x0 == rect.x0 && it->second.y0 == rect.y0 &&
                          it->second.x1 == rect.x1 && it->second.y1 == rect.y1;
        if (same) continue;
        ++moved;
        ADD_FAILURE() << language << " frame " << i << ": " << id << " moved from x " << rect.x0 << ".." << rect.x1
                      << ", y " << rect.y0 << ".." << rect.y1;
      }
    }
  }
  test::staged_work(app).pending_load.reset();
  std::printf("pictures: %s\n", shots.string().c_str());
}

// Nothing moves under the pointer when the show changes what the top panel
// holds: the first song loaded, a song with a long title, the first project
// saved (the recent-files menu appears) and a project opened. At 1280 × 800
// and 800 × 600, in English and German, every clickable item of the panel
// keeps its rectangle from one step to the next (items that appear take
// the room kept for them) and the panel keeps its height.
TEST_F(TopBarTest, SongsAndProjectsNeverMoveTheToolbar) {
  auto h = loaded();
  ASSERT_TRUE(h);
  App& app = h->app();
  session::Session& s = app.session();
  const fs::path shots = fs::path(::testing::TempDir()) / "still_toolbar";
  fs::create_directories(shots);
  audio::DecodedAudio silence;
  silence.rate = 8000;
  silence.samples.assign(2 * 8000 * 70, 0.0f);
  const fs::path song = "/show/songs/encore.mp3";

  // Where each clickable item of the top panel stands, by id and the number
  // of items with that id before it.
  const auto clickable = [&] {
    std::map<std::string, ui::Rect> out;
    std::map<std::string, int> seen;
    const AreaRect& top = app.driver().layout.top;
    for (const ui::RecordedItem& item : h->recorder().items) {
      if (item.kind == ui::ItemKind::Text || item.kind == ui::ItemKind::Header) continue;
      if (item.rect.y0 < top.y || item.rect.y1 > top.y + top.h + 0.5f) continue;
      out[item.id + "#" + std::to_string(seen[item.id]++)] = item.rect;
    }
    return out;
  };

  int step_number = 0;
  for (const auto& [width, height] : {std::pair{1280.0f, 800.0f}, std::pair{800.0f, 600.0f}}) {
    for (const std::string_view language : {"en", "de"}) {
      const std::string where = fmt::format("{} {}x{}", language, width, height);
      h->resize(width, height);
      app.documents().set_language(language);
      ASSERT_TRUE(h->run_until([&] { return app.fonts().in_force() == app.fonts().started(); }, kFramesForAWorker,
                               std::chrono::seconds(60)));
      // No song, no file in the recent list.
      s.player.unload();
      s.song_path.reset();
      s.project.show.items.clear();
      test::staged_prefs(app).recent.clear();
      h->frame();
      h->frame();

      std::map<std::string, ui::Rect> before = clickable();
      float top_height = app.driver().layout.top.h;
      ASSERT_NE(before.find("wifi#0"), before.end()) << where;
      ASSERT_NE(before.find("gpu_saver#0"), before.end()) << where;
      // Every item seen before the step stands where it stood; the new ones
      // join the picture.
      const auto still = [&](std::string_view step) {
        h->frame();
        h->frame();
        SCOPED_TRACE(where + ", " + std::string(step));
        EXPECT_EQ(app.driver().layout.top.h, top_height);
        const std::map<std::string, ui::Rect> now = clickable();
        for (const auto& [id, rect] : before) {
          // An item may go with its subject (a project without the song);
          // what stays must not move.
          const auto it = now.find(id);
          if (it == now.end()) continue;
          const bool same = it->second.x0 == rect.x0 && it->second.y0 == rect.y0 && it->second.x1 == rect.x1 &&
                            it->second.y1 == rect.y1;
          EXPECT_TRUE(same) << id << " moved from x " << rect.x0 << ".." << rect.x1 << ", y " << rect.y0 << ".."
                            << rect.y1 << " to x " << it->second.x0 << ".." << it->second.x1 << ", y "
                            << it->second.y0 << ".." << it->second.y1;
        }
        EXPECT_NE(now.find("wifi#0"), now.end());
        EXPECT_NE(now.find("gpu_saver#0"), now.end());
        before = now;
        top_height = app.driver().layout.top.h;
        EXPECT_TRUE(h->shot(shots / fmt::format("{:02}_{}_{}.png", step_number++, where, step)));
      };

      // The first song, with a short title.
      s.player.load(silence);
      s.song_path = song;
      s.project.show.items.resize(1);
      s.project.show.items[0].path = song;
      s.project.show.items[0].title = "Intro";
      still("first song");
      ASSERT_NE(before.find("song#0"), before.end());
      ASSERT_NE(before.find("play#0"), before.end());

      // Another song, its title long and of wide letters; the clock past ten
      // minutes.
      s.project.show.items[0].title = "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWW";
      s.player.seek(65.3);
      still("long title");
      const ui::RecordedItem* label = h->recorder().find_id("song");
      ASSERT_NE(label, nullptr);
      EXPECT_NE(label->shown.find("…"), std::string::npos) << label->shown;
      EXPECT_NE(label->shown.find("1:05.3"), std::string::npos) << label->shown;

      // The first project saved, then opened: the recent-files menu comes.
      const fs::path saved = h->config_dir() / fmt::format("show_{}.tarnis.json", step_number);
      h->dialog().answer({saved});
      app.documents().save_project_as(true);
      ASSERT_TRUE(h->run_until([&] { return dialog_answered(*h) && fs::exists(saved); }));
      still("project saved");
      ASSERT_NE(before.find("recent#0"), before.end());
      app.documents().open_path(saved);
      ASSERT_TRUE(h->run_until_loaded());
      still("project opened");
    }
  }
  std::printf("pictures: %s\n", shots.string().c_str());
}

// The lines the top panel's clickable items stand on, the bar's and the
// quick toolbar's apart (the toolbar begins with "view_stage"), told by
// their middles.
struct PanelRows {
  int bar = 0;
  int toolbar = 0;
};
PanelRows panel_rows(test::AppHarness& h) {
  const AreaRect& top = h.app().driver().layout.top;
  const ui::RecordedItem* first = h.recorder().find_id("view_stage");
  if (first == nullptr) return {};
  std::vector<float> bar, toolbar;
  const auto add = [](std::vector<float>& lines, float y) {
    if (std::none_of(lines.begin(), lines.end(), [&](float l) { return std::abs(l - y) < 6.0f; })) lines.push_back(y);
  };
  for (const ui::RecordedItem& item : h.recorder().items) {
    if (item.kind == ui::ItemKind::Text || item.kind == ui::ItemKind::Header) continue;
    if (item.rect.y0 < top.y || item.rect.y1 > top.y + top.h + 0.5f) continue;
    const float middle = (item.rect.y0 + item.rect.y1) * 0.5f;
    add(item.rect.y0 >= first->rect.y0 - 1.0f ? toolbar : bar, middle);
  }
  return {static_cast<int>(bar.size()), static_cast<int>(toolbar.size())};
}

// The quick toolbar stands on one row at the program's own size (1600 ×
// 1000) in every language; at any width the play button keeps its title
// beside it; at 800 × 600 the top panel takes at most half the window. A
// song is loaded, the sample stage has a curtain and effects: every group
// the toolbar can show is there. The rows at 1600, 1280 and 800 wide are
// printed for English, German and Japanese, each kept as a picture.
TEST_F(TopBarTest, ToolbarKeepsToOneRowAndPlayBesideItsTitle) {
  auto h = loaded({.width = 1600.0f, .height = 1000.0f});
  ASSERT_TRUE(h);
  App& app = h->app();
  session::Session& s = app.session();
  audio::DecodedAudio silence;
  silence.rate = 8000;
  silence.samples.assign(2 * 8000 * 70, 0.0f);
  s.player.load(silence);
  s.song_path = "/show/songs/encore.mp3";
  s.project.show.items.resize(1);
  s.project.show.items[0].path = *s.song_path;
  s.project.show.items[0].title = "WWWWWWWWWWWWWWWWWWWWWW";
  s.player.seek(601.3);
  const fs::path shots = fs::path(::testing::TempDir()) / "toolbar_rows";
  fs::create_directories(shots);

  const auto settle = [&](std::string_view code) {
    app.documents().set_language(code);
    ASSERT_TRUE(h->run_until([&] { return app.fonts().in_force() == app.fonts().started(); }, kFramesForAWorker,
                             std::chrono::seconds(60)));
    h->frame();
    h->frame();
  };
  for (const i18n::Language& language : i18n::LANGS) {
    SCOPED_TRACE(language.code);
    h->resize(1600.0f, 1000.0f);
    ASSERT_NO_FATAL_FAILURE(settle(language.code));
    ASSERT_NE(h->recorder().find_id("fire_all"), nullptr);
    ASSERT_NE(h->recorder().find_id("curtain"), nullptr);
    EXPECT_EQ(panel_rows(*h).toolbar, 1);

    // Play and its title on one line at every width.
    for (float width = 1600.0f; width >= 400.0f; width -= 80.0f) {
      h->resize(width, 1000.0f);
      h->frame();
      h->frame();
      const ui::RecordedItem* play = h->recorder().find_id("play");
      const ui::RecordedItem* title = h->recorder().find_id("song");
      ASSERT_NE(play, nullptr) << width;
      ASSERT_NE(title, nullptr) << width;
      EXPECT_NEAR(play->rect.y0, title->rect.y0, 2.0f) << width << ": on one line";
      EXPECT_GT(title->rect.x0, play->rect.x0) << width;
    }

    h->resize(800.0f, 600.0f);
    h->frame();
    h->frame();
    EXPECT_LE(app.driver().layout.top.h, 300.0f);
    if (const std::string_view c = language.code; c == "en" || c == "de" || c == "ja") {
      for (const auto& [width, height] : {std::pair{1600.0f, 1000.0f}, std::pair{1280.0f, 800.0f},
                                          std::pair{800.0f, 600.0f}}) {
        h->resize(width, height);
        h->frame();
        h->frame();
        const PanelRows rows = panel_rows(*h);
        std::printf("%s %.0fx%.0f: bar %d row(s), toolbar %d row(s), top panel %.0f points\n", language.code.data(),
                    width, height, rows.bar, rows.toolbar, app.driver().layout.top.h);
        EXPECT_TRUE(h->shot(shots / fmt::format("{}_{:.0f}.png", language.code, width)));
      }
    }
  }
  std::printf("pictures: %s\n", shots.string().c_str());
}

}  // namespace
}  // namespace tarnis::app
