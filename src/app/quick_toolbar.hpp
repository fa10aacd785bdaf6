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
};

}  // namespace tarnis::app
