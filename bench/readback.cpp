// Read-backs and picking on the sample stage with its detected screens.
//
// Pictures, written into the output folder (open them side by side: the
// pick map's shapes sit where capture.png shows objects and screens):
// - capture.png: the audience's view at 1280 x 720 (capture_view);
// - stream_480x270.png: the same view scaled on the GPU for an output;
// - comp_out.png: composition input 0 scaled to 480 x 270;
// - pick_map.png: 160 x 90, each pixel coloured by what pick answers at the
//   matching pixel of the 1280 x 720 view (black: nothing; screens in
//   saturated hues by index; objects in muted hues by identifier), and
//   pick_overlay.png, the map blown up over capture.png.
//
// Figures (run it as it is on 8 cores and again under `taskset -c 0,1`):
// - CPU ms of start_stream_readback and take_stream_frame for a 1920 x 1080
//   off-screen view stream and a 1280 x 720 scaled window stream, each
//   timed after a glFinish so that the rasterising of the frame is not
//   counted, against the floor of two memcpys of the same bytes (into the
//   pixel buffer and out of it), with the pool's hits and the buffers made
//   after the first frames;
// - ms per pick at 1280 x 720 against ms per frame of that view.
//
//   readback [output-folder] [frames]

#include <epoxy/gl.h>
#include <sched.h>
#include <stb_image_write.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "bench_gl.hpp"
#include "project/project.hpp"
#include "render/renderer.hpp"
#include "render/screen_plan.hpp"
#include "scene/sample_stage.hpp"
#include "stage/comp_layout.hpp"
#include "stage/detect_screens.hpp"
#include "stage/screen_inputs.hpp"

namespace {

using namespace tarnis;
using Ms = std::chrono::duration<double, std::milli>;
using Clock = std::chrono::steady_clock;

void target(const std::string& name, double figure, const char* unit, double limit, const std::string& peer) {
  std::printf("target %s: %.3f %s (%.3f %s) %s  [%s]\n", name.c_str(), figure, unit, limit, unit,
              bench::verdict(figure <= limit), peer.c_str());
}

bool write_png(const std::filesystem::path& file, std::uint32_t w, std::uint32_t h, const std::uint8_t* rgba) {
  const bool ok = stbi_write_png(file.c_str(), static_cast<int>(w), static_cast<int>(h), 4, rgba,
                                 static_cast<int>(w * 4)) != 0;
  std::printf("%s %s\n", ok ? "wrote" : "could not write", file.c_str());
  return ok;
}

// The composition: quadrant colours with a white grid every 1/16 of the width.
std::vector<std::uint8_t> card(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> p(std::size_t{w} * h * 4);
  constexpr std::uint8_t quadrants[4][3] = {{220, 40, 40}, {40, 200, 60}, {40, 80, 230}, {230, 200, 30}};
  const std::uint32_t cell = std::max(w / 16, 1u);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::uint8_t* c = quadrants[(y >= h / 2 ? 2 : 0) + (x >= w / 2 ? 1 : 0)];
      const bool line = x % cell < 3 || y % cell < 3;
      std::uint8_t* o = p.data() + (std::size_t{y} * w + x) * 4;
      for (int k = 0; k < 3; ++k) o[k] = line ? 255 : c[k];
      o[3] = 255;
    }
  }
  return p;
}

// A colour per pick identifier: screens saturated, objects muted.
void id_colour(std::uint32_t id, std::uint8_t* o) {
  if (id == 0) {
    o[0] = o[1] = o[2] = 0;
  } else {
    std::uint32_t v = (id & 0x7FFFFFFFu) * 2654435761u;
    const bool screen = (id & render::kPickScreenBit) != 0;
    for (int k = 0; k < 3; ++k) {
      const std::uint32_t c = (v >> (8 * k)) & 0xFF;
      o[k] = static_cast<std::uint8_t>(screen ? (c > 127 ? 255 : 40) : 60 + c / 2);
    }
  }
  o[3] = 255;
}

void finish() { glFinish(); }

template <typename F>
double cpu_ms(F&& f) {
  const auto start = Clock::now();
  f();
  return Ms(Clock::now() - start).count();
}

struct StreamFigures {
  std::vector<double> start, take;
  std::set<const render::gpu::Buffer*> buffers_seen;
  std::size_t hits = 0, new_after_warmup = 0;
};

int run(const std::filesystem::path& out, int frames) {
  auto gl = bench::open_gl();
  if (!gl) return 1;
  auto renderer = bench::open_renderer(*gl);
  if (!renderer) return 1;
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof(set), &set) == 0) std::printf("cores: %d\n", CPU_COUNT(&set));

  // The sample stage with its detected screens, showing the card.
  const skp::SkpModel model = scene::StageModelBuilder::demo_stage();
  project::Project p;
  stage::hide_curtain_tags(p, model);
  stage::detect_screens(p, model);
  const scene::Scene stage = scene::build_scene(model, scene::scene_viewer(std::nullopt, model),
                                                stage::tag_hidden_flags(p, model), stage::scene_screen_inputs(p), true);
  stage::auto_layout_comp(p, stage);
  const std::vector<std::uint8_t> comp = card(1920, 1080);
  renderer->composition().upload_input(0, 1920, 1080, 1920 * 4, comp, 1920, 1080);
  renderer->materials().upload_materials(model, nullptr);
  renderer->upload_scene(stage);
  renderer->set_ground_plane(0.0f);
  const auto colours = render::screen_light_colors(1920, 1080, 1920 * 4, comp, p.screens);
  renderer->update_screens(p.screens, &stage, colours, render::plan_masks(p.screens),
                           project::ScreenConfig::Clock::now());
  std::printf("sample stage: %zu screens\n", p.screens.size());

  const skp::SkpCamera& audience = model.scenes.front();
  const project::Camera camera = project::Camera::look_at(
      glm::vec3(audience.eye * 0.0254), glm::vec3(audience.target * 0.0254), static_cast<float>(audience.fov_deg));

  // ---- pictures ----
  constexpr std::uint32_t kW = 1280, kH = 720;
  bool ok = true;
  renderer->render_frame(camera, kW, kH, 0.0f);
  renderer->render_frame(camera, kW, kH, 1.0f / 60.0f);  // the exposure meter settles
  finish();
  if (const auto shot = renderer->capture_view()) {
    ok = write_png(out / "capture.png", shot->width, shot->height, shot->bytes.data()) && ok;
  } else {
    std::printf("capture_view gave nothing\n");
    ok = false;
  }
  const auto take_png = [&](std::optional<render::StreamReadback> s, const char* file) {
    if (!s) {
      std::printf("no stream for %s\n", file);
      return false;
    }
    finish();
    const render::StreamFrame f = renderer->take_stream_frame(*s);
    if (f.state != render::StreamFrame::State::Ready) {
      std::printf("stream for %s not ready\n", file);
      return false;
    }
    return write_png(out / file, s->width, s->height, f.pixels.data());
  };
  ok = take_png(renderer->start_stream_readback(std::nullopt, 480, 270, 1), "stream_480x270.png") && ok;
  ok = take_png(renderer->start_comp_crop_readback(0, 2, 480, 270), "comp_out.png") && ok;

  constexpr std::uint32_t kMapW = 160, kMapH = 90, kStep = kW / kMapW;
  std::vector<std::uint8_t> map(std::size_t{kMapW} * kMapH * 4);
  std::set<std::uint32_t> ids;
  for (std::uint32_t y = 0; y < kMapH; ++y) {
    for (std::uint32_t x = 0; x < kMapW; ++x) {
      const auto hit = renderer->pick(camera, kW, kH, x * kStep + kStep / 2, y * kStep + kStep / 2);
      const std::uint32_t id = hit ? hit->id : 0;
      ids.insert(id);
      id_colour(id, map.data() + (std::size_t{y} * kMapW + x) * 4);
    }
  }
  std::printf("pick map: %zu different answers\n", ids.size());
  ok = write_png(out / "pick_map.png", kMapW, kMapH, map.data()) && ok;
  // The map over the picture, to check at a glance that they line up.
  if (const auto shot = renderer->capture_view()) {
    std::vector<std::uint8_t> overlay = shot->bytes;
    for (std::uint32_t y = 0; y < kH; ++y) {
      for (std::uint32_t x = 0; x < kW; ++x) {
        const std::uint8_t* m = map.data() + (std::size_t{y / kStep} * kMapW + x / kStep) * 4;
        std::uint8_t* o = overlay.data() + (std::size_t{y} * kW + x) * 4;
        for (int k = 0; k < 3; ++k) o[k] = static_cast<std::uint8_t>((o[k] + m[k]) / 2);
      }
    }
    ok = write_png(out / "pick_overlay.png", kW, kH, overlay.data()) && ok;
  }

  // ---- stream figures ----
  constexpr std::uint64_t kViewId = 77;
  const render::ViewLease view = renderer->lease_view(kViewId);
  constexpr std::uint32_t kFullW = 1920, kFullH = 1080, kScaledW = 1280, kScaledH = 720;
  constexpr int kWarmup = 3;
  StreamFigures full, scaled;
  const auto note_buffer = [](StreamFigures& f, const render::StreamReadback& s, int frame) {
    const bool seen = !f.buffers_seen.insert(s.buffer.get()).second;
    if (seen) ++f.hits;
    if (!seen && frame >= kWarmup) ++f.new_after_warmup;
  };
  std::optional<render::StreamReadback> pending_full, pending_scaled;
  std::vector<double> frame_ms;
  // The frames only feed the streams: the flat look without multisampling
  // keeps the run short on the software rasteriser and changes nothing the
  // figures measure.
  renderer->settings().view = project::ViewMode::SketchUp;
  renderer->settings().msaa = 1;
  for (int frame = 0; frame <= frames; ++frame) {
    const float t = static_cast<float>(frame) / 60.0f;
    const auto drawn = Clock::now();
    renderer->render_frame(camera, kFullW, kFullH, t);
    renderer->render_view(view, camera, kFullW, kFullH, t);
    finish();
    frame_ms.push_back(Ms(Clock::now() - drawn).count());
    // The previous frame's streams are taken now, as an output would.
    if (pending_full && pending_scaled) {
      render::StreamFrame a, b;
      full.take.push_back(cpu_ms([&] { a = renderer->take_stream_frame(*pending_full); }));
      scaled.take.push_back(cpu_ms([&] { b = renderer->take_stream_frame(*pending_scaled); }));
      if (a.state != render::StreamFrame::State::Ready || b.state != render::StreamFrame::State::Ready) {
        std::printf("frame %d: a stream was not ready after a glFinish\n", frame);
        ok = false;
      }
    }
    if (frame == frames) break;
    full.start.push_back(cpu_ms([&] { pending_full = renderer->start_stream_readback(kViewId, kFullW, kFullH, 10); }));
    finish();
    scaled.start.push_back(
        cpu_ms([&] { pending_scaled = renderer->start_stream_readback(std::nullopt, kScaledW, kScaledH, 11); }));
    if (!pending_full || !pending_scaled) {
      std::printf("a stream could not start\n");
      return 1;
    }
    note_buffer(full, *pending_full, frame);
    note_buffer(scaled, *pending_scaled, frame);
    finish();
  }

  // The floor: the same bytes copied into a buffer and out again.
  const auto floor_ms = [](std::size_t bytes) {
    std::vector<std::uint8_t> a(bytes, 1), b(bytes), c(bytes);
    std::vector<double> ms;
    for (int i = 0; i < 30; ++i) {
      ms.push_back(cpu_ms([&] {
        std::memcpy(b.data(), a.data(), bytes);
        std::memcpy(c.data(), b.data(), bytes);
      }));
      a[static_cast<std::size_t>(i) % bytes] = static_cast<std::uint8_t>(c[bytes / 2] + 1);
    }
    return bench::median(ms);
  };
  const auto report = [&](const char* name, StreamFigures& f, std::uint32_t w, std::uint32_t h) {
    const double floor = floor_ms(std::size_t{w} * h * 4);
    const double start = bench::median(f.start), take = bench::median(f.take);
    const double both = start + take;
    target(std::string("stream ") + name + " start+take CPU", both, "ms", 3.0 * floor,
           "start " + std::to_string(start) + " ms, take " + std::to_string(take) + " ms; two memcpys " +
               std::to_string(floor) + " ms");
    std::printf("  pool: %zu hits, %zu buffers made after the first %d frames\n", f.hits, f.new_after_warmup,
                kWarmup);
    if (f.new_after_warmup != 0) ok = false;
  };
  report("1920x1080 view", full, kFullW, kFullH);
  report("1280x720 scaled", scaled, kScaledW, kScaledH);
  std::printf("  (frames of two 1920 x 1080 views in the flat look: %.1f ms)\n", bench::median(frame_ms));

  // ---- pick figures ----
  renderer->settings() = project::RenderSettings{};
  std::vector<double> view_ms;
  for (int i = 0; i < 10; ++i) {
    view_ms.push_back(cpu_ms([&] {
      renderer->render_frame(camera, kW, kH, static_cast<float>(i) / 60.0f);
      finish();
    }));
  }
  std::vector<double> pick_ms;
  for (std::uint32_t i = 0; i < 100; ++i) {
    const std::uint32_t x = (i * 97) % kW, y = (i * 57) % kH;
    pick_ms.push_back(cpu_ms([&] { (void)renderer->pick(camera, kW, kH, x, y); }));
  }
  const double frame = bench::median(view_ms), pick = bench::median(pick_ms);
  target("pick at 1280x720", pick, "ms", std::min(5.0, frame / 10.0),
         "frame of that view " + std::to_string(frame) + " ms; limit 5 ms and a tenth of the frame");
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path out = argc > 1 ? argv[1] : "readback_out";
  const int frames = argc > 2 ? std::max(std::atoi(argv[2]), 1) : 120;
  std::error_code ec;
  std::filesystem::create_directories(out, ec);
  return run(out, frames);
}
