/*
 * Computes a one-pixel view for picking, and the row sizes, row unpacking and status steps of a
 * stream copy. padded_row_bytes sets the pitch a copy is written with, and tight_rows later strips
 * the padding using that same pitch. on_stream_mapped polls the fence; pending_stream_state
 * matters while that leaves the record pending.
 */
#include "render/readback_plan.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tarnis::render {

glm::mat4 pick_matrix(const glm::mat4& view_proj, std::uint32_t w, std::uint32_t h, std::uint32_t x,
                      std::uint32_t y) {
  const float fw = static_cast<float>(w), fh = static_cast<float>(h);
  // The + 0.5 takes the pixel's centre: with w = 4 and x = 0, cx is -0.75, and the pixel's span of
  // -1 to -0.5 lands on -1 to 1 once scaled by 4.
  const float cx = 2.0f * (static_cast<float>(x) + 0.5f) / fw - 1.0f;
  const float cy = 1.0f - 2.0f * (static_cast<float>(y) + 0.5f) / fh;
  // (X, Y, Z, W) -> (w X - w cx W, h Y - h cy W, Z, W), column-major.
  glm::mat4 p(1.0f);
  p[0][0] = fw;
  p[1][1] = fh;
  p[3][0] = -fw * cx;
  p[3][1] = -fh * cy;
  return p * view_proj;
}

bool finite_matrix(const glm::mat4& m) {
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      if (!std::isfinite(m[c][r])) return false;
    }
  }
  return true;
}

std::uint64_t padded_row_bytes(std::uint64_t width, std::uint64_t bytes_per_pixel) {
  const std::uint64_t bytes = width * bytes_per_pixel;
  return (bytes + 255) / 256 * 256;
}

std::vector<std::uint8_t> tight_rows(std::span<const std::byte> padded, std::uint64_t pitch, std::uint64_t row_bytes,
                                     std::uint32_t height) {
  if (height == 0 || row_bytes == 0) return {};
  // The last row may lack its padding, hence height - 1 full pitches plus one tight row; the zero
  // test above keeps height - 1 from wrapping.
  if (row_bytes > pitch || padded.size() < pitch * (height - 1) + row_bytes) return {};
  std::vector<std::uint8_t> out(row_bytes * height);
  for (std::uint64_t r = 0; r < height; ++r) std::memcpy(out.data() + r * row_bytes, padded.data() + r * pitch, row_bytes);
  return out;
}

StreamFrame::State pending_stream_state(std::chrono::steady_clock::duration elapsed) {
  // The cast truncates, so 3.9 s counts as 3 and still waits.
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
  return whole < 4 ? StreamFrame::State::NotReady : StreamFrame::State::Failed;
}

void on_stream_mapped(StreamReadback& record) {
  if (record.status != StreamReadback::kPending) return;
  if (!record.fence || !record.buffer) {
    record.status = StreamReadback::kFailed;
    return;
  }
  switch (record.fence->poll()) {
    case gpu::PollStatus::Ready: record.status = StreamReadback::kMapped; break;
    case gpu::PollStatus::Failed: record.status = StreamReadback::kFailed; break;
    case gpu::PollStatus::NotReady: break;
  }
}

}  // namespace tarnis::render
