// The documents against a session without a renderer, an App or a GL
// context: Save As through the file dialog's worker and poll_jobs, the saved
// project opened back, and every failed save or open reported as a failure
// that leaves the show as it was.
#include "app/work/documents.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/edit_ops.hpp"
#include "project/app_prefs.hpp"
#include "render/renderer.hpp"
#include "support/temp_dir.hpp"

namespace tarnis::app {
namespace {

using std::chrono::steady_clock;

// Records what the documents ask of the interface; the file dialog answers
// with `chosen`.
class FakeHost final : public DocumentsHost, public EditShell {
 public:
  project::Camera view;
  std::vector<std::string> calls;
  std::optional<std::filesystem::path> chosen;
  std::vector<std::string> titles;  // of the dialogs run, in order

  EditShell& edit_shell() override { return *this; }
  project::Camera& camera() override { return view; }
  void clear_object_editor() override { calls.emplace_back("clear objects"); }
  void select_screen(std::optional<std::size_t>) override {}
  void stop_view_flight() override { calls.emplace_back("stop flight"); }
  void reset_resolume_link() override { calls.emplace_back("reset resolume"); }
  void reset_camera_timeline() override { calls.emplace_back("reset timeline"); }
  void show_reinstalled() override {}
  void show_new_led_map() override { calls.emplace_back("new led map"); }
  void install_map_picture(const std::filesystem::path&, const RgbaPicture&) override {}
  void show_songs_tab() override {}
  void open_wifi_window() override {}
  void open_resolume_xml(const std::filesystem::path&) override {}
  void export_chosen(const std::filesystem::path&) override {}
  void store_interface_prefs(project::AppPrefs&) override {}
  void autosave_started(steady_clock::time_point) override {}
  DialogRunner dialog_runner() override {
    return [this](const platform::FileDialog& dialog, platform::DialogMode) {
      // Read once the dialog's answer came through poll_jobs.
      titles.push_back(dialog.title);
      platform::DialogAnswer answer;
      if (chosen) answer.paths.push_back(*chosen);
      return answer;
    };
  }
  void language_changed() override {}

  void push_undo(std::string_view) override {}
  void push_undo_with_screens(std::string_view, std::vector<project::ScreenConfig>) override {}
  void forget_undo_merge() override {}
  void request_rebuild() override {}
  void rebind_screen_textures() override {}
  void refresh_test_patterns() override {}
  void apply_material_edits() override {}
};

// A session with no renderer on a test clock, and the documents over it
// with their files in a temporary folder.
struct Rig {
  Rig() {
    notifier.attach(session);
    documents.attach(session);
    documents.set_files(dir.path(), dir / "autosave.tarnis.json", dir / "prefs.json");
  }
  // Runs poll_jobs, as the frame does, until `done` (at most 20 s).
  bool poll_until(const std::function<bool()>& done) {
    for (int i = 0; i < 20000; ++i) {
      documents.poll_jobs();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  std::string_view toast_key() const {
    return notifier.toast() && !notifier.toast()->parts.empty() ? notifier.toast()->parts.front().tpl : "";
  }

  test::TempDir dir;
  steady_clock::time_point now = steady_clock::time_point{} + std::chrono::hours(1);
  session::Session session{std::unique_ptr<render::Renderer>{}, [this] { return now; }};
  Notifier notifier;
  FakeHost host;
  Documents documents{util::channel<JobResult>(), notifier, host};
};

void write_text(const std::filesystem::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

project::Project a_show() {
  project::Project p;
  p.comp_size = {3840, 1080};
  p.screens.push_back(project::ScreenConfig::new_("Main", project::TagRule{"LED"}, 3840, 1080));
  p.screens.push_back(project::ScreenConfig::new_("Side", project::TagRule{"LED2"}, 3840, 1080));
  p.edits.object_mut(project::ObjectPath{3, 1}).hidden = true;
  // A model that is not there: the project opens and waits for it, whole.
  p.skp_path = std::filesystem::path("/nonexistent-tarnis-model/venue.skp");
  return p;
}

TEST(DocumentsWithoutApp, SaveAsThenOpenBringsBackWhatWasSaved) {
  Rig rig;
  rig.session.project = a_show();
  rig.host.view.yaw = 0.7f;
  rig.host.view.distance = 12.5f;
  const std::filesystem::path file = rig.dir / "show.tarnis.json";

  // Save As: the dialog runs on its worker and answers through poll_jobs.
  rig.host.chosen = file;
  rig.documents.save_project_as(true);
  ASSERT_TRUE(rig.documents.work().dialog_open);
  ASSERT_TRUE(rig.poll_until([&] { return !rig.documents.work().dialog_open; }));
  EXPECT_EQ(rig.toast_key(), "Đã lưu {}");
  EXPECT_FALSE(rig.documents.work().save_failure);
  EXPECT_EQ(rig.session.own_file, file);
  ASSERT_TRUE(std::filesystem::is_regular_file(file));
  // The recent list is on disk once the save returned.
  const project::AppPrefs prefs = project::AppPrefs::load(rig.dir / "prefs.json");
  ASSERT_FALSE(prefs.recent.empty());
  EXPECT_EQ(prefs.recent.front(), file);
  const project::Project saved = rig.session.project;
  EXPECT_EQ(saved.camera, rig.host.view) << "the view camera is saved with the project";

  // Another show in its place, then the file opened back.
  rig.session.project = project::Project{};
  rig.session.own_file.reset();
  rig.host.view = project::Camera{};
  rig.host.calls.clear();
  rig.documents.open_path(file);
  EXPECT_FALSE(rig.documents.work().open_failure);
  EXPECT_EQ(rig.session.project, saved);
  EXPECT_EQ(rig.host.view, saved.camera);
  EXPECT_EQ(rig.session.own_file, file);
  EXPECT_TRUE(rig.documents.work().keep_project) << "it waits for its model";
  EXPECT_EQ(rig.toast_key(), "Không thấy file SKP: {} — hãy mở file .skp (thiết lập màn LED của project được giữ "
                             "nguyên)");
  EXPECT_EQ(rig.host.calls,
            (std::vector<std::string>{"stop flight", "reset resolume", "reset timeline", "clear objects"}));
}

// Each failure says so (never "saved"), keeps the project, its own file and
// the recent list as they were, and leaves its line for the status bar.
TEST(DocumentsWithoutApp, EveryFileDialogSaysWhatItIsFor) {
  Rig rig;
  const DialogPurpose purposes[] = {
      DialogPurpose::OpenFile,       DialogPurpose::LedMapFile,     DialogPurpose::Songs,
      DialogPurpose::SaveProject,    DialogPurpose::SaveStill,      DialogPurpose::ResolumeXml,
      DialogPurpose::PatchCsvExport, DialogPurpose::PatchCsvImport, DialogPurpose::CompImage,
      DialogPurpose::CompVideo,      DialogPurpose::Export,
  };
  const auto run = [&](DialogPurpose purpose, platform::FileDialog dialog) {
    rig.documents.open_file_dialog({purpose, 1}, std::move(dialog), platform::DialogMode::PickFile);
    return rig.poll_until([&] { return !rig.documents.work().dialog_open; });
  };
  for (const DialogPurpose purpose : purposes) ASSERT_TRUE(run(purpose, {}));
  // A caller's own title stands.
  platform::FileDialog titled;
  titled.title = "Lưu video render";
  ASSERT_TRUE(run(DialogPurpose::Export, titled));

  const std::vector<std::string>& titles = rig.host.titles;
  ASSERT_EQ(titles.size(), std::size(purposes) + 1);
  for (std::size_t i = 0; i < std::size(purposes); ++i) {
    EXPECT_FALSE(titles[i].empty()) << i;
    EXPECT_EQ(titles[i], dialog_title(purposes[i])) << i;
    // Each its own: two purposes never share a title.
    for (std::size_t k = 0; k < i; ++k) EXPECT_NE(titles[i], titles[k]) << i << " " << k;
  }
  EXPECT_EQ(titles.back(), "Lưu video render");
}

TEST(DocumentsWithoutApp, AFailedSaveOrOpenIsReportedAndChangesNothing) {
  Rig rig;
  const std::filesystem::path own = rig.dir / "own.tarnis.json";
  std::filesystem::create_directory(rig.dir / "a-folder.tarnis.json");
  write_text(rig.dir / "not-json.tarnis.json", "{ this is not json");
  write_text(rig.dir / "broken.skp", "not a SketchUp file at all");
  write_text(rig.dir / "broken.mp3", "ID3 but no audio follows");
  write_text(rig.dir / "broken.png", "not a picture");

  struct Case {
    const char* what;
    std::function<void(Documents&)> act;
    std::string_view toast;
    bool save = false;           // a failed save: save_failure, else open_failure or a notice alone
    bool open_failure = false;   // the status bar keeps the open's failure
  };
  const std::filesystem::path dir = rig.dir.path();
  const Case cases[] = {
      {"save into a folder that is not there",
       [&](Documents& d) { d.save_project_to(dir / "no-such-folder" / "show.tarnis.json"); }, "Lỗi lưu: {e}", true},
      {"save over a folder", [&](Documents& d) { d.save_project_to(dir / "a-folder.tarnis.json"); }, "Lỗi lưu: {e}",
       true},
      {"Save As answered with a folder that is not there",
       [&](Documents& d) {
         rig.host.chosen = dir / "gone" / "x.tarnis.json";
         d.save_project_as(true);
       },
       "Lỗi lưu: {e}", true},
      {"open a project that is not JSON", [&](Documents& d) { d.open_path(dir / "not-json.tarnis.json"); },
       "Lỗi đọc project {}: {e:#}", false, true},
      {"open a project that is not there", [&](Documents& d) { d.open_path(dir / "missing.tarnis.json"); },
       "Lỗi đọc project {}: {e:#}", false, true},
      {"open a model that does not read", [&](Documents& d) { d.open_path(dir / "broken.skp"); }, "Lỗi đọc {}: {e:#}",
       false, true},
      {"open a song that does not decode", [&](Documents& d) { d.open_path(dir / "broken.mp3"); },
       "Lỗi đọc nhạc {}: {e:#}"},
      {"open an LED map that does not decode", [&](Documents& d) { d.load_led_map(dir / "broken.png"); },
       "Lỗi đọc map {}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const project::Project before = a_show();
    rig.session.project = before;
    rig.session.own_file = own;
    rig.documents.remember_recent(own);
    rig.documents.dismiss(Documents::Kept::SaveFailure);
    rig.documents.dismiss(Documents::Kept::OpenFailure);
    rig.notifier.clear();

    c.act(rig.documents);
    // The workers' answers (dialog, model, song, map) come through poll_jobs.
    ASSERT_TRUE(rig.poll_until([&] {
      const Work& w = rig.documents.work();
      return rig.notifier.toast().has_value() && !w.dialog_open && w.loads_in_flight == 0 && !w.pending_song &&
             !w.led_map_loading;
    }));
    EXPECT_EQ(rig.toast_key(), c.toast);
    EXPECT_EQ(rig.documents.work().save_failure.has_value(), c.save);
    EXPECT_EQ(rig.documents.work().open_failure.has_value(), c.open_failure);
    // A song that was opened joins the play list even when it does not
    // decode (the list names files); nothing else changed.
    rig.session.project.show.items.clear();
    EXPECT_EQ(rig.session.project, before);
    EXPECT_EQ(rig.session.own_file, own);
    EXPECT_EQ(rig.documents.prefs().recent, std::vector<std::filesystem::path>{own});
    EXPECT_FALSE(rig.session.song_path);
  }
}

}  // namespace
}  // namespace tarnis::app
