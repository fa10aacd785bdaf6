// The per-frame driver run headless: pacing as the window sees it, the
// rebuild start, the autosave, the recovery from a failing frame, the GPU
// loss and the received composition size.
#include <gtest/gtest.h>
#include <imgui.h>
#include <stb_image_write.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/pacing.hpp"
#include "app/work/export_job.hpp"
#include "app/work/outputs.hpp"
#include "app_gl/support/app_harness.hpp"
#include "app_gl/support/service_access.hpp"
#include "app_gl/support/quick_render.hpp"
#include "render/renderer.hpp"
#include "scene/sample_stage.hpp"
#include "support/gl/gl_test.hpp"
#include "support/gl/picture.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace tarnis::app {
namespace {

// The clock stands still while a worker runs, and a loaded machine gives
// the frames and the worker the processor in any ratio: a count of frames
// is no measure of the worker's time, so only the wall-clock limit (far
// past any load) bounds a wait for it.
constexpr int kFramesForAWorker = 1'000'000;


using test::AppHarness;

class FrameDriverTest : public test::GlTest {
 protected:
  // A harness showing the sample stage, with its load and first build done.
  // Small and cheaply rendered: a software rasteriser takes seconds for a
  // full-quality view.
  std::unique_ptr<AppHarness> loaded(test::HarnessOptions options = {.width = 480.0f, .height = 270.0f}) {
    return test::load_sample_stage(std::move(options));
  }

  // Whether ImGui drew the window `name` in the last frame (the harness's
  // context stays current between its frames).
  static bool drawn(const char* name) {
    if (ImGui::GetCurrentContext() == nullptr) return false;
    const ImGuiWindow* window = ImGui::FindWindowByName(name);
    return window != nullptr && window->LastFrameActive == ImGui::GetFrameCount();
  }
};

TEST_F(FrameDriverTest, ViewRendersWhenDueAndTheWindowSleepsUntilTheNextRender) {
  auto h = loaded();
  ASSERT_TRUE(h);
  App& app = h->app();
  app.session().project.render.gpu_mode = project::GpuMode::Off;
  app.session().project.render.fps_cap = 30;

  h->advance(1.0);
  h->frame();
  const auto rendered = app.driver().last_view_render;
  EXPECT_EQ(rendered, app.driver().frame_started) << "due after a second";
  EXPECT_NEAR(app.driver().next_repaint.count(), 1.0 / 30.0, 1e-6);
  ASSERT_EQ(h->fake().repaint_delays.back(), app.driver().next_repaint);

  h->advance(0.010);
  h->frame();
  EXPECT_EQ(app.driver().last_view_render, rendered) << "not due 10 ms later";
  EXPECT_NEAR(app.driver().next_repaint.count(), 1.0 / 30.0 - 0.010, 1e-6);

  h->advance(0.030);
  h->frame();
  EXPECT_EQ(app.driver().last_view_render, app.driver().frame_started);
  ASSERT_TRUE(app.driver().render_interval.has_value()) << "kept for the next frame's statistics";
  EXPECT_NEAR(*app.driver().render_interval, 0.040, 1e-4);
  const float smoothed = app.driver().smoothed_fps;
  h->frame();
  EXPECT_FALSE(app.driver().render_interval.has_value()) << "taken once";
  EXPECT_NEAR(app.driver().smoothed_fps, 0.92f * smoothed + 0.08f / 0.040f, 1e-3f);

  app.session().project.render.fps_cap = 0;
  h->frame();
  EXPECT_EQ(app.driver().last_view_render, app.driver().frame_started) << "uncapped: every frame";
  EXPECT_EQ(app.driver().next_repaint.count(), 0.0);
}

TEST_F(FrameDriverTest, TitleNamesTheModelAndIsSentOnlyWhenItChanges) {
  auto h = loaded();
  ASSERT_TRUE(h);
  const std::string expected = "Velmora Stage — " + std::string(scene::kSampleStagePath);
  h->frame();
  h->frame();
  ASSERT_FALSE(h->fake().titles.empty());
  EXPECT_EQ(h->fake().titles.back(), expected);
  EXPECT_EQ(std::count(h->fake().titles.begin(), h->fake().titles.end(), expected), 1);
}

TEST_F(FrameDriverTest, RequestsDuringARebuildGiveExactlyOneMore) {
  auto h = loaded();
  ASSERT_TRUE(h);
  Work& work = test::staged_work(h->app());
  const std::uint64_t generation = work.rebuild_generation;

  work.rebuild_requested = true;
  h->frame();
  ASSERT_TRUE(work.rebuild_running);
  EXPECT_EQ(work.rebuild_generation, generation + 1);
  EXPECT_FALSE(work.rebuild_requested);

  work.rebuild_requested = true;  // two requests while it runs
  work.rebuild_requested = true;
  ASSERT_TRUE(h->run_until([&] { return work.rebuild_generation == generation + 2; }, kFramesForAWorker));
  EXPECT_TRUE(work.rebuild_running);
  ASSERT_TRUE(h->run_until([&] { return !work.rebuild_running; }, kFramesForAWorker));
  for (int i = 0; i < 5; ++i) h->frame();
  EXPECT_EQ(work.rebuild_generation, generation + 2);
  EXPECT_FALSE(work.rebuild_running);
}

TEST_F(FrameDriverTest, RebuildRequestWithoutAModelIsDropped) {
  AppHarness h({.args = {"/nonexistent/folder/missing.skp"}});
  ASSERT_TRUE(h.ok()) << h.error();
  App& app = h.app();
  ASSERT_TRUE(h.run_until([&] { return !app.documents().work().pending_load; }));
  ASSERT_EQ(app.session().model, nullptr);
  const std::uint64_t generation = app.documents().work().rebuild_generation;
  test::staged_work(app).rebuild_requested = true;
  h.frame();
  EXPECT_FALSE(app.documents().work().rebuild_requested);
  EXPECT_FALSE(app.documents().work().rebuild_running);
  EXPECT_EQ(app.documents().work().rebuild_generation, generation);
}

TEST_F(FrameDriverTest, AutosaveRunsEveryTenSecondsOnlyWithAModel) {
  {
    AppHarness h({.args = {"/nonexistent/folder/missing.skp"}});
    ASSERT_TRUE(h.ok()) << h.error();
    App& app = h.app();
    ASSERT_TRUE(h.run_until([&] { return !app.documents().work().pending_load; }));
    ASSERT_EQ(app.session().model, nullptr);
    for (int i = 0; i < 30; ++i) {
      h.advance(10.0);
      h.frame();
    }
    test::wait_for_autosave(app.documents());
    EXPECT_FALSE(std::filesystem::exists(app.documents().autosave_path())) << "no model, no autosave";
  }

  auto h = loaded();
  ASSERT_TRUE(h);
  App& app = h->app();
  h->advance(10.0);
  h->frame();
  test::wait_for_autosave(app.documents());
  ASSERT_TRUE(std::filesystem::exists(app.documents().autosave_path()));
  const auto saved = app.driver().last_autosave;
  std::filesystem::remove(app.documents().autosave_path());

  h->advance(9.9);
  h->frame();
  test::wait_for_autosave(app.documents());
  EXPECT_FALSE(std::filesystem::exists(app.documents().autosave_path())) << "9.9 s is not 10 whole seconds";
  h->advance(0.1);
  h->frame();
  test::wait_for_autosave(app.documents());
  EXPECT_TRUE(std::filesystem::exists(app.documents().autosave_path()));
  EXPECT_EQ(app.driver().last_autosave - saved, std::chrono::seconds(10));
}

TEST_F(FrameDriverTest, AFailingFrameIsRecoveredAndTheNextFrameDraws) {
  auto h = loaded();
  ASSERT_TRUE(h);
  App& app = h->app();
  const std::string expected_title = h->fake().titles.back();
  test::LogCapture log("tarnis::app");

  app.driver().title_shown.clear();  // the next frame sends the title again
  h->fake().throw_on_title = true;
  h->frame();
  EXPECT_EQ(app.driver().caught_errors, 1u);
  const std::vector<std::string> lines = log.messages();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "recovered from an error in ui: title refused"), lines.end());
  ASSERT_TRUE(app.notifier().toast().has_value());
  EXPECT_EQ(app.notifier().toast()->shown(), "Đã tự xử lý một lỗi (title refused) — app vẫn chạy tiếp.");
  EXPECT_EQ(app.session().status_log.back(), app.notifier().toast()->shown());
  const std::filesystem::path crash = h->config_dir() / "crash_last.txt";
  ASSERT_TRUE(std::filesystem::exists(crash));
  std::stringstream text;
  text << std::ifstream(crash).rdbuf();
  EXPECT_NE(text.str().find("title refused"), std::string::npos) << text.str();
  EXPECT_FALSE(h->fake().repaint_delays.empty()) << "a failed frame still asks for the next";

  h->frame();  // failing again: one toast and one count per failing frame
  EXPECT_EQ(app.driver().caught_errors, 2u);

  h->fake().throw_on_title = false;
  h->advance(1.0);
  h->frame();
  EXPECT_EQ(app.driver().caught_errors, 2u);
  EXPECT_EQ(app.driver().title_shown, expected_title);
  EXPECT_EQ(app.driver().last_view_render, app.driver().frame_started);
  EXPECT_TRUE(drawn("stage"));
}

TEST_F(FrameDriverTest, LostGpuSavesOnceThenShowsOnlyTheDialog) {
  auto h = loaded();
  ASSERT_TRUE(h);
  App& app = h->app();
  std::filesystem::remove(app.documents().autosave_path());
  const std::size_t titles = h->fake().titles.size();

  test::stage_device_lost(app);
  h->advance(1.0);
  h->frame();
  EXPECT_TRUE(app.driver().saved_after_gpu_loss);
  EXPECT_TRUE(std::filesystem::exists(app.documents().autosave_path()));
  EXPECT_TRUE(drawn("gpu_lost"));
  EXPECT_FALSE(drawn("stage"));

  std::filesystem::remove(app.documents().autosave_path());
  const auto rendered = app.driver().last_view_render;
  app.driver().title_shown.clear();
  for (int i = 0; i < 3; ++i) {
    h->advance(20.0);
    h->frame();
  }
  test::wait_for_autosave(app.documents());
  EXPECT_FALSE(std::filesystem::exists(app.documents().autosave_path())) << "one save only, and no autosave";
  EXPECT_EQ(app.driver().last_view_render, rendered);
  EXPECT_EQ(h->fake().titles.size(), titles);
  EXPECT_TRUE(drawn("gpu_lost"));
  EXPECT_FALSE(drawn("stage"));
}

TEST_F(FrameDriverTest, ReceivedCompSizeBecomesTheProjectsWhenItDiffers) {
  auto h = loaded();
  ASSERT_TRUE(h);
  App& app = h->app();
  session::Session& s = app.session();
  s.main_input.reset();  // the sizes below are what "arrived"
  s.project.comp_size = {1920, 1080};
  app.documents().pixel_map_layout().laid_out_automatically();
  using Size = std::array<std::uint32_t, 2>;

  struct Case {
    const char* what;
    project::CompSource source;
    std::pair<std::uint32_t, std::uint32_t> received;
    Size comp;
    bool logged;
  };
  const Case cases[] = {
      {"same size", project::ImageFile{"a.png"}, {1920, 1080}, {1920, 1080}, false},
      {"test pattern", project::TestPattern{}, {3840, 2160}, {1920, 1080}, false},
      {"different", project::ImageFile{"a.png"}, {3840, 2160}, {3840, 2160}, true},
      {"hostile", project::ImageFile{"a.png"}, {100000, 3}, {16384, 16}, true},
      {"hostile again: no change", project::ImageFile{"a.png"}, {100000, 3}, {16384, 16}, false},
  };
  for (const Case& c : cases) {
    s.project.source = c.source;
    s.main_size = c.received;
    const std::size_t log_lines = s.status_log.size();
    h->frame();
    EXPECT_EQ(s.project.comp_size, c.comp) << c.what;
    EXPECT_EQ(s.status_log.size(), log_lines + (c.logged ? 1 : 0)) << c.what;
  }
  EXPECT_EQ(s.status_log.back(), "Comp thật 16384×16: đã xếp lại pixel map tự động");

  app.documents().pixel_map_layout().placed_by_hand();  // laid out by hand: size only
  s.main_size = std::pair{1280u, 720u};
  const std::size_t log_lines = s.status_log.size();
  h->frame();
  EXPECT_EQ(s.project.comp_size, (Size{1280, 720}));
  EXPECT_EQ(s.status_log.size(), log_lines);
}

TEST_F(FrameDriverTest, HiddenWindowTicksWithoutRenderingWhenNothingConsumesTheView) {
  auto h = loaded();
  ASSERT_TRUE(h);
  App& app = h->app();
  h->frame();
  const auto rendered = app.driver().last_view_render;
  h->fake().is_minimized = true;
  for (int i = 0; i < 4; ++i) {
    h->advance(0.25);
    h->frame();
    EXPECT_EQ(h->fake().repaint_delays.back(), Seconds(0.25));
  }
  EXPECT_EQ(app.driver().last_view_render, rendered);
}

TEST_F(FrameDriverTest, HiddenWindowKeepsRenderingForAnEnabledOutput) {
  auto h = loaded();
  ASSERT_TRUE(h);
  App& app = h->app();
  project::Project& p = app.session().project;
  p.render.gpu_mode = project::GpuMode::Off;
  p.render.fps_cap = 0;
  p.ndi_out.outputs.resize(1);
  p.ndi_out.outputs[0].enabled = true;
  p.ndi_out.outputs[0].fps = 30.0f;
  h->frame();
  h->fake().is_minimized = true;

  int renders = 0;
  for (int i = 0; i < 30; ++i) {  // one second at the output's pace
    h->advance(1.0 / 30.0);
    app.driver().new_view_frame = false;
    h->frame();
    if (app.driver().new_view_frame) ++renders;
    EXPECT_NEAR(h->fake().repaint_delays.back().count(), 1.0 / 30.0, 1e-9);
  }
  // Without a cap the hidden view renders at least 15 times a second:
  // every other frame of a 30 fps output.
  EXPECT_GE(renders, 14);
  EXPECT_LE(renders, 16);
}

// The user closed the window while a frame ran: the window loop ends after
// it, so the frame renders nothing more, neither the view (shown or hidden)
// nor an export frame; the same frame without the close does.
TEST_F(FrameDriverTest, AFrameThatSeesTheCloseRendersNothingMore) {
  auto h = loaded();
  ASSERT_TRUE(h);
  App& app = h->app();
  project::Project& p = app.session().project;
  p.render.gpu_mode = project::GpuMode::Off;
  p.render.fps_cap = 0;  // a shown view renders every frame
  p.ndi_out.outputs.resize(1);  // a hidden one for the output
  p.ndi_out.outputs[0].enabled = true;
  p.ndi_out.outputs[0].fps = 30.0f;
  h->frame();
  const auto next_frame = [&](bool hidden, bool closed) {
    h->fake().is_minimized = hidden;
    h->fake().close_pending = closed;
    h->advance(0.1);
    app.driver().new_view_frame = false;
    h->frame();
    h->fake().close_pending = false;
  };
  for (const bool hidden : {false, true}) {
    SCOPED_TRACE(hidden ? "hidden" : "shown");
    next_frame(hidden, true);
    EXPECT_FALSE(app.driver().new_view_frame);
    next_frame(hidden, false);
    EXPECT_TRUE(app.driver().new_view_frame);
  }

  // An export: one output frame per frame, shown or hidden, but none in the
  // frame that saw the close.
  p.ndi_out.outputs.clear();
  project::ExportSettings& settings = p.timeline.export_;
  settings.width = 320;
  settings.height = 240;
  settings.samples = 1;
  h->fake().is_minimized = false;
  ASSERT_TRUE(h->run_until([&] { return app.session().screens_have_pictures(); }, 2000, std::chrono::seconds(60),
                           1.0 / 30.0));
  // A run waits for the show's shadow maps before its first frame.
  ASSERT_TRUE(h->run_until([&] { return !app.session().shadow_maps_coming(std::chrono::milliseconds(20)); }, 100000,
                           std::chrono::seconds(60)));
  test::TempDir dir("tarnis-close-export");
  const auto png = static_cast<std::uint8_t>(project::ExportFormat::PngSequence);
  ASSERT_EQ(app.outputs().start_export(false, png, dir.path() / "close.png"), std::nullopt);
  const auto progress = [&] { return std::pair(app.outputs().export_job()->frame, app.outputs().export_job()->sample); };
  for (const bool hidden : {false, true}) {
    SCOPED_TRACE(hidden ? "hidden" : "shown");
    ASSERT_TRUE(app.outputs().export_job());
    const auto before = progress();
    next_frame(hidden, true);
    ASSERT_TRUE(app.outputs().export_job());
    EXPECT_EQ(progress(), before);
    next_frame(hidden, false);
    ASSERT_TRUE(app.outputs().export_job());
    EXPECT_NE(progress(), before);
  }
  app.outputs().stop_export("test");
}

TEST_F(FrameDriverTest, SessionRequestsAndDroppedFilesAreServed) {
  auto h = loaded();
  ASSERT_TRUE(h);
  App& app = h->app();
  test::raise_show_events(app.session(), {.curtain = true, .song_ended = true});  // no song list: nothing to play next
  h->fake().dropped = {"/somewhere/notes.xyz"};
  h->frame();
  EXPECT_FALSE(app.session().show_events().curtain);
  EXPECT_FALSE(app.session().show_events().song_ended);
  ASSERT_TRUE(app.notifier().toast().has_value());
  EXPECT_NE(app.notifier().toast()->shown().find("notes.xyz"), std::string::npos) << app.notifier().toast()->shown();
}

// The window's picture of one frame as ImGui drew it, top row first, and a
// PNG of it in the test's temporary folder to look at.
std::vector<std::uint8_t> window_picture(int w, int h, const std::string& png_name) {
  app::Screenshot shot = test::draw_imgui_picture(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
  const std::string path = ::testing::TempDir() + png_name;
  stbi_write_png(path.c_str(), w, h, 4, shot.rgba.data(), w * 4);
  std::printf("picture of the window: %s\n", path.c_str());
  return std::move(shot.rgba);
}

// Mean brightness of rows [y0, y1) of a top-first picture.
double mean_of_rows(const std::vector<std::uint8_t>& rgba, int w, int y0, int y1) {
  double sum = 0.0;
  for (int y = y0; y < y1; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) sum += rgba[(static_cast<std::size_t>(y) * w + x) * 4 + c];
  return sum / (3.0 * w * (y1 - y0));
}

TEST_F(FrameDriverTest, WindowShowsTheStageUprightBetweenTheTopPanelAndTheStatusBar) {
  // The view drawn at its full size: its pixels are compared with the window's.
  auto h = loaded({.width = 960.0f, .height = 540.0f, .view_scale = std::nullopt});
  ASSERT_TRUE(h);
  App& app = h->app();
  app.panels().window<LeftPanel>().open = false;  // the view spans the window's width
  app.panels().window<PixelMapPanel>().open = false;     // and its height
  h->advance(2.0);
  h->frame();
  const float bar = app.driver().status_bar_height;
  const std::vector<std::uint8_t> window = window_picture(960, 540, "frame_driver_window.png");
  EXPECT_EQ(app.driver().view_width, 960u);
  const float top = app.driver().layout.top.h;
  EXPECT_EQ(app.driver().view_height, static_cast<std::uint32_t>(std::lround(540.0f - bar - top)));

  // The view's picture as the renderer left it, row 0 first: ImGui must
  // show row 0 at the top, so the window's top rows match it and not its
  // bottom rows.
  const std::shared_ptr<render::gpu::Texture> output = app.session().renderer().output();
  ASSERT_TRUE(output);
  ASSERT_EQ(output->desc().width, app.driver().view_width);
  const std::vector<std::uint8_t> view = test::read_rgba8(*output);
  test::write_png("frame_driver_view.png", *output);
  const int vw = static_cast<int>(output->desc().width);
  const int vh = static_cast<int>(output->desc().height);
  const int band = vh / 8;
  const double view_top = mean_of_rows(view, vw, 0, band);
  const double view_bottom = mean_of_rows(view, vw, vh - band, vh);
  ASSERT_GT(std::abs(view_top - view_bottom), 3.0) << "the picture needs a top and a bottom that differ";
  const int view_y = static_cast<int>(std::lround(top));
  const double window_top = mean_of_rows(window, 960, view_y, view_y + band);
  EXPECT_LT(std::abs(window_top - view_top), std::abs(window_top - view_bottom));
}

}  // namespace
}  // namespace tarnis::app
