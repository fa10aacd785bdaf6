#include "session/comp_frames.hpp"

#include <algorithm>
#include <memory>

#include "picture/resize.hpp"

namespace tarnis::session {

bool frame_readable(const video::VideoFrame& frame) {
  if (frame.width == 0 || frame.height == 0 || !frame.pixels) return false;
  if (!video::within_frame_bound(frame.width, frame.height)) return false;
  return std::uint64_t{frame.stride} >= std::uint64_t{frame.width} * 4;
}

video::VideoFrame downscale_rgba(video::VideoFrame frame, std::uint32_t limit) {
  if (frame.width <= limit && frame.height <= limit) return frame;
  if (!frame_readable(frame)) return frame;

  const float s = static_cast<float>(limit) / static_cast<float>(std::max(frame.width, frame.height));
  const auto side = [&](std::uint32_t v) {
    const auto scaled = static_cast<std::uint32_t>(static_cast<float>(v) * s);
    return std::clamp<std::uint32_t>(scaled, 1, std::max<std::uint32_t>(limit, 1));
  };
  const std::uint32_t w = side(frame.width);
  const std::uint32_t h = side(frame.height);
  const std::size_t out_stride = std::size_t{w} * 4;

  // Frame bytes are left unset until the resize writes them: clearing 16 MB
  // first would cost the interface thread a part of what the shrink does.
  auto out = std::make_shared<video::FrameBytes>(out_stride * h);
  // Composition pictures are opaque: the channels are averaged as bytes.
  picture::resize_into(picture::RgbaRows{frame.pixels.get(), frame.width, frame.height, frame.stride}, *out, w, h,
                       picture::Light::kBytes);

  video::VideoFrame result;
  result.pixels = video::share_pixels(out);
  result.seq = frame.seq;
  result.rate = frame.rate;
  result.width = w;
  result.height = h;
  result.stride = static_cast<std::uint32_t>(out_stride);
  return result;
}

}  // namespace tarnis::session
