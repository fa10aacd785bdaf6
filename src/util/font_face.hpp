#pragma once
// A check of font file bytes before they reach a font rasteriser. The
// rasterisers the interface uses (stb_truetype, also inside Dear ImGui)
// trust every offset in the file: a truncated collection, a face number past
// its end or bytes that are no font at all make them read out of bounds or
// stop the program on an assertion. Files found on the machine at run time
// pass through here first.

#include <cstddef>
#include <cstdint>
#include <span>

namespace tarnis::util {

// Largest font file accepted: system collections are tens of megabytes.
inline constexpr std::size_t kMaxFontFileBytes = std::size_t{64} << 20;

// True when `bytes` hold a font (a single font or a collection) of at most
// kMaxFontFileBytes whose face `face` exists, whose table directory and the
// tables it lists lie inside the bytes, and which stb_truetype opens.
bool font_face_ok(std::span<const std::uint8_t> bytes, int face);

}  // namespace tarnis::util
