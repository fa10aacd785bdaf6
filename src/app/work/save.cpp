// Saving: the autosave with the preferences (every few seconds and at exit),
// Save / Save As, and the language choice that lives in the preferences.
// The periodic autosave copies the project on the interface thread and
// writes it on the "save" thread (SaveWriter), so a save costs no frame; the
// exit save and an explicit Save write before they return. The periodic
// saves and the exit save stay silent on failure (the next period tries
// again), an explicit Save tells the user.
#include <optional>
#include <string>
#include <utility>

#include "app/work/documents.hpp"
#include "app/product.hpp"
#include "app/top_bar_labels.hpp"
#include "i18n/format.hpp"
#include "i18n/i18n.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace tarnis::app {

void Documents::save_state(bool on_exit) {
  session::Session& s = session();
  s.project.camera = host_.camera();
  // The interface thread only copies; encoding and the disk are the writer's.
  std::optional<project::Project> project;
  std::optional<std::filesystem::path> own_file;
  if (s.model != nullptr) {
    project = s.project;
    // The own file is written at exit only: between explicit saves it keeps
    // what the user last saved on purpose.
    if (on_exit && s.own_file) own_file = *s.own_file;
  }
  // Without an own file there is no last project: the autosave restored at
  // the next start must not take an older project's file as its own and
  // write itself over it at that session's exit.
  prefs_.last_project = s.own_file;
  host_.store_interface_prefs(prefs_);
  host_.autosave_started(context_.now());

  auto write = [project = std::move(project), own_file = std::move(own_file), autosave = autosave_path_,
                settings = prefs_, settings_path = prefs_path_] {
    if (project) {
      if (auto saved = project->save(autosave); !saved) {
        util::logger("tarnis::app")->warn("autosave {}: {}", autosave.string(), saved.error().text());
      }
      if (own_file) {
        if (auto saved = project->save(*own_file); !saved) {
          util::logger("tarnis::app")->warn("exit save {}: {}", own_file->string(), saved.error().text());
        }
      }
    }
    settings.save(settings_path);
  };
  if (on_exit) {
    // The last save: after the one still writing, and before the program ends.
    saves_.wait();
    write();
  } else if (!saves_.start(std::move(write))) {
    util::logger("tarnis::app")->info("autosave skipped: the previous one is still writing");
  }
}

void Documents::save_prefs() {
  // After a running autosave, which holds an older copy of the preferences.
  saves_.wait();
  prefs_.save(prefs_path_);
}

void Documents::save_project_to(const std::filesystem::path& path) {
  session::Session& s = session();
  s.project.camera = host_.camera();
  if (auto saved = s.project.save(path); !saved) {
    // The writer's reason names no file: the message says which one, and it
    // stays in the status bar until dismissed, as a failed open does.
    const util::Error error = std::move(saved).error().context(util::to_valid_utf8(path.string()));
    i18n::Deferred failure = i18n::deferred(i18n::key("Lỗi lưu: {e}"), i18n::arg("e", error.text()));
    work_.save_failure = failure;
    notifier().notify(std::move(failure));
    return;
  }
  work_.save_failure.reset();
  s.own_file = path;
  prefs_.add_recent(path);
  // Explicit: the autosave and the preferences are on disk when this returns.
  saves_.wait();
  save_state(false);
  saves_.wait();
  notifier().notify(i18n::deferred(i18n::key("Đã lưu {}"), path.string()));
}

void Documents::save_project_as(bool force) {
  const session::Session& s = session();
  if (!force && s.own_file) {
    const std::filesystem::path own = *s.own_file;  // save_project_to sets it again
    save_project_to(own);
    return;
  }
  platform::FileDialog dialog;
  dialog.filters.push_back(platform::DialogFilter{std::string(kProjectFilterName), {"json"}});
  dialog.title = std::string(i18n::tr("Lưu thành…"));
  if (const auto& model = s.project.skp_path) {
    dialog.folder = model->parent_path();
    dialog.file_name = proposed_project_name(*model);
  }
  open_file_dialog(DialogRequest{DialogPurpose::SaveProject, 0}, std::move(dialog), platform::DialogMode::Save);
}

void Documents::set_language(std::string_view code) {
  i18n::set_language(code);
  prefs_.lang = std::string(code);
  save_prefs();
  host_.language_changed();
}


}  // namespace tarnis::app
