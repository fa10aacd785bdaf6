// The end of an export run, whatever ends it: finished, cancelled by the
// user or stopped by a failure. Each closes the output, so the frames
// written so far stay readable, and says where they went or why it
// stopped.
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "app/work/export_job.hpp"
#include "app/work/outputs.hpp"
#include "export/stills.hpp"
#include "i18n/i18n.hpp"
#include "util/log.hpp"

namespace tarnis::app {

namespace {

std::shared_ptr<spdlog::logger> log() { return util::logger("tarnis::app::timeline_ui"); }

}  // namespace

util::Result<std::filesystem::path> Outputs::take_export_result(ExportJob&& job) {
  // Owned here, so the buffers go when this returns, whatever the outcome.
  ExportJob owned = std::move(job);
  if (owned.video) {
    export_::VideoExporter video = std::move(*owned.video);
    owned.video.reset();
    return std::move(video).finish();
  }
  // A sequence's files are numbered from the chosen name: the first of them
  // is the one that exists.
  if (!owned.plan.still) {
    switch (static_cast<project::ExportFormat>(owned.format)) {
      case project::ExportFormat::PngSequence: return export_::sequence_frame_path(owned.path, 1, "png");
      case project::ExportFormat::JpgSequence: return export_::sequence_frame_path(owned.path, 1, "jpg");
      case project::ExportFormat::Mp4: break;
    }
  }
  return owned.path;
}

void Outputs::finish_export(const util::Result<std::filesystem::path>& result, bool sequence) {
  session::Session& s = session_;
  export_job_.reset();
  s.song_time_override.reset();
  s.release_curtain_clock();
  i18n::Deferred message;
  if (!result) {
    // A failure must not read as the user's own stop.
    message = i18n::deferred(i18n::key("Không render được: {e}"), i18n::arg("e", result.error()));
  } else if (sequence) {
    message = i18n::deferred(i18n::key("Đã xuất chuỗi ảnh vào {folder} (ảnh đầu: {file})"),
                             i18n::arg("folder", result.value().parent_path()),
                             i18n::arg("file", result.value().filename()));
  } else {
    message = i18n::deferred(i18n::key("Đã xuất: {}"), result.value());
  }
  log()->info("{}", message.text);
  notifier_.notify(message);
}

void Outputs::cancel_export() {
  if (!export_job_) return;
  const std::shared_ptr<ExportJob> job = std::move(export_job_);
  // Output frames written: in the MP4, or files of the sequence. A still
  // writes its file only once every sample is in.
  const std::uint32_t written = job->frame;
  const bool sequence =
      !job->plan.still && static_cast<project::ExportFormat>(job->format) != project::ExportFormat::Mp4;
  const std::filesystem::path chosen = job->path;
  const auto closed = take_export_result(std::move(*job));
  export_job_.reset();
  session_.song_time_override.reset();
  session_.release_curtain_clock();
  i18n::Deferred message;
  if (written == 0) {
    // An MP4 without a frame is removed when it is closed.
    message = i18n::deferred(i18n::key("Đã huỷ render; chưa ghi file nào."));
  } else if (!closed) {
    message = i18n::deferred(i18n::key("Render dừng: {e}"), i18n::arg("e", closed.error()));
  } else if (sequence) {
    // A partial take is worth keeping: its frames are where the user chose.
    message = i18n::deferred(i18n::key("Đã huỷ render; giữ lại {n} ảnh đã xuất trong {folder}"),
                             i18n::arg("n", written), i18n::arg("folder", chosen.parent_path()));
  } else {
    message = i18n::deferred(i18n::key("Đã huỷ render; giữ lại video dở dang (xem được, {n} khung): {file}"),
                             i18n::arg("n", written), i18n::arg("file", closed.value()));
  }
  log()->info("{}", message.text);
  notifier_.notify(message);
}

bool Outputs::export_between_samples() const { return export_job_ && export_job_->sample > 0; }

void Outputs::stop_export(std::string reason) {
  if (!export_job_) return;
  const std::shared_ptr<ExportJob> job = std::move(export_job_);
  // The output is closed either way; its own error (an MP4 with no frame
  // yet says "no frames") is not what stopped the run.
  const auto closed = take_export_result(std::move(*job));
  if (!closed) log()->warn("closing the stopped export: {}", closed.error().text());
  finish_export(util::Error(std::move(reason)));
}

}  // namespace tarnis::app
