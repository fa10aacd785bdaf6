#pragma once
// The comp atlas as the interface's texture: the pixel map paints the comp
// under its screens with it and the LED screen editor's crop preview shows
// a screen's part of it. Both take this one service, so the reduced view
// is made once per atlas whoever asks first in a frame.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "render/gui_bridge.hpp"

namespace tarnis::render::gpu {
class Texture;
}

namespace tarnis::session {
class Session;
}

namespace tarnis::app {

class CompPreview {
 public:
  // What the view is and was (tests read it).
  struct State {
    // The view the GUI paints (its GL name is the texture id), the
    // renderer's composition generation when it was made and how often it
    // was made.
    std::shared_ptr<render::gpu::Texture> view;
    std::uint64_t generation = 0;
    std::uint64_t renewals = 0;
    // Replaced views with the GUI frame that replaced them: one is released
    // once that frame has been drawn.
    std::vector<std::pair<int, std::shared_ptr<render::gpu::Texture>>> retired;
  };

  explicit CompPreview(session::Session& session) : session_(session) {}
  CompPreview(const CompPreview&) = delete;
  CompPreview& operator=(const CompPreview&) = delete;

  // The comp atlas as the GUI's texture: a one-level, non-sRGB view of a
  // reduced level, made again when the renderer makes a new atlas (0: no
  // atlas). Inside a frame only.
  render::GuiTexture texture();
  const State& state() const { return state_; }

 private:
  session::Session& session_;
  State state_;
};

}  // namespace tarnis::app
