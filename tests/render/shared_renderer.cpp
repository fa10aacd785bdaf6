#include "shared_renderer.hpp"

#include <memory>

namespace tarnis::render {

Renderer* shared_renderer(std::string* error) {
  struct State {
    std::unique_ptr<Renderer> renderer;
    std::string error;
    bool tried = false;
  };
  // Never destroyed: the shared GL context goes away before static
  // destructors would run.
  static State& state = *new State();
  if (!state.tried) {
    state.tried = true;
    auto device = gpu::Device::create();
    if (!device) {
      state.error = device.error().text();
    } else {
      auto made = Renderer::new_(device.value());
      if (made) {
        state.renderer = std::move(made).value();
      } else {
        state.error = made.error().text();
      }
    }
  }
  if (error != nullptr) *error = state.error;
  return state.renderer.get();
}

}  // namespace tarnis::render
