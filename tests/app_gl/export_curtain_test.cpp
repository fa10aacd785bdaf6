// A curtain cue in a video export, through the headless App on the sample
// stage: the fall must take 0.8 s of the video's own time, whatever the pace
// at which the export's frames are drawn, and every sample of a frame must
// see the fall at its own time. The fall's fraction is read where the
// renderer keeps it (the screens' uniform block) after every sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/shell_records.hpp"
#include "app/timeline_ui/export_state.hpp"
#include "app/work/export_job.hpp"
#include "app/work/outputs.hpp"
#include "app_gl/support/app_harness.hpp"
#include "app_gl/support/quick_render.hpp"
#include "app_gl/support/service_access.hpp"
#include "export/export_plan.hpp"
#include "export/stills.hpp"
#include "render/records.hpp"
#include "render/renderer.hpp"
#include "render/shared_renderer.hpp"
#include "render/view_targets.hpp"
#include "session/session.hpp"
#include "support/ffmpeg_runner.hpp"
#include "support/gl/gl_test.hpp"
#include "support/temp_dir.hpp"

namespace tarnis::app {
namespace {

namespace fs = std::filesystem;

constexpr float kCue = 0.3f;         // song time of the Fabric cue, seconds
constexpr double kFall = 0.8;        // the fall's length, seconds
constexpr std::uint32_t kFps = 30;
constexpr float kLength = 1.6f;      // the exported stretch: the cue and the whole fall
constexpr std::uint32_t kSamples = 2;

// Where the developer's pictures go (TARNIS_SHOT_DIR); none: no pictures.
std::optional<fs::path> shot_dir() {
  const char* out = std::getenv("TARNIS_SHOT_DIR");
  if (out == nullptr) return std::nullopt;
  return fs::path(out);
}

std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What the renderer held when one sample was read back: the sample's
// timeline time and each fabric screen's drop fraction.
struct SampleDrop {
  double t = 0.0;
  std::vector<float> fractions;
};

// One export's record: every sample's drops and the files of its frames.
struct Take {
  std::vector<SampleDrop> samples;
  std::vector<std::string> frames;
};

// Each fabric screen's drop fraction as the renderer last received it.
std::vector<float> fabric_fractions(session::Session& s) {
  const std::vector<std::byte> bytes = render::RendererTestAccess::screens_buffer(s.renderer())->read(
      offsetof(render::ScreenParams, params), sizeof(glm::vec4) * render::MAX_SCREENS);
  std::vector<glm::vec4> params(render::MAX_SCREENS);
  std::memcpy(params.data(), bytes.data(), std::min(bytes.size(), params.size() * sizeof(glm::vec4)));
  std::vector<float> out;
  for (std::size_t j : session::drop_target_screens(s.project.screens)) out.push_back(params[j].z);
  return out;
}

// What take() does besides exporting.
struct TakeOptions {
  // Cancelled once this many frames are written (none: to the end).
  std::optional<std::uint32_t> cancel_at;
  // The curtains start fallen (as a project loads them), else hanging.
  bool fallen = false;
  // Called before each UI frame while the export runs, with the samples
  // read so far.
  std::function<void(const Outputs::ExportJob&, const Take&)> during;
};

class ExportCurtainTest : public test::GlTest {
 protected:
  void SetUp() override {
    test::GlTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(test::program_available("ffmpeg")) << "ffmpeg is not installed (scripts/setup installs it)";
  }

  // The sample stage with every screen a kabuki facing the camera, a
  // followed click track whose one cue is a Fabric at kCue, and a small
  // PNG-sequence export of kLength seconds at kFps with kSamples samples.
  // The window is `height` points tall.
  std::unique_ptr<test::AppHarness> open(float height = 900.0f) {
    auto h = test::load_sample_stage({.height = height});
    if (!h) return nullptr;
    App& app = h->app();
    session::Session& s = app.session();
    const fs::path click = dir_ / "click.wav";
    if (test::run_ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=5", "-ac", "2",
                          click.string()}) != 0) {
      ADD_FAILURE() << "ffmpeg made no song";
      return nullptr;
    }
    app.documents().add_songs({click});
    if (!h->run_until([&] { return !app.documents().work().pending_song; }, 4000, std::chrono::seconds(60)) ||
        !s.song_path) {
      ADD_FAILURE() << "the song did not load";
      return nullptr;
    }
    s.project.show.follow = true;
    for (project::SongShow& song : s.project.show.items) {
      if (song.path == *s.song_path) song.cues = {project::Cue{kCue, project::cue::Fabric{}}};
    }
    for (project::ScreenConfig& screen : s.project.screens) screen.kind = project::ScreenKind::Kabuki;
    s.rebind_screen_textures();
    app.camera() = project::Camera::look_at({0.0f, -20.0f, 5.2f}, {0.0f, 9.6f, 5.2f}, 50.0f);  // the main wall

    project::Timeline& timeline = s.project.timeline;
    timeline.keys.clear();
    timeline.length = kLength;
    project::ExportSettings& settings = timeline.export_;
    settings.width = 320;
    settings.height = 180;
    settings.fps = kFps;
    settings.samples = kSamples;
    settings.shutter_deg = 180.0f;
    settings.format = project::ExportFormat::PngSequence;
    h->frame();
    if (!h->run_until([&] { return s.screens_have_pictures(); }, 2000, std::chrono::seconds(60), 1.0 / 30.0) ||
        !h->run_until([&] { return !s.shadow_maps_coming(std::chrono::milliseconds(20)); }, 100000,
                      std::chrono::seconds(60))) {
      ADD_FAILURE() << "the sample stage's screens or shadow maps are not ready";
      return nullptr;
    }
    if (session::drop_target_screens(s.project.screens).empty()) {
      ADD_FAILURE() << "the sample stage has no screen";
      return nullptr;
    }
    return h;
  }

  // Exports into `folder` with the injected clock moving `seconds_per_frame`
  // each UI frame and the step's time budget `budget`. Records each
  // sample's drops from the read-back seam.
  static Take take(test::AppHarness& h, const fs::path& folder, double seconds_per_frame,
                   std::chrono::steady_clock::duration budget, const TakeOptions& options = {}) {
    const std::optional<std::uint32_t> cancel_at = options.cancel_at;
    App& app = h.app();
    session::Session& s = app.session();
    for (project::ScreenConfig& screen : s.project.screens) {
      screen.dropped = options.fallen;
      screen.drop_started.reset();
    }
    s.rebind_screen_textures();
    fs::create_directories(folder);

    Take out;
    ExportState& state = test::staged_export(app);
    state.step_budget = budget;
    std::optional<export_::ExportPlan> plan;
    std::uint32_t read = 0;
    state.sampler.read_back = [&]() -> std::optional<RgbaPicture> {
      out.samples.push_back({export_::sample_time(*plan, read / plan->samples, read % plan->samples),
                             fabric_fractions(s)});
      ++read;
      // The sample's picture as the export reads it.
      render::Renderer& renderer = s.renderer();
      const render::ViewTargets* view = renderer.saved_view(export_::kExportViewId);
      if (view == nullptr || !view->output) return std::nullopt;
      auto picture = renderer.read_texture(*view->output, view->width, view->height, 4);
      if (!picture) return std::nullopt;
      return RgbaPicture{picture->width, picture->height, std::move(picture->bytes)};
    };

    const fs::path chosen = folder / "take_00001.png";
    EXPECT_EQ(app.outputs().start_export(false, static_cast<std::uint8_t>(project::ExportFormat::PngSequence), chosen),
              std::nullopt);
    if (!app.outputs().export_job()) return out;
    plan = app.outputs().export_job()->plan;
    // The clock moves before each frame and not after the last, so the
    // export ends at the clock's present reading.
    const auto over = [&] {
      const Outputs::ExportJob* job = app.outputs().export_job();
      return job == nullptr || (cancel_at && job->frame >= *cancel_at);
    };
    for (int frames = 0; !over() && frames < 1000; ++frames) {
      if (options.during) options.during(*app.outputs().export_job(), out);
      if (over()) break;
      h.advance(seconds_per_frame);
      h.frame();
    }
    EXPECT_TRUE(over());
    if (app.outputs().export_job()) app.outputs().cancel_export();
    state.sampler = {};
    state.step_budget = kExportStepBudget;
    for (std::uint32_t k = 1; k <= plan->frames; ++k)
      out.frames.push_back(file_bytes(export_::sequence_frame_path(chosen, k, "png")));
    return out;
  }

  // The two takes hold the same drops in every sample and the same bytes in
  // every frame.
  static void expect_same_takes(const Take& slow, const Take& fast) {
    ASSERT_EQ(slow.samples.size(), fast.samples.size());
    for (std::size_t i = 0; i < slow.samples.size(); ++i)
      EXPECT_EQ(slow.samples[i].fractions, fast.samples[i].fractions) << "sample " << i;
    ASSERT_EQ(slow.frames.size(), fast.frames.size());
    for (std::size_t k = 0; k < slow.frames.size(); ++k) {
      EXPECT_FALSE(slow.frames[k].empty()) << "frame " << k + 1;
      EXPECT_TRUE(slow.frames[k] == fast.frames[k]) << "frame " << k + 1 << " differs with the export's pace";
    }
  }

  // Frames `numbers` (1-based) of the takes in `folders` under dir_, copied
  // to the developer's picture folder as <prefix>_<folder>_<file>.
  void keep_shots(const char* prefix, std::initializer_list<const char*> folders,
                  std::initializer_list<std::uint32_t> numbers) const {
    const auto out = shot_dir();
    if (!out) return;
    for (std::uint32_t k : numbers) {
      for (const char* folder : folders) {
        const fs::path from = export_::sequence_frame_path(dir_ / folder / "take_00001.png", k, "png");
        fs::copy_file(from, *out / (std::string(prefix) + "_" + folder + "_" + from.filename().string()),
                      fs::copy_options::overwrite_existing);
      }
    }
  }

  // After an export whose last sample drew the fabric screens at `last`:
  // each fall stands there on the session's clock, and 0.2 s of the live
  // view later the picture has it 0.2 s further on; a hanging screen stays up.
  static void expect_falls_go_on_live(test::AppHarness& h, const std::vector<float>& last) {
    App& app = h.app();
    session::Session& s = app.session();
    const std::vector<std::size_t> fabrics = session::drop_target_screens(s.project.screens);
    ASSERT_EQ(fabrics.size(), last.size());
    for (std::size_t k = 0; k < fabrics.size(); ++k)
      EXPECT_NEAR(s.project.screens[fabrics[k]].drop_progress(s.now()), last[k], 1e-5) << "screen " << fabrics[k];

    h.advance(0.2);
    h.frame();
    ASSERT_EQ(app.driver().last_view_render, h.now()) << "the view did not draw";
    const std::vector<float> live = fabric_fractions(s);
    for (std::size_t k = 0; k < live.size(); ++k) {
      const double elapsed = kFall * std::sqrt(static_cast<double>(last[k])) + 0.2;
      const double want = s.project.screens[fabrics[k]].dropped ? std::pow(std::min(elapsed / kFall, 1.0), 2.0) : 0.0;
      EXPECT_NEAR(live[k], want, 1e-4) << "screen " << fabrics[k];
    }
  }

  test::TempDir dir_{"tarnis-export-curtain"};
};

// The fall's fraction at every sample against the video's time: hanging up
// to the cue, then (elapsed / 0.8 s)² from one start that lies within a
// frame after the cue, down once 0.8 s of video have passed. The same
// samples and the same frames whether the export draws 3 frames a second
// (a frame per UI frame) or runs many times faster than real time with
// one sample per UI frame.
TEST_F(ExportCurtainTest, AFabricCueFallsOverTheVideosOwnTimeAtAnyExportPace) {
  auto h = open();
  ASSERT_TRUE(h);
  const Take slow = take(*h, dir_ / "slow", 1.0 / 3.0, kExportStepBudget);
  const Take fast = take(*h, dir_ / "fast", 1.0 / 600.0, {});
  const std::size_t samples = std::size_t{static_cast<std::uint32_t>(std::lround(kLength * kFps))} * kSamples;

  for (const Take* run : {&slow, &fast}) {
    const char* name = run == &slow ? "3 frames a second" : "faster than real time";
    SCOPED_TRACE(name);
    ASSERT_EQ(run->samples.size(), samples);
    // The first sample at or after the cue is where the cue is met.
    double met = -1.0;
    for (const SampleDrop& d : run->samples) {
      if (d.t >= kCue - 1e-6) {
        met = d.t;
        break;
      }
    }
    ASSERT_GT(met, 0.0);
    int falling = 0;
    for (const SampleDrop& d : run->samples) {
      for (float f : d.fractions) {
        const double elapsed = std::max(d.t - met, 0.0);
        const double want = std::pow(std::min(elapsed / kFall, 1.0), 2.0);
        // A frame's tolerance in time around the sample.
        const double early = std::pow(std::clamp((elapsed - 1.0 / kFps) / kFall, 0.0, 1.0), 2.0);
        const double late = std::pow(std::clamp((elapsed + 1.0 / kFps) / kFall, 0.0, 1.0), 2.0);
        EXPECT_TRUE(f >= early - 1e-4 && f <= late + 1e-4)
            << "at " << d.t << " s the fall is " << f << ", the video's time gives " << want;
        if (f > 0.0f && f < 1.0f) {
          ++falling;
          // Every falling sample names the same start: the sample that met the cue.
          EXPECT_NEAR(d.t - kFall * std::sqrt(f), met, 1e-3) << "at " << d.t << " s";
        }
      }
    }
    // 0.8 s of video at 2 samples a frame: the fall shows in about 48
    // samples of each screen, not a handful.
    const int fabrics = static_cast<int>(run->samples.front().fractions.size());
    EXPECT_GE(falling, fabrics * static_cast<int>(kFall * kFps * kSamples) - 2 * fabrics);
  }

  expect_same_takes(slow, fast);
  keep_shots("curtain", {"slow", "fast"}, {1u, 10u, 13u, 19u, 25u, 31u, 37u, 48u});
}

// Curtains that have fallen rise on a Fabric cue in the sample that meets
// it, as a fall starts there: down in every sample before the cue, up from
// that sample on, with the same samples and frames at both export paces.
TEST_F(ExportCurtainTest, AFabricCueRaisesFallenCurtainsInTheSampleThatMeetsIt) {
  auto h = open();
  ASSERT_TRUE(h);
  const Take slow = take(*h, dir_ / "raise_slow", 1.0 / 3.0, kExportStepBudget, {.fallen = true});
  const Take fast = take(*h, dir_ / "raise_fast", 1.0 / 600.0, {}, {.fallen = true});
  const std::size_t samples = std::size_t{static_cast<std::uint32_t>(std::lround(kLength * kFps))} * kSamples;

  for (const Take* run : {&slow, &fast}) {
    SCOPED_TRACE(run == &slow ? "3 frames a second" : "faster than real time");
    ASSERT_EQ(run->samples.size(), samples);
    for (const SampleDrop& d : run->samples) {
      const float want = d.t >= kCue - 1e-6 ? 0.0f : 1.0f;
      for (float f : d.fractions) EXPECT_EQ(f, want) << "at " << d.t << " s";
    }
  }
  expect_same_takes(slow, fast);
  // Frame 10 opens at the cue: wholly raised, not half down.
  keep_shots("raise", {"raise_slow", "raise_fast"}, {9u, 10u, 11u});
}

// An export that ends part-way through a fall, finished or cancelled, ahead
// of the wall clock or behind it: the live view takes the fall on from the
// export's last picture, not from a start that lies seconds in the future
// (a fabric hanging until the wall catches up) or long past.
TEST_F(ExportCurtainTest, AFallUnderWayWhenTheExportEndsGoesOnLive) {
  auto h = open();
  ASSERT_TRUE(h);
  App& app = h->app();
  session::Session& s = app.session();
  s.project.timeline.length = 0.6f;  // the last frames are 0.27 s into the fall
  s.project.timeline.export_.samples = 1;
  struct Case {
    const char* what;
    double seconds_per_frame;
    std::optional<std::uint32_t> cancel_at;
  };
  const Case cases[] = {
      {"finished far ahead of the wall", 1.0 / 600.0, std::nullopt},
      {"finished behind the wall", 1.0 / 3.0, std::nullopt},
      {"cancelled ahead of the wall", 1.0 / 600.0, 14u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Take run = take(*h, dir_ / c.what, c.seconds_per_frame, kExportStepBudget, {.cancel_at = c.cancel_at});
    ASSERT_FALSE(app.outputs().export_job());
    ASSERT_FALSE(run.samples.empty());
    const std::vector<float>& last = run.samples.back().fractions;
    ASSERT_GT(last.front(), 0.0f);
    ASSERT_LT(last.front(), 1.0f);
    expect_falls_go_on_live(*h, last);
  }
}

// A fabric screen dropped by hand from the LED Screens tab while an export
// runs falls on the export's time, as a cue's fall does: from a picture the
// export drew while the button was pressed, whether the export runs ahead
// of the wall clock or behind it. The other screens stay up, and after the
// end the live view takes the fall on from the export's last picture.
TEST_F(ExportCurtainTest, AScreenDroppedByHandDuringAnExportFallsOnTheExportsTime) {
  auto h = open(1400.0f);
  ASSERT_TRUE(h);
  App& app = h->app();
  session::Session& s = app.session();
  for (project::SongShow& song : s.project.show.items) song.cues.clear();
  s.project.timeline.length = 0.6f;  // ends 0.3 s into the fall
  const std::vector<std::size_t> fabrics = session::drop_target_screens(s.project.screens);
  const std::size_t hand = fabrics.front();
  app.show_tab(LeftTab::LedScreens);
  app.screen_map().selected_screen = hand;
  h->frame();
  constexpr std::uint32_t kPressAt = 8;  // frames written when the button is pressed

  struct Case {
    const char* what;
    double seconds_per_frame;
    std::chrono::steady_clock::duration budget;
  };
  const Case cases[] = {
      {"ahead of the wall, a sample a UI frame", 1.0 / 600.0, {}},
      {"behind the wall, a frame a UI frame", 1.0 / 3.0, kExportStepBudget},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The samples read before the press began and once it was over.
    std::optional<std::pair<std::size_t, std::size_t>> pressed;
    const auto press = [&](const Outputs::ExportJob& job, const Take& so_far) {
      if (pressed || job.frame < kPressAt) return;
      const std::size_t before = so_far.samples.size();
      EXPECT_TRUE(h->click("⬇ Thả màn (drop)"));
      pressed.emplace(before, so_far.samples.size());
    };
    const Take run = take(*h, dir_ / c.what, c.seconds_per_frame, c.budget, {.during = press});
    ASSERT_FALSE(app.outputs().export_job());
    ASSERT_TRUE(pressed);
    ASSERT_GT(pressed->first, 0u);
    ASSERT_LT(pressed->second, run.samples.size());
    ASSERT_TRUE(s.project.screens[hand].dropped);

    // The start the last picture names lies at a picture drawn around the
    // press; every picture from the press on shows the fall from there.
    const auto at = std::find(fabrics.begin(), fabrics.end(), hand) - fabrics.begin();
    const float last = run.samples.back().fractions.at(static_cast<std::size_t>(at));
    ASSERT_GT(last, 0.0f);
    ASSERT_LT(last, 1.0f);
    const double start = run.samples.back().t - kFall * std::sqrt(static_cast<double>(last));
    EXPECT_GE(start, run.samples[pressed->first - 1].t - 1e-4);
    EXPECT_LE(start, run.samples[pressed->second - 1].t + 1e-4);
    for (std::size_t i = 0; i < run.samples.size(); ++i) {
      const SampleDrop& d = run.samples[i];
      ASSERT_EQ(d.fractions.size(), fabrics.size());
      for (std::size_t k = 0; k < fabrics.size(); ++k) {
        const double elapsed = std::max(d.t - start, 0.0);
        const double want = fabrics[k] == hand && i >= pressed->first ? std::pow(elapsed / kFall, 2.0) : 0.0;
        EXPECT_NEAR(d.fractions[k], want, 1e-4) << "screen " << fabrics[k] << " at " << d.t << " s";
      }
    }
    expect_falls_go_on_live(*h, run.samples.back().fractions);
  }
}

}  // namespace
}  // namespace tarnis::app
