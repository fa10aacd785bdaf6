#pragma once
// Whether the composition layout of the pixel map is still the automatic
// one. A new model whose screens all fill the comp is laid out
// automatically, and that layout follows the real comp size when one
// arrives; a hand placement, an LED map, a Resolume set-up or another
// project makes the layout the user's. The documents own the one instance;
// the object editor's undo and the Resolume link are handed it, and every
// change goes through the calls below.

namespace tarnis::app {

class PixelMapLayout {
 public:
  bool automatic() const { return automatic_; }
  // The show was laid out automatically for its model.
  void laid_out_automatically() { automatic_ = true; }
  // The user placed something, or a file did: the layout is theirs.
  void placed_by_hand() { automatic_ = false; }
  // An undo or redo step puts back the mode it recorded.
  void restore(bool automatic) { automatic_ = automatic; }

 private:
  bool automatic_ = false;
};

}  // namespace tarnis::app
