/*
 * Turns the bytes of an image file into an RGBA picture whose longer side fits
 * kMapPictureLongSide. read_map_picture checks the file size, reads the bytes and logs why a file
 * was turned down; decode_map_picture does the work in memory and reports failure just as an empty
 * result. Size limits are checked on the header first, then the pixels are decoded and, if needed,
 * shrunk to the size map_picture_size gives.
 */
#include "app/map_picture.hpp"

#include <stb_image.h>
#include <stb_image_resize.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

#include "util/log.hpp"
#include "util/read_error.hpp"

namespace tarnis::app {

namespace {

struct StbiFree {
  void operator()(stbi_uc* p) const { stbi_image_free(p); }
};

}  // namespace

std::pair<std::uint32_t, std::uint32_t> map_picture_size(std::uint32_t width, std::uint32_t height) {
  const std::uint32_t longer = std::max(width, height);
  if (longer <= kMapPictureLongSide) return {width, height};
  // Integer arithmetic keeps the rounding down exact (10000 × 2000 → 4096 × 819).
  const auto scaled = [longer](std::uint32_t side) {
    // The product is taken in 64 bits because a side of 1048576 or more times 4096 would overflow
    // 32. A very thin picture would round to nothing, so 20000 × 1 becomes 4096 × 1.
    const std::uint64_t s = std::uint64_t{side} * kMapPictureLongSide / longer;
    return static_cast<std::uint32_t>(std::max<std::uint64_t>(s, 1));
  };
  return {scaled(width), scaled(height)};
}

std::optional<RgbaPicture> decode_map_picture(std::span<const std::uint8_t> bytes) {
  if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
  const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
  const int length = static_cast<int>(bytes.size());
  int w = 0;
  int h = 0;
  int channels = 0;
  // Reads the header alone, so an oversized picture is refused before memory is allocated for its
  // pixels.
  if (stbi_info_from_memory(data, length, &w, &h, &channels) == 0) return std::nullopt;
  if (w <= 0 || h <= 0) return std::nullopt;
  const auto uw = static_cast<std::uint32_t>(w);
  const auto uh = static_cast<std::uint32_t>(h);
  if (uw > kPictureSideLimit || uh > kPictureSideLimit) return std::nullopt;
  if (std::uint64_t{uw} * uh > kPicturePixelLimit) return std::nullopt;

  int dw = 0;
  int dh = 0;
  // Asking for 4 channels makes the buffer RGBA whatever the file holds; `channels` still receives
  // the file's own count.
  std::unique_ptr<stbi_uc, StbiFree> pixels(stbi_load_from_memory(data, length, &dw, &dh, &channels, 4));
  // A decode that disagrees with its own header is a lying file.
  if (!pixels || dw != w || dh != h) return std::nullopt;

  const auto [ow, oh] = map_picture_size(uw, uh);
  RgbaPicture out;
  out.width = ow;
  out.height = oh;
  out.pixels.resize(std::size_t{ow} * oh * 4);
  if (ow == uw && oh == uh) {
    std::memcpy(out.pixels.data(), pixels.get(), out.pixels.size());
    return out;
  }
  // Zero strides mean tightly packed rows. Channel 3 is alpha, and without the premultiplied flag
  // colours are weighted by it.
  const int ok = stbir_resize_uint8_generic(pixels.get(), w, h, 0, out.pixels.data(), static_cast<int>(ow),
                                            static_cast<int>(oh), 0, 4, 3, 0, STBIR_EDGE_CLAMP,
                                            STBIR_FILTER_TRIANGLE, STBIR_COLORSPACE_LINEAR, nullptr);
  if (ok == 0) return std::nullopt;
  return out;
}

std::optional<RgbaPicture> read_map_picture(const std::filesystem::path& path) {
  // Within the pixel cap even an uncompressed picture stays far below this;
  // a larger file is not read into memory at all.
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  // A failed size query is not fatal here: the read below then decides, and logs its own error.
  if (!ec && size > kPictureFileLimit) {
    util::logger("tarnis::app")->warn("map picture {}: {} bytes, too large", path.string(), size);
    return std::nullopt;
  }
  auto bytes = util::read_file_bytes(path);
  if (!bytes) {
    util::logger("tarnis::app")->warn("map picture {}: {}", path.string(), bytes.error().text());
    return std::nullopt;
  }
  auto picture = decode_map_picture(*bytes);
  if (!picture) util::logger("tarnis::app")->warn("map picture {}: refused or not a picture", path.string());
  return picture;
}

}  // namespace tarnis::app
