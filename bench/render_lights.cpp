// The show's lights on the GPU: the CPU time of one frame's light uploads
// (1,000 bodies, 300 beams, 128 spots, 256 lasers, 4,096 particles) right
// after a rendered frame, beside a memcpy of the same bytes; milliseconds
// per frame at 640 x 360 with those beams at each quality and with none;
// and lights_stage.png, the sample stage in the stage look with haze, lit by
// its own fixtures under the built-in show (beams, spots, bodies, lasers,
// with the stage's shadow cubes) plus a laser fan and a spark burst placed by
// hand.
//
//   render_lights [frames [uploads|show]]   ("uploads": only the upload
//   figures; "show": only the show frame's picture and times on the view's
//   own path, without the every-pass-at-full-size comparison)

#include <stb_image_write.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <numbers>
#include <string>
#include <random>
#include <vector>

#include <glm/geometric.hpp>

#include "bench_gl.hpp"
#include "lights/beams.hpp"
#include "lights/lasers.hpp"
#include "render/gpu.hpp"
#include "render/renderer.hpp"
#include "sample_lights.hpp"
#include "scene/build_scene.hpp"
#include "scene/sample_stage.hpp"
#include "scene/viewer.hpp"
#include "util/log.hpp"

namespace {

using namespace tarnis;
using Ms = std::chrono::duration<double, std::milli>;
using Clock = std::chrono::steady_clock;

void finish_gpu() { render::gpu::Fence().wait(std::chrono::seconds(60)); }

bool write_png(const char* file, const render::gpu::Texture& t) {
  const std::vector<std::byte> rgba = t.read(0);
  return stbi_write_png(file, static_cast<int>(t.desc().width), static_cast<int>(t.desc().height), 4, rgba.data(),
                        static_cast<int>(t.desc().width * 4)) != 0;
}

// The show's lists for one frame, placed around `centre` (the stage).
struct Lists {
  std::vector<render::FixtureBody> bodies;
  std::vector<render::BeamInstance> beams;
  std::vector<render::Spot> spots;
  std::vector<render::LaserInstance> lasers;
  std::vector<render::ParticleInstance> particles;
};

Lists make_lists(glm::vec3 centre, std::size_t bodies, std::size_t beams, std::size_t lasers, std::size_t particles,
                 float time) {
  Lists l;
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  const glm::vec3 palette[] = {{1.0f, 0.2f, 0.05f}, {0.1f, 0.3f, 1.0f}, {1.0f, 0.9f, 0.7f}, {0.8f, 0.1f, 1.0f}};
  for (std::size_t i = 0; i < beams; ++i) {
    const float x = -8.0f + 16.0f * (static_cast<float>(i % 12) + 0.5f) / 12.0f;
    const glm::vec3 lens = centre + glm::vec3(x, 2.0f + static_cast<float>(i / 12 % 2), 7.0f);
    const glm::vec3 aim = centre + glm::vec3(0.6f * x + 3.0f * std::sin(time + static_cast<float>(i)), -3.0f, 0.0f);
    render::BeamInstance b;
    b.origin = glm::vec4(lens, glm::length(aim - lens) * 1.1f);
    b.dir = glm::vec4(glm::normalize(aim - lens), i % 3 == 0 ? 0.12f : 0.05f);
    b.color = glm::vec4(palette[i % 4] * 20.0f, 0.08f);
    b.params = {0.3f, 1.0f, 0.0f, 0.0f};
    b.optics = {i % 3 == 0 ? static_cast<float>(1 + i % 7) : 0.0f, time, i % 4 == 1 ? 0.5f : 0.0f, -1.0f};
    l.beams.push_back(b);
    if (l.spots.size() < 128) {
      render::Spot s;
      s.pos = glm::vec4(lens, -1.0f);
      s.dir = glm::vec4(glm::vec3(b.dir), std::cos(std::atan(b.dir.w)));
      s.color = glm::vec4(glm::vec3(b.color), std::cos(std::atan(b.dir.w) * 0.7f));
      s.gobo = {b.optics.x, b.optics.y, b.optics.z, b.dir.w};
      l.spots.push_back(s);
    }
  }
  for (std::size_t i = 0; i < bodies; ++i) {
    render::FixtureBody f;
    f.mesh = static_cast<std::uint8_t>(i % 8);
    const float x = -8.0f + 16.0f * (static_cast<float>(i % 12) + 0.5f) / 12.0f;
    f.instance.pos_scale = glm::vec4(centre + glm::vec3(x, 2.0f + static_cast<float>(i / 12 % 2), 7.4f), 0.8f);
    f.instance.side_pan = {1.0f, 0.0f, 0.0f, 0.4f * std::sin(time + static_cast<float>(i))};
    f.instance.front_tilt = {0.0f, -1.0f, 0.0f, 0.5f};
    f.instance.axis_lens = {0.0f, 0.0f, -1.0f, 0.9f};
    f.instance.light = glm::vec4(palette[i % 4] * 4.0f, static_cast<float>(i % 7));
    f.instance.body = {0.05f, 0.05f, 0.06f, 7.0f};
    l.bodies.push_back(f);
  }
  const glm::vec3 laser_source = centre + glm::vec3(0.0f, 4.0f, 6.0f);
  for (std::size_t i = 0; i < lasers; ++i) {
    const float a = -0.9f + 1.8f * static_cast<float>(i % 16) / 15.0f;
    render::LaserInstance s;
    s.a = glm::vec4(laser_source, 0.004f);
    s.b = glm::vec4(laser_source + 40.0f * glm::vec3(std::sin(a), -std::cos(a), -0.05f), 0.0f);
    s.color = {0.1f, 2.0f, 0.2f, 0.0f};
    l.lasers.push_back(s);
  }
  const glm::vec3 burst = centre + glm::vec3(-4.0f, 0.0f, 3.0f);
  for (std::size_t i = 0; i < particles; ++i) {
    const glm::vec3 v = glm::normalize(glm::vec3(unit(rng), unit(rng), unit(rng) + 0.3f)) * (2.0f + 3.0f * unit(rng));
    render::ParticleInstance p;
    p.pos_size = glm::vec4(burst + v * 0.4f, 0.01f);
    p.color = {3.0f, 1.5f, 0.4f, 0.0f};
    p.vel = glm::vec4(v, unit(rng));
    l.particles.push_back(p);
  }
  return l;
}

double upload_ms(render::Renderer& renderer, Lists& l, const render::LightScales& scales) {
  const auto start = Clock::now();
  renderer.lights().upload_fixtures(l.bodies);
  renderer.lights().upload_lights(l.beams, l.spots, scales);
  renderer.lights().upload_lasers(l.lasers);
  renderer.lights().upload_particles(l.particles);
  return Ms(Clock::now() - start).count();
}

double memcpy_ms(const Lists& l, std::vector<std::byte>& into) {
  const std::size_t bytes = l.bodies.size() * sizeof(render::FixtureInstance) +
                            l.beams.size() * sizeof(render::BeamInstance) + sizeof(render::Spots) +
                            l.lasers.size() * sizeof(render::LaserInstance) +
                            l.particles.size() * sizeof(render::ParticleInstance);
  into.resize(bytes);
  const auto start = Clock::now();
  std::size_t at = 0;
  const auto copy = [&](const void* p, std::size_t n) {
    std::memcpy(into.data() + at, p, n);
    at += n;
  };
  for (const render::FixtureBody& b : l.bodies) copy(&b.instance, sizeof(b.instance));
  copy(l.beams.data(), l.beams.size() * sizeof(render::BeamInstance));
  render::Spots block{};
  std::copy_n(l.spots.begin(), std::min<std::size_t>(l.spots.size(), 128), block.s.begin());
  copy(&block, sizeof(block));
  copy(l.lasers.data(), l.lasers.size() * sizeof(render::LaserInstance));
  copy(l.particles.data(), l.particles.size() * sizeof(render::ParticleInstance));
  return Ms(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  util::init_logging();
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const bool uploads_only = argc > 2 && std::strcmp(argv[2], "uploads") == 0;
  const bool show_only = argc > 2 && std::strcmp(argv[2], "show") == 0;
  auto gl = bench::open_gl();
  if (!gl) return 1;
  const auto made = bench::open_renderer(*gl);
  if (!made) return 1;
  render::Renderer& renderer = *made;

  const skp::SkpModel model = scene::StageModelBuilder::demo_stage();
  const project::Camera camera = bench::upload_stage(renderer, model);
  const glm::vec3 centre(camera.target.x, camera.target.y, 0.0f);
  const render::LightScales scales{1.0f, 1.0f, 1.0f, 1.0f};

  // The picture: the sample stage's own lights as the built-in show has them
  // at 30 s, shadowed by the stage's cubes, plus a laser fan and a spark
  // burst placed by hand.
  if (!uploads_only) {
    const bench::SampleLights lit = bench::sample_lights(false);
    bench::ShowLights show = bench::show_lights(lit, 30.0f);
    Lists l = make_lists(centre, 0, 0, 16, 600, 30.0f);
    const std::size_t show_lasers = show.lasers.size();
    l.beams = std::move(show.beams);
    l.spots = std::move(show.spots);
    l.bodies = std::move(show.bodies);
    l.lasers.insert(l.lasers.end(), show.lasers.begin(), show.lasers.end());
    renderer.settings() = project::RenderSettings{};
    renderer.settings().view = project::ViewMode::Stage;
    // The window's view draws without multisampling on a software rasteriser.
    if (gl->device->is_software()) renderer.settings().msaa = 1;
    upload_ms(renderer, l, scales);
    bench::upload_shadow_cubes(lit, renderer);
    // The picture of each path: every pass at full size (as a GPU draws it)
    // and, on a software rasteriser, its own cheaper path.
    const bool software = renderer.software_path();
    const auto picture = [&](const char* file, bool software_path) {
      renderer.set_software_path(software_path);
      renderer.render_frame(camera, 1280, 720, 30.0f);
      renderer.render_frame(camera, 1280, 720, 30.0f + 1.0f / 60.0f);
      finish_gpu();
      const bool written = write_png(file, *renderer.output());
      std::printf("%s %s (the built-in show at 30 s: %zu beams, %zu spots, %zu bodies, %zu lasers; "
                  "16 lasers and 600 sparks by hand; 1280 x 720%s)\n",
                  written ? "wrote" : "could not write", file, l.beams.size(), l.spots.size(), l.bodies.size(),
                  show_lasers, software_path ? ", the software path" : "");
    };
    if (software && !show_only) picture("lights_stage_full.png", false);
    picture("lights_stage.png", software);
    // Where a show frame's time goes at 1280 x 720: the whole frame, then
    // without the beams (lasers and sparks stay), then without any light;
    // waited for on the GPU, with the GPU timer's time of each pass. On the
    // software rasteriser these are the rasteriser threads' time, the view's
    // frame rate.
    struct ShowTime {
      double ms = 0.0;
      std::vector<std::pair<std::string, double>> passes;  // median GPU ms of each pass
    };
    const auto show_ms = [&](std::uint32_t w = 1280, std::uint32_t h = 720) {
      std::vector<double> ms;
      std::map<std::string, std::vector<double>> by_pass;
      std::vector<std::string> order;
      renderer.take_pass_times();
      for (int i = 0; i < std::max(frames, 3); ++i) {
        const auto start = Clock::now();
        renderer.render_frame(camera, w, h, 30.0f + static_cast<float>(i) / 60.0f);
        finish_gpu();
        ms.push_back(Ms(Clock::now() - start).count());
        for (const render::PassTime& p : renderer.take_pass_times()) {
          const std::string name(p.pass);
          if (!by_pass.contains(name)) order.push_back(name);
          by_pass[name].push_back(p.ms);
        }
      }
      ShowTime t{bench::median(ms), {}};
      for (const std::string& name : order) t.passes.emplace_back(name, bench::median(by_pass[name]));
      return t;
    };
    const auto print_passes = [](const char* what, const ShowTime& t) {
      std::printf("  %s, GPU ms per pass:", what);
      for (const auto& [name, ms] : t.passes) std::printf(" %s %.1f;", name.c_str(), ms);
      std::printf("\n");
    };
    if (software && !show_only) {
      renderer.set_software_path(false);
      const ShowTime full = show_ms();
      std::printf("every pass at full size, as a GPU draws them: %.1f ms per frame (%.2f fps)\n", full.ms,
                  1000.0 / full.ms);
      print_passes("whole frame at full size", full);
      renderer.set_software_path(true);
    }
    const ShowTime whole = show_ms();
    print_passes(software ? "whole frame, the software path" : "whole frame", whole);
    // The view's adaptive render scale goes down to 0.4 of each side.
    const ShowTime smallest = show_ms(512, 288);
    std::printf("at the adaptive scale's floor (0.4, 512 x 288): %.1f ms per frame (%.2f fps)\n", smallest.ms,
                1000.0 / smallest.ms);
    print_passes("whole frame at 512 x 288", smallest);
    renderer.lights().upload_lights({}, l.spots, scales);
    const ShowTime no_beams = show_ms();
    renderer.lights().upload_lights({}, {}, scales);
    const ShowTime no_spots = show_ms();
    renderer.lights().upload_lasers({});
    renderer.lights().upload_particles({});
    std::vector<render::FixtureBody> no_bodies;
    renderer.lights().upload_fixtures(no_bodies);
    const ShowTime dark = show_ms();
    std::printf("sample stage with the show at 1280 x 720 (msaa %u): %.1f ms per frame (%.2f fps); without its beams "
                "%.1f ms (the beams' share %.1f ms); without beams and spots %.1f ms (the spots' share %.1f ms); "
                "without any light %.1f ms (lasers, sparks and bodies %.1f ms)\n",
                renderer.settings().msaa, whole.ms, 1000.0 / whole.ms, no_beams.ms, whole.ms - no_beams.ms,
                no_spots.ms, no_beams.ms - no_spots.ms, dark.ms, no_spots.ms - dark.ms);
    print_passes("without beams and spots", no_spots);
    const double fps = 1000.0 / whole.ms;
    std::printf("target software_show_fps: %.2f fps (5) %s\n", fps, bench::verdict(fps >= 5.0));
    renderer.lights().update_shadow_maps(nullptr);
    if (show_only) return 0;
  }

  // Uploads of a full frame right after a rendered one.
  Lists full = make_lists(centre, 1000, 300, 256, 4096, 30.0f);
  std::vector<double> up, copy;
  std::vector<std::byte> scratch;
  for (int i = 0; i < std::max(frames, 5) * 2; ++i) {
    // A small view keeps the software rasteriser's share of this loop short;
    // the uploads still follow a frame that reads their buffers.
    renderer.render_frame(camera, 320, 180, 30.0f + static_cast<float>(i) / 60.0f);
    up.push_back(upload_ms(renderer, full, scales));
    copy.push_back(memcpy_ms(full, scratch));
  }
  finish_gpu();
  const double upload = bench::median(up);
  std::printf("target lights_upload: %.3f ms (0.2) %s; memcpy of the same bytes %.3f ms\n", upload,
              upload < 0.2 ? "met" : "missed", bench::median(copy));
  std::fflush(stdout);
  if (uploads_only) return 0;

  // Frame times at 640 x 360: the 300 beams at each quality, and none.
  const auto frame_ms = [&](project::RenderQuality q) {
    renderer.settings().quality = q;
    std::vector<double> ms;
    renderer.render_frame(camera, 640, 360, 30.0f);
    finish_gpu();
    for (int i = 0; i < frames; ++i) {
      const auto start = Clock::now();
      renderer.render_frame(camera, 640, 360, 30.0f + static_cast<float>(i) / 60.0f);
      finish_gpu();
      ms.push_back(Ms(Clock::now() - start).count());
    }
    return bench::median(ms);
  };
  const char* names[] = {"Fast", "Balanced", "High", "Ultra"};
  for (int q = 0; q < 4; ++q) {
    std::printf("640 x 360, 300 beams, quality %s: %.1f ms per frame\n", names[q],
                frame_ms(static_cast<project::RenderQuality>(q)));
  }
  renderer.lights().upload_lights({}, {}, scales);
  renderer.lights().upload_lasers({});
  renderer.lights().upload_particles({});
  std::vector<render::FixtureBody> none;
  renderer.lights().upload_fixtures(none);
  std::printf("640 x 360, no lights, quality Balanced: %.1f ms per frame\n", frame_ms(project::RenderQuality::Balanced));
  return 0;
}
