#pragma once
// The people pack's pictures, decoded once on the "people" thread into
// square RGBA8 (sRGB) mip chains, and the view of pack and pictures that the
// renderer uploads. The renderer never calls this module: the session hands
// it `upload_view()`'s result.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "render/records.hpp"

namespace tarnis::people {

// Sides of the decoded pictures: body and head, and hair.
inline constexpr std::uint32_t kColourSide = 512;
inline constexpr std::uint32_t kHairSide = 256;
// A picture wider or taller than this is not decoded (it would take more
// than 64 MiB) and gives the grey chain instead.
inline constexpr std::uint32_t kMaxPictureSide = 4096;

struct PeopleTextures {
  std::vector<render::MipChain> body_head;  // per figure: body, then head (512 -> 4)
  std::vector<render::MipChain> hair;       // per figure (256 -> 4)
};

// A picture file as a square chain of `side` down to 4 (halving while the
// side is 5 or more), resized with a triangle filter in sRGB. A picture that
// does not decode, or is larger than kMaxPictureSide, gives mid grey, fully
// transparent.
render::MipChain decode_picture(std::span<const std::uint8_t> bytes, std::uint32_t side);

// The published pictures, or null while the "people" thread has not
// finished (or the pack failed). Never blocks.
const PeopleTextures* textures();

// Starts the "people" thread, once per process; later calls return at once.
// The module owns the thread: the program's end stops it (decoding ends
// between pictures, publishing nothing) and joins it.
void start_thread();

// Waits until the pictures are published; for callers that may block
// (tests, benchmarks). Null when the pack failed.
const PeopleTextures* await_textures();

// Pack and pictures as the renderer uploads them, or nothing: nothing while
// the pictures are missing (the thread is started then) and nothing when the
// pack failed to read.
std::optional<render::PeopleUpload> upload_view();

}  // namespace tarnis::people
