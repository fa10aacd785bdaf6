// A SketchUp file drawn in the SketchUp look from its own current camera, to
// compare by eye with the preview picture the file carries:
//
//   skp_picture model.skp picture.png [width height]
//
// Also writes the file's preview (meta/preview_thumbnail.png) beside the
// picture as <picture>.preview.png when the file has one, and prints the
// darkest pixel of the drawing so that missing lines show in the numbers too.

#include <stb_image_write.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_gl.hpp"
#include "platform/file.hpp"
#include "render/gpu.hpp"
#include "render/renderer.hpp"
#include "skp/reader.hpp"
#include "skp/zip.hpp"
#include "util/log.hpp"
#include "util/read_error.hpp"

#include <glm/geometric.hpp>

namespace {

using namespace tarnis;

void finish_gpu() { render::gpu::Fence().wait(std::chrono::seconds(60)); }

// The preview picture stored in the file, written out as it is.
void write_preview(const std::vector<std::uint8_t>& bytes, const std::string& out) {
  std::size_t start = 0;
  while (start + 4 <= bytes.size() &&
         !(bytes[start] == 'P' && bytes[start + 1] == 'K' && bytes[start + 2] == 3 && bytes[start + 3] == 4)) {
    ++start;
  }
  auto archive = skp::zip::Archive::open(std::span(bytes).subspan(start));
  if (!archive.ok()) return;
  auto index = archive->locate("meta/preview_thumbnail.png");
  if (!index.ok()) return;
  auto entry = archive->read(*index);
  if (!entry.ok()) return;
  const auto data = entry->bytes.to_vector();
  std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                             static_cast<std::streamsize>(data.size()));
  std::printf("wrote the file's preview to %s\n", out.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 5) {
    std::fprintf(stderr, "usage: skp_picture model.skp picture.png [width height]\n");
    return 2;
  }
  util::init_logging();
  const std::string out = argv[2];
  const std::uint32_t w = argc == 5 ? static_cast<std::uint32_t>(std::max(2, std::atoi(argv[3]))) : 1280;
  const std::uint32_t h = argc == 5 ? static_cast<std::uint32_t>(std::max(2, std::atoi(argv[4]))) : 800;

  auto bytes = platform::read_file_bytes(argv[1]);
  if (!bytes.ok()) {
    std::fprintf(stderr, "%s\n", bytes.error().text().c_str());
    return 1;
  }
  auto model = skp::parse_skp(*bytes, true);
  if (!model.ok()) {
    std::fprintf(stderr, "%s\n", model.error().text().c_str());
    return 1;
  }
  write_preview(*bytes, out + ".preview.png");

  auto gl = bench::open_gl();
  if (!gl) return 1;
  const auto made = bench::open_renderer(*gl);
  if (!made) return 1;
  render::Renderer& renderer = *made;

  const scene::Scene scene = bench::scene_without_screens(*model);
  renderer.materials().upload_materials(*model, nullptr);
  renderer.upload_scene(scene);
  finish_gpu();

  // The file's current view; a model without one is seen from the front,
  // above its bounds.
  const glm::vec3 centre = (scene.bounds_min + scene.bounds_max) * 0.5F;
  const float extent = glm::length(scene.bounds_max - scene.bounds_min);
  project::Camera camera = project::Camera::look_at(centre + glm::vec3(0.0F, -extent, extent * 0.5F), centre, 35.0F);
  if (model->camera) {
    const skp::SkpCamera& c = *model->camera;
    camera = project::Camera::look_at(glm::vec3(c.eye * 0.0254), glm::vec3(c.target * 0.0254),
                                      static_cast<float>(c.fov_deg));
  }
  renderer.settings() = project::RenderSettings{};
  renderer.settings().view = project::ViewMode::SketchUp;
  renderer.render_frame(camera, w, h, 0.0F);
  finish_gpu();

  const render::gpu::Texture& t = *renderer.output();
  const std::vector<std::byte> rgba = t.read(0);
  int darkest = 255;
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    for (std::size_t c = 0; c < 3; ++c) darkest = std::min(darkest, static_cast<int>(rgba[i + c]));
  }
  const bool written = stbi_write_png(out.c_str(), static_cast<int>(t.desc().width), static_cast<int>(t.desc().height),
                                      4, rgba.data(), static_cast<int>(t.desc().width * 4)) != 0;
  std::printf("%llu triangles, %zu meshes; darkest channel %d; %s %s\n",
              static_cast<unsigned long long>(scene.triangle_count), scene.meshes.size(), darkest,
              written ? "wrote" : "could not write", out.c_str());
  return written ? 0 : 1;
}
