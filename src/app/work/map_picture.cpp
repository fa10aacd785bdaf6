/*
 * Loads a picture and shrinks it to a bounded RGBA size. The path version checks the file size,
 * reads the bytes and hands them to the in-memory version, which decodes at full size and
 * resamples only when the target size differs. Each failure is logged as a warning and returned as
 * an empty optional, so the caller learns no reason.
 */
#include "app/work/map_picture.hpp"

#include <algorithm>

#include "picture/decode.hpp"
#include "picture/resize.hpp"
#include "platform/file.hpp"
#include "util/log.hpp"
#include "util/read_error.hpp"

namespace tarnis::app {

std::pair<std::uint32_t, std::uint32_t> map_picture_size(std::uint32_t width, std::uint32_t height) {
  const std::uint32_t longer = std::max(width, height);
  // Also takes 0 × 0, so the division below never has a zero divisor.
  if (longer <= kMapPictureLongSide) return {width, height};
  // Integer arithmetic keeps the rounding down exact (10000 × 2000 → 4096 × 819).
  const auto scaled = [longer](std::uint32_t side) {
    // Widened first: a side of 1048576 times 4096 would already wrap 32 bits.
    const std::uint64_t s = std::uint64_t{side} * kMapPictureLongSide / longer;
    // A thin side can round to nothing: 16384 × 3 gives 3 * 4096 / 16384 = 0, raised to 1.
    return static_cast<std::uint32_t>(std::max<std::uint64_t>(s, 1));
  };
  return {scaled(width), scaled(height)};
}

std::optional<RgbaPicture> decode_map_picture(std::span<const std::uint8_t> bytes) {
  auto decoded = picture::decode(bytes, picture::kPngJpeg, picture::Limits{kPictureSideLimit, kPicturePixelLimit});
  if (!decoded) {
    util::logger("tarnis::app")->warn("map picture: {}", decoded.error().shown());
    return std::nullopt;
  }
  const auto [ow, oh] = map_picture_size(decoded->width, decoded->height);
  RgbaPicture out;
  out.width = ow;
  out.height = oh;
  if (ow == decoded->width && oh == decoded->height) {
    out.pixels = std::move(decoded->rgba);
  } else {
    out.pixels = picture::resize(decoded->rgba, decoded->width, decoded->height, ow, oh, picture::Light::kBytes);
  }
  return out;
}

std::optional<RgbaPicture> read_map_picture(const std::filesystem::path& path) {
  // Within the pixel cap even an uncompressed picture stays far below this;
  // a larger file is not read into memory at all.
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  // If the size query fails, the read below still runs and reports its own error.
  if (!ec && size > kPictureFileLimit) {
    util::logger("tarnis::app")->warn("map picture {}: {} bytes, too large", path.string(), size);
    return std::nullopt;
  }
  auto bytes = platform::read_file_bytes(path);
  if (!bytes) {
    util::logger("tarnis::app")->warn("map picture {}: {}", path.string(), bytes.error().text());
    return std::nullopt;
  }
  auto picture = decode_map_picture(*bytes);
  // The decoder's own warning lacks the path, so this second one names the file.
  if (!picture) util::logger("tarnis::app")->warn("map picture {}: refused or not a picture", path.string());
  return picture;
}

}  // namespace tarnis::app
