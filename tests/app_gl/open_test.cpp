// Opening files through the App: kinds by extension, projects with moved or
// missing models, models opened on their own, songs, and the own file.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app_gl/support/app_harness.hpp"
#include "app_gl/support/service_access.hpp"
#include "app_gl/support/open_fixtures.hpp"
#include "scene/sample_stage.hpp"
#include "support/gl/gl_test.hpp"
#include "support/skp_writer.hpp"
#include "support/temp_dir.hpp"
#include "app/work/object_editing.hpp"

namespace tarnis::app {
namespace {

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool log_has(const App& app, std::string_view start) {
  for (const std::string& line : app.session().status_log) {
    if (line.rfind(start, 0) == 0) return true;
  }
  return false;
}

// Screens of one project need rules of their own: repeats are removed when
// the project is applied.
project::ScreenConfig screen_named(std::string name) {
  project::ScreenConfig screen;
  screen.rules = {project::TagRule{name}};
  screen.name = std::move(name);
  screen.rect = {100, 100, 400, 300};
  return screen;
}

const std::filesystem::path kSample{std::string(scene::kSampleStagePath)};

class OpenTest : public test::GlTest {
 protected:
  void SetUp() override {
    test::GlTest::SetUp();
    if (IsSkipped()) return;
    test::write_stage_skp(dir_ / "stage.skp");
    test::write_stage_skp(dir_ / "other.skp", "LED Other");
  }

  // A harness whose first document is `first`, loaded.
  std::unique_ptr<test::AppHarness> harness(const std::filesystem::path& first) {
    auto h = std::make_unique<test::AppHarness>(test::HarnessOptions{.args = {first.string()}});
    EXPECT_TRUE(h->ok()) << h->error();
    if (h->ok()) {
      EXPECT_TRUE(test::pump_loaded(h->app()));
    }
    return h;
  }

  // A project of two screens of its own for `model`, saved at `path`.
  project::Project save_project(const std::filesystem::path& path, const std::filesystem::path& model) {
    project::Project p;
    p.skp_path = model;
    p.screens = {screen_named("Left"), screen_named("Right")};
    p.edits.objects.push_back({.path = {1, 2}, .hidden = true});
    EXPECT_TRUE(p.save(path));
    return p;
  }

  test::TempDir dir_;
};

TEST_F(OpenTest, KindsByExtension) {
  auto h = harness(dir_ / "stage.skp");
  App& app = h->app();
  std::filesystem::copy_file(dir_ / "stage.skp", dir_ / "STAGE.SKP");
  save_project(dir_ / "show.TARNIS.JSON", dir_ / "stage.skp");

  app.documents().open_path(dir_ / "STAGE.SKP");
  EXPECT_TRUE(app.documents().work().pending_load);
  ASSERT_TRUE(test::pump_loaded(app));
  EXPECT_EQ(app.session().project.skp_path, dir_ / "STAGE.SKP");

  app.documents().open_path(dir_ / "show.TARNIS.JSON");
  EXPECT_EQ(app.session().own_file, dir_ / "show.TARNIS.JSON");
  ASSERT_TRUE(test::pump_loaded(app));
  EXPECT_EQ(app.session().project.screens.size(), 2u);
  ASSERT_FALSE(app.documents().prefs().recent.empty());
  EXPECT_EQ(app.documents().prefs().recent.front(), dir_ / "show.TARNIS.JSON");

  for (const char* name : {"README", "notes.txt"}) {
    app.documents().open_path(dir_ / name);
    EXPECT_EQ(test::last_log(app), "Không hỗ trợ file: " + (dir_ / name).string()) << name;
    EXPECT_FALSE(app.documents().work().pending_load) << name;
  }
  // An ".xml" is a media server's set-up: imported, here without a file.
  app.documents().open_path(dir_ / "setup.xml");
  EXPECT_EQ(test::last_log(app).rfind("Lỗi đọc XML Resolume: ", 0), 0u) << test::last_log(app);
  EXPECT_FALSE(app.panels().window<ResolumeWindow>().open);

  // A project that does not read changes nothing.
  std::ofstream(dir_ / "broken.json") << "{";
  const auto before = app.session().project;
  app.documents().open_path(dir_ / "broken.json");
  // Named, with the reader's reason.
  EXPECT_EQ(test::last_log(app).rfind("Lỗi đọc project " + (dir_ / "broken.json").string() + ": ", 0), 0u)
      << test::last_log(app);
  EXPECT_EQ(app.session().project, before);
  EXPECT_EQ(app.session().own_file, dir_ / "show.TARNIS.JSON");
}

TEST_F(OpenTest, ProjectFindsItsMovedModelBesideItself) {
  auto h = harness(dir_ / "stage.skp");
  App& app = h->app();
  std::filesystem::create_directories(dir_ / "moved");
  std::filesystem::copy_file(dir_ / "other.skp", dir_ / "moved" / "venue.skp");
  save_project(dir_ / "moved" / "show.tarnis.json", "/no/such/folder/venue.skp");

  app.documents().open_path(dir_ / "moved" / "show.tarnis.json");
  EXPECT_FALSE(app.documents().work().keep_project);
  ASSERT_TRUE(test::pump_loaded(app));
  EXPECT_EQ(app.session().project.skp_path, dir_ / "moved" / "venue.skp");
  EXPECT_EQ(app.session().project.screens.size(), 2u);
}

TEST_F(OpenTest, MissingModelKeepsTheScreensForTheNextModel) {
  auto h = harness(dir_ / "stage.skp");
  App& app = h->app();
  save_project(dir_ / "show.tarnis.json", dir_ / "gone.skp");

  app.documents().open_path(dir_ / "show.tarnis.json");
  EXPECT_TRUE(app.documents().work().keep_project);
  EXPECT_FALSE(app.documents().work().pending_load);
  EXPECT_EQ(test::last_log(app), "Không thấy file SKP: " + (dir_ / "gone.skp").string() +
                                     " — hãy mở file .skp (thiết lập màn LED của project được giữ nguyên)");

  // A model that cannot be read leaves the project waiting.
  app.documents().open_path(dir_ / "gone-too.skp");
  ASSERT_TRUE(test::pump(app, [&] { return !app.documents().work().pending_load; }));
  EXPECT_TRUE(app.documents().work().keep_project);
  EXPECT_EQ(app.session().project.skp_path, dir_ / "gone.skp");

  const auto log_size = app.session().status_log.size();
  app.documents().open_path(dir_ / "other.skp");
  ASSERT_TRUE(test::pump_loaded(app));
  const project::Project& p = app.session().project;
  EXPECT_FALSE(app.documents().work().keep_project);
  EXPECT_EQ(p.skp_path, dir_ / "other.skp");
  ASSERT_EQ(p.screens.size(), 2u);
  EXPECT_EQ(p.screens[0].name, "Left");
  EXPECT_EQ(p.edits.objects.size(), 1u);
  EXPECT_EQ(app.session().own_file, dir_ / "show.tarnis.json");
  for (std::size_t i = log_size; i < app.session().status_log.size(); ++i) {
    EXPECT_EQ(app.session().status_log[i].find("Tự nhận"), std::string::npos);
  }
}

// A model still reading when a project is opened never lands in that
// project, whichever answer comes first: neither into a project whose model
// reads nor into one left waiting for its missing model.
TEST_F(OpenTest, OnlyTheLastOpenLands) {
  save_project(dir_ / "found.tarnis.json", dir_ / "stage.skp");
  save_project(dir_ / "waiting.tarnis.json", dir_ / "gone.skp");
  auto h = harness(dir_ / "stage.skp");
  App& app = h->app();
  const session::Session& s = app.session();
  for (const char* name : {"found.tarnis.json", "waiting.tarnis.json"}) {
    SCOPED_TRACE(name);
    // Several rounds, since either answer may come first.
    for (int round = 0; round < 4; ++round) {
      app.documents().open_path(dir_ / "other.skp");
      app.documents().open_path(dir_ / name);
      ASSERT_TRUE(test::pump(app, [&] { return app.documents().work().loads_in_flight == 0 && !app.documents().work().rebuild_running; }));
      EXPECT_FALSE(app.documents().work().pending_load);
      EXPECT_FALSE(app.documents().work().open_failure);
      EXPECT_EQ(s.own_file, dir_ / name);
      ASSERT_EQ(s.project.screens.size(), 2u);
      EXPECT_EQ(s.project.screens[0].name, "Left");
      EXPECT_EQ(s.project.edits.objects.size(), 1u);
    }
  }
  EXPECT_EQ(s.project.skp_path, dir_ / "gone.skp");
  EXPECT_TRUE(app.documents().work().keep_project);
}

// A rebuild still running when a project opens was made for the project
// before: it never lands in the new one, not even in one left waiting for
// its missing model.
TEST_F(OpenTest, ARebuildForTheOldProjectNeverLandsInTheNewOne) {
  save_project(dir_ / "waiting.tarnis.json", dir_ / "gone.skp");
  auto h = harness(dir_ / "stage.skp");
  App& app = h->app();
  session::Session& s = app.session();
  ASSERT_TRUE(s.scene);
  const std::size_t before = s.scene->screens.size();
  s.project.screens = {screen_named("A"), screen_named("B"), screen_named("C")};
  ASSERT_NE(before, s.project.screens.size());
  ++test::staged_work(app).rebuild_generation;
  test::staged_work(app).rebuild_running = true;
  app.documents().start_rebuild_job(false);
  app.documents().open_path(dir_ / "waiting.tarnis.json");
  ASSERT_TRUE(test::pump(app, [&] { return !app.documents().work().rebuild_running; }));
  EXPECT_EQ(s.own_file, dir_ / "waiting.tarnis.json");
  EXPECT_EQ(s.project.screens.size(), 2u);
  ASSERT_TRUE(s.scene);
  EXPECT_EQ(s.scene->screens.size(), before);
}

TEST_F(OpenTest, ModelIntoAProjectWithScreensKeepsCameraAndScreens) {
  auto h = harness(dir_ / "stage.skp");
  App& app = h->app();
  project::Project p;
  p.skp_path = dir_ / "other.skp";
  p.screens = {screen_named("Kept")};
  app.camera().distance = 7.5f;
  app.camera().yaw = 1.25f;
  const project::Camera camera = app.camera();
  // The view is the project's own; the model's arrival keeps it.
  p.camera = camera;
  const auto log_size = app.session().status_log.size();

  app.documents().apply_project(p, std::nullopt);
  ASSERT_TRUE(test::pump_loaded(app));
  ASSERT_TRUE(test::pump(app, [&] { return app.session().project.skp_path == dir_ / "other.skp"; }));
  EXPECT_EQ(app.camera(), camera);
  ASSERT_EQ(app.session().project.screens.size(), 1u);
  EXPECT_EQ(app.session().project.screens[0].name, "Kept");
  EXPECT_EQ(app.screen_map().selected_screen, std::optional<std::size_t>(0));
  for (std::size_t i = log_size; i < app.session().status_log.size(); ++i) {
    EXPECT_EQ(app.session().status_log[i].find("Tự nhận"), std::string::npos) << app.session().status_log[i];
  }
}

// Opening a model on its own after a project: the project's screens and
// edits go, the model's screens are found anew, and the project's own file
// is forgotten so that exiting does not overwrite it with the new model.
TEST_F(OpenTest, ModelOnItsOwnStartsAfreshAndLeavesTheProjectFileAlone) {
  const auto show = dir_ / "a.tarnis.json";
  save_project(show, dir_ / "stage.skp");
  const std::string saved = read_text(show);
  auto h = harness(show);
  App& app = h->app();
  ASSERT_EQ(app.session().own_file, show);
  ASSERT_EQ(app.session().project.screens.size(), 2u);

  app.documents().open_path(dir_ / "other.skp");
  // Nothing changes before the model has read.
  EXPECT_EQ(app.session().own_file, show);
  ASSERT_TRUE(test::pump(app, [&] { return app.session().project.skp_path == dir_ / "other.skp" && !app.documents().work().pending_load; }));
  EXPECT_FALSE(app.session().own_file);
  const project::Project& p = app.session().project;
  ASSERT_EQ(p.screens.size(), 1u);
  EXPECT_EQ(p.screens[0].name, "LED Other");
  EXPECT_TRUE(p.edits.objects.empty());
  EXPECT_TRUE(log_has(app, "Tự nhận 1 màn (LED / gauze / kabuki) từ tag."));
  EXPECT_TRUE(app.documents().pixel_map_layout().automatic());

  h->exit();
  EXPECT_EQ(read_text(show), saved);
}

// A project whose screens repeat each other's rule lists (20 screens on 7
// lists) opens with the first screen of each list. The user is told how many
// went and why before anything is written, the message stays in the status
// bar until dismissed, and the file keeps its 20 screens: neither this
// session's exit nor the next session, restored from the autosave, writes
// the reduced list over it or over the project opened before it.
TEST_F(OpenTest, RepeatedScreensAreDroppedAloudAndTheirFileIsLeftAlone) {
  const auto good = dir_ / "good.tarnis.json";
  save_project(good, dir_ / "stage.skp");
  const std::string good_text = read_text(good);
  const auto repeated = dir_ / "repeated.tarnis.json";
  project::Project p;
  p.skp_path = dir_ / "stage.skp";
  for (int i = 0; i < 20; ++i) {
    project::ScreenConfig screen = screen_named("LED " + std::to_string(i % 7));
    screen.name = "Wall " + std::to_string(i);
    screen.rect = {static_cast<float>(10 * i), 0, 100, 100};
    p.screens.push_back(std::move(screen));
  }
  ASSERT_TRUE(p.save(repeated));
  const std::string repeated_text = read_text(repeated);
  test::TempDir config("tarnis-open-config");
  {
    test::AppHarness h(test::HarnessOptions{.args = {good.string()}, .config_dir = config.path()});
    ASSERT_TRUE(h.ok()) << h.error();
    App& app = h.app();
    ASSERT_TRUE(test::pump_loaded(app));
    app.documents().save_state(false);
    test::wait_for_autosave(app.documents());
    ASSERT_EQ(app.documents().prefs().last_project, good);

    app.documents().open_path(repeated);
    const std::string said =
        "Đã bỏ 13 màn LED trùng khi mở project: mỗi màn có cùng danh sách quy tắc với một màn trước nó chỉ lặp "
        "lại màn đó. File gốc được giữ nguyên — dùng Lưu thành… để ghi danh sách mới.";
    ASSERT_TRUE(app.documents().work().open_notice);
    EXPECT_EQ(app.documents().work().open_notice->shown(), said);
    EXPECT_EQ(test::last_log(app), said);
    const auto& screens = app.session().project.screens;
    ASSERT_EQ(screens.size(), 7u);
    for (std::size_t i = 0; i < screens.size(); ++i) EXPECT_EQ(screens[i].name, "Wall " + std::to_string(i));
    EXPECT_FALSE(app.session().own_file);
    ASSERT_TRUE(test::pump_loaded(app));

    // Still there after its toast, until dismissed.
    h.advance(9.0);
    h.frame();
    h.frame();
    const ui::RecordedItem* dismiss = h.recorder().find_id("dismiss_open_notice");
    ASSERT_NE(dismiss, nullptr);
    ASSERT_TRUE(h.click_at({(dismiss->rect.x0 + dismiss->rect.x1) / 2, (dismiss->rect.y0 + dismiss->rect.y1) / 2}));
    EXPECT_FALSE(app.documents().work().open_notice);
    h.exit();
  }
  EXPECT_EQ(read_text(repeated), repeated_text);
  EXPECT_EQ(read_text(good), good_text);
  auto autosaved = project::Project::load(config.path() / kAutosaveName);
  ASSERT_TRUE(autosaved);
  EXPECT_EQ(autosaved->screens.size(), 7u);
  {
    test::AppHarness h(test::HarnessOptions{.config_dir = config.path()});
    ASSERT_TRUE(h.ok()) << h.error();
    ASSERT_TRUE(test::pump_loaded(h.app()));
    EXPECT_EQ(h.app().session().project.screens.size(), 7u);
    EXPECT_FALSE(h.app().session().own_file) << "the autosave is no file's project";
    h.exit();
  }
  EXPECT_EQ(read_text(repeated), repeated_text);
  EXPECT_EQ(read_text(good), good_text);
}

// A failed open of a model or a project, by any of the three ways it fails,
// leaves the show as it was: screens, saved views, hidden tags, object edits,
// the undo history, the own file, the recent list and the next autosave. The
// reason stays on show after its toast.
TEST_F(OpenTest, FailedOpenKeepsTheShow) {
  std::ofstream(dir_ / "damaged.skp") << "PK\x03\x04 not an archive at all";
  std::ofstream(dir_ / "damaged.tarnis.json") << "{\"screens\": [";
  const auto show = dir_ / "show.tarnis.json";
  save_project(show, kSample);
  struct Case {
    std::filesystem::path file;
    std::string failure_start;
  };
  const Case cases[] = {
      {dir_ / "damaged.skp", "Lỗi đọc " + (dir_ / "damaged.skp").string() + ": "},
      {dir_ / "missing.skp", "Lỗi đọc " + (dir_ / "missing.skp").string() + ": đọc "},
      {dir_ / "damaged.tarnis.json", "Lỗi đọc project " + (dir_ / "damaged.tarnis.json").string() + ": "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.string());
    auto h = harness(show);
    App& app = h->app();
    session::Session& s = app.session();
    // A session with work in it: an undoable edit, a saved view, a hidden tag.
    app.push_undo("edit");
    s.project.edits.objects.push_back({.path = {3}, .hidden = true});
    s.project.presets.push_back(project::CameraPreset{"Góc 1", app.camera()});
    s.project.tag_hidden["TRUSS"] = true;
    app.camera().distance = 12.5f;
    app.documents().save_state(false);
    test::wait_for_autosave(app.documents());  // the autosave is written on its own thread
    const project::Project before = s.project;
    const std::size_t undo_steps = app.objects().editor().undo.undo_steps().size();
    const auto recent = app.documents().prefs().recent;
    const std::string autosave = read_text(h->config_dir() / kAutosaveName);

    app.documents().open_path(c.file);
    ASSERT_TRUE(test::pump(app, [&] { return !app.documents().work().pending_load; }));
    EXPECT_EQ(s.project, before);
    EXPECT_EQ(app.objects().editor().undo.undo_steps().size(), undo_steps);
    EXPECT_EQ(s.own_file, show);
    EXPECT_EQ(s.project.skp_path, kSample);
    EXPECT_NE(s.model, nullptr);
    EXPECT_EQ(app.documents().prefs().recent, recent);
    EXPECT_EQ(project::AppPrefs::load(h->config_dir() / kPrefsName).recent, recent);
    ASSERT_TRUE(app.documents().work().open_failure);
    EXPECT_EQ(app.documents().work().open_failure->text.rfind(c.failure_start, 0), 0u) << app.documents().work().open_failure->text;
    EXPECT_EQ(test::last_log(app), app.documents().work().open_failure->text);
    app.documents().save_state(false);
    test::wait_for_autosave(app.documents());
    EXPECT_EQ(read_text(h->config_dir() / kAutosaveName), autosave);

    // The next open that succeeds clears the reason; it also may go on the
    // recent list now.
    app.documents().open_path(dir_ / "other.skp");
    ASSERT_TRUE(test::pump(app, [&] { return !app.documents().work().pending_load; }));
    EXPECT_FALSE(app.documents().work().open_failure);
    EXPECT_EQ(app.documents().prefs().recent.front(), dir_ / "other.skp");
    EXPECT_TRUE(s.project.presets.empty());
    EXPECT_TRUE(app.objects().editor().undo.undo_steps().empty());
  }
}

TEST_F(OpenTest, DamagedTextureOpensTheModelAndNamesTheMaterial) {
  // A wall whose material's picture cannot be read: the model opens all the
  // same, and the status log names the material as the model shows it.
  test::SkpSpec spec;
  test::MaterialSpec wood{.name = "PRO_878C_mat_160", .display_name = "Gỗ sồi", .color = {90, 60, 30}};
  wood.texture = test::TextureSpec{.file_name = "e41f.jpg", .picture = {'n', 'o', 't', ' ', 'a', ' ', 'J', 'P', 'G'}};
  const auto m = spec.add_material(wood);
  auto& wall = spec.add_definition("Wall");
  wall.add_quad({0, 0, 0}, {100, 0, 0}, {100, 0, 100}, {0, 0, 100}, {.front_material = m});
  spec.root.place(0);
  test::write_file(dir_ / "damaged_texture.skp", test::write_skp(spec));

  auto h = harness(dir_ / "damaged_texture.skp");
  App& app = h->app();
  ASSERT_NE(app.session().model, nullptr);
  EXPECT_EQ(app.session().model->materials.at(0).color, skp::Rgb(90, 60, 30));
  EXPECT_TRUE(log_has(app, "Không đọc được ảnh của vật liệu \"Gỗ sồi\": vật liệu được vẽ bằng màu trơn."));
}

TEST_F(OpenTest, SampleStageSetsItselfUp) {
  test::AppHarness h;
  ASSERT_TRUE(h.ok()) << h.error();
  App& app = h.app();
  ASSERT_TRUE(test::pump_loaded(app));
  const session::Session& s = app.session();
  EXPECT_FALSE(s.own_file);
  EXPECT_EQ(s.project.skp_path, std::filesystem::path(std::string(scene::kSampleStagePath)));
  ASSERT_FALSE(s.project.screens.empty());
  ASSERT_TRUE(app.notifier().toast());
  const std::string expected = "Tự nhận " + std::to_string(s.project.screens.size()) +
                               " màn (LED / gauze / kabuki) từ tag. Kiểm tra ở tab 'Màn LED'.";
  EXPECT_EQ(app.notifier().toast()->shown().rfind(expected, 0), 0u) << app.notifier().toast()->shown();
  EXPECT_NE(app.notifier().toast()->shown().find(" Đang xem y như SketchUp — bấm '🎭 Sân khấu' (phím V) để xem đèn chạy như đêm diễn."),
            std::string::npos);
  EXPECT_TRUE(s.engine);
  ASSERT_TRUE(s.model_camera());
  EXPECT_EQ(app.camera(), *s.model_camera());
}

TEST_F(OpenTest, AddingSongsAlreadyListedAddsNothingAndLoadsTheFirst) {
  auto h = harness(dir_ / "stage.skp");
  App& app = h->app();
  const auto a = dir_ / "a.wav";
  const auto b = dir_ / "b.wav";
  test::write_wav(a);
  test::write_wav(b);

  app.documents().add_songs({a, b});
  ASSERT_EQ(app.session().project.show.items.size(), 2u);
  EXPECT_EQ(app.documents().work().pending_song, a);
  ASSERT_TRUE(test::pump(app, [&] { return !app.documents().work().pending_song; }));
  EXPECT_EQ(app.session().song_path, a);
  EXPECT_TRUE(app.session().project.show.items[0].analyzed);

  app.documents().add_songs({b, a});
  EXPECT_EQ(app.session().project.show.items.size(), 2u);
  EXPECT_EQ(app.session().project.show.current, 1u);
  EXPECT_EQ(app.documents().work().pending_song, b);
  ASSERT_TRUE(test::pump(app, [&] { return !app.documents().work().pending_song; }));
  EXPECT_EQ(app.session().song_path, b);

  // The song in the player is not decoded again.
  app.documents().load_song(1, false);
  EXPECT_FALSE(app.documents().work().pending_song);
  app.documents().load_song(7, false);
  EXPECT_EQ(app.session().project.show.current, 1u);
}

}  // namespace
}  // namespace tarnis::app
