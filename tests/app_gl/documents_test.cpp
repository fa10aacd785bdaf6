// The documents on a session of their own, with no App, window or ImGui:
// opening a model and a project, saving, the language, and the answers
// poll_jobs hands each to its handler. The rest of the interface is a host
// that writes down what it was asked.
#include "app/work/documents.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/edit_ops.hpp"
#include "app_gl/support/service_access.hpp"
#include "i18n/i18n.hpp"
#include "project/project.hpp"
#include "scene/sample_stage.hpp"
#include "support/shared_session.hpp"
#include "support/temp_dir.hpp"
#include "util/channel.hpp"

namespace tarnis::app {
namespace {

namespace fs = std::filesystem;

// The edits an installed LED map makes, counted only.
class CountingEdits final : public EditShell {
 public:
  int steps = 0;
  void push_undo(std::string_view) override { ++steps; }
  void push_undo_with_screens(std::string_view, std::vector<project::ScreenConfig>) override { ++steps; }
  void forget_undo_merge() override {}
  void request_rebuild() override {}
  void rebind_screen_textures() override {}
  void refresh_test_patterns() override {}
  void apply_material_edits() override {}
};

// Writes one line per request; the camera and the preferences are real.
class LoggingHost final : public DocumentsHost {
 public:
  std::vector<std::string> log;
  project::Camera view_camera;
  CountingEdits edits;
  int languages = 0;

  bool asked(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }

  EditShell& edit_shell() override { return edits; }
  project::Camera& camera() override { return view_camera; }
  void clear_object_editor() override { log.emplace_back("clear editor"); }
  void select_screen(std::optional<std::size_t> screen) override {
    log.push_back(screen ? "select " + std::to_string(*screen) : "select none");
  }
  void stop_view_flight() override { log.emplace_back("stop flight"); }
  void reset_resolume_link() override { log.emplace_back("reset resolume"); }
  void reset_camera_timeline() override { log.emplace_back("reset timeline"); }
  void show_reinstalled() override { log.emplace_back("reinstalled"); }
  void show_new_led_map() override { log.emplace_back("new led map"); }
  void install_map_picture(const fs::path& path, const RgbaPicture& picture) override {
    log.push_back("map picture " + path.filename().string() + " " + std::to_string(picture.width));
  }
  void show_songs_tab() override { log.emplace_back("songs tab"); }
  void open_wifi_window() override { log.emplace_back("wifi window"); }
  void open_resolume_xml(const fs::path& path) override { log.push_back("resolume " + path.filename().string()); }
  void export_chosen(const fs::path& path) override { log.push_back("export " + path.filename().string()); }
  void store_interface_prefs(project::AppPrefs& prefs) override { prefs.ui_zoom = 1.25f; }
  void autosave_started(std::chrono::steady_clock::time_point) override { log.emplace_back("autosave"); }
  DialogRunner dialog_runner() override {
    return [](const platform::FileDialog&, platform::DialogMode) { return platform::DialogAnswer{}; };
  }
  void language_changed() override { ++languages; }
};

class DocumentsTest : public test::SharedSessionTest {
 protected:
  void SetUp() override {
    test::SharedSessionTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    s().project = project::Project{};
    s().own_file.reset();
    notifier_.attach(s());
    documents_ = std::make_unique<Documents>(util::channel<JobResult>(), notifier_, host_);
    documents_->attach(s());
    documents_->set_files(dir_.path(), dir_.path() / "autosave.json", dir_.path() / "prefs.json");
  }
  void TearDown() override {
    documents_.reset();  // its workers stop and are joined first
    i18n::set_language("vi");
    test::SharedSessionTest::TearDown();
  }

  Documents& docs() { return *documents_; }

  // Polls as the frame would until nothing is reading (at most 60 s).
  bool settle() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
      docs().poll_jobs();
      const Work& w = docs().work();
      if (w.loads_in_flight == 0 && !w.pending_load && !w.dialog_open && !w.pending_song) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  test::TempDir dir_{"tarnis-documents"};
  Notifier notifier_;
  LoggingHost host_;
  std::unique_ptr<Documents> documents_;
};

TEST_F(DocumentsTest, OpensTheSampleStageSavesItAndOpensTheSavedProjectAgain) {
  docs().open_sample_stage();
  EXPECT_TRUE(docs().work().pending_load) << "the show changes only when the model has read";
  ASSERT_TRUE(settle());
  ASSERT_TRUE(s().model);
  EXPECT_EQ(s().project.skp_path, fs::path(std::string(scene::kSampleStagePath)));
  EXPECT_FALSE(docs().work().open_failure);
  EXPECT_TRUE(host_.asked("clear editor")) << "a new model clears the object editor";
  EXPECT_FALSE(s().project.screens.empty()) << "the sample stage's screens are found";
  EXPECT_TRUE(host_.asked("select 0"));

  // Save: the project, the autosave and the preferences are on disk when it
  // returns; the host's interface preferences go with them.
  host_.view_camera.distance = 42.0f;
  const fs::path file = dir_.path() / "show.tarnis.json";
  docs().save_project_to(file);
  EXPECT_FALSE(docs().work().save_failure);
  EXPECT_EQ(s().own_file, file);
  ASSERT_TRUE(fs::exists(file));
  EXPECT_TRUE(fs::exists(docs().autosave_path()));
  const project::AppPrefs prefs = project::AppPrefs::load(docs().prefs_path());
  ASSERT_FALSE(prefs.recent.empty());
  EXPECT_EQ(prefs.recent.front(), file);
  EXPECT_EQ(prefs.last_project, file);
  EXPECT_EQ(prefs.ui_zoom, 1.25f);
  auto saved = project::Project::load(file);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->camera.distance, 42.0f) << "the view camera is saved with the project";
  EXPECT_EQ(saved->screens.size(), s().project.screens.size());

  // Opening the saved file: its own view, the other services reset, and its
  // model read again.
  host_.log.clear();
  host_.view_camera = project::Camera{};
  docs().open_path(file);
  ASSERT_TRUE(settle());
  EXPECT_EQ(host_.view_camera.distance, 42.0f);
  for (const char* line : {"stop flight", "reset resolume", "reset timeline", "clear editor"}) {
    EXPECT_TRUE(host_.asked(line)) << line;
  }
  EXPECT_EQ(s().own_file, file);
  EXPECT_EQ(s().project.screens.size(), saved->screens.size()) << "the project's own screens stay";
  EXPECT_EQ(docs().prefs().recent.front(), file);
}

TEST_F(DocumentsTest, AFailedOpenLeavesTheShowAndSaysWhy) {
  const fs::path missing = dir_.path() / "missing.skp";
  const std::size_t screens = s().project.screens.size();
  docs().open_path(missing);
  ASSERT_TRUE(settle());
  ASSERT_TRUE(docs().work().open_failure);
  EXPECT_NE(docs().work().open_failure->shown().find("missing.skp"), std::string::npos);
  ASSERT_TRUE(notifier_.toast());
  EXPECT_EQ(s().project.screens.size(), screens);
  EXPECT_FALSE(host_.asked("clear editor"));

  // A project file that does not parse: the same, without a worker.
  const fs::path bad = dir_.path() / "bad.tarnis.json";
  std::ofstream(bad) << "{ not json";
  docs().open_path(bad);
  ASSERT_TRUE(docs().work().open_failure);
  EXPECT_NE(docs().work().open_failure->shown().find("bad.tarnis.json"), std::string::npos);
}

TEST_F(DocumentsTest, ALanguageChangeIsKeptAndAsksTheHostForItsFonts) {
  docs().set_language("en");
  EXPECT_EQ(host_.languages, 1);
  EXPECT_EQ(docs().prefs().lang, "en");
  EXPECT_EQ(project::AppPrefs::load(docs().prefs_path()).lang, "en");
}

TEST_F(DocumentsTest, EachAnswerGoesToItsHandler) {
  // An awaited map picture reaches the host; another path's is stale.
  docs().start_map_picture(dir_.path() / "no-such-map.png");  // its worker sends nothing
  const fs::path awaited = dir_.path() / "no-such-map.png";
  struct Case {
    const char* what;
    std::function<void()> send;
    std::string line;  // the host's line; empty: none of these
  };
  const Case cases[] = {
      {"stale map picture",
       [&] {
         test::post_answer(docs(), MapPicture{dir_.path() / "other.png", RgbaPicture{1, 1, {0, 0, 0, 255}}});
       },
       ""},
      {"awaited map picture",
       [&] { test::post_answer(docs(), MapPicture{awaited, RgbaPicture{2, 1, std::vector<std::uint8_t>(8)}}); },
       "map picture no-such-map.png 2"},
      {"resolume set-up chosen",
       [&] {
         test::post_answer(docs(), DialogChosen{{DialogPurpose::ResolumeXml, 0}, {dir_.path() / "setup.xml"}, false});
       },
       "resolume setup.xml"},
      {"export file chosen",
       [&] { test::post_answer(docs(), DialogChosen{{DialogPurpose::Export, 0}, {dir_.path() / "film.mp4"}, false}); },
       "export film.mp4"},
      {"dialog cancelled", [&] { test::post_answer(docs(), DialogChosen{{DialogPurpose::Export, 0}, {}, false}); }, ""},
      {"a song opened from a dialog",
       [&] { test::post_answer(docs(), DialogChosen{{DialogPurpose::OpenFile, 0}, {dir_.path() / "a.mp3"}, false}); },
       "songs tab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host_.log.clear();
    c.send();
    docs().poll_jobs();
    if (c.line.empty()) {
      EXPECT_TRUE(host_.log.empty()) << host_.log.front();
    } else {
      EXPECT_TRUE(host_.asked(c.line));
    }
  }
  EXPECT_FALSE(docs().work().pending_map_picture) << "the awaited picture arrived";

  // A rebuilt show of another generation is dropped, and the running flag
  // cleared all the same.
  test::staged_work(docs()).rebuild_running = true;
  test::post_answer(docs(), ShowBuilt{nullptr, nullptr, docs().work().rebuild_generation + 1, nullptr});
  docs().poll_jobs();
  EXPECT_FALSE(docs().work().rebuild_running);
  EXPECT_FALSE(host_.asked("reinstalled"));
  ASSERT_TRUE(settle());  // the song's decode answers (a failure) before the documents go
}

}  // namespace
}  // namespace tarnis::app
