#pragma once
// The pixel formats an NDI source may send, turned into packed RGBA with
// full alpha. Plain integer work, row by row: the runtime is asked for
// RGBX/RGBA, so most frames need only a row copy; BGRA/BGRX swap two bytes;
// UYVY (the runtime's own 4:2:2 format) goes through integer BT.709 with
// limited range (Y 16..235 is black..white). A large frame is cut into
// bands of rows converted on the data-parallel pool, so a full-HD frame
// costs about what copying it does.
//
// Rows of the source are `stride` bytes apart and must hold at least
// min_row_bytes of data; the caller checks that before converting.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace tarnis::video::ndi {

// Bytes one source row of `width` pixels needs in `fourcc`: width × 4 for
// RGBA, RGBX, BGRA and BGRX; ((width + 1) / 2) × 4 for UYVY and UYVA (an odd
// last pixel reads its pair's V). None for a format we do not convert.
std::optional<std::size_t> min_row_bytes(std::uint32_t fourcc, std::uint32_t width);

// Converts `height` rows of `width` pixels from `src` (rows `stride` bytes
// apart) into `dst` (width × height × 4 bytes, rows packed). `fourcc` must
// be one min_row_bytes knows; the alpha plane of UYVA is not read.
void convert_to_rgba(std::uint32_t fourcc, const std::uint8_t* src, std::size_t stride, std::uint32_t width,
                     std::uint32_t height, std::uint8_t* dst);

}  // namespace tarnis::video::ndi
