#include "app/shell_documents.hpp"

#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "app/app.hpp"
#include "app/timeline_ui/export_state.hpp"
#include "app/timeline_ui/timeline_state.hpp"
#include "app/work/object_editing.hpp"
#include "app/work/outputs.hpp"
#include "app/work/resolume_link.hpp"
#include "i18n/i18n.hpp"
#include "render/gpu.hpp"
#include "render/gui_bridge.hpp"

namespace tarnis::app {

// The panels the host opens or reads by their class alone.
class LeftPanel;
class PixelMapPanel;
class WifiWindow;

// Named, not in an anonymous namespace: App makes it its friend so it
// answers from the composition's own records.
class ShellDocumentsHost final : public DocumentsHost {
 public:
  explicit ShellDocumentsHost(App& shell) : shell_(shell) {}

  EditShell& edit_shell() override { return shell_; }
  project::Camera& camera() override { return shell_.camera(); }
  void clear_object_editor() override { shell_.objects().clear(); }
  void select_screen(std::optional<std::size_t> screen) override { shell_.screen_map().selected_screen = screen; }
  void stop_view_flight() override { shell_.view().flight.reset(); }
  void reset_resolume_link() override { shell_.resolume().reset(); }
  void reset_camera_timeline() override { shell_.outputs().reset_timeline(); }
  void show_reinstalled() override { shell_.objects().scene_installed(); }
  void show_new_led_map() override {
    shell_.panels().set_open<PixelMapPanel>(true);
    shell_.screen_map().pixel_map_comp = 0;
    shell_.panels().send(PanelMessage::LedMapInstalled);
  }
  void install_map_picture(const std::filesystem::path& path, const RgbaPicture& picture) override {
    gpu::TextureDesc desc;
    desc.width = picture.width;
    desc.height = picture.height;
    // A picture of the size already held is written over it: the
    // frame that installs it pays for the upload alone.
    std::shared_ptr<gpu::Texture> texture = std::move(shell_.screen_map().map_picture_texture);
    if (!texture || texture->desc().width != desc.width || texture->desc().height != desc.height) {
      texture.reset();
      texture = gpu::Texture::create("ledmap", desc);
      // Scaled onto the canvas with a linear filter.
      render::gui_texture(*texture, gpu::Filter::Linear);
    }
    texture->write(0, 0, 0, 0, desc.width, desc.height, 1, std::as_bytes(std::span(picture.pixels)));
    shell_.screen_map().map_picture_texture = std::move(texture);
    shell_.screen_map().map_picture_path = path;
  }
  void show_songs_tab() override { shell_.panels().left_tab = LeftTab::Songs; }
  void open_wifi_window() override { shell_.panels().set_open<WifiWindow>(true); }
  void open_resolume_xml(const std::filesystem::path& path) override { shell_.resolume().open_xml(path); }
  void export_chosen(const std::filesystem::path& path) override {
    const std::optional<Outputs::PendingExport> pending = shell_.outputs().take_pending_export();
    if (!pending) return;
    if (const std::optional<std::string> error = shell_.outputs().start_export(pending->still, pending->format, path))
      shell_.notifier().notify(i18n::deferred(i18n::key("Không render được: {e}"), i18n::arg("e", *error)));
  }
  void store_interface_prefs(project::AppPrefs& prefs) override {
    const Panels& panels = shell_.panels();
    // Panels hidden by full screen come back in a window: not remembered.
    prefs.hide_panels = !panels.panels_visible && !panels.fullscreen;
    prefs.hide_compmap = !panels.is_open<PixelMapPanel>();
    prefs.hide_left = !panels.is_open<LeftPanel>();
    prefs.ui_zoom = shell_.fonts().zoom();
  }
  void autosave_started(std::chrono::steady_clock::time_point at) override { shell_.driver().last_autosave = at; }
  DialogRunner dialog_runner() override { return shell_.dialog_runner; }
  // The fall-back fonts for the new language's characters (font_loader.hpp).
  void language_changed() override { shell_.fonts().start_loader(false); }

 private:
  App& shell_;
};

std::unique_ptr<DocumentsHost> shell_documents_host(App& app) { return std::make_unique<ShellDocumentsHost>(app); }

// ---- App as the edit shell (app/edit_ops.hpp): each follow-up of an
// edit goes to the service that owns it

void App::refresh_test_patterns() { documents_.refresh_test_patterns(); }

void App::push_undo(std::string_view label) { objects().push_undo(label); }

void App::push_undo_with_screens(std::string_view label, std::vector<project::ScreenConfig> screens_before) {
  objects().push_undo_with_screens(label, std::move(screens_before));
}

void App::forget_undo_merge() { objects().forget_undo_merge(); }

void App::request_rebuild() { documents_.request_rebuild(); }

void App::rebind_screen_textures() { session().rebind_screen_textures(); }

void App::apply_material_edits() { documents_.apply_material_edits(); }

}  // namespace tarnis::app
