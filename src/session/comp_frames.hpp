#pragma once
// Incoming composition frames before they reach the GPU. Frames come from
// files, ffmpeg and the network, so their claimed sizes are not trusted: a
// frame is checked before anything reads it, and one larger than the GPU's
// texture limit is shrunk on the interface thread. No GL here, so the
// sanitizer tree runs these rules on hostile sizes.

#include <cstdint>

#include "video/frame.hpp"

namespace tarnis::session {

// Whether the frame's pixels may be read as `height` rows of `stride`
// bytes: both sides above 0, within the frame bound, pixels present, and
// rows at least `width` × 4 bytes apart (a shorter stride means the buffer
// the producer allocated, height × stride bytes, is shorter than the rows
// need). The session drops any other frame before uploading it.
bool frame_readable(const video::VideoFrame& frame);

// The frame with its longer side at most `limit`: unchanged when it already
// fits; otherwise scaled by limit / longer side (each side truncated, at
// least 1) by picture::resize (the bytes as they are) into packed rows,
// keeping `seq` and `rate`. A frame that is not readable is handed back
// unchanged, never read.
video::VideoFrame downscale_rgba(video::VideoFrame frame, std::uint32_t limit);

}  // namespace tarnis::session
