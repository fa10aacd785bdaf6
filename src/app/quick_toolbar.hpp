#pragma once
// The quick toolbar: the row of show switches under the top bar. It keeps no
// state of its own; every control reads and writes the project, the shell
// or the session directly, and the row wraps when the window is narrow.

namespace tarnis::app {

class Shell;

class QuickToolbar {
 public:
  explicit QuickToolbar(Shell& shell) : shell_(shell) {}
  // The row of show switches, into the current window.
  void draw();

 private:
  Shell& shell_;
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
