#pragma once
// The quick toolbar: the row of show switches under the top bar. It keeps no
// state of its own; every control reads and writes the project, the
// session or the services it is handed, and the row wraps when the window is narrow.

namespace tarnis::session {
class Session;
}

namespace tarnis::app {

class EditShell;
class Outputs;
class ResolumeLinkService;
struct FrameDriver;
struct Panels;

class QuickToolbar {
 public:
  // What the row switches and shows; every reference outlives it.
  struct Context {
    session::Session& session;
    EditShell& edits;  // a switch that changes what the show is built from
    Panels& panels;
    // The phone viewer's server, started from its button.
    Outputs& outputs;
    // Whether the media server runs here (the GPU saver's label).
    const ResolumeLinkService& resolume;
    // The GPU load the saver's cycle starts from.
    FrameDriver& driver;
    const float& ui_zoom;  // the interface zoom in force
  };
  explicit QuickToolbar(Context context) : c_(context) {}
  // The row of show switches, into the current window.
  void draw();

 private:
  Context c_;
  // What the row took on one line last frame (the sum of its items and
  // the spaces between them, points) and, of that, the two rooms that give
  // way when the line is short: the song title's and the lights status's.
  // The rooms depend only on the language, the font and the room the row
  // has, never on what the changing texts read, so nothing moves while
  // they change.
  float last_width_ = 0.0f;
  float last_giving_ = 0.0f;
};

}  // namespace tarnis::app
