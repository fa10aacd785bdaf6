// The application object's construction: the first document, the crash
// notice, the preferences it applies, and its messages.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <limits>
#include <regex>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app_gl/support/app_harness.hpp"
#include "app_gl/support/service_access.hpp"
#include "i18n/i18n.hpp"
#include "platform/worker.hpp"
#include "render/gpu.hpp"
#include "scene/sample_stage.hpp"
#include "support/gl/gl_test.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace tarnis::app {
namespace {

namespace fs = std::filesystem;

const fs::path kSample{std::string(scene::kSampleStagePath)};

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_text(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Files of the data folder whose names match `pattern`.
std::vector<fs::path> files_matching(const fs::path& folder, const std::string& pattern) {
  const std::regex re(pattern);
  std::vector<fs::path> out;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (std::regex_match(entry.path().filename().string(), re)) out.push_back(entry.path());
  }
  return out;
}

std::vector<std::string> screen_names(const project::Project& project) {
  std::vector<std::string> names;
  for (const auto& screen : project.screens) names.push_back(screen.name);
  return names;
}

// A project of the sample stage with one screen of its own, seen through
// `camera`.
project::Project sample_project(const project::Camera& camera = {}) {
  project::Project planted;
  planted.skp_path = kSample;
  project::ScreenConfig screen;
  screen.name = "planted";
  screen.rect = {0.0f, 0.0f, 640.0f, 360.0f};
  planted.screens.push_back(screen);
  planted.camera = camera;
  return planted;
}

// An autosave naming the sample stage with one screen of its own.
void plant_sample_autosave(const fs::path& config_dir) {
  ASSERT_TRUE(sample_project().save(config_dir / kAutosaveName));
}

class AppTest : public test::GlTest {
 protected:
  void TearDown() override { i18n::set_language("vi"); }
};

// The sample stage in an empty data folder: the automatic set-up's toast in
// the interface language, a light engine, and the model's own view, since
// the screen layout was made automatically.
TEST_F(AppTest, EmptyDataFolderOpensTheSampleStage) {
  struct Case {
    const char* lang;
    const char* toast;
  };
  const Case cases[] = {
      {"vi",
       "Tự nhận 7 màn (LED / gauze / kabuki) từ tag. Kiểm tra ở tab 'Màn LED'. Đang xem y như SketchUp — bấm "
       "'🎭 Sân khấu' (phím V) để xem đèn chạy như đêm diễn."},
      {"en",
       "Detected 7 screens (LED / gauze / kabuki) from tags. Check them in the 'LED Screens' tab. Viewing as in "
       "SketchUp — press '🎭 Stage' (key V) to see the lights run as on show night."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang);
    test::AppHarness h({.before_start = [&](const fs::path& dir) {
      project::AppPrefs prefs;
      prefs.lang = c.lang;
      prefs.save(dir / kPrefsName);
    }});
    ASSERT_TRUE(h.ok()) << h.error();
    EXPECT_EQ(i18n::current_code(), c.lang);
    ASSERT_TRUE(h.run_until_loaded());
    const session::Session& s = h.app().session();
    EXPECT_EQ(s.project.skp_path, kSample);
    EXPECT_FALSE(s.own_file.has_value());
    ASSERT_TRUE(h.app().notifier().toast().has_value());
    EXPECT_EQ(h.app().notifier().toast()->shown(), c.toast);
    EXPECT_TRUE(s.engine.has_value());
    ASSERT_TRUE(s.model_camera().has_value());
    EXPECT_EQ(h.app().camera(), *s.model_camera());
    EXPECT_TRUE(h.app().documents().pixel_map_layout().automatic());
    EXPECT_TRUE(files_matching(h.config_dir(), R"(last_session.*)").empty());  // nothing to keep aside
    i18n::set_language("vi");
  }
}

// The exit save is what the next start opens: the same screens come back,
// and no automatic set-up runs over them.
TEST_F(AppTest, SecondStartReopensTheAutosave) {
  test::AppHarness h;
  ASSERT_TRUE(h.ok()) << h.error();
  ASSERT_TRUE(h.run_until_loaded());
  const std::vector<std::string> first = screen_names(h.app().session().project);
  ASSERT_FALSE(first.empty());

  ASSERT_TRUE(h.restart()) << h.error();
  ASSERT_TRUE(h.run_until_loaded());
  EXPECT_EQ(screen_names(h.app().session().project), first);
  EXPECT_EQ(h.app().session().project.skp_path, kSample);
  EXPECT_FALSE(h.app().notifier().toast().has_value());
}

// A crash report of the last run is moved to a time-stamped name and named
// in the notice, in the user's language, so the notice shows once per crash.
TEST_F(AppTest, CrashReportIsMovedAndNotifiedOnce) {
  test::AppHarness english({.before_start = [](const fs::path& dir) {
    write_text(dir / "crash_last.txt", "boom\n");
    project::AppPrefs prefs;
    prefs.lang = "en";
    prefs.save(dir / kPrefsName);
  }});
  ASSERT_TRUE(english.ok()) << english.error();
  ASSERT_TRUE(english.app().notifier().toast().has_value());
  EXPECT_TRUE(english.app().notifier().toast()->shown().starts_with(
      "The app closed unexpectedly last time — the autosave was restored. Error log: "))
      << english.app().notifier().toast()->shown();
  i18n::set_language("vi");

  test::AppHarness h({.before_start = [](const fs::path& dir) { write_text(dir / "crash_last.txt", "boom\n"); }});
  ASSERT_TRUE(h.ok()) << h.error();
  EXPECT_FALSE(fs::exists(h.config_dir() / "crash_last.txt"));
  const std::vector<fs::path> kept = files_matching(h.config_dir(), R"(crash_[0-9]+\.txt)");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(read_text(kept[0]), "boom\n");
  const std::string notice =
      "Lần trước app bị tắt đột ngột — đã khôi phục bản lưu tự động. Nhật ký lỗi: " + kept[0].string();
  ASSERT_TRUE(h.app().notifier().toast().has_value());
  EXPECT_EQ(h.app().notifier().toast()->shown(), notice);
  const auto& log = h.app().session().status_log;
  EXPECT_EQ(std::count(log.begin(), log.end(), notice), 1);

  ASSERT_TRUE(h.restart()) << h.error();
  EXPECT_FALSE(h.app().notifier().toast().has_value());
  EXPECT_EQ(files_matching(h.config_dir(), R"(crash_[0-9]+\.txt)").size(), 1u);
}

// An autosave that exists but does not read is kept aside before the
// sample stage opens, so the sample's autosave cannot overwrite it.
TEST_F(AppTest, UnreadableAutosaveIsKeptAside) {
  test::LogCapture warnings("tarnis::app");
  test::AppHarness h({.before_start = [](const fs::path& dir) { write_text(dir / kAutosaveName, "{ not json"); }});
  ASSERT_TRUE(h.ok()) << h.error();
  const std::vector<fs::path> kept =
      files_matching(h.config_dir(), R"(last_session\.unreadable-[0-9]+\.tarnis\.json)");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(read_text(kept[0]), "{ not json");
  const auto messages = warnings.messages();
  EXPECT_TRUE(std::any_of(messages.begin(), messages.end(),
                          [&](const std::string& m) { return m.find(kept[0].string()) != std::string::npos; }));

  ASSERT_TRUE(h.run_until_loaded());
  EXPECT_EQ(h.app().session().project.skp_path, kSample);
  h.exit();
  EXPECT_TRUE(project::Project::load(h.config_dir() / kAutosaveName));
  EXPECT_EQ(read_text(kept[0]), "{ not json");
}

// Which document the command line opens. Every case has an autosave
// naming the sample stage with a screen "planted": a case that opens the
// autosave keeps that screen, one that opens a file put it first in the
// recent list.
TEST_F(AppTest, FirstDocumentFromTheCommandLine) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::optional<std::string> opened;  // none: the autosave
    bool script = false;
  };
  const Case cases[] = {
      {"script and model", {"--autotest", "@script", "model.skp"}, "model.skp", true},
      {"script alone", {"--autotest", "@script"}, std::nullopt, true},
      {"option skipped", {"--foo", "stage.skp"}, "stage.skp", false},
      {"options only", {"--foo", "--bar"}, std::nullopt, false},
      {"trailing --autotest", {"--autotest"}, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args;
    const test::TempDir scripts("tarnis-app");
    const fs::path script = scripts / "script.txt";
    write_text(script, "# nothing\n");
    for (const std::string& a : c.args) args.push_back(a == "@script" ? script.string() : a);

    test::AppHarness h({.args = args, .before_start = plant_sample_autosave});
    ASSERT_TRUE(h.ok()) << h.error();
    EXPECT_EQ(h.app().autotest.has_value(), c.script);
    const project::Project& project = h.app().session().project;
    if (c.opened) {
      // Reading: the recent list gains it only once it has read.
      ASSERT_TRUE(h.app().documents().work().model_open);
      EXPECT_EQ(h.app().documents().work().model_open->path, fs::path(*c.opened));
      EXPECT_TRUE(h.app().documents().work().model_open->recent);
      EXPECT_TRUE(h.app().documents().prefs().recent.empty());
      EXPECT_EQ(screen_names(project), std::vector<std::string>{});
    } else {
      EXPECT_TRUE(h.app().documents().prefs().recent.empty());
      EXPECT_EQ(screen_names(project), std::vector<std::string>{"planted"});
    }
  }
}

// The sample stage's fixed name never exists on disk, yet an autosave
// naming it opens the sample with the autosaved project; a model that is
// gone, or none at all, gives the sample stage with a fresh project.
TEST_F(AppTest, AutosaveModelDecidesTheFirstDocument) {
  test::AppHarness h({.before_start = plant_sample_autosave});
  ASSERT_TRUE(h.ok()) << h.error();
  ASSERT_TRUE(h.run_until_loaded());
  EXPECT_EQ(h.app().session().project.skp_path, kSample);
  EXPECT_EQ(screen_names(h.app().session().project), std::vector<std::string>{"planted"});

  for (const std::optional<fs::path>& model : {std::optional<fs::path>(), std::optional<fs::path>("/no/such/venue.skp")}) {
    SCOPED_TRACE(model ? model->string() : "no model");
    test::AppHarness g({.before_start = [&](const fs::path& dir) {
      project::Project planted;
      planted.skp_path = model;
      project::ScreenConfig screen;
      screen.name = "planted";
      planted.screens.push_back(screen);
      ASSERT_TRUE(planted.save(dir / kAutosaveName));
    }});
    ASSERT_TRUE(g.ok()) << g.error();
    ASSERT_TRUE(g.run_until_loaded());
    EXPECT_EQ(g.app().session().project.skp_path, kSample);
    const auto names = screen_names(g.app().session().project);
    EXPECT_EQ(std::count(names.begin(), names.end(), "planted"), 0);
  }
}

// The view camera a project was saved with comes back, from the autosave and
// from a project named on the command line, and the exit save writes the
// same camera back.
TEST_F(AppTest, SavedCameraComesBackAndIsWrittenBack) {
  project::Camera saved;
  saved.target = {0.0f, 4.0f, 5.4f};
  saved.yaw = 0.3f;
  saved.pitch = -0.52f;
  saved.distance = 55.0f;
  saved.fov_y_deg = 40.0f;
  const auto plant = [&](const fs::path& path) { ASSERT_TRUE(sample_project(saved).save(path)); };
  for (const bool from_command_line : {false, true}) {
    SCOPED_TRACE(from_command_line);
    test::TempDir shows;
    const fs::path show = shows / "show.tarnis.json";
    std::vector<std::string> args;
    if (from_command_line) {
      plant(show);
      args.push_back(show.string());
    }
    test::AppHarness h({.args = args, .before_start = [&](const fs::path& dir) {
                          if (!from_command_line) plant(dir / kAutosaveName);
                        }});
    ASSERT_TRUE(h.ok()) << h.error();
    ASSERT_TRUE(h.run_until_loaded());
    EXPECT_EQ(h.app().camera(), saved);
    EXPECT_EQ(screen_names(h.app().session().project), std::vector<std::string>{"planted"});
    h.exit();
    const auto autosave = project::Project::load(h.config_dir() / kAutosaveName);
    ASSERT_TRUE(autosave) << autosave.error().text();
    EXPECT_EQ(autosave->camera, saved);
    if (from_command_line) {
      const auto own = project::Project::load(show);
      ASSERT_TRUE(own) << own.error().text();
      EXPECT_EQ(own->camera, saved);
    }
  }
}

// A camera that cannot be drawn (zero distance, a lens out of range, a NaN
// from a project made in memory) gives the model's own camera instead.
TEST_F(AppTest, UnusableSavedCameraFallsBackToTheModels) {
  const auto planted_with = [](project::Camera camera) {
    return [camera](const fs::path& dir) { ASSERT_TRUE(sample_project(camera).save(dir / kAutosaveName)); };
  };
  project::Camera zero_distance;
  zero_distance.distance = 0.0f;
  project::Camera wide;
  wide.fov_y_deg = 400.0f;
  for (const project::Camera& camera : {zero_distance, wide}) {
    test::AppHarness h({.before_start = planted_with(camera)});
    ASSERT_TRUE(h.ok()) << h.error();
    ASSERT_TRUE(h.run_until_loaded());
    ASSERT_TRUE(h.app().session().model_camera());
    EXPECT_EQ(h.app().camera(), *h.app().session().model_camera());
  }

  test::AppHarness h({.before_start = plant_sample_autosave});
  ASSERT_TRUE(h.ok()) << h.error();
  ASSERT_TRUE(h.run_until_loaded());
  project::Project nan_view = h.app().session().project;
  nan_view.camera.pitch = std::numeric_limits<float>::quiet_NaN();
  h.app().camera().distance = 3.0f;
  h.app().documents().apply_project(nan_view, std::nullopt);
  ASSERT_TRUE(h.run_until_loaded());
  ASSERT_TRUE(h.app().session().model_camera());
  EXPECT_EQ(h.app().camera(), *h.app().session().model_camera());
}

// The own file comes from last_project only when that file still exists.
TEST_F(AppTest, LastProjectBecomesTheOwnFileWhenItExists) {
  for (const bool exists : {true, false}) {
    SCOPED_TRACE(exists);
    test::AppHarness h({.before_start = [&](const fs::path& dir) {
      plant_sample_autosave(dir);
      project::AppPrefs prefs;
      prefs.last_project = dir / "show.tarnis.json";
      prefs.save(dir / kPrefsName);
      if (exists) write_text(dir / "show.tarnis.json", "{}");
    }});
    ASSERT_TRUE(h.ok()) << h.error();
    if (exists) {
      EXPECT_EQ(h.app().session().own_file, h.config_dir() / "show.tarnis.json");
    } else {
      EXPECT_FALSE(h.app().session().own_file.has_value());
    }
  }
}

// Preferences applied at start: panels, and the zoom only strictly inside
// (0.3, 3.0).
TEST_F(AppTest, PreferencesAppliedAtStart) {
  struct Case {
    float ui_zoom;
    float applied;
  };
  const Case cases[] = {{3.0f, 1.0f}, {0.3f, 1.0f}, {1.5f, 1.5f}, {0.0f, 1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ui_zoom);
    test::AppHarness h({.before_start = [&](const fs::path& dir) {
      project::AppPrefs prefs;
      prefs.ui_zoom = c.ui_zoom;
      prefs.hide_panels = true;
      prefs.hide_left = true;
      prefs.save(dir / kPrefsName);
    }});
    ASSERT_TRUE(h.ok()) << h.error();
    EXPECT_FLOAT_EQ(h.app().fonts().zoom(), c.applied);
    EXPECT_FALSE(h.app().panels().panels_visible);
    EXPECT_FALSE(h.app().panels().window<LeftPanel>().open);
    EXPECT_TRUE(h.app().panels().window<PixelMapPanel>().open);
  }
}

// Without a device, or with one the renderer cannot use, the App is not
// built and the reason names OpenGL.
TEST_F(AppTest, StartFailsWithoutAUsableGpu) {
  render::gpu::Limits tiny;
  tiny.max_uniform_block_size = 16;
  tiny.max_texture_size = 64;
  for (std::shared_ptr<render::gpu::Device> device :
       {std::shared_ptr<render::gpu::Device>(), render::gpu::Device::with_limits(tiny, "tiny")}) {
    SCOPED_TRACE(device ? "tiny limits" : "no device");
    CreationContext context;
    context.device = device;
    context.args = {"tarnis"};
    test::TempDir dir("tarnis-app");
    context.config_dir = dir.path();
    auto made = App::new_(std::move(context));
    ASSERT_FALSE(made);
    EXPECT_TRUE(made.error().text().starts_with("OpenGL: ")) << made.error().text();
    EXPECT_TRUE(fs::is_empty(dir.path()));
  }
}

// The harness answers a screenshot request after the frame, with the
// window's size, top row first, handed over by the next frame.
TEST_F(AppTest, HarnessDeliversScreenshots) {
  test::AppHarness h({.width = 320.0f, .height = 200.0f});
  ASSERT_TRUE(h.ok()) << h.error();
  h.fake().request_screenshot();
  h.frame();
  ASSERT_TRUE(h.fake().screenshot.has_value());
  EXPECT_EQ(h.fake().screenshot->width, 320u);
  EXPECT_EQ(h.fake().screenshot->height, 200u);
  EXPECT_EQ(h.fake().screenshot->rgba.size(), 320u * 200u * 4u);
  EXPECT_EQ(h.fake().screenshot_requests, 1);
  h.frame();
  EXPECT_FALSE(h.fake().screenshot.has_value());  // one frame only
}

TEST_F(AppTest, MessagesAndGpuCallbacks) {
  test::AppHarness h;
  ASSERT_TRUE(h.ok()) << h.error();
  EXPECT_FALSE(test::staged_adapter_text(h.app()).empty());
  EXPECT_TRUE(test::staged_adapter_text(h.app()).ends_with(" (Gl)"));
  ASSERT_NE(test::logo_texture(h.app()), nullptr);
  EXPECT_EQ(test::logo_texture(h.app())->desc().width, 96u);
  EXPECT_EQ(test::logo_texture(h.app())->desc().height, 96u);

  // Two messages in one frame: both logged, the second is the toast.
  h.app().notifier().notify("một");
  h.advance(1.0);
  h.app().notifier().notify("hai");
  const auto& log = h.app().session().status_log;
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], "một");
  EXPECT_EQ(log.back(), "hai");
  EXPECT_EQ(h.app().notifier().toast()->shown(), "hai");
  EXPECT_EQ(h.app().notifier().toast()->shown_at, h.now());

  test::LogCapture errors("tarnis::app");
  h.app().on_gpu_error("bad enum");
  h.app().on_device_lost("destroyed", "released");
  EXPECT_FALSE(h.app().device_lost());
  h.app().on_device_lost("guilty", "OpenGL context reset");
  EXPECT_TRUE(h.app().device_lost());
  EXPECT_EQ(errors.messages(), (std::vector<std::string>{"OpenGL error: bad enum", "GPU lost: destroyed released",
                                                         "GPU lost: guilty OpenGL context reset"}));
}

// A part's thread that outlasts its own stop wait (a font loader still in
// its file on a loaded machine) is waited for before the App is gone, so
// none runs on into the program's end.
TEST_F(AppTest, ClosingWaitsForAThreadAPartLeftRunning) {
  test::AppHarness h({.width = 320.0f, .height = 200.0f});
  ASSERT_TRUE(h.ok()) << h.error();
  auto finished = std::make_shared<std::atomic<bool>>(false);
  test::staged_font_loaders(h.app()).push_back(
      platform::Worker("fonts", std::make_shared<std::atomic<bool>>(false), [finished] {
        std::this_thread::sleep_for(4 * platform::Worker::kStopWait);
        finished->store(true);
      }));
  h.exit();
  EXPECT_TRUE(finished->load());
  EXPECT_EQ(platform::unreaped_workers(), 0u);
}

// A real GL error reaches App::on_gpu_error through the device's handler,
// and no longer once the App is gone.
TEST_F(AppTest, GlErrorsReachTheApp) {
  test::LogCapture errors("tarnis::app");
  const auto gl_errors = [&] {
    const auto m = errors.messages();
    return std::count_if(m.begin(), m.end(), [](const std::string& t) { return t.starts_with("OpenGL error: "); });
  };
  {
    test::AppHarness h;
    ASSERT_TRUE(h.ok()) << h.error();
    glEnable(0x1234);  // GL_INVALID_ENUM
    glFinish();
    EXPECT_EQ(gl_errors(), 1);
  }
  glEnable(0x1234);
  glFinish();
  EXPECT_EQ(gl_errors(), 1);
  while (glGetError() != GL_NO_ERROR) {
  }
}

}  // namespace
}  // namespace tarnis::app
