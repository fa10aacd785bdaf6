#pragma once
// The picture behind the pixel-map panel: a PNG or JPEG file, turned
// into 8-bit RGBA no larger than 4096 pixels on its longer side so the GUI
// thread never uploads a texture the driver may refuse.
//
// The file is hostile until read: its dimensions come from the header first
// and a picture too large to hold (a side over 16384 pixels, more than
// 64 M pixels) is refused before anything is decoded; a picture whose
// decoded size differs from its header, or that does not decode, gives
// nothing either.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <utility>

#include "app/work/job_results.hpp"

namespace tarnis::app {

inline constexpr std::uint32_t kMapPictureLongSide = 4096;
inline constexpr std::uint32_t kPictureSideLimit = 16384;
inline constexpr std::uint64_t kPicturePixelLimit = 64ULL * 1024 * 1024;
inline constexpr std::uint64_t kPictureFileLimit = 512ULL * 1024 * 1024;  // bytes

// The size a `width` × `height` picture is shown at: scaled by 4096 / longer
// side when that side is over 4096, each side rounded down and at least 1.
std::pair<std::uint32_t, std::uint32_t> map_picture_size(std::uint32_t width, std::uint32_t height);

// Decodes and scales an encoded picture; none when it is refused or broken.
std::optional<RgbaPicture> decode_map_picture(std::span<const std::uint8_t> bytes);

// The same for a file; none when it cannot be read.
std::optional<RgbaPicture> read_map_picture(const std::filesystem::path& path);

}  // namespace tarnis::app
