#pragma once
// Draw-list output kept from one frame to the next. A layer of many small
// shapes that rarely changes (the timeline strip's energy bars, cue lines
// and key diamonds) costs far more to build through ImDrawList's calls,
// which work out every anti-aliased edge again, than to copy as vertices:
//
//   KeptDrawing kept;
//   kept.draw(ImGui::GetWindowDrawList(), {shapes_version, selection},
//             [&](Painter& p) { paint_many_shapes(p); });
//
// A call whose key differs from the last call's, or whose draw list's
// settings changed (its anti-aliasing flags and fringe, the font atlas's
// white pixel and line textures, the ImGui context), paints straight into
// the list: while a drag changes the key every frame, nothing is kept or
// copied. The next call with the same key and settings paints once more
// into a list of its own and appends that; the calls after it append the
// same vertices and indices again, byte for byte, so what reaches the
// screen is the same as painting anew. The painting must not
// change clip rectangles or textures, and must place everything by the
// key alone: what it draws is appended under the list's current clip
// rectangle and texture, where it was drawn the first time.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "app/painter.hpp"

struct ImDrawList;

namespace tarnis::app {

class KeptDrawing {
 public:
  using Key = std::array<std::uint64_t, 2>;

  KeptDrawing();
  ~KeptDrawing();
  KeptDrawing(const KeptDrawing&) = delete;
  KeptDrawing& operator=(const KeptDrawing&) = delete;

  // Appends to `into` what `paint` draws through a DrawListPainter.
  void draw(ImDrawList* into, Key key, const std::function<void(Painter&)>& paint);
  // How many times the painting ran.
  std::size_t paints() const { return paints_; }

 private:
  struct Settings;
  std::unique_ptr<ImDrawList> kept_;
  std::unique_ptr<Settings> settings_;
  Key key_{};
  bool kept_valid_ = false;  // kept_ holds the painting of key_ under *settings_
  std::size_t paints_ = 0;
};

}  // namespace tarnis::app
