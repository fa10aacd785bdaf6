// One frame of the live show on the sample stage: milliseconds of
// Session::update_show without heavy engines (a followed 500-cue song,
// Visual lightsticks) and with the sample's light engine, and of
// Session::update_people with the installed audience; then one picture at
// song time 42 s through the window-view entry. Then Session::update_people
// over a generated field of 100,000 audience members with 1,200 real people,
// and Session::gpu_yield_wanted with an NDI main source listed by the
// stand-in NDI runtime (at a loopback address, and at an address of no
// interface here). Run it once as is and once under `taskset -c 0,1` for the
// two-core figures.
//
//   show_frame [--png file.png] [--runs N] [--ndi-standin DIR]
//
// DIR holds the stand-in runtime's libndi.so.6; by default the one the tests
// build beside this program (<build>/tests/ndi_standin/full).

#include <sched.h>
#include <stb_image_write.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_gl.hpp"
#include "bench_util.hpp"
#include "crowd_layout/layout.hpp"
#include "ndi_standin/controls.hpp"
#include "people/near.hpp"
#include "people/pack.hpp"
#include "platform/dynamic_library.hpp"
#include "platform/process.hpp"
#include "render/gpu.hpp"
#include "render/renderer.hpp"
#include "scene/sample_stage.hpp"
#include "session/session.hpp"
#include "stage/detect_screens.hpp"
#include "util/log.hpp"
#include "video/ndi_lib.hpp"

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

// `count` audience members spread evenly over a field 200 m wide and 200 m
// deep in front of `frame`, starting 3 m from it, feet at `floor`: for
// 100,000 a festival ground of 2.5 people per square metre. Figure kinds and
// sticks vary as the layout's codes do.
std::shared_ptr<crowd_layout::CrowdPlacement> field_crowd(const project::ScreenFrame& frame, float floor,
                                                          std::size_t count) {
  auto placed = std::make_shared<crowd_layout::CrowdPlacement>();
  placed->frame = frame;
  placed->frame_present = 1;
  placed->ranges = {-100.0f, 100.0f, 3.0f, 203.0f};
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> lateral(-100.0f, 100.0f), distance(3.0f, 203.0f), unit(0.0f, 1.0f);
  for (std::size_t i = 0; i < count; ++i) {
    const glm::vec3 at = frame.centre + lateral(rng) * frame.side + distance(rng) * frame.facing;
    render::CrowdInstance c;
    c.pos_yaw = glm::vec4(at.x, at.y, floor, unit(rng) * 6.28f);
    const float code = static_cast<float>(i % 12) + (i % 5 == 0 ? 16.0f : 0.0f);
    c.style = glm::vec4(0.9f + 0.2f * unit(rng), unit(rng), unit(rng), code);
    c.colors = {0xFF8040A0u, 0, 0, 0};
    placed->lists[i % 3].push_back(c);
  }
  return placed;
}

// The stand-in runtime's folder: the argument, else the tests' build of it
// beside this program's folder.
std::filesystem::path standin_dir(const char* arg) {
  if (arg != nullptr) return arg;
  const std::optional<std::filesystem::path> exe = platform::self_exe();
  if (!exe) return {};
  return exe->parent_path().parent_path() / "tests" / "ndi_standin" / "full";
}

// Median microseconds of gpu_yield_wanted in Auto mode with an NDI main
// source that the stand-in lists at a loopback address, then at an address
// of no interface here (the interface table is read then); none, after
// printing why, when the runtime cannot be loaded or never lists a source.
struct YieldFigure {
  double us = 0.0;
  bool yields = false;
};
std::optional<std::array<YieldFigure, 2>> time_ndi_yield(session::Session& s, const std::filesystem::path& dir,
                                                         int runs) {
  const std::filesystem::path file = dir / "libndi.so.6";
  auto controls = platform::DynamicLibrary::open(file);
  if (!controls) {
    std::printf("gpu_yield_wanted with an NDI main source: skipped, the stand-in runtime does not load (%s); "
                "build the target ndi_standin_full or pass --ndi-standin DIR\n",
                controls.error().text().c_str());
    return std::nullopt;
  }
  auto reset = controls->symbol("tn_standin_reset");
  auto add_source = controls->symbol("tn_standin_add_source");
  auto set = controls->symbol("tn_standin_set");
  if (!reset || !add_source || !set) {
    std::printf("gpu_yield_wanted with an NDI main source: skipped, %s is not the stand-in runtime\n",
                file.c_str());
    return std::nullopt;
  }
  const std::vector<std::filesystem::path> candidates{file};
  auto lib = video::ndi::NdiLib::load_from(candidates);
  if (!lib) {
    std::printf("gpu_yield_wanted with an NDI main source: skipped, %s\n", lib.error().text().c_str());
    return std::nullopt;
  }
  reinterpret_cast<TnResetFn>(*reset)();
  const auto add = reinterpret_cast<TnAddSourceFn>(*add_source);

  const project::CompSource kept_source = s.project.source;
  const project::GpuMode kept_mode = s.project.render.gpu_mode;
  s.ndi = *lib;
  s.project.render.gpu_mode = project::GpuMode::Auto;
  s.restart_ndi_finder();

  std::array<YieldFigure, 2> out{};
  const std::array<std::pair<const char*, const char*>, 2> sources = {
      {{"MEDIA (Arena)", "127.0.0.1:5961"}, {"REMOTE (Arena)", "192.0.2.44:5961"}}};
  bool listed = true;
  for (std::size_t k = 0; k < sources.size(); ++k) {
    const std::string name = sources[k].first;
    add(name.c_str(), sources[k].second);
    s.project.source = project::NdiStream{name};
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (!s.ndi_source_url(name) && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!s.ndi_source_url(name)) {
      std::printf("gpu_yield_wanted with an NDI main source: skipped, the finder never listed %s\n", name.c_str());
      listed = false;
      break;
    }
    out[k].yields = s.gpu_yield_wanted();
    // Batches of 1,000 calls: one call is below the clock's resolution.
    volatile bool sink = false;
    out[k].us = bench::time_ms(runs, [&] {
      for (int i = 0; i < 1000; ++i) sink = s.gpu_yield_wanted();
    });  // ms per 1,000 calls = µs per call
    static_cast<void>(sink);
  }

  s.project.source = kept_source;
  s.project.render.gpu_mode = kept_mode;
  s.ndi_finder.reset();
  s.ndi.reset();
  reinterpret_cast<TnSetFn>(*set)("wake", 1);  // a finder need not finish its wait
  // The finder's thread holds a share of the runtime until it ends.
  const auto ended = Clock::now() + std::chrono::seconds(5);
  while (lib->use_count() > 1 && Clock::now() < ended) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (!listed) return std::nullopt;
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  // Made first, gone last: the threads the session handed to the reaper end before the exit.
  bench::WorkersReaped reaped;
  util::init_logging();
  const char* png = nullptr;
  const char* ndi_dir = nullptr;
  int runs = 200;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--png") == 0) png = argv[++i];
    else if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(5, std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--ndi-standin") == 0) ndi_dir = argv[++i];
  }

  auto gl = bench::open_gl();
  if (!gl) return 1;
  auto renderer = bench::open_renderer(*gl);
  if (!renderer) return 1;
  session::Session s(std::move(renderer));

  // The sample stage with its screens, audience, performers and show.
  const skp::SkpModel sample = scene::StageModelBuilder::demo_stage();
  stage::detect_screens(s.project, sample);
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
  std::printf("update_people on the sample (%zu audience, %u real drawn of %u): %.3f ms\n", crowd_size(s), drawn,
              s.project.crowd.real_max, people);

  // A festival field: 100,000 audience members, 1,200 of them drawn real.
  if (s.scene && s.scene->crowd) {
    const std::shared_ptr<crowd_layout::CrowdPlacement> sample_crowd = s.scene->crowd;
    const std::uint32_t sample_places = s.people_count;
    const std::uint32_t sample_max = s.project.crowd.real_max;
    float floor = 0.0f;
    for (const auto& l : sample_crowd->lists) {
      if (!l.empty()) {
        floor = l.front().pos_yaw.z;
        break;
      }
    }
    s.scene->crowd = field_crowd(sample_crowd->frame, floor, 100'000);
    s.people_count = 100'000;
    s.project.crowd.real_max = 1200;
    s.update_people(camera, 16.0f / 9.0f);  // warm: lists and bone texture grow once
    const double field = bench::time_ms(runs, [&] { s.update_people(camera, 16.0f / 9.0f); });
    const std::uint32_t field_drawn = s.near_people_count;
    // Beside it, the people step alone on the same inputs: choosing and
    // posing, without the session's pack check, header and upload.
    double alone = 0.0;
    double choosing = 0.0;
    if (const people::PeoplePack* pack = people::pack()) {
      const crowd_layout::CrowdPlacement& field_placed = *s.scene->crowd;
      const people::CrowdLists lists{field_placed.lists[0], field_placed.lists[1], field_placed.lists[2]};
      const float cp = std::cos(camera.pitch);
      const glm::vec3 eye = camera.target - camera.distance * glm::vec3(cp * std::sin(camera.yaw),
                                                                        cp * std::cos(camera.yaw), std::sin(camera.pitch));
      const glm::mat4 view_proj = camera.view_proj(16.0f / 9.0f);
      const people::PeopleAnim anim{s.crowd_params[0].x, s.crowd_params[0].y, s.crowd_params[0].z,
                                    s.crowd_params[0].w, s.crowd_params[1].x > 0.5f};
      people::NearPeople chosen;
      alone = bench::time_ms(runs, [&] {
        people::near_people(*pack, lists, eye, view_proj, 1200, anim, s.project.crowd.phone_share, chosen);
      });
      choosing = bench::time_ms(runs, [&] {
        people::choose_people(*pack, lists, eye, view_proj, 1200, anim, s.project.crowd.phone_share, chosen);
      });
    }
    const double people_limit = cores <= 2 ? 8.0 : 3.0;
    std::printf("target update_people (%zu audience, %u real drawn of %u): %.3f ms (%.0f) %s; "
                "people::near_people alone %.3f ms (choosing %.3f ms, the rest posing)\n",
                crowd_size(s), field_drawn, s.project.crowd.real_max, field, people_limit,
                bench::verdict(field < people_limit), alone, choosing);
    s.scene->crowd = sample_crowd;
    s.people_count = sample_places;
    s.project.crowd.real_max = sample_max;
    s.update_people(camera, 16.0f / 9.0f);
  } else {
    std::printf("update_people on 100,000 audience members: skipped, the sample stage has no audience\n");
  }

  if (const auto yield = time_ndi_yield(s, standin_dir(ndi_dir), runs)) {
    std::printf("gpu_yield_wanted, Auto, NDI main source at 127.0.0.1: %.3f us (yields: %s)\n", (*yield)[0].us,
                (*yield)[0].yields ? "yes" : "no");
    std::printf("gpu_yield_wanted, Auto, NDI main source at another machine's address: %.3f us (yields: %s)\n",
                (*yield)[1].us, (*yield)[1].yields ? "yes" : "no");
  }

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
