#pragma once
// What the bottom status bar says, as plain data: the bar's drawing code
// (status_bar.cpp) gathers a StatusInputs from the App once per frame and
// draws the row that status_row() makes of it, so every rule about which
// item shows and how it reads is checked here without a frame.
//
// Texts come out translated into the current language but not yet passed
// through app::drawable (the drawing code does that, once, as it draws).
// Figures that the status bar shows in every language ("{:.0} fps",
// "GPU {:.0}%", "Comp {}×{}") are formatted, not translated.
//
// Also here: when the toast is drawn, and the readers of a video input's
// shared status that the status line and the performance log use.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "project/lights_config.hpp"
#include "video/input.hpp"

namespace tarnis::session {
class Session;
}

namespace tarnis::app {

class Documents;
struct FrameDriver;

// Everything the status bar reads, copied out of the App.
struct StatusInputs {
  float smoothed_fps = 0.0f;
  bool gpu_valid = false;
  float gpu_load = 0.0f;   // fraction of the frame time the GPU spent drawing, 0..1+
  float res_scale = 1.0f;  // adaptive render scale, 0.4..1.0

  // The renderer's figures of its uploaded scene; none before the first upload.
  struct RenderFigures {
    std::uint64_t triangles = 0;
    std::uint64_t draw_calls = 0;
    std::uint64_t objects_drawn = 0;
  };
  std::optional<RenderFigures> render;

  // The main composition as received from its source, when known; else the
  // project's size is shown.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> real_comp_size;
  std::pair<std::uint32_t, std::uint32_t> project_comp_size{1920, 1080};
  std::size_t extra_comps = 0;

  // The light engine, when the show has one.
  struct Lights {
    std::size_t fixtures = 0;
    bool following_dmx = false;  // the last frame came from received DMX
  };
  std::optional<Lights> lights;
  bool lights_enabled = true;  // the project's lights settings
  project::LightSource light_source = project::LightSource::Auto;

  std::optional<std::string> pending_load;  // already translated by whoever set it
  bool rebuilding = false;                  // a rebuild is running or requested
  std::optional<std::filesystem::path> model_path;  // set only while a model is loaded
  std::optional<std::string> open_failure;          // the last failed open, already translated
  std::optional<std::string> save_failure;          // the last failed save, already translated
  std::optional<std::string> open_notice;           // what the last open took out, already translated

  std::string adapter_text;  // renderer and back end, shown as it is
};

// The show's and the documents' current state as the status bar reads it
// (status_bar.cpp).
StatusInputs status_inputs(session::Session& session, const Documents& documents, const FrameDriver& driver,
                          const std::string& adapter_text);

struct StatusItem {
  enum class Kind : std::uint8_t { Text, Separator };
  Kind kind = Kind::Text;
  std::string text;     // translated; empty for a separator
  std::string hover;    // translated tooltip; empty for none
  bool spinner = false;  // background work: a spinner is drawn before the text
  // A failure kept until the user dismisses it (the last failed open or
  // save, or what the last open took out of its project): drawn as a
  // warning with a button that dismisses it.
  enum class Failure : std::uint8_t { None, Open, Save, OpenNotice };
  Failure failure = Failure::None;
};

// The kept failures come first: the texts after them change from frame to
// frame (rates, figures, work under way) and items come and go, so anything
// a user clicks stands before all of them and never moves.
struct StatusRow {
  std::vector<StatusItem> items;  // left to right
  std::string right;              // laid out from the right end: the adapter text
};

// The row for `in` in the current language.
StatusRow status_row(const StatusInputs& in);

// A toast stays on screen this long, end included.
inline constexpr std::chrono::seconds kToastDuration{8};

// Whether a toast shown at `shown_at` is drawn at `now`: at most
// kToastDuration after it was shown, and only while the panels are visible.
bool toast_visible(std::chrono::steady_clock::time_point shown_at, std::chrono::steady_clock::time_point now,
                   bool panels_visible);

// A copy of the input's status text, taken under its lock (the receiver
// thread publishes into it); empty without an input.
std::string read_shared_text(const std::optional<video::VideoInput>& input);
// The grab time of the input's last published frame in milliseconds, taken
// under its lock; 0 without an input or before its first frame.
float read_shared_f32(const std::optional<video::VideoInput>& input);

}  // namespace tarnis::app
