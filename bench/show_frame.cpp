// One frame of the live show on the sample stage: milliseconds of
// Session::update_show without heavy engines (a followed 500-cue song,
// Visual lightsticks) and with the sample's light engine, and of
// Session::update_people with the installed audience; then one picture at
// song time 42 s through the window-view entry. Run it once as is and once
// under `taskset -c 0,1` for the two-core figures.
//
//   show_frame [--png file.png] [--runs N]

#include <sched.h>
#include <stb_image_write.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_gl.hpp"
#include "bench_util.hpp"
#include "crowd_layout/layout.hpp"
#include "people/pack.hpp"
#include "render/gpu.hpp"
#include "render/renderer.hpp"
#include "scene/sample_stage.hpp"
#include "session/session.hpp"
#include "util/log.hpp"

namespace {

using namespace tarnis;
using Clock = std::chrono::steady_clock;

bool write_png(const char* file, const render::gpu::Texture& t) {
  const std::vector<std::byte> rgba = t.read(0);
  return stbi_write_png(file, static_cast<int>(t.desc().width), static_cast<int>(t.desc().height), 4, rgba.data(),
                        static_cast<int>(t.desc().width * 4)) != 0;
}

std::size_t crowd_size(const session::Session& s) {
  if (!s.scene || !s.scene->crowd) return 0;
  std::size_t n = 0;
  for (const auto& l : s.scene->crowd->lists) n += l.size();
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  util::init_logging();
  const char* png = nullptr;
  int runs = 200;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--png") == 0) png = argv[++i];
    else if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(5, std::atoi(argv[++i]));
  }

  auto gl = bench::open_gl();
  if (!gl) return 1;
  auto renderer = bench::open_renderer(*gl);
  if (!renderer) return 1;
  session::Session s(std::move(renderer));

  // The sample stage with its screens, audience, performers and show.
  const skp::SkpModel sample = scene::StageModelBuilder::demo_stage();
  s.project.detect_screens(sample);
  s.project.lights.source = project::LightSource::Builtin;  // no DMX listener in a benchmark
  s.project.crowd.stick_mode = project::StickMode::Visual;
  s.load_model(std::make_shared<const skp::SkpModel>(sample), "sample.skp");
  s.finish_show_build(session::build_show(*s.model, s.project));
  s.join_shadow_jobs();
  s.poll_shadow_maps();
  s.set_main_source(project::TestPattern{});
  for (int i = 0; i < 200 && !s.main_frame; ++i) {
    s.poll_video_inputs();
    if (!s.main_frame) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::printf("sample stage: %zu fixtures, %zu audience members, %u places, main comp %s\n",
              s.engine ? s.engine->fixtures.size() : 0, crowd_size(s), s.people_count,
              s.main_frame ? "running" : "without a frame");

  // A followed song of 500 cues, forced to 42 s.
  project::SongShow song;
  song.path = "/bench/song.mp3";
  song.bpm = 128.0f;
  for (int i = 0; i < 500; ++i) {
    const float t = 0.5f * static_cast<float>(i);
    switch (i % 5) {
      case 0: song.cues.push_back({t, project::cue::Look{static_cast<std::uint8_t>(i % 12)}}); break;
      case 1: song.cues.push_back({t, project::cue::Level{0.8f}}); break;
      case 2: song.cues.push_back({t, project::cue::Color{project::ColorMode::Comp}}); break;
      case 3: song.cues.push_back({t, project::cue::Haze{0.6f}}); break;
      default: song.cues.push_back({t, project::cue::Strobes{false}}); break;
    }
  }
  s.project.show.items = {song};
  s.song_path = song.path;
  s.song_time_override = 42.0f;

  const project::Camera camera = s.model_camera().value_or(s.default_camera());
  float now = 1.0f;
  const double with_engine = bench::time_ms(runs, [&] {
    now += 1.0f / 60.0f;
    s.update_show(now);
  });
  // The people pack loads on a worker: time the posing once it is there.
  for (int i = 0; i < 500; ++i) {
    s.update_people(camera, 16.0f / 9.0f);
    if (s.near_people_count > 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const double people = bench::time_ms(runs, [&] { s.update_people(camera, 16.0f / 9.0f); });
  const std::uint32_t drawn = s.near_people_count;

  std::optional<lights::engine::LightEngine> engine = std::move(s.engine);
  s.engine.reset();
  const double without_engine = bench::time_ms(runs, [&] {
    now += 1.0f / 60.0f;
    s.update_show(now);
  });
  s.engine = std::move(engine);

  cpu_set_t set;
  CPU_ZERO(&set);
  const int cores = sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : 0;
  std::printf("cores: %d\n", cores);
  std::printf("target update_show (no engine, 500-cue song, Visual sticks): %.3f ms (0.3) %s\n", without_engine,
              bench::verdict(without_engine < 0.3));
  std::printf("update_show with the sample's %zu-fixture engine: %.3f ms\n",
              s.engine ? s.engine->fixtures.size() : 0, with_engine);
  const double people_limit = cores <= 2 ? 8.0 : 3.0;
  std::printf("target update_people (%zu audience, %u real drawn of %u): %.3f ms (%.0f) %s\n", crowd_size(s), drawn,
              s.project.crowd.real_max, people, people_limit, bench::verdict(people < people_limit));

  if (png != nullptr) {
    s.song_time_override = 42.0f;
    s.last_song_time = 42.0f;
    bool drawn_ok = false;
    for (int i = 0; i < 3; ++i) {  // software GL is slow: a few frames settle the picture
      s.poll_video_inputs();
      drawn_ok = s.update_and_render_view(camera, 640, 360, now += 1.0f / 60.0f);
    }
    const bool written = drawn_ok && write_png(png, *s.renderer().output());
    std::printf("%s %s (640 x 360, %u real people)\n", written ? "wrote" : "could not write", png,
                s.near_people_count);
    if (!written) return 1;
  }
  return 0;
}
