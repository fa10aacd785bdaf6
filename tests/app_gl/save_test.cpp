// Saving: what the exit save, Save and Save As write, and the preferences
// that go with them.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app_gl/support/app_harness.hpp"
#include "app_gl/support/service_access.hpp"
#include "i18n/i18n.hpp"
#include "support/gl/gl_test.hpp"
#include "support/temp_dir.hpp"

namespace tarnis::app {
namespace {

namespace fs = std::filesystem;

std::set<std::string> file_names(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// A camera that differs from every default, to see which file got it.
project::Camera marked_camera() {
  project::Camera camera;
  camera.distance = 12.5f;
  camera.yaw = 0.75f;
  return camera;
}

class SaveTest : public test::GlTest {
 protected:
  void TearDown() override { i18n::set_language("vi"); }
};

// Closing the window: the autosave always (with a model), the own file too
// when the project has one, and before any model only the preferences.
TEST_F(SaveTest, ExitWritesWhatTheProjectHas) {
  {
    SCOPED_TRACE("still reading the model");
    test::AppHarness h;
    ASSERT_TRUE(h.ok()) << h.error();
    ASSERT_EQ(h.app().session().model, nullptr);
    h.exit();
    EXPECT_EQ(file_names(h.config_dir()), (std::set<std::string>{"prefs.json"}));
  }
  {
    SCOPED_TRACE("sample stage, no own file");
    test::AppHarness h;
    ASSERT_TRUE(h.ok()) << h.error();
    ASSERT_TRUE(h.run_until_loaded());
    h.exit();
    EXPECT_EQ(file_names(h.config_dir()), (std::set<std::string>{"last_session.tarnis.json", "prefs.json"}));
  }
  {
    SCOPED_TRACE("own file");
    test::TempDir shows("tarnis-shows");
    const fs::path own = shows / "show.tarnis.json";
    test::AppHarness h;
    ASSERT_TRUE(h.ok()) << h.error();
    ASSERT_TRUE(h.run_until_loaded());
    h.app().session().own_file = own;
    h.app().camera() = marked_camera();
    h.exit();
    for (const fs::path& written : {own, h.config_dir() / kAutosaveName}) {
      auto read = project::Project::load(written);
      ASSERT_TRUE(read) << written;
      EXPECT_EQ(read->camera, marked_camera());
    }
    EXPECT_EQ(project::AppPrefs::load(h.config_dir() / kPrefsName).last_project, own);
  }
}

// The periodic save leaves the own file alone: between explicit saves it
// holds what the user saved on purpose.
TEST_F(SaveTest, PeriodicSaveKeepsTheOwnFile) {
  test::TempDir shows("tarnis-shows");
  const fs::path own = shows / "show.tarnis.json";
  test::AppHarness h;
  ASSERT_TRUE(h.ok()) << h.error();
  ASSERT_TRUE(h.run_until_loaded());
  h.app().session().own_file = own;
  h.advance(3.0);
  h.app().documents().save_state(false);
  test::wait_for_autosave(h.app().documents());
  EXPECT_FALSE(fs::exists(own));
  EXPECT_TRUE(fs::exists(h.config_dir() / kAutosaveName));
  EXPECT_EQ(h.app().driver().last_autosave, h.now());
  EXPECT_EQ(h.app().documents().prefs().last_project, own);
}

// Panels hidden by full screen are not remembered as hidden.
TEST_F(SaveTest, PanelPreferences) {
  struct Case {
    bool panels_visible;
    bool fullscreen;
    bool hide_panels;
  };
  const Case cases[] = {{false, false, true}, {false, true, false}, {true, false, false}, {true, true, false}};
  test::AppHarness h;
  ASSERT_TRUE(h.ok()) << h.error();
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.panels_visible << c.fullscreen);
    h.app().panels().panels_visible = c.panels_visible;
    h.app().panels().fullscreen = c.fullscreen;
    h.app().panels().window<PixelMapPanel>().open = c.fullscreen;
    h.app().panels().window<LeftPanel>().open = !c.fullscreen;
    test::staged_zoom(h.app()) = 1.25f;
    h.app().documents().save_state(false);
    test::wait_for_autosave(h.app().documents());
    const project::AppPrefs saved = project::AppPrefs::load(h.config_dir() / kPrefsName);
    EXPECT_EQ(saved.hide_panels, c.hide_panels);
    EXPECT_EQ(saved.hide_compmap, !c.fullscreen);
    EXPECT_EQ(saved.hide_left, c.fullscreen);
    EXPECT_FLOAT_EQ(saved.ui_zoom, 1.25f);
  }
}

// Save without an own file asks where, offering the model's folder and
// name; cancelling writes nothing.
TEST_F(SaveTest, SaveWithoutOwnFileAsksAndCancelWritesNothing) {
  test::TempDir venue("tarnis-venue");
  test::AppHarness h;
  ASSERT_TRUE(h.ok()) << h.error();
  ASSERT_TRUE(h.run_until_loaded());
  h.app().session().project.skp_path = venue / "Arena v2.skp";
  const std::set<std::string> before = file_names(h.config_dir());
  h.dialog().answer_cancelled();
  h.app().documents().save_project_as(false);
  ASSERT_TRUE(h.run_until([&] { return !h.app().documents().work().dialog_open; }));

  const auto calls = h.dialog().calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].mode, platform::DialogMode::Save);
  ASSERT_EQ(calls[0].dialog.filters.size(), 1u);
  EXPECT_EQ(calls[0].dialog.filters[0].name, "Velmora Stage project");
  EXPECT_EQ(calls[0].dialog.filters[0].extensions, std::vector<std::string>{"json"});
  EXPECT_EQ(calls[0].dialog.folder, venue.path());
  EXPECT_EQ(calls[0].dialog.file_name, "Arena v2.tarnis.json");
  EXPECT_TRUE(fs::is_empty(venue.path()));
  EXPECT_EQ(file_names(h.config_dir()), before);
  EXPECT_FALSE(h.app().session().own_file.has_value());
}

// Save with an own file writes there at once; Save As always asks, and the
// chosen file becomes the own file, first in the recent list and the last
// project.
TEST_F(SaveTest, SaveAndSaveAs) {
  test::TempDir shows("tarnis-shows");
  const fs::path own = shows / "show.tarnis.json";
  const fs::path other = shows / "copy.tarnis.json";
  test::AppHarness h;
  ASSERT_TRUE(h.ok()) << h.error();
  ASSERT_TRUE(h.run_until_loaded());
  h.app().session().own_file = own;
  h.app().camera() = marked_camera();

  h.app().documents().save_project_as(false);
  EXPECT_TRUE(h.dialog().calls().empty());
  EXPECT_FALSE(h.app().documents().work().dialog_open);
  auto read = project::Project::load(own);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->camera, marked_camera());
  EXPECT_EQ(h.app().notifier().toast()->shown(), "Đã lưu " + own.string());

  h.dialog().answer({other});
  h.app().documents().save_project_as(true);
  ASSERT_TRUE(h.run_until([&] { return !h.app().documents().work().dialog_open; }));
  EXPECT_EQ(h.dialog().calls().size(), 1u);
  EXPECT_TRUE(project::Project::load(other));
  EXPECT_EQ(h.app().session().own_file, other);
  ASSERT_GE(h.app().documents().prefs().recent.size(), 2u);
  EXPECT_EQ(h.app().documents().prefs().recent[0], other);
  EXPECT_EQ(h.app().documents().prefs().recent[1], own);
  const project::AppPrefs saved = project::AppPrefs::load(h.config_dir() / kPrefsName);
  EXPECT_EQ(saved.last_project, other);
  EXPECT_EQ(saved.recent.front(), other);
  EXPECT_TRUE(fs::exists(h.config_dir() / kAutosaveName));
  EXPECT_EQ(h.app().notifier().toast()->shown(), "Đã lưu " + other.string());
}

// A failed Save says so and changes nothing.
TEST_F(SaveTest, FailedSaveKeepsTheOwnFile) {
  test::TempDir shows("tarnis-shows");
  const fs::path own = shows / "show.tarnis.json";
  test::AppHarness h;
  ASSERT_TRUE(h.ok()) << h.error();
  h.app().session().own_file = own;
  h.app().documents().save_project_to(shows / "missing" / "folder" / "x.tarnis.json");
  ASSERT_TRUE(h.app().notifier().toast().has_value());
  EXPECT_TRUE(h.app().notifier().toast()->shown().starts_with("Lỗi lưu: ")) << h.app().notifier().toast()->shown();
  EXPECT_EQ(h.app().session().own_file, own);
  EXPECT_TRUE(h.app().documents().prefs().recent.empty());
}

// A failed save names the file and the reason, and stays in the status bar
// after its toast until the user dismisses it; a save that works clears it.
TEST_F(SaveTest, FailedSaveNamesItsFileAndStaysUntilDismissed) {
  test::TempDir shows("tarnis-shows");
  test::AppHarness h;
  ASSERT_TRUE(h.ok()) << h.error();
  App& app = h.app();
  ASSERT_TRUE(h.run_until_loaded());
  const fs::path target = shows / "missing" / "x.tarnis.json";
  app.documents().save_project_to(target);
  ASSERT_TRUE(app.documents().work().save_failure.has_value());
  const std::string failure = app.documents().work().save_failure->shown();
  EXPECT_TRUE(failure.starts_with("Lỗi lưu: " + target.string() + ": ")) << failure;
  EXPECT_GT(failure.size(), ("Lỗi lưu: " + target.string() + ": ").size()) << "and why";
  h.advance(9.0);  // the toast is over
  h.frame();
  h.frame();
  const ui::RecordedItem* dismiss = h.recorder().find_id("dismiss_save_failure");
  ASSERT_NE(dismiss, nullptr);
  ASSERT_TRUE(h.click_at({(dismiss->rect.x0 + dismiss->rect.x1) / 2, (dismiss->rect.y0 + dismiss->rect.y1) / 2}));
  EXPECT_FALSE(app.documents().work().save_failure);

  app.documents().save_project_to(target);
  ASSERT_TRUE(app.documents().work().save_failure);
  app.documents().save_project_to(shows / "x.tarnis.json");
  EXPECT_FALSE(app.documents().work().save_failure);
}

// Save As asks under its own title and proposes the sample stage's name in
// the interface's language.
TEST_F(SaveTest, SaveAsHasATitleAndProposesTheSampleStageInTheLanguage) {
  test::AppHarness h;
  ASSERT_TRUE(h.ok()) << h.error();
  ASSERT_TRUE(h.run_until_loaded());
  i18n::set_language("de");
  h.dialog().answer_cancelled();
  h.app().documents().save_project_as(true);
  ASSERT_TRUE(h.run_until([&] { return !h.app().documents().work().dialog_open; }));
  const auto calls = h.dialog().calls();
  i18n::set_language("vi");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].dialog.title, "Speichern unter…");
  EXPECT_EQ(calls[0].dialog.file_name, "Beispielbühne (Velmora Stage).tarnis.json");
}

TEST_F(SaveTest, LanguageIsRemembered) {
  test::AppHarness h;
  ASSERT_TRUE(h.ok()) << h.error();
  h.app().documents().set_language("en");
  EXPECT_EQ(i18n::current_code(), "en");
  EXPECT_EQ(project::AppPrefs::load(h.config_dir() / kPrefsName).lang, "en");
  ASSERT_TRUE(h.restart());
  EXPECT_EQ(i18n::current_code(), "en");
}

}  // namespace
}  // namespace tarnis::app
