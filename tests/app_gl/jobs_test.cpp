// The job channel as the App applies it: order, stale rebuilds, dialogs and
// map pictures.
#include <gtest/gtest.h>

#include <stb_image_write.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "app/pixel_map_panel.hpp"
#include "app_gl/support/app_harness.hpp"
#include "app_gl/support/service_access.hpp"
#include "app_gl/support/open_fixtures.hpp"
#include "i18n/i18n.hpp"
#include "ledmap/pdf_writer.hpp"
#include "render/gpu.hpp"
#include "session/session.hpp"
#include "support/gl/gl_test.hpp"
#include "support/skp_writer.hpp"
#include "support/temp_dir.hpp"

namespace tarnis::app {
namespace {

class JobsTest : public test::GlTest {
 protected:
  // A harness whose first document is a small stage model, loaded.
  std::unique_ptr<test::AppHarness> loaded_harness() {
    test::write_stage_skp(dir_ / "stage.skp");
    auto h = std::make_unique<test::AppHarness>(test::HarnessOptions{.args = {(dir_ / "stage.skp").string()}});
    EXPECT_TRUE(h->ok()) << h->error();
    if (h->ok()) {
      EXPECT_TRUE(test::pump_loaded(h->app()));
    }
    return h;
  }

  test::TempDir dir_;
};

TEST_F(JobsTest, TwoResultsQueuedTogetherAreBothAppliedInOrder) {
  auto h = loaded_harness();
  App& app = h->app();
  test::staged_work(app).led_map_loading = true;
  test::staged_work(app).pending_song = "b.mp3";
  test::post_answer(app.documents(), LedMapRead{"a.pdf", ledmap::MapError(util::Error("bad map"))});
  test::post_answer(app.documents(), SongDecoded{"b.mp3", util::Error("bad song"), std::nullopt, false});
  app.documents().poll_jobs();

  EXPECT_FALSE(app.documents().work().led_map_loading);
  EXPECT_FALSE(app.documents().work().pending_song);
  const auto& log = app.session().status_log;
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], "Lỗi đọc map a.pdf: bad map");
  EXPECT_EQ(log.back(), "Lỗi đọc nhạc b.mp3: bad song");
  ASSERT_TRUE(app.notifier().toast());
  EXPECT_EQ(app.notifier().toast()->shown(), "Lỗi đọc nhạc b.mp3: bad song");
}

TEST_F(JobsTest, RebuildOfAnOlderGenerationIsDropped) {
  auto h = loaded_harness();
  App& app = h->app();
  session::Session& s = app.session();
  const auto other = std::make_shared<const skp::SkpModel>(*s.source_model);
  const auto built = [&] { return std::make_shared<scene::Scene>(session::build_show(*other, s.project)); };

  struct Case {
    const char* name;
    std::uint64_t generation;
    bool applied;
  };
  const std::uint64_t current = app.documents().work().rebuild_generation;
  const Case cases[] = {{"a new model was loaded since", current - 1, false}, {"current", current, true}};
  for (const Case& c : cases) {
    const auto model_before = s.model;
    const auto version_before = app.documents().work().scene_version;
    test::staged_work(app).rebuild_running = true;
    test::post_answer(app.documents(), ShowBuilt{built(), other, c.generation});
    app.documents().poll_jobs();
    EXPECT_FALSE(app.documents().work().rebuild_running) << c.name;
    EXPECT_EQ(s.model == other, c.applied) << c.name;
    EXPECT_EQ(app.documents().work().scene_version, version_before + (c.applied ? 1 : 0)) << c.name;
    if (!c.applied) {
      EXPECT_EQ(s.model, model_before) << c.name;
    }
  }
}

TEST_F(JobsTest, RebuildWorkerAppliesTheEditsAndAnswersForItsGeneration) {
  auto h = loaded_harness();
  App& app = h->app();
  session::Session& s = app.session();
  const auto version_before = app.documents().work().scene_version;
  // Edits changed: the worker applies them itself (none here: the same model).
  ++test::staged_work(app).rebuild_generation;
  test::staged_work(app).rebuild_running = true;
  app.documents().start_rebuild_job(false);
  ASSERT_TRUE(test::pump(app, [&] { return !app.documents().work().rebuild_running; }));
  EXPECT_EQ(app.documents().work().scene_version, version_before + 1);
  EXPECT_EQ(s.model, s.source_model);
  EXPECT_TRUE(s.scene);
}

TEST_F(JobsTest, DialogAnswers) {
  auto h = loaded_harness();
  App& app = h->app();
  const auto song = dir_ / "tone.wav";
  test::write_wav(song);

  // A cancelled dialog only clears dialog_open.
  h->dialog().answer_cancelled();
  const auto log_size = app.session().status_log.size();
  const auto project_before = app.session().project;
  app.documents().open_file_dialog({DialogPurpose::Songs}, {}, platform::DialogMode::PickFiles);
  EXPECT_TRUE(app.documents().work().dialog_open);
  // A second request while one is open is dropped.
  app.documents().open_file_dialog({DialogPurpose::OpenFile}, {}, platform::DialogMode::PickFile);
  ASSERT_TRUE(test::pump(app, [&] { return !app.documents().work().dialog_open; }));
  EXPECT_EQ(app.session().status_log.size(), log_size);
  EXPECT_EQ(app.session().project, project_before);
  ASSERT_EQ(h->dialog().calls().size(), 1u);
  EXPECT_EQ(h->dialog().calls()[0].mode, platform::DialogMode::PickFiles);

  // No dialog program: the log says how to open files instead.
  h->dialog().answer_unavailable();
  app.documents().open_file_dialog({DialogPurpose::OpenFile}, {}, platform::DialogMode::PickFile);
  ASSERT_TRUE(test::pump(app, [&] { return !app.documents().work().dialog_open; }));
  EXPECT_EQ(test::last_log(app),
            "Không có hộp thoại chọn file (cần zenity hoặc kdialog): hãy mở file bằng dòng lệnh hoặc kéo thả vào "
            "cửa sổ");
  EXPECT_EQ(app.session().project, project_before);

  // Picked songs are added to the play list.
  h->dialog().answer({song});
  app.documents().open_file_dialog({DialogPurpose::Songs}, {}, platform::DialogMode::PickFiles);
  ASSERT_TRUE(test::pump(app, [&] { return !app.documents().work().dialog_open; }));
  ASSERT_EQ(app.session().project.show.items.size(), 1u);
  EXPECT_EQ(app.session().project.show.items[0].path, song);
}

TEST_F(JobsTest, SaveStillWritesThePendingSnapshotOnce) {
  auto h = loaded_harness();
  App& app = h->app();
  test::staged_work(app).pending_snapshot = RgbaPicture{2, 1, {255, 0, 0, 255, 0, 0, 255, 255}};
  const auto path = dir_ / "still.png";
  h->dialog().answer({path});
  app.documents().open_file_dialog({DialogPurpose::SaveStill}, {}, platform::DialogMode::Save);
  ASSERT_TRUE(test::pump(app, [&] { return !app.documents().work().dialog_open; }));
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_FALSE(app.documents().work().pending_snapshot);
  EXPECT_EQ(test::last_log(app), "Đã lưu ảnh " + path.string());
}

TEST_F(JobsTest, LargeMapPictureArrivesCappedAsTexture) {
  auto h = loaded_harness();
  App& app = h->app();
  const auto path = dir_ / "map.png";
  std::vector<std::uint8_t> px(10000u * 2000u * 4u, 200);
  ASSERT_NE(stbi_write_png(path.string().c_str(), 10000, 2000, 4, px.data(), 10000 * 4), 0);
  app.documents().start_map_picture(path);
  EXPECT_EQ(app.documents().work().pending_map_picture, path);
  ASSERT_TRUE(test::pump(app, [&] { return app.screen_map().map_picture_texture != nullptr; }));
  EXPECT_EQ(app.screen_map().map_picture_texture->desc().width, 4096u);
  EXPECT_EQ(app.screen_map().map_picture_texture->desc().height, 819u);
  EXPECT_FALSE(app.documents().work().pending_map_picture);
}

TEST_F(JobsTest, LedMapIsInstalledAndItsWindowsOpened) {
  auto h = loaded_harness();
  App& app = h->app();
  // A map drawing: one red region on black.
  std::vector<std::uint8_t> px(200u * 100u * 4u, 0);
  for (std::uint32_t y = 20; y < 80; ++y) {
    for (std::uint32_t x = 30; x < 170; ++x) {
      px[(y * 200u + x) * 4u] = 255;
    }
  }
  for (std::size_t i = 3; i < px.size(); i += 4) px[i] = 255;
  const auto path = dir_ / "map.png";
  ASSERT_NE(stbi_write_png(path.string().c_str(), 200, 100, 4, px.data(), 200 * 4), 0);
  app.documents().pixel_map_layout().laid_out_automatically();
  app.panels().window<PixelMapPanel>().open = false;

  app.documents().load_led_map(path);
  EXPECT_TRUE(app.documents().work().led_map_loading);
  ASSERT_TRUE(test::pump(app, [&] { return !app.documents().work().led_map_loading; }));
  ASSERT_TRUE(app.session().project.led_map) << test::last_log(app);
  EXPECT_FALSE(app.documents().pixel_map_layout().automatic());
  EXPECT_EQ(app.screen_map().pixel_map_comp, 0u);
  EXPECT_TRUE(app.pixel_map_panel().state().show_map);
  EXPECT_TRUE(app.panels().window<PixelMapPanel>().open);
  EXPECT_EQ(test::last_log(app).rfind("Map LED 200×100: tìm thấy ", 0), 0u) << test::last_log(app);
  EXPECT_TRUE(std::filesystem::exists(h->config_dir() / "maps"));
}

// A map that finds nothing replaces nothing; a new map names the screens
// that sat on the old map's regions and have none on the new one.
TEST_F(JobsTest, AMapWithoutRegionsIsRefusedAndANewMapNamesTheScreensItLeaves) {
  auto h = loaded_harness();
  App& app = h->app();
  session::Session& s = app.session();
  // A red box at `x` on black, 200 × 100.
  const auto write_map = [&](const char* name, int x, bool box) {
    std::vector<std::uint8_t> px(200u * 100u * 4u, 0);
    for (int y = 20; y < 80 && box; ++y) {
      for (int i = x; i < x + 60; ++i) px[(static_cast<std::size_t>(y) * 200u + static_cast<std::size_t>(i)) * 4u] = 255;
    }
    for (std::size_t i = 3; i < px.size(); i += 4) px[i] = 255;
    const auto path = dir_ / name;
    EXPECT_NE(stbi_write_png(path.string().c_str(), 200, 100, 4, px.data(), 200 * 4), 0);
    return path;
  };
  const auto load = [&](const std::filesystem::path& path) {
    app.documents().load_led_map(path);
    return test::pump(app, [&] { return !app.documents().work().led_map_loading; });
  };
  ASSERT_TRUE(load(write_map("good.png", 20, true)));
  ASSERT_TRUE(s.project.led_map) << test::last_log(app);
  ASSERT_FALSE(s.project.screens.empty());
  // A screen of another comp placed on the map's region by hand: the new
  // map's assignment leaves it where it is.
  s.project.screens[0].input = 1;
  s.project.screens[0].rect = s.project.led_map->regions[0].rect;
  const project::Project before = s.project;

  const auto black = write_map("black.png", 0, false);
  ASSERT_TRUE(load(black));
  EXPECT_EQ(test::last_log(app), "Lỗi đọc map " + black.string() +
                                     ": không tìm thấy vùng màn LED nào trên map (chỉ có nền?) — map, comp và các "
                                     "màn giữ nguyên");
  EXPECT_EQ(s.project.led_map, before.led_map);
  EXPECT_EQ(s.project.comp_size, before.comp_size);
  EXPECT_EQ(s.project.screens, before.screens);

  ASSERT_TRUE(load(write_map("moved.png", 120, true)));
  ASSERT_NE(s.project.led_map, before.led_map);
  const std::string log = test::last_log(app);
  EXPECT_NE(log.find(" · Màn không còn vùng trên map mới (giữ vùng cũ): " + s.project.screens[0].name), std::string::npos)
      << log;
}

// A map read fails on a worker; its notice follows a language switch made
// while it is shown, every line of it.
TEST_F(JobsTest, MapErrorFollowsALanguageSwitch) {
  auto h = loaded_harness();
  App& app = h->app();
  struct Restore {
    ~Restore() { i18n::set_language("vi"); }
  } restore;
  const auto path = dir_ / "empty.pdf";
  { std::ofstream(path, std::ios::binary) << test::pdf_document(std::nullopt); }
  i18n::set_language("de");
  app.documents().load_led_map(path);
  ASSERT_TRUE(test::pump(app, [&] { return !app.documents().work().led_map_loading; }));
  ASSERT_TRUE(app.notifier().toast());
  EXPECT_EQ(app.notifier().toast()->shown(), "Fehler beim Lesen der Map " + path.string() + ": PDF enthält keine Seiten");
  i18n::set_language("en");
  EXPECT_EQ(app.notifier().toast()->shown(), "Error reading map " + path.string() + ": the PDF has no pages");
}

TEST_F(JobsTest, ModelThatCannotBeReadIsReportedWithItsPath) {
  auto h = loaded_harness();
  App& app = h->app();
  const auto model_before = app.session().model;
  const auto missing = dir_ / "gone.skp";
  app.documents().open_path(missing);
  EXPECT_TRUE(app.documents().work().pending_load);
  ASSERT_TRUE(test::pump(app, [&] { return !app.documents().work().pending_load; }));
  EXPECT_EQ(app.session().model, model_before);
  EXPECT_EQ(test::last_log(app).rfind("Lỗi đọc " + missing.string() + ": đọc " + missing.string(), 0), 0u)
      << test::last_log(app);
}

// Opening another model while one still reads: the first load is cancelled
// and stops reading; only the second is installed, and nothing about the
// first is reported, neither as a failure nor in the status log.
TEST_F(JobsTest, AnOpenSupersedingAReadingLoadStopsItUnreported) {
  auto h = loaded_harness();
  App& app = h->app();
  test::write_file(dir_ / "big.skp", test::write_skp(test::grid_model(200, 600)));
  test::write_stage_skp(dir_ / "other.skp", "Other Wall");
  const std::size_t log_before = app.session().status_log.size();

  app.documents().open_path(dir_ / "big.skp");
  const JobHandle first = app.documents().work().model_load;
  ASSERT_TRUE(first.running());
  app.documents().open_path(dir_ / "other.skp");
  EXPECT_TRUE(first.cancelled());
  EXPECT_FALSE(app.documents().work().model_load.cancelled());

  ASSERT_TRUE(test::pump(app, [&] { return app.documents().work().loads_in_flight == 0 && !app.documents().work().pending_load; }));
  // The first load's answer is in, sent just before its body returned; the
  // handle sees that return a moment later.
  for (int i = 0; i < 20000 && first.running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(first.running()) << "the superseded load's body never returned after its answer";
  EXPECT_FALSE(app.documents().work().open_failure);
  ASSERT_TRUE(app.session().source_model);
  EXPECT_LT(app.session().source_model->definition_count, 200u) << "the superseded model was installed";
  const auto& log = app.session().status_log;
  for (std::size_t i = log_before; i < log.size(); ++i) {
    EXPECT_EQ(log[i].find("big.skp"), std::string::npos) << log[i];
    EXPECT_EQ(log[i].find("Lỗi"), std::string::npos) << log[i];
  }
}

// The window closed while a model's first build ran on the interface
// thread: the build gives up at the next question between its steps, the
// model stays loaded without a show of its own, and the screens set up for
// it are taken back, so the exit save holds none of the unfinished set-up.
// Asked never to stop, the same open builds and shows the model.
TEST_F(JobsTest, ACloseDuringAFirstBuildStopsItBetweenSteps) {
  auto h = loaded_harness();
  App& app = h->app();
  ASSERT_EQ(app.session().scene->screens.size(), 1u);
  const float shown_width = app.session().scene->screens[0].size.x;
  // Stages whose wall is wider than the shown one's, so a show of theirs is
  // told apart from it.
  for (const char* name : {"a.skp", "b.skp"}) {
    constexpr double kInch = 1.0 / 0.0254;
    test::SkpSpec spec;
    const auto tag = spec.add_tag("LED Wall");
    spec.root.add_box(glm::dvec3(-8, -6, -0.2) * kInch, glm::dvec3(8, 6, 0) * kInch);
    spec.root.add_quad(glm::dvec3(-5, 2, 1) * kInch, glm::dvec3(5, 2, 1) * kInch, glm::dvec3(5, 2, 4.5) * kInch,
                       glm::dvec3(-5, 2, 4.5) * kInch, {.tag = tag});
    test::write_file(dir_ / name, test::write_skp(spec));
  }
  const auto arrives = [&](const std::filesystem::path& path) {
    app.documents().open_path(path);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (app.documents().work().model_load.running() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return !app.documents().work().model_load.running();
  };

  int n = 0;
  // 1: the close came before the build began; the others part-way.
  for (const int close_at : {1, 2, 4, 7}) {
    SCOPED_TRACE(close_at);
    const std::filesystem::path path = dir_ / (n++ % 2 == 0 ? "a.skp" : "b.skp");
    ASSERT_TRUE(arrives(path));
    int asked = 0;
    app.documents().poll_jobs([&] { return ++asked >= close_at; });
    EXPECT_EQ(asked, close_at) << "the build went on asking after the close";
    ASSERT_TRUE(app.session().model);
    EXPECT_EQ(app.session().project.skp_path, path) << "the model is not loaded";
    ASSERT_EQ(app.session().scene->screens.size(), 1u);
    EXPECT_EQ(app.session().scene->screens[0].size.x, shown_width) << "a part-built show was installed";
    EXPECT_TRUE(app.session().project.screens.empty()) << "the set-up of an unbuilt show stayed";
    EXPECT_FALSE(app.documents().work().pending_load);

    app.documents().save_state(true);
    const auto saved = project::Project::load(app.documents().autosave_path());
    ASSERT_TRUE(saved) << saved.error().text();
    EXPECT_EQ(saved->skp_path, path);
    EXPECT_TRUE(saved->screens.empty());
  }

  ASSERT_TRUE(arrives(dir_ / "a.skp"));
  app.documents().poll_jobs([] { return false; });
  ASSERT_TRUE(app.session().scene);
  EXPECT_EQ(app.session().project.skp_path, dir_ / "a.skp");
  ASSERT_EQ(app.session().project.screens.size(), 1u);
  ASSERT_EQ(app.session().scene->screens.size(), 1u);
  EXPECT_GT(app.session().scene->screens[0].size.x, shown_width + 1.0f);
}

}  // namespace
}  // namespace tarnis::app
