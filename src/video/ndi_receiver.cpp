/*
 * Runs one NDI source's capture loop: each video frame is judged by check_frame, copied into a
 * pooled RGBA buffer by convert_frame and published to the slot, after which the runtime gets its
 * own frame back. The same loop keeps the slot's status current from a rate window of about a
 * second. The receiver handle belongs to run_receiver from creation to destruction, and the stop
 * flag is what ends the loop.
 */
#include "video/ndi_receiver.hpp"

#include <chrono>

#include "i18n/i18n.hpp"
#include "util/log.hpp"
#include "video/ndi_convert.hpp"

namespace tarnis::video::ndi {

namespace {

// Bounds how long one capture can hold up the stop test and the status update when no frames
// arrive.
constexpr std::uint32_t kCaptureMs = 200;
constexpr std::chrono::milliseconds kLostPause{200};
constexpr std::chrono::seconds kWindow{1};

bool has_nul(const std::string& text) { return text.find('\0') != std::string::npos; }

}  // namespace

float frame_rate(std::int32_t numerator, std::int32_t denominator) {
  // Refusing denominators below 1 also rules out division by zero. A valid fraction such as
  // 30000/1001 gives about 29.97.
  if (denominator < 1 || numerator < 0) return 0.0f;
  return static_cast<float>(numerator) / static_cast<float>(denominator);
}

// The order of the tests matters: the signs are checked before the casts to unsigned, and the row
// length must be known before the stride can be compared with it. An unknown FourCC is reported as
// Unsupported even when the size is also out of bounds.
FrameVerdict check_frame(const abi::VideoFrameV2& frame) {
  if (frame.xres <= 0 || frame.yres <= 0 || frame.data == nullptr) return FrameVerdict::Malformed;
  const auto width = static_cast<std::uint32_t>(frame.xres);
  const auto height = static_cast<std::uint32_t>(frame.yres);
  const std::optional<std::size_t> row = min_row_bytes(frame.fourcc, width);
  if (!row) return FrameVerdict::Unsupported;
  if (!within_frame_bound(width, height)) return FrameVerdict::Malformed;
  // A stride of 0 means packed rows; anything else must hold a whole row.
  if (frame.line_stride_in_bytes < 0) return FrameVerdict::Malformed;
  if (frame.line_stride_in_bytes > 0 && static_cast<std::size_t>(frame.line_stride_in_bytes) < *row) {
    return FrameVerdict::Malformed;
  }
  return FrameVerdict::Convert;
}

// Call this only after check_frame returned Convert: the row length is dereferenced without a
// test, and the size and stride are taken as valid. The output needs width × height × 4 bytes, so
// 1920 × 1080 takes 8294400. The pixels end up in the pool's buffer, which lets the caller free
// the runtime's frame afterwards.
VideoFrame convert_frame(const abi::VideoFrameV2& frame, FramePool& pool, std::uint64_t seq) {
  const auto width = static_cast<std::uint32_t>(frame.xres);
  const auto height = static_cast<std::uint32_t>(frame.yres);
  const std::size_t stride = frame.line_stride_in_bytes > 0 ? static_cast<std::size_t>(frame.line_stride_in_bytes)
                                                            : *min_row_bytes(frame.fourcc, width);
  std::shared_ptr<FrameBytes> buffer = pool.acquire(std::size_t{width} * height * 4);
  convert_to_rgba(frame.fourcc, frame.data, stride, width, height, buffer->data());
  return VideoFrame{share_pixels(buffer), seq, width, height, width * 4,
                    frame_rate(frame.frame_rate_n, frame.frame_rate_d)};
}

void run_receiver(const std::shared_ptr<const NdiLib>& lib, const std::string& name,
                  const std::optional<std::string>& url, const std::shared_ptr<FrameSlot>& slot,
                  const StopFlag& stop, const TickerClock& clock) {
  // The runtime receives the name as a C string, which would end at the first NUL and so name a
  // different source.
  if (has_nul(name)) return;
  const EntryPoints& api = lib->api();
  const bool use_url = url && !url->empty() && !has_nul(*url);
  const abi::RecvCreateV3 settings{{name.c_str(), use_url ? url->c_str() : nullptr},
                                   abi::kColorFormatRgbxRgba,
                                   abi::kBandwidthHighest,
                                   false,
                                   kReceiverName};
  void* receiver = api.recv_create_v3(&settings);
  if (receiver == nullptr) {
    slot->set_status(
        i18n::deferred(i18n::key("NDI: không tạo được receiver cho '{source}'"), i18n::arg("source", name)));
    return;
  }
  slot->set_status(i18n::deferred(i18n::key("NDI: đang kết nối '{source}'…"), i18n::arg("source", name)));

  const auto log = util::logger("tarnis::video::ndi");
  FramePool pool;
  auto window_start = clock.now();
  std::uint64_t in_window = 0;
  std::uint64_t total = 0;
  bool warned = false;
  while (!stop->load()) {
    abi::VideoFrameV2 frame{};
    // The two null pointers stand for audio and metadata, which are not captured.
    const std::int32_t type = api.recv_capture_v2(receiver, &frame, nullptr, nullptr, kCaptureMs);
    if (type == abi::kFrameTypeVideo) {
      switch (check_frame(frame)) {
        case FrameVerdict::Convert: {
          const auto grab_start = std::chrono::steady_clock::now();
          // Sequence numbers start at 1 and advance only for published frames, so dropped frames
          // leave no gap.
          auto converted = convert_frame(frame, pool, total + 1);
          const float grab_ms =
              std::chrono::duration<float, std::milli>(std::chrono::steady_clock::now() - grab_start).count();
          slot->publish(std::move(converted), grab_ms);
          ++total;
          ++in_window;
          break;
        }
        case FrameVerdict::Unsupported:
          slot->set_status(i18n::deferred(i18n::key("NDI: định dạng pixel chưa hỗ trợ (FourCC {fourcc:#x})"),
                                          i18n::arg("fourcc", frame.fourcc)));
          break;
        case FrameVerdict::Malformed:
          if (!warned) {
            warned = true;
            log->warn("NDI '{}': dropped a frame of {}x{} with stride {} and {} data", name, frame.xres, frame.yres,
                      frame.line_stride_in_bytes, frame.data != nullptr ? "some" : "no");
          }
          break;
      }
      // Reached for all three verdicts, since each captured video frame must be handed back;
      // frame.data must not be used after this call.
      api.recv_free_video_v2(receiver, &frame);
    } else if (type == abi::kFrameTypeError) {
      slot->set_status(i18n::deferred(i18n::key("NDI: mất kết nối với '{source}'"), i18n::arg("source", name)));
      // Keeps the loop from spinning if captures keep failing at once. The receiver is kept, so
      // later captures can deliver frames again.
      clock.sleep(kLostPause);
    }
    const auto now = clock.now();
    // Tested after every capture, timeouts included, so the status changes even when nothing
    // arrives. The rate divides by the time really elapsed: 30 frames in 1.2 s show as 25 fps.
    // With no frame in the window, the total tells a source that went quiet from one that has not
    // delivered yet.
    if (now - window_start >= kWindow) {
      if (in_window > 0) {
        const double seconds = std::chrono::duration<double>(now - window_start).count();
        slot->set_status(i18n::deferred(i18n::key("NDI '{source}': {:.1} fps nhận"), i18n::arg("source", name),
                                        static_cast<double>(in_window) / seconds));
      } else if (total > 0) {
        slot->set_status(i18n::deferred(i18n::key("NDI '{source}': không có frame mới"), i18n::arg("source", name)));
      } else {
        slot->set_status(i18n::deferred(i18n::key("NDI: chờ tín hiệu từ '{source}'…"), i18n::arg("source", name)));
      }
      window_start = now;
      in_window = 0;
    }
  }
  // Both early returns happen before a receiver exists, so this one call matches the creation
  // above.
  api.recv_destroy(receiver);
}

}  // namespace tarnis::video::ndi
