#pragma once
// Render settings that keep a frame of the App cheap on a software
// rasteriser (llvmpipe spends seconds per frame on multisampled, shadowed,
// reflective views of the sample stage): for tests of the frame driver and
// the shortcuts, which care when the view is drawn, not how it looks.

#include "app/app.hpp"

namespace tarnis::test {

inline void use_quick_render(app::App& app) {
  project::Project& p = app.session().project;
  p.render.quality = project::RenderQuality::Fast;
  p.render.msaa = 1;
  p.render.shadows = false;
  p.render.beam_shadows = false;
  p.render.reflections = 0.0f;
  p.crowd.enabled = false;
}

}  // namespace tarnis::test
