// Saving: the autosave with the preferences (every few seconds and at exit),
// Save / Save As, and the language choice that lives in the preferences.
// Everything runs on the interface thread and blocks its frame; the
// periodic saves and the exit save stay silent on failure (the next period
// tries again), an explicit Save tells the user.
#include <string>

#include "app/app.hpp"
#include "i18n/format.hpp"
#include "i18n/i18n.hpp"
#include "util/log.hpp"

namespace tarnis::app {

void App::save_state(bool on_exit) {
  session::Session& s = session();
  s.project.camera = camera;
  if (s.model != nullptr) {
    if (auto saved = s.project.save(autosave_path); !saved) {
      util::logger("tarnis::app")->warn("autosave {}: {}", autosave_path.string(), saved.error().text());
    }
    // The own file is written at exit only: between explicit saves it keeps
    // what the user last saved on purpose.
    if (on_exit && s.own_file) {
      if (auto saved = s.project.save(*s.own_file); !saved) {
        util::logger("tarnis::app")->warn("exit save {}: {}", s.own_file->string(), saved.error().text());
      }
    }
  }
  if (s.own_file) prefs.last_project = *s.own_file;
  // Panels hidden by full screen come back in a window: not remembered.
  prefs.hide_panels = !panels.panels_visible && !panels.fullscreen;
  prefs.hide_compmap = !panels.compmap_open;
  prefs.hide_left = !panels.left_panel_open;
  prefs.ui_zoom = ui_zoom;
  prefs.save(prefs_path);
  driver.last_autosave = now();
}

void App::save_project_to(const std::filesystem::path& path) {
  session::Session& s = session();
  s.project.camera = camera;
  if (auto saved = s.project.save(path); !saved) {
    notify(i18n::tr_format("Lỗi lưu: {e}", i18n::arg("e", saved.error().text())));
    return;
  }
  s.own_file = path;
  prefs.add_recent(path);
  save_state(false);
  notify(i18n::tr_format("Đã lưu {}", path.string()));
}

void App::save_project_as(bool force) {
  const session::Session& s = session();
  if (!force && s.own_file) {
    const std::filesystem::path own = *s.own_file;  // save_project_to sets it again
    save_project_to(own);
    return;
  }
  platform::FileDialog dialog;
  dialog.filters.push_back(platform::DialogFilter{std::string(kProjectFilterName), {"json"}});
  if (const auto& model = s.project.skp_path) {
    dialog.folder = model->parent_path();
    dialog.file_name = model->stem().string() + ".tarnis.json";
  }
  open_file_dialog(DialogRequest{DialogPurpose::SaveProject, 0}, std::move(dialog), platform::DialogMode::Save);
}

void App::set_language(std::string_view code) {
  i18n::set_language(code);
  prefs.lang = std::string(code);
  prefs.save(prefs_path);
  start_font_loader(false);
}

void App::on_exit() { save_state(true); }

}  // namespace tarnis::app
