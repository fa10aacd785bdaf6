#pragma once
// The live source of one composition: the handle the session keeps per comp.
// Starting one makes a fresh FrameSlot and stop flag and starts the receiver
// thread for the source's kind:
//
//   TestPattern   pattern::run_feeder       ("test-pattern")
//   Image         run_image_source          ("picture-in"; one frame, then ends)
//   Video         run_file_decoder          ("video-file")
//   Ndi           the NDI receiver          ("ndi-recv"); without a runtime no
//                                           thread, and the status says so
//   Syphon        run_syphon_stub           ("syphon-recv")
//   None          no thread, an empty slot
//
// The handle owns its receiver thread (platform/worker.hpp): dropping or
// replacing it sets the stop flag and joins the thread, waiting at most a
// quarter of a second. A receiver still blocked then (ffmpeg that stopped
// writing, a runtime that does not answer) is joined by the reaper once its
// call returns. Every thread holds by shared pointer all it touches (the
// slot, the flag, the logger), so a slot may outlive its handle until its
// thread has gone.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/worker.hpp"
#include "project/sources.hpp"
#include "video/frame.hpp"

namespace tarnis::video {

namespace ndi {
class NdiLib;  // the loaded NDI runtime
}
namespace pattern {
class SpecBox;  // the spec a running test pattern draws
}

class VideoInput {
 public:
  // A handle with a fresh slot (no status, no frame, counter 0) and a fresh
  // stop flag; starts nothing.
  static VideoInput new_(project::CompSource source);
  // `new_` and then the receiver for the source's kind. `ndi` is the loaded
  // runtime or none; `url` the address under which discovery last saw the
  // named NDI source, or none; `spec` what the test pattern draws.
  static VideoInput start(project::CompSource source, std::shared_ptr<const ndi::NdiLib> ndi,
                          std::optional<std::string> url, PatternSpec spec);

  VideoInput(VideoInput&& other) noexcept = default;
  // Stops this input's receiver before taking the other's.
  VideoInput& operator=(VideoInput&& other) noexcept;
  VideoInput(const VideoInput&) = delete;
  VideoInput& operator=(const VideoInput&) = delete;
  // Stops the receiver and joins it (bounded: see above).
  ~VideoInput();

  const project::CompSource& source() const { return source_; }
  const std::shared_ptr<FrameSlot>& slot() const { return slot_; }
  // A running test pattern draws `spec` from its next frame on, without a
  // restart (nothing when it draws that picture already); false, and
  // nothing done, when this input runs no test pattern.
  bool redraw_pattern(PatternSpec spec);
  // How many new pictures redraw_pattern handed to the running pattern
  // (tests: an edit's pattern is drawn again once, not every frame).
  std::uint64_t pattern_handovers() const { return pattern_handovers_; }

 private:
  explicit VideoInput(project::CompSource source);

  project::CompSource source_;
  std::shared_ptr<FrameSlot> slot_;
  StopFlag stop_;
  std::shared_ptr<pattern::SpecBox> pattern_;
  std::uint64_t pattern_handovers_ = 0;
  platform::Worker worker_;
};

// Waits up to `limit` for the receiver threads that dropped inputs left to
// the reaper (those still blocked when their input was dropped); true when
// none runs any more. A process must not end under a receiver that still
// uses the runtime, the logger or the slot: the App waits here once, at its
// end.
bool wait_for_receivers(std::chrono::milliseconds limit);

// The thread body of an Image input: one frame (`seq` 1, `rate` 0) and the
// status "Ảnh {w}×{h}", or only the status "Lỗi mở ảnh: {e}" when the file
// cannot be read or decoded. The picture's size is read before it is
// decoded: one beyond the frame bound is refused without decoding.
void run_image_source(const std::filesystem::path& path, const std::shared_ptr<FrameSlot>& slot);

// The thread body of a Syphon input. Syphon is macOS's frame sharing; here
// it only says so in the status and ends.
void run_syphon_stub(const std::string& name, bool flip, const std::shared_ptr<FrameSlot>& slot,
                     const StopFlag& stop);

}  // namespace tarnis::video
