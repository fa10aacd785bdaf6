#pragma once
// The 8-bit pictures of an export run: an output frame written as PNG
// (stb_image_write) or JPEG (TurboJPEG, quality 95, 4:4:4 so thin beams and
// LED pixels keep their colour), and the small preview the progress window
// shows. The chosen path is used as given and written whole or not at all
// (a temporary file renamed into place), so a failed write leaves no half
// picture behind.

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "util/result.hpp"

namespace tarnis::export_ {

inline constexpr int kJpegQuality = 95;

// Writes width × height RGBA pixels (rows top first) as PNG. "bad picture
// size" when `rgba` is short or a side is 0; a file error names the path
// with the system's reason.
util::Result<> save_png(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
                        std::span<const std::uint8_t> rgba);
// The same as a JPEG of quality 95 (alpha dropped).
util::Result<> save_jpeg(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
                         std::span<const std::uint8_t> rgba);

// The picture scaled to out_width × out_height by averaging the source
// pixels each output pixel covers (a box filter; enough for a preview).
// Empty when a size is 0 or `rgba` is short.
std::vector<std::uint8_t> scale_rgba(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                                     std::uint32_t out_width, std::uint32_t out_height);

}  // namespace tarnis::export_
