// Construction of the application object, its end, its messages and the GPU
// callbacks. The construction order matters: the renderer must exist before
// the session that takes it over, the preferences before the fonts (the
// atlas is built at the zoom they hold), and the first document only once
// everything it touches is in place.
#include "app/app.hpp"

#include <stb_image.h>

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>

#include "app/embedded_images.hpp"
#include "app/ndi_ui/ndi_out_slot.hpp"
#include "app/tag_rules.hpp"
#include "app/work/object_editing.hpp"
#include "app/work/outputs.hpp"
#include "app/work/resolume_link.hpp"
#include "i18n/format.hpp"
#include "i18n/i18n.hpp"
#include "platform/folders.hpp"
#include "platform/worker.hpp"
#include "render/gpu.hpp"
#include "render/renderer_face.hpp"
#include "resolume/watch.hpp"
#include "scene/sample_stage.hpp"
#include "util/log.hpp"
#include "video/input.hpp"

namespace tarnis::app {

namespace {

// The reset reason the window loop passes when the program released the
// context itself: not a loss.
constexpr std::string_view kDestroyedReason = "destroyed";

// How long the end waits for the threads the parts left running: a shadow
// job ends within one cube face and a font loader within its file, each a
// fraction of a second on an idle machine and several on a loaded one.
constexpr std::chrono::milliseconds kWorkersEndWait{10'000};

std::int64_t unix_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The first argument after the program path naming a file: not an option,
// and not the script that follows "--autotest".
std::optional<std::filesystem::path> file_argument(const std::vector<std::string>& args) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--autotest") {
      ++i;
      continue;
    }
    if (args[i].starts_with("--")) continue;
    return std::filesystem::path(args[i]);
  }
  return std::nullopt;
}

std::shared_ptr<gpu::Texture> decode_logo() {
  const std::span<const std::uint8_t> png = logo_png();
  int w = 0;
  int h = 0;
  int channels = 0;
  stbi_uc* pixels =
      stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &w, &h, &channels, 4);
  if (pixels == nullptr) return nullptr;
  std::shared_ptr<gpu::Texture> texture;
  if (w > 0 && h > 0) {
    gpu::TextureDesc desc;
    desc.format = gpu::Format::RGBA8;
    desc.width = static_cast<std::uint32_t>(w);
    desc.height = static_cast<std::uint32_t>(h);
    texture = gpu::Texture::create("logo", desc);
    const std::size_t bytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4;
    texture->write(0, 0, 0, 0, desc.width, desc.height, 1,
                   std::as_bytes(std::span<const stbi_uc>(pixels, bytes)));
  }
  stbi_image_free(pixels);
  return texture;
}

// A file that exists but does not read as a project is moved aside, so the
// next autosave (of the sample stage) cannot overwrite what may still be
// recovered from it by hand.
void keep_unreadable_autosave(const std::filesystem::path& autosave, const util::Error& error) {
  std::error_code ec;
  if (!std::filesystem::exists(autosave, ec)) return;
  const std::filesystem::path kept =
      autosave.parent_path() / fmt::format("last_session.unreadable-{}.tarnis.json", unix_seconds());
  std::filesystem::rename(autosave, kept, ec);
  if (ec) {
    util::logger("tarnis::app")
        ->warn("autosave {} unreadable ({}); could not move it aside: {}", autosave.string(), error.text(),
               ec.message());
  } else {
    util::logger("tarnis::app")
        ->warn("autosave {} unreadable ({}); kept as {}", autosave.string(), error.text(), kept.string());
  }
}

}  // namespace

util::Result<std::unique_ptr<App>> App::new_(CreationContext context) {
  // GPU: the window's device, the adapter text, the renderer.
  if (!context.device) return util::Error("OpenGL: no GPU device");
  const std::shared_ptr<gpu::Device> device = context.device;
  std::string adapter = fmt::format("{} ({})", device->description(), "Gl");
  auto renderer = render::Renderer::new_(device);
  if (!renderer) return std::move(renderer.error()).context("OpenGL");

  std::unique_ptr<App> app(new App(util::channel<JobResult>()));
  app->adapter_text = std::move(adapter);
  app->session_ = std::make_unique<session::Session>(std::move(*renderer), std::move(context.clock));
  app->notifier_.attach(*app->session_);
  app->documents().attach(*app->session_);
  App* const shell = app.get();
  app->objects_ = std::make_unique<ObjectEditing>(ObjectEditing::Context{
      .session = *app->session_,
      .notifier = app->notifier_,
      .edits = *app,
      .camera = app->camera(),
      .scene_version = app->documents().work().scene_version,
      .layout = app->documents().pixel_map_layout(),
      .selected_screen = app->screen_map().selected_screen,
      .left_tab = app->panels().left_tab,
      .show_tab = [shell](LeftTab tab) { shell->show_tab(tab); },
      .reset_search = [shell] { shell->panels().send(PanelMessage::ObjectEditorCleared); },
  });
  app->resolume_ = std::make_unique<ResolumeLinkService>(ResolumeLinkService::Context{
      .session = *app->session_,
      .notifier = app->notifier_,
      .edits = *app,
      .undo = *app->objects_,
      .panels = app->panels(),
      .layout = app->documents().pixel_map_layout(),
  });
  // The GPU saver asks the media server's watch whenever it decides.
  app->session_->set_media_server_probe([shell] { return shell->resolume().running(); });
  app->outputs_ = std::make_unique<Outputs>(*app->session_, app->notifier_, app->camera(), app->view().flight, app->driver());
  // The panels hold references to the session and the services: added once
  // those exist, before anything (the first document) can talk to them.
  app->add_panels();
  app->session_->software_gpu = device->is_software();
  if (app->session_->software_gpu)
    util::logger("tarnis::app")->info("software rasteriser: the window's view draws without multisampling");
  // Installed once the session holds the device: ~App takes it off again.
  device->set_error_handler([raw = app.get()](std::string_view text) { raw->on_gpu_error(text); });

  // Files: the data folder, and the preferences read now so the atlas and
  // the style are built once, at the zoom they ask for.
  Documents& documents = app->documents();
  const std::filesystem::path config_dir = context.config_dir.empty() ? platform::config_dir() : context.config_dir;
  documents.set_files(config_dir, config_dir / kAutosaveName, config_dir / kPrefsName);
  documents.load_prefs();
  const project::AppPrefs& prefs = documents.prefs();
  // The language is set before anything can speak: the first document's
  // messages and the crash notice come in the user's language.
  i18n::set_language(prefs.lang.empty() ? std::string_view("vi") : std::string_view(prefs.lang));
  // The language and the zoom are known: the atlas, the style and the
  // fall-back fonts follow.
  app->fonts().start(prefs.applied_zoom().value_or(1.0f));

  const auto start = app->now();
  app->driver().frame_started = start;
  app->driver().last_view_render = start;
  app->driver().last_view_update = start;
  app->driver().last_autosave = start;
  app->resolume_->start_watch();

  app->logo_texture = decode_logo();
  // None given: the platform's own, which the dialog job can stop.
  app->dialog_runner = std::move(context.dialog);
  app->relaunch = std::move(context.relaunch);
  app->driver().fixed_view_scale = context.view_scale;

  auto autotest = autotest_from_args(context.args, app->now());
  if (!autotest) return std::move(autotest).error();
  app->autotest = std::move(autotest).value();

  // First document: the file named on the command line, else the autosave,
  // else the sample stage.
  if (const auto file = file_argument(context.args)) {
    documents.open_path(*file);
  } else {
    auto read = project::Project::load(documents.autosave_path());
    const auto sample = [&] {
      app->session().set_main_source(project::TestPattern{});
      documents.open_sample_stage();
    };
    if (!read) {
      keep_unreadable_autosave(documents.autosave_path(), read.error());
      sample();
    } else {
      const std::optional<std::filesystem::path>& model = read->skp_path;
      std::error_code ec;
      const bool usable = model.has_value() && (std::filesystem::exists(*model, ec) ||
                                                *model == std::filesystem::path(scene::kSampleStagePath));
      if (!usable) {
        sample();
      } else {
        std::optional<std::filesystem::path> own = prefs.last_project;
        if (own && !std::filesystem::exists(*own, ec)) own.reset();
        documents.apply_project(std::move(*read), std::move(own));
      }
    }
  }

  app->panels().panels_visible = !prefs.hide_panels;

  // Crash notice: the report of the last run's crash is moved to a name of
  // its own, so the notice shows once per crash.
  const std::filesystem::path crash = config_dir / "crash_last.txt";
  std::error_code ec;
  if (std::filesystem::exists(crash, ec)) {
    const std::filesystem::path kept = config_dir / fmt::format("crash_{}.txt", unix_seconds());
    std::filesystem::rename(crash, kept, ec);
    app->notifier().notify(i18n::deferred(i18n::key(
        "Lần trước app bị tắt đột ngột — đã khôi phục bản lưu tự động. Nhật ký lỗi: {}"), kept.string()));
  }

  app->panels().set_open<PixelMapPanel>(!prefs.hide_compmap);
  app->panels().set_open<LeftPanel>(!prefs.hide_left);
  return app;
}

// The end's steps are logged at debug level ("end: ..."), so where the
// program's end spends its time is read from its own log.
void App::end_services() {
  auto log = util::logger("tarnis::app");
  log->debug("end: the panels freed");
  // The background jobs stop first: one that does not stop within its bound
  // goes to the reaper, which the receivers' wait below waits for too.
  documents_.finish_jobs();
  log->debug("end: the background jobs ended");
  // The viewer's threads are joined before the session and its renderer go.
  if (outputs_) outputs_->end_remote_server();
  log->debug("end: the phone viewer's server ended");
  if (session_) {
    // The device outlives the App when the window holds it: the handler
    // must not call into a destroyed App.
    const_cast<gpu::Device&>(session_->renderer().device()).set_error_handler({});
    // The comps' receivers, the NDI outputs' senders and the NDI finder run
    // on threads of their own: stopped here and waited for, so none outlives
    // the program's end. A thread left running would drop the last hold on
    // the NDI runtime and unload it while the exit runs the runtime's own
    // destructors.
    session_->main_input.reset();
    for (auto& comp : session_->comp_inputs) comp.input.reset();
    if (outputs_) outputs_->stop_ndi_senders();
    session_->ndi_finder.reset();
    if (!video::wait_for_receivers(std::chrono::seconds(3))) {
      log->warn("a video receiver did not stop within 3 s");
    }
    log->debug("end: the video receivers and senders stopped");
  }
}

App::WorkersReaped::~WorkersReaped() {
  auto log = util::logger("tarnis::app");
  log->debug("end: the session and the services freed");
  // A thread blocked for good in a call (a runtime that never answers)
  // ends with the process rather than hold the exit.
  if (!platform::reap_workers(kWorkersEndWait)) {
    log->warn("{} worker threads did not stop within {} s", platform::unreaped_workers(),
              std::chrono::duration_cast<std::chrono::seconds>(kWorkersEndWait).count());
  }
  log->debug("end: the worker threads reaped");
}

void App::show_tab(LeftTab tab) { panels_.show_tab(tab); }

void App::fly_to(const project::Camera& to) {
  if (!camera_finite(to)) return;
  view_.flight = CameraFlight{camera_, to, 0.0f};
}

void App::on_gpu_error(std::string_view text) { util::logger("tarnis::app")->error("OpenGL error: {}", text); }

void App::on_device_lost(std::string_view reason, std::string_view message) {
  util::logger("tarnis::app")->error("GPU lost: {} {}", reason, message);
  if (reason != kDestroyedReason) gpu_lost->store(true);
}

}  // namespace tarnis::app
