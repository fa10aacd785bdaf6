#pragma once
// The live show of the one open project: the document, the model as imported
// and with the user's edits applied, the built scene, the renderer, the
// audio player and the status log. Everything here runs on the interface
// thread; workers get their own shared references and answer through
// channels. No window or GUI type appears here: the interface calls these
// operations.
//
// Later parts of the show (the light engine, effect devices, composition
// inputs, the show build and the per-frame update) join this record as
// fields and operations of their own.

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <glm/vec4.hpp>

#include "audio/player.hpp"
#include "project/camera.hpp"
#include "project/project.hpp"
#include "scene/scene.hpp"
#include "skp/model.hpp"

namespace tarnis::render {
class Renderer;
}

namespace tarnis::session {

// The session's monotonic time source; tests replace it so they never sleep.
using Clock = std::function<std::chrono::steady_clock::time_point()>;

inline constexpr std::size_t kStatusLogLines = 200;

class Session {
 public:
  // Takes the renderer over and starts the audio player (its "audio-out"
  // thread); `clock` is the time every later rule of the session reads.
  explicit Session(std::unique_ptr<render::Renderer> renderer, Clock clock = {});
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Logs the line on "tarnis::session" and keeps the newest kStatusLogLines.
  void push_log(std::string line);

  // Installs a model with the edits applied: uploads its materials with the
  // project's opacities and makes it the drawn model. The model already
  // installed uploads nothing.
  void set_model(std::shared_ptr<const skp::SkpModel> model);

  // A freshly imported model from `path`: kept unedited as `source_model`,
  // installed with the project's edits applied; the renderer's texture cache
  // is emptied so the new model's textures are uploaded afresh.
  void load_model(std::shared_ptr<const skp::SkpModel> model, const std::filesystem::path& path);

  // The model's own view (its first scene, else its current camera) as an
  // orbit camera; none without a model or camera.
  std::optional<project::Camera> model_camera() const;

  // A view of the whole scene: the overview preset when the stage frame
  // exists, else from the scene's bounds; 30 m away at 50° without a scene.
  project::Camera default_camera() const;

  std::chrono::steady_clock::time_point now() const { return clock_(); }
  render::Renderer& renderer() { return *renderer_; }

 private:
  // First: the player takes a copy of the clock.
  Clock clock_;
  std::unique_ptr<render::Renderer> renderer_;

 public:
  // ---- show and model
  project::Project project;
  std::shared_ptr<const skp::SkpModel> model;         // edits applied; the one drawn
  std::shared_ptr<const skp::SkpModel> source_model;  // as imported
  std::optional<scene::Scene> scene;                  // the installed built show
  std::uint64_t shadow_generation = 0;

  // ---- per frame
  std::uint32_t people_count = 0;       // audience places of the installed crowd
  std::uint32_t near_people_count = 0;  // real people drawn this frame
  // The audience parameters of the last update: the first 96 bytes of
  // render::CrowdParams (animation, lightsticks, placement, ranges).
  std::array<glm::vec4, 6> crowd_params{};
  float light_level = 0.0f;       // smoothed sum of fixture intensities
  float last_update_time = 0.0f;  // time argument of the previous show update, seconds
  bool lux_view = false;          // the stage view shows illuminance this frame
  bool resolume_running = false;  // copied every frame from the media-server watch

  // ---- songs and audio
  audio::Player player;
  std::optional<std::filesystem::path> song_path;  // file in the player; finds its SongShow by path
  std::optional<float> song_time_override;         // forced song position (export frames), seconds
  float last_song_time = 0.0f;                     // song position at the previous update, seconds
  bool curtain_requested = false;                  // a Fabric cue fired; the shell toggles the drop
  bool song_ended = false;                         // the song reached its end; the shell may play the next

  // ---- log
  std::deque<std::string> status_log;  // oldest first
};

// The top of the built show's stage deck (world z, metres); none when the
// show found no deck.
std::optional<float> deck_top(const scene::Scene& scene);

// The project's opacity for the model's material `index`: by its name in
// `material_opacity`; none when absent.
std::optional<float> material_opacity_of(const project::Project& project, const skp::SkpModel& model,
                                         std::uint32_t index);

}  // namespace tarnis::session
