#pragma once
// Pictures written to files by the export: the names of image-sequence
// frames, float stills in OpenEXR or Radiance HDR, and the conversion of a
// view's half-float colour target into the floats those stills take.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace tarnis::export_ {

// The file of frame `number` of a sequence chosen as `chosen`: the chosen
// name's stem without its trailing digits and underscores, "_", the number
// in at least 5 digits, "." and `extension`, in the chosen folder.
//   ("out/show_0001.png", 7, "png") -> out/show_00007.png
//   ("out/take2", 123456, "jpg")    -> out/take_123456.jpg
// A path without a last name ("", "/") uses the stem "render".
std::filesystem::path sequence_frame_path(const std::filesystem::path& chosen, std::uint32_t number,
                                          std::string_view extension);

// Writes width x height pixels of linear R, G, B floats (rows top first) as
// 32-bit float OpenEXR when the extension is "exr" in any case, else as
// Radiance HDR (".hdr", ".tif" or anything else). "bad picture size" when
// `rgb` holds fewer than width x height x 3 values (extra values are
// ignored), when that product does not fit 64 bits, or for a side of 0 or
// one the formats cannot hold; nothing is allocated or written then. A file
// error is the path with the library's or the system's text as its cause,
// and leaves no partial file behind.
util::Result<> save_float_image(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
                                std::span<const float> rgb);

// The R, G, B of every pixel of half-float RGBA texels (8 bytes each, the
// machine's byte order) as 32-bit floats; a negative or NaN value becomes 0
// and alpha is dropped. Trailing bytes short of a texel are ignored.
std::vector<float> rgb_from_half_rgba(std::span<const std::uint8_t> texels);

}  // namespace tarnis::export_
