// Export runs through the headless App on the sample stage: the video
// window and its save dialog, one output frame per UI frame, and the files
// read back by ffprobe and exrheader; the cancel, a second start, and the
// frame step's failures fed through its sampler seam.
#include <gtest/gtest.h>

#include <stb_image.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "app/timeline_ui/export_windows.hpp"
#include "app/timeline_ui/export_state.hpp"
#include "i18n/i18n.hpp"
#include "app/timeline_ui/timeline_state.hpp"
#include "app_gl/support/app_harness.hpp"
#include "app_gl/support/service_access.hpp"
#include "app_gl/support/quick_render.hpp"
#include "app/work/export_job.hpp"
#include "app/work/outputs.hpp"
#include "export/export_pictures.hpp"
#include "export/export_plan.hpp"
#include "platform/process.hpp"
#include "render/renderer.hpp"
#include "render/view_targets.hpp"
#include "support/ffmpeg_runner.hpp"
#include "support/gl/gl_test.hpp"
#include "support/temp_dir.hpp"

namespace tarnis::app {
namespace {

namespace fs = std::filesystem;

constexpr const char* kClickTrack =
    "aevalsrc='if(lt(mod(t+1.9,0.5),0.02),(0.3+0.6*lt(mod(t+1.9,2),0.02))*sin(2*PI*1200*t),0)':s=44100:d=30";

// A peer's standard output; a failure when it cannot start, stalls for a
// minute or exits non-zero.
std::string peer_output(const std::string& program, const std::vector<std::string>& args) {
  std::optional<fs::path> exe;
  std::stringstream folders(std::getenv("PATH") != nullptr ? std::getenv("PATH") : "");
  for (std::string folder; !exe && std::getline(folders, folder, ':');) {
    std::error_code ec;
    if (fs::is_regular_file(fs::path(folder) / program, ec)) exe = fs::path(folder) / program;
  }
  if (!exe) {
    ADD_FAILURE() << program << " is not on PATH";
    return {};
  }
  std::vector<std::string> argv = {exe->string()};
  argv.insert(argv.end(), args.begin(), args.end());
  platform::SpawnOptions options;
  options.out = platform::Stream::Pipe;
  options.err = platform::Stream::Null;
  auto child = platform::spawn(argv, options);
  if (!child) {
    ADD_FAILURE() << program << ": " << child.error().text();
    return {};
  }
  std::string out;
  std::uint8_t chunk[65536];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (std::chrono::steady_clock::now() < deadline) {
    auto ready = child->wait_readable(platform::PipeEnd::Out, std::chrono::milliseconds(20));
    if (!ready || !*ready) continue;
    auto got = child->read(platform::PipeEnd::Out, chunk);
    if (!got || *got == 0) break;
    out.append(reinterpret_cast<const char*>(chunk), *got);
  }
  const auto status = child->wait();
  EXPECT_TRUE(status && status->exited_with(0)) << program << " failed on " << args.back();
  return out;
}

// ffprobe's key=value lines of one stream ("v:0", "a:0"); empty when the
// file has no such stream.
std::map<std::string, std::string> probe_stream(const fs::path& file, const std::string& stream,
                                                const std::string& entries, bool count_frames = false) {
  std::vector<std::string> args = {"-v", "error", "-select_streams", stream};
  if (count_frames) args.push_back("-count_frames");
  args.insert(args.end(), {"-show_entries", "stream=" + entries, "-of", "default=noprint_wrappers=1",
                           "file:" + file.string()});
  std::stringstream lines(peer_output("ffprobe", args));
  std::map<std::string, std::string> values;
  for (std::string line; std::getline(lines, line);) {
    const auto eq = line.find('=');
    if (eq != std::string::npos) values.emplace(line.substr(0, eq), line.substr(eq + 1));
  }
  return values;
}

std::string video_frames(const fs::path& mp4) {
  const auto v = probe_stream(mp4, "v:0", "nb_read_frames", true);
  const auto it = v.find("nb_read_frames");
  return it == v.end() ? "none" : it->second;
}

project::Camera view_from(float yaw, float distance) {
  project::Camera c;
  c.target = {0.0f, 0.0f, 2.0f};
  c.yaw = yaw;
  c.pitch = -0.2f;
  c.distance = distance;
  c.fov_y_deg = 50.0f;
  return c;
}

// Where the developer's screenshots go (TARNIS_SHOT_DIR); none: no shots.
std::optional<fs::path> shot_dir() {
  const char* out = std::getenv("TARNIS_SHOT_DIR");
  if (out == nullptr) return std::nullopt;
  return fs::path(out);
}

class ExportRunTest : public test::GlTest {
 protected:
  void SetUp() override {
    test::GlTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    for (const char* peer : {"ffprobe", "exrheader", "ffmpeg"})
      ASSERT_TRUE(test::program_available(peer)) << peer << " is not installed (scripts/setup installs it)";
  }

  // The sample stage with two keys, at 0 s and 1 s, a 1 s show and a small
  // cheap video: 640 × 360, 30 fps, 1 sample.
  std::unique_ptr<test::AppHarness> open() {
    auto h = test::load_sample_stage({.height = 900.0f});
    if (!h) return nullptr;
    App& app = h->app();
    project::Timeline& timeline = app.session().project.timeline;
    timeline.keys.clear();
    timeline.set_key(0.0f, view_from(0.0f, 30.0f));
    timeline.set_key(1.0f, view_from(1.2f, 14.0f));
    timeline.length = 1.0f;
    timeline.follow = true;
    project::ExportSettings& settings = timeline.export_;
    settings.width = 640;
    settings.height = 360;
    settings.fps = 30;
    settings.samples = 1;
    settings.format = project::ExportFormat::Mp4;
    h->frame();
    // The screens' first picture, so that frame 1 is written on the first
    // frame of a run: the inputs are taken in frames that render, which a
    // moving clock makes due.
    if (!h->run_until([&] { return app.session().screens_have_pictures(); }, 2000, std::chrono::seconds(60),
                      1.0 / 30.0)) {
      ADD_FAILURE() << "the sample stage's screens have no picture";
      return nullptr;
    }
    // The built show's shadow maps, which a run waits for before its first
    // sample (seconds on a loaded machine): the tests count a run's frames
    // and samples from its first step.
    if (!h->run_until([&] { return !app.session().shadow_maps_coming(std::chrono::milliseconds(20)); }, 100000,
                      std::chrono::seconds(60))) {
      ADD_FAILURE() << "the sample stage's shadow maps did not land";
      return nullptr;
    }
    return h;
  }

  // Frames until the export ends (bounded in count and wall time). On the
  // software rasteriser of a loaded machine a frame takes up to a second:
  // the wall-time bound is for an export that never ends, not a slow one.
  static bool run_export(test::AppHarness& h) {
    return h.run_until([&] { return !h.app().outputs().export_job(); }, 400, std::chrono::seconds(600), 1.0 / 30.0);
  }

  static std::string toast(App& app) { return app.notifier().toast() ? app.notifier().toast()->shown() : std::string(); }

  void TearDown() override { i18n::set_language("vi"); }

  test::TempDir dir_{"tarnis-export-run"};
};

TEST_F(ExportRunTest, Mp4FromTheVideoWindowAndItsDialog) {
  auto h = open();
  ASSERT_TRUE(h);
  App& app = h->app();
  app.outputs().set_timeline_shown(true);
  h->frame();
  ASSERT_TRUE(h->click("🎬 Video…"));
  h->frame();
  EXPECT_TRUE(app.panels().window<VideoExportWindow>().open);
  EXPECT_TRUE(h->recorder().drew("Đoạn 00:00.00 → 00:01.00 (30 khung). Camera: theo các key"));
  ASSERT_TRUE(h->click("30"));
  ASSERT_TRUE(h->click("1×"));
  EXPECT_EQ(app.session().project.timeline.export_.samples, 1u);
  if (const auto out = shot_dir()) {
    EXPECT_TRUE(h->shot(*out / "export_video_window.png"));
  }

  // Another file dialog is open: the click says why nothing opens.
  test::staged_work(app).dialog_open = true;
  ASSERT_TRUE(h->click("🎬 Bắt đầu render…"));
  EXPECT_EQ(toast(app), "Đang mở một hộp thoại chọn file khác: hãy đóng nó trước.");
  EXPECT_TRUE(h->dialog().calls().empty());
  EXPECT_FALSE(app.outputs().export_state().pending);
  EXPECT_TRUE(app.panels().window<VideoExportWindow>().open);
  test::staged_work(app).dialog_open = false;

  const fs::path out = dir_ / "show.mp4";
  h->dialog().answer({out});
  ASSERT_TRUE(h->click("🎬 Bắt đầu render…"));
  ASSERT_TRUE(h->run_until([&] { return app.outputs().export_job() != nullptr; }));
  EXPECT_FALSE(app.panels().window<VideoExportWindow>().open);
  const auto calls = h->dialog().calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].mode, platform::DialogMode::Save);
  EXPECT_EQ(calls[0].dialog.file_name, "VelmoraStage_render.mp4");
  ASSERT_EQ(calls[0].dialog.filters.size(), 1u);
  EXPECT_EQ(calls[0].dialog.filters[0].name, "MP4");

  // While the job runs: no view render, an immediate repaint every frame,
  // the progress window instead of the settings.
  const auto last_view = app.driver().last_view_render;
  int frames = 0;
  while (app.outputs().export_job() && frames++ < 100) {
    h->advance(0.1);
    h->frame();
    if (!app.outputs().export_job()) break;  // the last frame: the view is free again
    ASSERT_FALSE(h->fake().repaint_delays.empty());
    EXPECT_EQ(h->fake().repaint_delays.back().count(), 0.0);
    EXPECT_NE(h->item("✕ Huỷ"), nullptr);
    EXPECT_EQ(app.driver().last_view_render, last_view) << "the stage view rendered during the export";
    if (const auto shots = shot_dir(); shots && app.outputs().export_job()->frame == 9) {
      EXPECT_TRUE(h->shot(*shots / "export_progress_window.png"));
    }
  }
  ASSERT_FALSE(app.outputs().export_job());
  EXPECT_EQ(toast(app), "Đã xuất: " + out.string());
  EXPECT_EQ(app.session().renderer().saved_view(export_::kExportViewId), nullptr);

  const auto v = probe_stream(out, "v:0", "codec_name,width,height,r_frame_rate,nb_read_frames", true);
  EXPECT_EQ(v.at("codec_name"), "h264");
  EXPECT_EQ(v.at("width"), "640");
  EXPECT_EQ(v.at("height"), "360");
  EXPECT_EQ(v.at("r_frame_rate"), "30/1");
  EXPECT_EQ(v.at("nb_read_frames"), "30");
  EXPECT_TRUE(probe_stream(out, "a", "codec_name").empty()) << "no song: no audio";
}

TEST_F(ExportRunTest, FollowedClickTrackGivesAacOfTheVideosLength) {
  auto h = open();
  ASSERT_TRUE(h);
  App& app = h->app();
  const fs::path click = dir_ / "click.wav";
  ASSERT_EQ(test::run_ffmpeg({"-f", "lavfi", "-i", kClickTrack, "-ac", "2", click.string()}), 0);
  app.documents().add_songs({click});
  ASSERT_TRUE(h->run_until([&] { return !app.documents().work().pending_song; }, 4000, std::chrono::seconds(60)));
  ASSERT_TRUE(app.session().song_path);
  app.session().project.show.follow = true;

  const fs::path out = dir_ / "song.mp4";
  ASSERT_EQ(app.outputs().start_export(false, static_cast<std::uint8_t>(project::ExportFormat::Mp4), out),
            std::nullopt);
  ASSERT_TRUE(app.outputs().export_job());
  ASSERT_TRUE(run_export(*h));
  EXPECT_EQ(toast(app), "Đã xuất: " + out.string());
  EXPECT_FALSE(app.session().song_time_override);
  const auto a = probe_stream(out, "a:0", "codec_name,sample_rate,duration_ts");
  ASSERT_FALSE(a.empty()) << "no audio stream";
  EXPECT_EQ(a.at("codec_name"), "aac");
  const double rate = std::stod(a.at("sample_rate"));
  EXPECT_NEAR(std::stod(a.at("duration_ts")), rate * 1.0, 1024.0);

  // A refused render while the song is followed leaves the show clock free.
  test::staged_export(app).sampler.render = [](const project::Camera&, std::uint32_t, std::uint32_t, float,
                                                   std::array<float, 2>) { return false; };
  ASSERT_EQ(app.outputs().start_export(false, static_cast<std::uint8_t>(project::ExportFormat::Mp4), dir_ / "b.mp4"),
            std::nullopt);
  h->frame();
  EXPECT_FALSE(app.outputs().export_job());
  EXPECT_FALSE(app.session().song_time_override);
  EXPECT_EQ(toast(app), "Không render được: render lỗi");
}

// A PNG's size and pixels.
std::optional<std::tuple<int, int, std::vector<std::uint8_t>>> read_png(const fs::path& path) {
  int w = 0, h = 0, n = 0;
  stbi_uc* px = stbi_load(path.string().c_str(), &w, &h, &n, 4);
  if (px == nullptr) return std::nullopt;
  std::vector<std::uint8_t> bytes(px, px + std::size_t(w) * h * 4);
  stbi_image_free(px);
  return std::tuple{w, h, std::move(bytes)};
}

TEST_F(ExportRunTest, PngSequenceAndStills) {
  auto h = open();
  ASSERT_TRUE(h);
  App& app = h->app();
  // A name typed with four digits: the files still have five.
  const fs::path chosen = dir_ / "VelmoraStage_render_0001.png";
  ASSERT_EQ(app.outputs().start_export(false, static_cast<std::uint8_t>(project::ExportFormat::PngSequence), chosen),
            std::nullopt);
  ASSERT_TRUE(run_export(*h));
  // The folder, and a file that is there.
  EXPECT_EQ(toast(app), "Đã xuất chuỗi ảnh vào " + dir_.path().string() + " (ảnh đầu: VelmoraStage_render_00001.png)");
  const auto first = read_png(dir_ / "VelmoraStage_render_00001.png");
  const auto last = read_png(dir_ / "VelmoraStage_render_00030.png");
  ASSERT_TRUE(first && last);
  EXPECT_FALSE(fs::exists(dir_ / "VelmoraStage_render_00031.png"));
  EXPECT_EQ(std::get<0>(*first), 640);
  EXPECT_EQ(std::get<1>(*first), 360);
  EXPECT_NE(std::get<2>(*first), std::get<2>(*last)) << "the two keys' views";

  if (const auto out = shot_dir()) {
    fs::copy_file(dir_ / "VelmoraStage_render_00001.png", *out / "export_sequence_first.png",
                  fs::copy_options::overwrite_existing);
    fs::copy_file(dir_ / "VelmoraStage_render_00030.png", *out / "export_sequence_last.png",
                  fs::copy_options::overwrite_existing);
    app.panels().window<StillExportWindow>().open = true;
    test::staged_export(app).still_settings.long_exposure = true;
    h->frame();
    h->frame();
    EXPECT_TRUE(h->shot(*out / "export_still_window.png"));
    app.panels().window<StillExportWindow>().open = false;
    test::staged_export(app).still_settings.long_exposure = false;
  }

  // Stills at the still window's smallest size.
  test::staged_export(app).still_settings.width = 320;
  test::staged_export(app).still_settings.height = 240;
  test::staged_export(app).still_settings.samples = 1;
  const fs::path jpeg = dir_ / "still.jpg";
  ASSERT_EQ(app.outputs().start_export(true, static_cast<std::uint8_t>(Outputs::StillFormat::Jpeg), jpeg),
            std::nullopt);
  ASSERT_TRUE(run_export(*h));
  const auto j = probe_stream(jpeg, "v:0", "codec_name,width,height");
  EXPECT_EQ(j.at("codec_name"), "mjpeg");
  EXPECT_EQ(j.at("width"), "320");
  EXPECT_EQ(j.at("height"), "240");

  test::staged_export(app).still_settings.long_exposure = true;
  test::staged_export(app).still_settings.exposure_time = 1.0f;
  const fs::path exr = dir_ / "still.exr";
  ASSERT_EQ(app.outputs().start_export(true, static_cast<std::uint8_t>(Outputs::StillFormat::Exr), exr), std::nullopt);
  ASSERT_TRUE(app.outputs().export_job());
  EXPECT_EQ(app.outputs().export_job()->plan.samples, 60u);
  ASSERT_TRUE(run_export(*h));
  EXPECT_EQ(toast(app), "Đã xuất: " + exr.string());
  const std::string header = peer_output("exrheader", {exr.string()});
  EXPECT_NE(header.find("(0 0) - (319 239)"), std::string::npos) << header;
  for (const char* channel : {"R", "G", "B"})
    EXPECT_NE(header.find(std::string("\n    ") + channel + ", "), std::string::npos) << channel << ":\n" << header;
}

// An output into a folder that is not there (or is a file) is refused
// before anything renders, naming the folder, in every format; a running
// export is left to go on.
TEST_F(ExportRunTest, AnOutputFolderThatIsNotThereIsRefusedBeforeTheStart) {
  auto h = open();
  ASSERT_TRUE(h);
  App& app = h->app();
  const fs::path missing = dir_ / "no such folder";
  std::ofstream(dir_ / "plain file") << "x";
  struct Case {
    bool still;
    std::uint8_t format;
    fs::path path;
  };
  const Case cases[] = {
      {false, static_cast<std::uint8_t>(project::ExportFormat::PngSequence), missing / "take_0001.png"},
      {false, static_cast<std::uint8_t>(project::ExportFormat::JpgSequence), missing / "sub" / "take.jpg"},
      {false, static_cast<std::uint8_t>(project::ExportFormat::Mp4), missing / "render.mp4"},
      {true, static_cast<std::uint8_t>(Outputs::StillFormat::Png), dir_ / "plain file" / "still.png"},
      {true, static_cast<std::uint8_t>(Outputs::StillFormat::Exr), missing / "still.exr"},
  };
  const fs::path running = dir_ / "running.mp4";
  ASSERT_EQ(app.outputs().start_export(false, static_cast<std::uint8_t>(project::ExportFormat::Mp4), running),
            std::nullopt);
  const Outputs::ExportJob* const job = app.outputs().export_job();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    EXPECT_EQ(app.outputs().start_export(c.still, c.format, c.path),
              "không có thư mục " + c.path.parent_path().string());
    EXPECT_EQ(app.outputs().export_job(), job) << "the running export goes on";
  }
  EXPECT_FALSE(fs::exists(missing));
  app.outputs().cancel_export();
}

// A comp started just before the export has no picture yet: frame 1 waits
// for it (the progress window says so) instead of showing black screens,
// and the run goes on while the window is minimised.
TEST_F(ExportRunTest, FirstFrameWaitsForTheScreensPicturesAndRunsMinimised) {
  auto h = open();
  ASSERT_TRUE(h);
  App& app = h->app();
  session::Session& s = app.session();
  project::Timeline& timeline = s.project.timeline;
  timeline.keys.clear();
  timeline.length = 0.2f;
  app.camera() = project::Camera::look_at({0.0f, -20.0f, 5.2f}, {0.0f, 9.6f, 5.2f}, 50.0f);  // the main wall
  const std::uint32_t comp = s.add_comp(project::TestPattern{});
  for (project::ScreenConfig& screen : s.project.screens) screen.input = comp;
  s.rebind_screen_textures();
  const fs::path chosen = dir_ / "wait_00001.png";
  ASSERT_EQ(app.outputs().start_export(false, static_cast<std::uint8_t>(project::ExportFormat::PngSequence), chosen),
            std::nullopt);
  h->frame();
  EXPECT_NE(h->item("Đang chờ hình đầu tiên của các màn LED…"), nullptr);

  h->fake().is_minimized = true;
  // The show clock stands still meanwhile, so the wait cannot run out: the
  // source's own thread delivers.
  ASSERT_TRUE(
      h->run_until([&] { return !app.outputs().export_job() || !app.outputs().export_job()->waiting_for_screens; },
                   100000, std::chrono::seconds(60)));
  ASSERT_TRUE(run_export(*h));
  h->fake().is_minimized = false;
  EXPECT_EQ(toast(app), "Đã xuất chuỗi ảnh vào " + dir_.path().string() + " (ảnh đầu: wait_00001.png)");
  EXPECT_TRUE(fs::exists(dir_ / "wait_00006.png"));
  const auto first = read_png(chosen);
  ASSERT_TRUE(first);
  const auto& [w, ht, px] = *first;
  // The wall fills the middle of the picture: the test card's colours, not
  // an unlit black screen.
  double sum = 0.0;
  int count = 0;
  for (int y = ht / 2 - 20; y < ht / 2 + 20; ++y) {
    for (int x = w / 2 - 40; x < w / 2 + 40; ++x) {
      const std::size_t i = (static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)) * 4;
      sum += std::max({px[i], px[i + 1], px[i + 2]});
      ++count;
    }
  }
  EXPECT_GT(sum / count, 60.0) << "mean brightest channel of the wall";
  if (const auto out = shot_dir()) {
    fs::copy_file(chosen, *out / "export_first_frame_waited.png", fs::copy_options::overwrite_existing);
  }
}

TEST_F(ExportRunTest, CancelAndASecondStartLeaveReadableFiles) {
  auto h = open();
  ASSERT_TRUE(h);
  App& app = h->app();
  const auto mp4 = static_cast<std::uint8_t>(project::ExportFormat::Mp4);
  const fs::path first = dir_ / "first.mp4";
  ASSERT_EQ(app.outputs().start_export(false, mp4, first), std::nullopt);
  // One output frame per UI frame: the progress window's first frame
  // writes frame 1, the click's three frames before its release 2 to 4, and
  // the release cancels before writing.
  h->frame();
  ASSERT_TRUE(app.outputs().export_job() && app.outputs().export_job()->frame == 1);
  ASSERT_TRUE(h->click("✕ Huỷ"));
  EXPECT_FALSE(app.outputs().export_job());
  EXPECT_EQ(toast(app), "Đã huỷ render; giữ lại video dở dang (xem được, 4 khung): " + first.string());
  EXPECT_FALSE(app.session().song_time_override);
  EXPECT_EQ(video_frames(first), "4");

  const fs::path a = dir_ / "a.mp4";
  ASSERT_EQ(app.outputs().start_export(false, mp4, a), std::nullopt);
  ASSERT_TRUE(h->run_until([&] { return app.outputs().export_job() && app.outputs().export_job()->frame == 2; }, 20));
  ASSERT_EQ(app.outputs().start_export(false, mp4, dir_ / "b.mp4"), std::nullopt);
  EXPECT_EQ(video_frames(a), "2") << "the first run's MP4 was closed";
  EXPECT_TRUE(app.outputs().export_job());
  app.outputs().stop_export("test");

  // Refused by the exporter once the dialog answers: no job, the
  // timeline's playback untouched, the reason in the toast.
  app.session().project.timeline.export_.width = 7680;
  app.session().project.timeline.export_.height = 4320;
  test::staged_timeline(app).playing = true;
  app.panels().window<VideoExportWindow>().open = true;
  h->frame();
  h->dialog().answer({dir_ / "big.mp4"});
  ASSERT_TRUE(h->click("🎬 Bắt đầu render…"));
  ASSERT_TRUE(h->run_until([&] { return !app.documents().work().dialog_open; }));
  EXPECT_FALSE(app.outputs().export_job());
  EXPECT_TRUE(app.outputs().camera_timeline().playing);
  EXPECT_EQ(toast(app).rfind("Không render được: H.264", 0), 0u) << toast(app);
}

TEST_F(ExportRunTest, SamplerFailuresEndTheRunWithTheirMessage) {
  struct Case {
    const char* name;
    std::function<void(App&)> break_it;
    std::string toast;
  };
  const std::vector<Case> cases = {
      {"a short read-back",
       [](App& app) {
         test::staged_export(app).sampler.read_back = [] {
           return RgbaPicture{320, 180, std::vector<std::uint8_t>(320 * 180 * 4)};
         };
       },
       "Không render được: size 320×180"},
      {"no view",
       [](App& app) { test::staged_export(app).sampler.read_back = [] { return std::optional<RgbaPicture>(); }; },
       "Không render được: readback"},
      {"a refused render",
       [](App& app) {
         test::staged_export(app).sampler.render = [](const project::Camera&, std::uint32_t, std::uint32_t, float,
                                                          std::array<float, 2>) { return false; };
       },
       "Không render được: render lỗi"},
  };
  auto h = open();
  ASSERT_TRUE(h);
  App& app = h->app();
  for (const Case& c : cases) {
    test::staged_export(app).sampler = {};
    const fs::path out = dir_ / (std::string(c.name) + ".mp4");
    ASSERT_EQ(app.outputs().start_export(false, static_cast<std::uint8_t>(project::ExportFormat::Mp4), out),
              std::nullopt);
    ASSERT_TRUE(h->run_until([&] { return app.outputs().export_job() && app.outputs().export_job()->frame == 2; }, 20))
        << c.name;
    c.break_it(app);
    h->frame();
    EXPECT_FALSE(app.outputs().export_job()) << c.name;
    EXPECT_EQ(toast(app), c.toast) << c.name;
    EXPECT_EQ(app.session().renderer().saved_view(export_::kExportViewId), nullptr) << c.name;
    EXPECT_EQ(video_frames(out), "2") << c.name;
  }
}

// A file's bytes; empty when it cannot be read.
std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A still's samples spread over steps, one a step (a step budget of 0),
// give the bits of the same samples rendered in one step (the injected
// clock never spends the default budget): every sample's jitter, through
// the 8-bit accumulator's batches (PNG) and the float sum (HDR). Then the
// same still through UI frames: the progress window shows the samples done
// and its Cancel in every frame.
TEST_F(ExportRunTest, StillSamplesSpreadOverFramesGiveTheSamePicture) {
  auto h = open();
  ASSERT_TRUE(h);
  App& app = h->app();
  Outputs::StillSettings& still = test::staged_export(app).still_settings;
  still.width = 96;
  still.height = 54;
  still.samples = 64;
  for (const auto& [format, ext] :
       {std::pair{Outputs::StillFormat::Png, ".png"}, std::pair{Outputs::StillFormat::Hdr, ".hdr"}}) {
    SCOPED_TRACE(ext);
    const auto code = static_cast<std::uint8_t>(format);
    const fs::path at_once = dir_ / (std::string("at_once") + ext);
    test::staged_export(app).step_budget = kExportStepBudget;
    ASSERT_EQ(app.outputs().start_export(true, code, at_once), std::nullopt);
    ASSERT_TRUE(app.outputs().export_job());
    ASSERT_EQ(app.outputs().export_job()->plan.samples, 64u);
    ASSERT_FALSE(app.outputs().export_job()->waiting_for_shadows);
    app.outputs().export_frame_step();
    EXPECT_FALSE(app.outputs().export_job()) << "every sample within the step";

    const fs::path spread = dir_ / (std::string("spread") + ext);
    test::staged_export(app).step_budget = {};
    ASSERT_EQ(app.outputs().start_export(true, code, spread), std::nullopt);
    for (std::uint32_t k = 1; k <= 64; ++k) {
      app.outputs().export_frame_step();
      ASSERT_TRUE(app.outputs().export_job() && app.outputs().export_job()->sample == k) << "sample " << k;
    }
    EXPECT_FALSE(fs::exists(spread)) << "written before its last sample";
    app.outputs().export_frame_step();  // the finish: a step of its own once samples took the budget
    ASSERT_FALSE(app.outputs().export_job());
    EXPECT_EQ(toast(app), "Đã xuất: " + spread.string());
    const std::string one = file_bytes(at_once), many = file_bytes(spread);
    EXPECT_FALSE(one.empty());
    EXPECT_TRUE(one == many) << "the spread still differs from the one rendered in one go";
  }

  const fs::path framed = dir_ / "framed.png";
  ASSERT_EQ(app.outputs().start_export(true, static_cast<std::uint8_t>(Outputs::StillFormat::Png), framed),
            std::nullopt);
  for (std::uint32_t k = 1; k <= 64; ++k) {
    h->frame();
    ASSERT_TRUE(app.outputs().export_job() && app.outputs().export_job()->sample == k) << "sample " << k;
    // Drawn before the frame's step: the samples of the frames before.
    const std::string count = std::to_string(k - 1) + " / 64 mẫu";
    EXPECT_NE(h->item(count), nullptr) << count;
    EXPECT_NE(h->item("✕ Huỷ"), nullptr) << "sample " << k;
    if (const auto shots = shot_dir(); shots && k == 40) {
      EXPECT_TRUE(h->shot(*shots / "export_still_progress.png"));
    }
  }
  h->frame();
  EXPECT_FALSE(app.outputs().export_job());
  EXPECT_TRUE(fs::exists(framed));
}

// Two long-exposure stills of one frame, one after the other with the live
// view drawn between them, are the same file: the show starts afresh before
// each, so neither the first still's run nor the live view moves what the
// second one shows (the moving lights' turns and memories, the pyro).
TEST_F(ExportRunTest, LongExposureStillsOfOneFrameAreTheSameFile) {
  auto h = open();
  ASSERT_TRUE(h);
  App& app = h->app();
  session::Session& s = app.session();
  s.project.pyro.auto_fire = true;
  // A still picture on the screens: the test pattern's band sweeps with the
  // wall clock, as any live source moves on its own.
  std::vector<std::uint8_t> card(64 * 36 * 4);
  for (std::size_t i = 0; i < card.size(); i += 4) {
    const std::size_t x = (i / 4) % 64, y = (i / 4) / 64;
    card[i] = static_cast<std::uint8_t>(x * 4);
    card[i + 1] = static_cast<std::uint8_t>(y * 7);
    card[i + 2] = 160;
    card[i + 3] = 255;
  }
  const fs::path card_path = dir_ / "card.png";
  ASSERT_TRUE(export_::save_png(card_path, 64, 36, card));
  s.set_main_source(project::ImageFile{card_path});
  for (std::size_t i = 0; i < s.project.extra_sources.size(); ++i) {
    s.project.extra_sources[i] = project::ImageFile{card_path};
    s.apply_comp_source(i);
  }
  ASSERT_TRUE(h->run_until([&] { return s.screens_have_pictures(); }, 2000, std::chrono::seconds(60), 1.0 / 30.0));
  Outputs::StillSettings& still = test::staged_export(app).still_settings;
  still.width = 96;
  still.height = 54;
  still.samples = 1;
  still.long_exposure = true;
  still.exposure_time = 0.5f;
  app.outputs().place_playhead(0.4f);
  std::vector<fs::path> paths;
  for (int k = 0; k < 3; ++k) {
    const fs::path path = dir_ / ("long_" + std::to_string(k) + ".png");
    ASSERT_EQ(app.outputs().start_export(true, static_cast<std::uint8_t>(Outputs::StillFormat::Png), path),
              std::nullopt);
    ASSERT_EQ(app.outputs().export_job()->plan.samples, 30u);
    ASSERT_TRUE(run_export(*h));
    paths.push_back(path);
    // The live view runs the show on at its own time before the next one.
    h->advance(0.7 * (k + 1));
    h->frame();
    h->frame();
  }
  const auto first = read_png(paths[0]);
  ASSERT_TRUE(first);
  for (std::size_t k = 1; k < paths.size(); ++k) {
    const auto again = read_png(paths[k]);
    ASSERT_TRUE(again);
    const std::vector<std::uint8_t>& a = std::get<2>(*first);
    const std::vector<std::uint8_t>& b = std::get<2>(*again);
    ASSERT_EQ(a.size(), b.size());
    int worst = 0;
    for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    EXPECT_EQ(worst, 0) << "still " << k << " differs by up to " << worst << " codes a byte";
    EXPECT_TRUE(file_bytes(paths[0]) == file_bytes(paths[k])) << "still " << k;
  }
  if (const auto out = shot_dir()) {
    for (std::size_t k = 0; k < paths.size(); ++k) {
      fs::copy_file(paths[k], *out / ("export_long_still_" + std::to_string(k) + ".png"),
                    fs::copy_options::overwrite_existing);
    }
  }
}

// Stills of the test pattern, whose band sweeps and whose corners blink,
// with the audience's light sticks and phones following its picture: two
// stills of one frame are the same file, plain and long exposure alike,
// although the pattern's own feeder has drawn new frames between them.
TEST_F(ExportRunTest, StillsOfTheTestPatternAndTheSticksFollowingItAreTheSameFile) {
  auto h = open();
  ASSERT_TRUE(h);
  App& app = h->app();
  session::Session& s = app.session();
  ASSERT_TRUE(std::holds_alternative<project::TestPattern>(s.project.source));
  project::CrowdSettings& crowd = s.project.crowd;
  crowd.enabled = true;
  crowd.stick_mode = project::StickMode::Visual;
  crowd.stick_share = 1.0f;
  crowd.real_people = true;
  crowd.phone_share = 0.5f;
  s.rebuild_crowd();
  ASSERT_GT(s.people_count, 0u);
  Outputs::StillSettings& still = test::staged_export(app).still_settings;
  still.width = 160;
  still.height = 90;
  still.exposure_time = 0.5f;
  app.outputs().place_playhead(0.4f);
  const struct {
    const char* name;
    bool long_exposure;
    std::uint32_t samples;
  } cases[] = {{"plain", false, 4}, {"long", true, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    still.long_exposure = c.long_exposure;
    still.samples = c.samples;
    std::vector<fs::path> paths;
    for (int k = 0; k < 2; ++k) {
      const fs::path path = dir_ / (std::string(c.name) + "_" + std::to_string(k) + ".png");
      ASSERT_EQ(app.outputs().start_export(true, static_cast<std::uint8_t>(Outputs::StillFormat::Png), path),
                std::nullopt);
      ASSERT_TRUE(run_export(*h));
      paths.push_back(path);
      // The live show goes on, and the feeder publishes new frames of its
      // own clock, before the next still.
      const std::uint64_t taken = s.main_frames;
      ASSERT_TRUE(h->run_until([&] { return s.main_frames >= taken + 3; }, 2000, std::chrono::seconds(30),
                               1.0 / 30.0));
    }
    const auto a = read_png(paths[0]);
    const auto b = read_png(paths[1]);
    ASSERT_TRUE(a && b);
    const std::vector<std::uint8_t>& pa = std::get<2>(*a);
    const std::vector<std::uint8_t>& pb = std::get<2>(*b);
    ASSERT_EQ(pa.size(), pb.size());
    std::size_t differing = 0;
    int worst = 0;
    for (std::size_t i = 0; i < pa.size(); i += 4) {
      int d = 0;
      for (std::size_t ch = 0; ch < 3; ++ch) d = std::max(d, std::abs(int(pa[i + ch]) - int(pb[i + ch])));
      differing += d > 0 ? 1 : 0;
      worst = std::max(worst, d);
    }
    EXPECT_EQ(differing, 0u) << "pixels differ, by up to " << worst << " codes";
    EXPECT_TRUE(file_bytes(paths[0]) == file_bytes(paths[1]));
    if (const auto out = shot_dir()) {
      fs::copy_file(paths[0], *out / ("export_pattern_still_" + std::string(c.name) + ".png"),
                    fs::copy_options::overwrite_existing);
    }
  }
}

// A cancel keeps what was written and says where; a still part-way through
// its samples and a video before its first frame leave no file. German
// once: the toast says "abgebrochen" once.
TEST_F(ExportRunTest, CancelSaysWhatWasKept) {
  auto h = open();
  ASSERT_TRUE(h);
  App& app = h->app();
  const auto mp4 = static_cast<std::uint8_t>(project::ExportFormat::Mp4);

  const fs::path partial = dir_ / "partial.mp4";
  ASSERT_EQ(app.outputs().start_export(false, mp4, partial), std::nullopt);
  ASSERT_TRUE(h->run_until([&] { return app.outputs().export_job() && app.outputs().export_job()->frame == 2; }, 20));
  app.outputs().cancel_export();
  EXPECT_FALSE(app.outputs().export_job());
  EXPECT_EQ(toast(app), "Đã huỷ render; giữ lại video dở dang (xem được, 2 khung): " + partial.string());
  i18n::set_language("de");
  EXPECT_EQ(toast(app), "Rendern abgebrochen; das unvollständige Video bleibt erhalten (abspielbar, 2 Frames): " +
                            partial.string());
  i18n::set_language("vi");
  EXPECT_EQ(video_frames(partial), "2");

  const fs::path empty = dir_ / "empty.mp4";
  ASSERT_EQ(app.outputs().start_export(false, mp4, empty), std::nullopt);
  app.outputs().cancel_export();
  EXPECT_EQ(toast(app), "Đã huỷ render; chưa ghi file nào.");
  EXPECT_FALSE(fs::exists(empty)) << "an empty file named like a video";

  const fs::path frames = dir_ / "take_00001.png";
  ASSERT_EQ(app.outputs().start_export(false, static_cast<std::uint8_t>(project::ExportFormat::PngSequence), frames),
            std::nullopt);
  ASSERT_TRUE(h->run_until([&] { return app.outputs().export_job() && app.outputs().export_job()->frame == 2; }, 20));
  app.outputs().cancel_export();
  EXPECT_EQ(toast(app), "Đã huỷ render; giữ lại 2 ảnh đã xuất trong " + dir_.path().string());
  EXPECT_TRUE(fs::exists(dir_ / "take_00002.png"));
  EXPECT_FALSE(fs::exists(dir_ / "take_00003.png"));

  test::staged_export(app).still_settings.width = 96;
  test::staged_export(app).still_settings.height = 54;
  test::staged_export(app).still_settings.samples = 8;
  test::staged_export(app).step_budget = {};
  const fs::path still = dir_ / "still.png";
  ASSERT_EQ(app.outputs().start_export(true, static_cast<std::uint8_t>(Outputs::StillFormat::Png), still),
            std::nullopt);
  h->frame();
  h->frame();
  ASSERT_TRUE(app.outputs().export_job() && app.outputs().export_job()->sample == 2);
  ASSERT_TRUE(h->click("✕ Huỷ"));
  EXPECT_FALSE(app.outputs().export_job());
  EXPECT_EQ(toast(app), "Đã huỷ render; chưa ghi file nào.");
  EXPECT_FALSE(fs::exists(still));
  EXPECT_EQ(app.session().renderer().saved_view(export_::kExportViewId), nullptr);
}

}  // namespace
}  // namespace tarnis::app
