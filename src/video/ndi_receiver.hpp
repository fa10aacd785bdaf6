#pragma once
// The body of an NDI input's "ndi-recv" thread: connects to one named
// source through the runtime, captures its video, converts each frame to
// packed RGBA with full alpha and publishes it into the input's slot. The
// slot's status tells the user how it goes: connecting, waiting for a
// signal, the measured frame rate, starved, or lost (the runtime reconnects
// by itself, and frames simply resume).
//
// Every captured frame is outside input. A frame is published only when
// its size is within the frame bound and its rows, as the frame declares
// them, cover what the conversion reads; any other frame is dropped (and
// handed back to the runtime like every captured frame), with one warning
// per receiver in the log.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "video/frame.hpp"
#include "video/ndi_abi.hpp"
#include "video/ndi_lib.hpp"

namespace tarnis::video::ndi {

// The receiver's name on the network.
inline constexpr const char* kReceiverName = "VelmoraStage";

// Frames per second from the frame's rate fraction: 0 when the denominator
// is below 1 or the numerator is negative.
float frame_rate(std::int32_t numerator, std::int32_t denominator);

// What becomes of a captured video frame.
enum class FrameVerdict {
  Convert,      // published
  Unsupported,  // a FourCC we do not convert: the status says so
  Malformed,    // no data, a size out of bounds, or rows too short: dropped
};
FrameVerdict check_frame(const abi::VideoFrameV2& frame);

// A frame that check_frame accepted, converted into a buffer of `pool`:
// packed RGBA rows (stride width × 4) with the frame's rate and `seq`.
VideoFrame convert_frame(const abi::VideoFrameV2& frame, FramePool& pool, std::uint64_t seq);

// Runs until `stop` is set (tested before the first capture and after each
// one; captures wait at most 200 ms). `url` is used only when present, not
// empty and free of NUL bytes; otherwise the runtime finds the source by
// name. A name holding a NUL byte ends the thread at once, with no status.
// `clock` gives the time of the rate window and the pause after a lost
// connection; tests pass their own.
void run_receiver(const std::shared_ptr<const NdiLib>& lib, const std::string& name,
                  const std::optional<std::string>& url, const std::shared_ptr<FrameSlot>& slot,
                  const StopFlag& stop, const TickerClock& clock = TickerClock::system());

}  // namespace tarnis::video::ndi
