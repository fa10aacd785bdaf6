// Writes the project of the NDI outputs run: the sample stage drawn
// cheaply, one saved view and three outputs (the view, that camera and the
// main comp).
//   ndi_out_project PATH
#include <cstdio>
#include <filesystem>
#include <string>

#include "project/project.hpp"
#include "scene/sample_stage.hpp"
#include "support/quiet_render.hpp"

int main(int argc, char** argv) {
  using namespace tarnis;
  if (argc != 2) {
    std::fprintf(stderr, "usage: ndi_out_project PATH\n");
    return 2;
  }
  project::Project p;
  p.skp_path = std::filesystem::path(std::string(scene::kSampleStagePath));
  // Cheap pictures: CI renders on the software rasteriser, and the outputs
  // need the frame loop running at a usable rate.
  test::quiet_render(p);
  p.render.ao = false;
  p.render.render_scale = 0.5f;
  p.lights.enabled = false;
  p.presets = {{"Cam", project::Camera::look_at({0.0f, 2.0f, 12.0f}, {0.0f, 1.0f, 0.0f}, 50.0f)}};
  const auto output = [](const char* name, project::NdiOutputSource what, std::uint32_t w, std::uint32_t h,
                         float fps) {
    project::NdiOutput o;
    o.name = name;
    o.what = what;
    o.width = w;
    o.height = h;
    o.fps = fps;
    return o;
  };
  p.ndi_out.outputs = {output("tn-view", project::NdiView{}, 640, 360, 30.0f),
                       output("tn-cam", std::uint64_t{0}, 320, 180, 25.0f),
                       output("tn-comp", std::uint32_t{0}, 640, 360, 30.0f)};
  const auto saved = p.save(argv[1]);
  if (!saved) {
    std::fprintf(stderr, "%s\n", saved.error().text().c_str());
    return 1;
  }
  return 0;
}
