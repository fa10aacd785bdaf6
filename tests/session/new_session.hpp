#pragma once
// A session over a new renderer for the session tests. Building the renderer
// links every program on the software rasteriser, so each suite keeps one.

#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "render/gpu.hpp"
#include "render/renderer.hpp"
#include "session/session.hpp"

namespace tarnis::session {

// Null, after a test failure saying why, when the device or renderer fails.
inline std::unique_ptr<Session> new_test_session(Clock clock = {}) {
  auto device = render::gpu::Device::create();
  if (!device) {
    ADD_FAILURE() << device.error().text();
    return nullptr;
  }
  auto renderer = render::Renderer::new_(device.value());
  if (!renderer) {
    ADD_FAILURE() << renderer.error().text();
    return nullptr;
  }
  return std::make_unique<Session>(std::move(renderer).value(), std::move(clock));
}

}  // namespace tarnis::session
