#include "picture/jpeg_layout.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace tarnis::picture {

namespace {

// Markers that stand alone, without a length: restart markers, TEM, SOI.
bool standalone(std::uint8_t marker) { return (marker >= 0xd0 && marker <= 0xd8) || marker == 0x01; }

bool frame_marker(std::uint8_t marker) {
  return marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
}

// What the frame asks for and what the scans so far have coded.
class Coverage {
 public:
  void frame(std::uint8_t marker, std::span<const std::uint8_t> payload) {
    if (seen_frame_ || payload.size() < 6) return;
    seen_frame_ = true;
    // SOF2 and SOF10 are the progressive processes.
    progressive_ = marker == 0xc2 || marker == 0xca;
    const std::size_t count = payload[5];
    for (std::size_t i = 0; i < count && 6 + 3 * i < payload.size(); ++i) components_.push_back(payload[6 + 3 * i]);
  }

  void scan(std::span<const std::uint8_t> payload) {
    if (payload.empty()) return;
    const std::size_t count = payload[0];
    if (payload.size() < 1 + 2 * count + 3) return;
    const std::uint8_t first = payload[1 + 2 * count];
    const std::uint8_t last = payload[2 + 2 * count];
    const std::uint8_t low_bit = payload[3 + 2 * count] & 0x0f;
    std::uint64_t coded = 0;
    if (!progressive_) {
      coded = ~std::uint64_t{0};
    } else if (low_bit == 0 && first <= last && last <= 63) {
      // Coefficients first..last reach their last bit in this scan.
      for (unsigned k = first; k <= last; ++k) coded |= std::uint64_t{1} << k;
    }
    for (std::size_t i = 0; i < count; ++i) done_[payload[1 + 2 * i]] |= coded;
  }

  bool complete() const {
    if (!seen_frame_ || components_.empty()) return false;
    return std::all_of(components_.begin(), components_.end(),
                       [&](std::uint8_t id) { return done_[id] == ~std::uint64_t{0}; });
  }

 private:
  bool seen_frame_ = false;
  bool progressive_ = false;
  std::vector<std::uint8_t> components_;
  std::array<std::uint64_t, 256> done_{};
};

}  // namespace

JpegLayout read_jpeg_layout(std::span<const std::uint8_t> b) {
  JpegLayout out;
  if (b.size() < 2) {
    out.cut_in_segment = true;
    return out;
  }
  out.tidy.reserve(b.size() + 2);
  out.tidy.push_back(b[0]);  // SOI
  out.tidy.push_back(b[1]);
  Coverage coverage;
  bool any_scan = false;
  bool ended = false;  // the end marker was met
  std::size_t at = 2;
  while (at < b.size()) {
    // Between segments the decoder passes over anything before a marker:
    // stray bytes, a stray 0xff 0x00, and fill bytes 0xff.
    if (b[at] != 0xff || at + 1 >= b.size() || b[at + 1] == 0x00 || b[at + 1] == 0xff) {
      out.tidied = true;
      at += (b[at] == 0xff && at + 1 < b.size() && b[at + 1] == 0x00) ? 2 : 1;
      continue;
    }
    const std::uint8_t marker = b[at + 1];
    if (marker == 0xd9) {
      ended = true;
      out.tidy.insert(out.tidy.end(), {0xff, 0xd9});
      if (at + 2 != b.size()) out.tidied = true;
      break;
    }
    if (standalone(marker)) {
      out.tidy.insert(out.tidy.end(), {0xff, marker});
      at += 2;
      continue;
    }
    if (at + 4 > b.size()) {
      out.cut_in_segment = true;
      break;
    }
    const std::size_t length = std::size_t{b[at + 2]} << 8 | b[at + 3];
    if (length < 2 || at + 2 + length > b.size()) {
      out.cut_in_segment = true;
      break;
    }
    const std::span<const std::uint8_t> payload = b.subspan(at + 4, length - 2);
    out.tidy.insert(out.tidy.end(), b.begin() + static_cast<std::ptrdiff_t>(at),
                    b.begin() + static_cast<std::ptrdiff_t>(at + 2 + length));
    at += 2 + length;
    if (frame_marker(marker)) coverage.frame(marker, payload);
    if (marker != 0xda) continue;
    coverage.scan(payload);
    any_scan = true;
    // The scan's data runs to the first marker that is neither a stuffed
    // 0xff 0x00 nor a restart marker; fill bytes before a marker go with it.
    const std::size_t start = at;
    std::size_t end = b.size();
    for (std::size_t p = at; p < b.size();) {
      const auto* hit = static_cast<const std::uint8_t*>(std::memchr(b.data() + p, 0xff, b.size() - p));
      if (hit == nullptr) break;
      const auto ff = static_cast<std::size_t>(hit - b.data());
      std::size_t next = ff + 1;
      while (next < b.size() && b[next] == 0xff) ++next;
      if (next >= b.size()) break;
      if (b[next] == 0x00 || (b[next] >= 0xd0 && b[next] <= 0xd7)) {
        p = next + 1;
        continue;
      }
      end = ff;
      break;
    }
    out.tidy.insert(out.tidy.end(), b.begin() + static_cast<std::ptrdiff_t>(start),
                    b.begin() + static_cast<std::ptrdiff_t>(end));
    at = end;
    if (end == b.size()) out.ends_in_scan = true;
  }
  if (!any_scan) out.cut_in_segment = true;
  if (!ended && !out.cut_in_segment) {
    out.tidy.insert(out.tidy.end(), {0xff, 0xd9});
    out.tidied = true;
  }
  out.scans_complete = coverage.complete();
  return out;
}

}  // namespace tarnis::picture
