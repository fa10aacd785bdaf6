/*
 * Turns packed RGBA bytes into a picture file, or into a resized byte picture in memory. Both
 * savers take the same path: check the size, encode the whole picture into memory, then hand the
 * bytes to one atomic write, so an encoder failure returns before the path is touched. No state is
 * kept between calls. The savers report failure as an error result, the scaler as an empty vector.
 */
#include "export/export_pictures.hpp"

#include <stb_image_write.h>
#include <turbojpeg.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

#include "project/atomic_write.hpp"

namespace tarnis::export_ {

namespace {

// Sides stop at 65535, which keeps the savers' int casts and the row stride of width * 4 (at most
// 262140) in range, and the 64-bit product cannot wrap. A buffer longer than the picture passes.
bool picture_fits(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba) {
  if (width == 0 || height == 0 || width >= 65536 || height >= 65536) return false;
  return rgba.size() >= std::uint64_t{width} * height * 4;
}

// The encoder may deliver the file in several pieces, so each call appends; context must point to
// the std::string that save_png passes.
void append_bytes(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

util::Result<> write_whole(const std::filesystem::path& path, std::string_view bytes) {
  auto written = project::atomic_write(path, bytes);
  if (!written) return std::move(written).error().context(path.string());
  return {};
}

struct TjDeleter {
  void operator()(void* handle) const { tjDestroy(handle); }
};

}  // namespace

util::Result<> save_png(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
                        std::span<const std::uint8_t> rgba) {
  if (!picture_fits(width, height, rgba)) return util::Error("bad picture size");
  std::string png;
  const int w = static_cast<int>(width);
  if (stbi_write_png_to_func(append_bytes, &png, w, static_cast<int>(height), 4, rgba.data(), w * 4) == 0) {
    return util::Error("PNG encoding failed");
  }
  return write_whole(path, png);
}

util::Result<> save_jpeg(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
                         std::span<const std::uint8_t> rgba) {
  if (!picture_fits(width, height, rgba)) return util::Error("bad picture size");
  const std::unique_ptr<void, TjDeleter> handle(tjInitCompress());
  if (!handle) return util::Error("JPEG encoder unavailable");
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // A pitch of 0 means packed rows. The null out pointer makes TurboJPEG allocate the output
  // itself.
  const int rc = tjCompress2(handle.get(), rgba.data(), static_cast<int>(width), 0, static_cast<int>(height),
                             TJPF_RGBA, &out, &size, TJSAMP_444, kJpegQuality, 0);
  // Ownership is taken before rc is checked, so the buffer is freed on the error return too; it
  // came from TurboJPEG and must go back through tjFree.
  const std::unique_ptr<unsigned char, void (*)(unsigned char*)> owned(out, [](unsigned char* p) { tjFree(p); });
  if (rc != 0) return util::Error(std::string("JPEG encoding failed: ") + tjGetErrorStr2(handle.get()));
  return write_whole(path, std::string_view(reinterpret_cast<const char*>(out), size));
}

std::vector<std::uint8_t> scale_rgba(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                                     std::uint32_t out_width, std::uint32_t out_height) {
  if (width == 0 || height == 0 || out_width == 0 || out_height == 0) return {};
  if (rgba.size() < std::uint64_t{width} * height * 4) return {};
  std::vector<std::uint8_t> out(std::size_t{out_width} * out_height * 4);
  for (std::uint32_t oy = 0; oy < out_height; ++oy) {
    // Output row oy covers source rows y0 up to but not including y1: 5 rows scaled to 2 give 0..2
    // and 2..5. When enlarging, both bounds can round to the same row, and the max keeps one row
    // to read.
    const std::uint32_t y0 = static_cast<std::uint32_t>(std::uint64_t{oy} * height / out_height);
    const std::uint32_t y1 =
        std::max(y0 + 1, static_cast<std::uint32_t>(std::uint64_t{oy + 1} * height / out_height));
    for (std::uint32_t ox = 0; ox < out_width; ++ox) {
      const std::uint32_t x0 = static_cast<std::uint32_t>(std::uint64_t{ox} * width / out_width);
      const std::uint32_t x1 = std::max(x0 + 1, static_cast<std::uint32_t>(std::uint64_t{ox + 1} * width / out_width));
      std::uint64_t sum[4] = {0, 0, 0, 0};
      for (std::uint32_t y = y0; y < y1 && y < height; ++y) {
        const std::uint8_t* row = rgba.data() + (std::size_t{y} * width) * 4;
        for (std::uint32_t x = x0; x < x1 && x < width; ++x) {
          for (int c = 0; c < 4; ++c) sum[c] += row[std::size_t{x} * 4 + c];
        }
      }
      // At least 1, since y0 < height and x0 < width, so the division below is defined. Adding
      // count / 2 rounds to nearest: a sum of 10 over 4 pixels gives 3.
      const std::uint64_t count = std::uint64_t{std::min(y1, height) - y0} * (std::min(x1, width) - x0);
      std::uint8_t* px = out.data() + (std::size_t{oy} * out_width + ox) * 4;
      for (int c = 0; c < 4; ++c) px[c] = static_cast<std::uint8_t>((sum[c] + count / 2) / count);
    }
  }
  return out;
}

}  // namespace tarnis::export_
