// An export run on the UI thread: its start from the save dialog's answer
// and its steps (step 16 of the frame); its end, finished, cancelled or
// failed, is export_end.cpp.
//
// A frame is `samples` renders of the export view at jittered times and
// sub-pixel offsets, averaged in linear light (the frame accumulator) and
// written as an MP4 frame, a numbered PNG or JPEG, or the still. A step
// renders samples within a time budget (ExportState::step_budget) and
// finishes at most one output frame, so a slow still of many samples is
// spread over many UI frames and the window answers throughout. The two
// GPU steps go through ExportState::sampler so tests can make them fail.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "app/work/outputs.hpp"
#include "app/navigation.hpp"
#include "app/work/export_job.hpp"
#include "app/timeline_ui/export_state.hpp"
#include "app/timeline_ui/timeline_state.hpp"
#include "export/export_pictures.hpp"
#include "export/export_plan.hpp"
#include "export/stills.hpp"
#include "i18n/i18n.hpp"
#include "render/gpu.hpp"
#include "render/renderer_face.hpp"
#include "render/view_targets.hpp"
#include "util/log.hpp"

namespace tarnis::app {

namespace {

namespace gpu = render::gpu;

std::shared_ptr<spdlog::logger> log() { return util::logger("tarnis::app::timeline_ui"); }

// The show time of an export sample is its timeline time plus this.
constexpr double kExportShowOffset = 1000.0;

// The song the show follows: in the player with samples, and the play
// list's `follow` on.
bool show_follows_song(const session::Session& s) {
  return s.song_path.has_value() && s.player.duration() > 0.0 && s.project.show.follow;
}

// The show started afresh just before the plan's first sample, so that the
// same frame gives the same picture whatever was drawn before it (a live
// view, another still); later frames follow on from it.
void settle_for_first_sample(session::Session& s, const export_::ExportPlan& plan, bool follow_song) {
  const double first_time = export_::sample_time(plan, 0, 0);
  if (follow_song) s.song_time_override = static_cast<float>(first_time);
  s.show_test_patterns_at(static_cast<float>(first_time));
  s.settle_show(static_cast<float>(first_time + kExportShowOffset));
  s.song_time_override.reset();
}

// The curtains' instant of a sample at timeline time t: the export's start
// on the session's clock plus the time since the plan's first sample, so a
// fall takes its 0.8 s of the video however fast the samples are drawn, and
// the same frames come out at any pace.
std::chrono::steady_clock::time_point curtain_instant(const Outputs::ExportJob& job, double t) {
  const double since_first = t - export_::sample_time(job.plan, 0, 0);
  return job.started +
         std::chrono::round<std::chrono::steady_clock::duration>(std::chrono::duration<double>(since_first));
}

// One sample drawn into the job's export view by the session.
bool render_sample(const Outputs::ExportSampler& sampler, session::Session& s, const Outputs::ExportJob& job,
                   const project::Camera& camera, float time, std::array<float, 2> jitter) {
  const std::uint32_t width = job.plan.width, height = job.plan.height;
  if (sampler.render) return sampler.render(camera, width, height, time, jitter);
  return s.update_and_render_offscreen(job.view, camera, width, height, time, jitter);
}

// The export view's finished picture at the view's own size; none without
// the view.
std::optional<RgbaPicture> read_sample(const Outputs::ExportSampler& sampler, session::Session& s) {
  if (sampler.read_back) return sampler.read_back();
  render::Renderer& renderer = s.renderer();
  const render::ViewTargets* view = renderer.saved_view(export_::kExportViewId);
  if (view == nullptr || !view->output) return std::nullopt;
  auto picture = renderer.read_texture(*view->output, view->width, view->height, 4);
  if (!picture) return std::nullopt;
  return RgbaPicture{picture->width, picture->height, std::move(picture->bytes)};
}

// The camera of a sample at show time t: the keys' when they are followed
// and give a finite one, else the job's own.
project::Camera sample_camera(const session::Session& s, const Outputs::ExportJob& job, double t) {
  if (!job.follow_keys) return job.camera;
  const std::optional<project::Camera> keyed = s.project.timeline.evaluate(static_cast<float>(t));
  if (keyed && camera_finite(*keyed)) return *keyed;
  return job.camera;
}

// The preview texture of a finished frame.
std::shared_ptr<gpu::Texture> make_preview(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                           std::uint32_t height) {
  const auto [w, h] = export_::preview_size(width, height);
  const std::vector<std::uint8_t> small = export_::scale_rgba(rgba, width, height, w, h);
  if (small.empty()) return nullptr;
  gpu::TextureDesc desc;
  desc.width = w;
  desc.height = h;
  auto texture = gpu::Texture::create("export_preview", desc);
  texture->write(0, 0, 0, 0, w, h, 1, std::as_bytes(std::span(small)));
  return texture;
}

// Writes the finished frame where the job's format puts it.
util::Result<> write_frame(Outputs::ExportJob& job, std::span<const std::uint8_t> rgba) {
  const std::uint32_t width = job.plan.width, height = job.plan.height;
  if (!job.plan.still) {
    switch (static_cast<project::ExportFormat>(job.format)) {
      case project::ExportFormat::Mp4:
        if (!job.video) return util::Error("no video");
        return job.video->push_frame(width, rgba);
      case project::ExportFormat::PngSequence:
        return export_::save_png(export_::sequence_frame_path(job.path, job.frame + 1, "png"), width, height,
                                 rgba);
      case project::ExportFormat::JpgSequence:
        return export_::save_jpeg(export_::sequence_frame_path(job.path, job.frame + 1, "jpg"), width, height,
                                  rgba);
    }
    return util::Error("unknown format");
  }
  switch (static_cast<Outputs::StillFormat>(job.format)) {
    case Outputs::StillFormat::Png:
      return export_::save_png(job.path, width, height, rgba);
    case Outputs::StillFormat::Jpeg:
      return export_::save_jpeg(job.path, width, height, rgba);
    case Outputs::StillFormat::Hdr:
    case Outputs::StillFormat::Exr: {
      if (!job.float_sum) return util::Error("no float picture");
      std::vector<float>& sum = *job.float_sum;
      const float scale = 1.0f / static_cast<float>(std::max<std::uint32_t>(job.float_count, 1));
      for (float& v : sum) v *= scale;
      return export_::save_float_image(job.path, width, height, sum);
    }
  }
  return util::Error("unknown format");
}

}  // namespace

std::optional<std::string> Outputs::start_export(bool still, std::uint8_t format, const std::filesystem::path& path) {
  session::Session& s = session_;
  if (!s.model) return std::string(i18n::tr("chưa mở file SketchUp"));
  // Refused before anything renders: a sequence or a still would otherwise
  // run and only find nowhere to write after its first frame's samples.
  if (const std::filesystem::path folder = path.parent_path(); !folder.empty()) {
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
      return i18n::tr_format("không có thư mục {folder}", i18n::arg("folder", folder.string()));
    }
  }
  // A job left running would keep its MP4 open without an index.
  if (export_job_) cancel_export();

  const project::Timeline& timeline = s.project.timeline;
  const bool follow_keys = !timeline.keys.empty() && timeline.follow;
  const bool follow_song = show_follows_song(s);

  export_::ExportPlan plan;
  if (still) {
    export_::StillRequest request;
    const StillSettings& settings = export_state_->still_settings;
    request.width = settings.width;
    request.height = settings.height;
    request.samples = settings.samples;
    request.exposure_time = settings.exposure_time;
    request.trail = settings.trail;
    request.long_exposure = settings.long_exposure;
    request.playhead = camera_timeline_->time;
    plan = export_::plan_still(request);
  } else {
    const double song_length = s.song_path ? s.player.duration() : 0.0;
    const project::PlayRange range =
        timeline.span(song_length > 0.0, static_cast<float>(std::max(song_length, 0.0)));
    plan = export_::plan_video(timeline.export_, range);
  }

  std::optional<export_::VideoExporter> video;
  if (!still && static_cast<project::ExportFormat>(format) == project::ExportFormat::Mp4) {
    std::optional<export_::AudioInput> audio;
    if (timeline.export_.audio && follow_song) {
      const double end = static_cast<double>(plan.start) + static_cast<double>(plan.frames) / plan.fps;
      if (auto pcm = s.player.pcm_i16(plan.start, end)) audio = export_::AudioInput{std::move(pcm->samples), pcm->rate};
    }
    auto made =
        export_::VideoExporter::new_(path, plan.width, plan.height, plan.fps, plan.mbps, std::move(audio));
    if (!made) return made.error().text();
    video.emplace(std::move(made).value());
  }

  // The export owns the show clock now.
  camera_timeline_->playing = false;
  camera_timeline_->last_tick.reset();
  if (follow_song) s.player.pause();

  // Nothing runs the show between here and the first sample (the view
  // waits for the export), and here its cost stays out of the frames that
  // render samples.
  settle_for_first_sample(s, plan, follow_song);

  auto job = std::make_shared<ExportJob>(plan);
  job->path = path;
  if (still && format >= static_cast<std::uint8_t>(StillFormat::Hdr))
    job->float_sum.emplace(std::size_t{plan.width} * plan.height * 3, 0.0f);
  job->video = std::move(video);
  job->started = session_.now();
  // From here the curtains run on the export's time: a toggle before the
  // first sample starts at the first sample's instant.
  s.drive_curtains_at(job->started);
  job->camera = camera_;
  job->view = s.renderer().lease_view(export_::kExportViewId);
  job->format = format;
  job->follow_keys = follow_keys;
  job->follow_song = follow_song;
  // Settling may have lit the show and started its shadow maps.
  job->waiting_for_shadows = s.shadow_maps_coming();
  export_job_ = std::move(job);
  export_state_->preview_retired = std::move(export_state_->preview);

  log()->info("render started: {} {}×{}, {} frames × {} samples", still, plan.width, plan.height, plan.frames,
              plan.samples);
  return std::nullopt;
}

void Outputs::export_frame_step() {
  if (!export_job_) return;
  session::Session& s = session_;
  // Out of the App for the step: a failure anywhere leaves no half job.
  const std::shared_ptr<ExportJob> holder = std::move(export_job_);
  ExportJob& job = *holder;
  const auto fail = [&](std::string reason) {
    s.song_time_override.reset();
    const auto closed = take_export_result(std::move(job));
    if (!closed) log()->warn("closing the failed export: {}", closed.error().text());
    finish_export(util::Error(std::move(reason)));
  };

  // Frame 1 waits until every screen with a source has its first picture:
  // sources start on their own threads, and a black wall would open the
  // video.
  if (job.waiting_for_screens) {
    const bool ready = s.screens_have_pictures();
    if (!ready && session_.now() - job.started < kScreenPictureWait) {
      export_job_ = holder;
      return;
    }
    if (!ready) log()->warn("render starts with screens still waiting for their source's first picture");
    job.waiting_for_screens = false;
  }
  if (job.waiting_for_shadows) {
    // A short wait each frame: the interface stays drawn, and the frames
    // spent waiting stay few.
    const bool coming = s.shadow_maps_coming(kShadowMapFrameWait);
    if (coming && session_.now() - job.started < kShadowMapWait) {
      export_job_ = holder;
      return;
    }
    if (coming) log()->warn("render starts with the lights' shadow maps still being made");
    job.waiting_for_shadows = false;
    settle_for_first_sample(s, job.plan, job.follow_song);
  }

  const export_::ExportPlan& plan = job.plan;
  const std::uint32_t n = std::max<std::uint32_t>(plan.samples, 1);
  if (job.sample == 0) {
    job.accum.reset();
    if (job.float_sum) std::fill(job.float_sum->begin(), job.float_sum->end(), 0.0f);
    job.float_count = 0;
    job.batch.clear();
  }

  // The samples' pictures are added in batches: each add passes over the
  // whole float sum, which at 4K costs more than the add's own work. A
  // batch's sum has the bits of its samples added one by one, so where the
  // steps cut the samples changes nothing in the picture.
  const std::uint32_t batch_size = export_::FrameAccumulator::samples_per_batch(plan.width, plan.height);
  const auto add_batch = [&] {
    std::vector<std::span<const std::uint8_t>> samples;
    for (const RgbaPicture& picture : job.batch) samples.emplace_back(picture.pixels);
    const bool added = job.accum.add_rgba8(samples);
    job.batch.clear();
    return added;
  };
  // Within the step's budget, judged by the last sample's time: at least
  // one sample, so a slow GPU still moves on.
  const auto clock = [&] { return export_state_->step_clock ? export_state_->step_clock() : session_.now(); };
  const auto step_start = clock();
  const auto within_budget = [&](std::chrono::steady_clock::duration next) {
    return (clock() - step_start) + next < export_state_->step_budget;
  };
  bool rendered = false;
  while (job.sample < n && (!rendered || within_budget(job.sample_cost))) {
    const auto sample_start = clock();
    const std::uint32_t j = job.sample;
    const double t = export_::sample_time(plan, job.frame, j);
    const project::Camera cam = sample_camera(s, job, t);
    if (job.follow_song) s.song_time_override = static_cast<float>(t);
    // The screens' test pattern and the curtains at the sample's time, not
    // the wall clock's: a Fabric cue the sample meets toggles the drop at
    // that instant, before the sample is drawn (left to the interface's
    // next frame, it would act many samples late).
    s.show_test_patterns_at(static_cast<float>(t));
    s.drive_curtains_at(curtain_instant(job, t));
    if (!render_sample(export_state_->sampler, s, job, cam, static_cast<float>(t + kExportShowOffset),
                       export_::sample_jitter(j, n))) {
      return fail(std::string(i18n::tr("render lỗi")));
    }
    std::optional<RgbaPicture> picture = read_sample(export_state_->sampler, s);
    if (!picture) return fail(std::string(i18n::tr("readback")));
    if (picture->width != plan.width || picture->height != plan.height) {
      return fail(i18n::tr_format("size {}×{}", picture->width, picture->height));
    }
    job.batch.push_back(std::move(*picture));
    ++job.sample;
    if ((job.batch.size() >= batch_size || job.sample == n) && !add_batch()) {
      return fail(std::string(i18n::tr("readback")));
    }
    if (job.float_sum) {
      const std::optional<HdrPicture> hdr = capture_view_hdr(export_::kExportViewId);
      if (!hdr || hdr->width != plan.width || hdr->height != plan.height || hdr->rgb.size() < job.float_sum->size()) {
        return fail(std::string(i18n::tr("readback")));
      }
      std::vector<float>& sum = *job.float_sum;
      for (std::size_t i = 0; i < sum.size(); ++i) sum[i] += hdr->rgb[i];
      ++job.float_count;
    }
    job.sample_cost = clock() - sample_start;
    rendered = true;
  }
  s.song_time_override.reset();
  // The frame is finished in a later step when its samples are not all in,
  // or when its finish would not fit this one (before a finish was timed,
  // it is taken to cost a sample: a large PNG costs about that).
  if (job.sample < n || (rendered && !within_budget(job.finish_cost.value_or(job.sample_cost)))) {
    export_job_ = holder;
    return;
  }

  const auto finish_start = clock();
  export_state_->pixels.resize(std::size_t{plan.width} * plan.height * 4);
  job.accum.to_rgba8(export_::finish_mix(plan), export_state_->pixels);
  if (export_::preview_due(job.frame, plan.frames)) {
    if (auto preview = make_preview(export_state_->pixels, plan.width, plan.height)) {
      export_state_->preview_retired = std::move(export_state_->preview);
      export_state_->preview = std::move(preview);
    }
  }
  if (auto written = write_frame(job, export_state_->pixels); !written) return fail(written.error().text());
  job.finish_cost = clock() - finish_start;

  job.sample = 0;
  ++job.frame;
  if (export_::progress_log_due(job.frame, plan.frames)) {
    log()->info("render {}/{} frames ({:.0f}%)", job.frame, plan.frames,
                100.0 * static_cast<double>(job.frame) / static_cast<double>(plan.frames));
  }
  if (job.frame >= plan.frames) {
    const bool sequence = !plan.still && static_cast<project::ExportFormat>(job.format) != project::ExportFormat::Mp4;
    finish_export(take_export_result(std::move(job)), sequence);
    return;
  }
  export_job_ = holder;
}

void Outputs::set_still_settings(const StillSettings& settings) { export_state_->still_settings = settings; }

void Outputs::await_export_file(PendingExport pending) { export_state_->pending = pending; }

std::optional<Outputs::PendingExport> Outputs::take_pending_export() {
  return std::exchange(export_state_->pending, std::nullopt);
}

void Outputs::drop_retired_preview() { export_state_->preview_retired.reset(); }

}  // namespace tarnis::app
