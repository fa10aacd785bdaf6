#include "video/input.hpp"

#include <cerrno>
#include <cstdio>
#include <functional>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>

#include "i18n/i18n.hpp"
#include "i18n/shown.hpp"
#include "picture/decode.hpp"
#include "platform/file.hpp"
#include "util/log.hpp"
#include "util/read_error.hpp"
#include "video/file_decoder.hpp"
#include "video/ndi_receiver.hpp"
#include "video/pattern.hpp"

namespace tarnis::video {

namespace fs = std::filesystem;

namespace {

// Starts `body` on the input's own thread named `name`. A thread the system
// refuses is reported in the slot, where the user looks.
bool start_receiver(platform::Worker& worker, const char* name, const std::shared_ptr<FrameSlot>& slot,
                    const StopFlag& stop, std::function<void()> body) {
  try {
    worker = platform::Worker(name, stop, std::move(body));
    return true;
  } catch (const std::system_error& e) {
    const std::string reason = e.code().message();
    util::logger("tarnis::video")->error("could not start a video receiver thread: {}", reason);
    slot->set_status(i18n::Deferred{{}, reason});
    return false;
  }
}

// A picture file larger than this is not read: within the frame bound even
// an uncompressed picture stays below it.
constexpr std::uint64_t kMaxPictureFileBytes = std::uint64_t{512} << 20;

// The picture as one frame, or why not: the system's words for a file it
// could not read, the decoder's message (translated where shown) for a
// picture it refused.
picture::Result<VideoFrame> load_picture(const fs::path& path) {
  auto bytes = platform::read_file_bytes(path, kMaxPictureFileBytes);
  if (!bytes) return i18n::Deferred{{}, bytes.error().message()};
  auto decoded = picture::decode(*bytes, picture::kAllFormats, picture::Limits{kMaxFrameSide, kMaxFramePixels});
  if (!decoded) return std::move(decoded).error();
  const std::uint32_t width = decoded->width;
  const std::uint32_t height = decoded->height;
  return VideoFrame{share_pixels(std::move(decoded->rgba)), 1, width, height, width * 4, 0.0f};
}

}  // namespace

bool wait_for_receivers(std::chrono::milliseconds limit) { return platform::reap_workers(limit); }

VideoInput::VideoInput(project::CompSource source)
    : source_(std::move(source)),
      slot_(std::make_shared<FrameSlot>()),
      stop_(std::make_shared<std::atomic<bool>>(false)) {}

VideoInput VideoInput::new_(project::CompSource source) { return VideoInput(std::move(source)); }

VideoInput& VideoInput::operator=(VideoInput&& other) noexcept {
  if (this != &other) {
    // Dropping a source never holds the frame: this input's receiver is told
    // to stop and goes to the reaper, which joins it once it has ended.
    worker_.finish(std::chrono::milliseconds::zero());
    worker_ = std::move(other.worker_);
    source_ = std::move(other.source_);
    slot_ = std::move(other.slot_);
    stop_ = std::move(other.stop_);
    pattern_ = std::move(other.pattern_);
    pattern_handovers_ = other.pattern_handovers_;
  }
  return *this;
}

bool VideoInput::redraw_pattern(PatternSpec spec) {
  if (!pattern_) return false;
  if (pattern_->replace(std::move(spec))) ++pattern_handovers_;
  return true;
}

VideoInput::~VideoInput() { worker_.finish(std::chrono::milliseconds::zero()); }

VideoInput VideoInput::start(project::CompSource source, std::shared_ptr<const ndi::NdiLib> ndi,
                             std::optional<std::string> url, PatternSpec spec) {
  VideoInput input(std::move(source));
  std::shared_ptr<FrameSlot> slot = input.slot_;
  StopFlag stop = input.stop_;
  platform::Worker& worker = input.worker_;
  std::visit(
      [&](const auto& kind) {
        using Kind = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<Kind, project::TestPattern>) {
          auto box = std::make_shared<pattern::SpecBox>(std::move(spec));
          if (start_receiver(worker, "test-pattern", slot, stop,
                             [box, slot, stop] { pattern::run_feeder(box, slot, stop); })) {
            input.pattern_ = std::move(box);
          }
        } else if constexpr (std::is_same_v<Kind, project::ImageFile>) {
          start_receiver(worker, "picture-in", slot, stop, [path = kind.path, slot] { run_image_source(path, slot); });
        } else if constexpr (std::is_same_v<Kind, project::VideoFile>) {
          start_receiver(worker, "video-file", slot, stop,
                         [path = kind.path, slot, stop] { run_file_decoder(path, slot, stop); });
        } else if constexpr (std::is_same_v<Kind, project::NdiStream>) {
          if (ndi) {
            start_receiver(worker, "ndi-recv", slot, stop, [ndi, name = kind.name, url, slot, stop] {
              ndi::run_receiver(ndi, name, url, slot, stop);
            });
          } else {
            // Without a runtime there is nothing to receive with.
            slot->set_status(i18n::deferred(i18n::key("Chưa có NDI Runtime")));
          }
        } else if constexpr (std::is_same_v<Kind, project::SyphonStream>) {
          start_receiver(worker, "syphon-recv", slot, stop, [name = kind.name, flip = spec.syphon_flip, slot, stop] {
            run_syphon_stub(name, flip, slot, stop);
          });
        }
        // None: no thread; the slot stays empty, its status too.
      },
      input.source_);
  // Consumed whatever the kind.
  ndi.reset();
  url.reset();
  return input;
}

void run_image_source(const fs::path& path, const std::shared_ptr<FrameSlot>& slot) {
  const auto log = util::logger("tarnis::video");
  const auto grab_start = std::chrono::steady_clock::now();
  auto frame = load_picture(path);
  if (!frame) {
    log->info("picture {} not shown: {}", util::display_path(path), frame.error().shown());
    slot->set_status(i18n::deferred_failure(i18n::key("Lỗi mở ảnh: {e}"), frame.error()));
    return;
  }
  const std::uint32_t w = frame->width;
  const std::uint32_t h = frame->height;
  const float grab_ms =
      std::chrono::duration<float, std::milli>(std::chrono::steady_clock::now() - grab_start).count();
  slot->publish(std::move(frame).value(), grab_ms);
  slot->set_status(i18n::deferred(i18n::key("Ảnh {w}×{h}"), i18n::arg("w", w), i18n::arg("h", h)));
}

void run_syphon_stub(const std::string& name, bool flip, const std::shared_ptr<FrameSlot>& slot,
                     const StopFlag& stop) {
  (void)name;
  (void)flip;
  (void)stop;
  slot->set_status(i18n::deferred(i18n::key("Syphon chỉ có trên macOS — dùng NDI để nhận từ máy khác")));
}

}  // namespace tarnis::video
