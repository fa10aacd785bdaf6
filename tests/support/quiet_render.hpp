#pragma once
// Render settings that keep a frame cheap on a software rasteriser
// (llvmpipe spends seconds per frame on multisampled, shadowed, reflective
// views of the sample stage with its audience): for the tests and the
// self-test projects that care when the view is drawn and what the program
// does with it, not how it looks.

#include "project/project.hpp"

namespace tarnis::test {

inline void quiet_render(project::Project& p) {
  p.render.quality = project::RenderQuality::Fast;
  p.render.msaa = 1;
  p.render.shadows = false;
  p.render.beam_shadows = false;
  p.render.reflections = 0.0f;
  p.crowd.enabled = false;
}

}  // namespace tarnis::test
