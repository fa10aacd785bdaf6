#pragma once
// Material descriptions: each material's look is described by a small XML
// file in the container ("materials/<name>/material.xml") beside its texture
// picture. Nothing here fails: a missing or damaged description or picture
// leaves the material at its defaults.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "skp/model.hpp"

namespace tarnis::skp {

// Container entries under "materials/": stored entry name -> uncompressed bytes.
// An entry that is in the archive but could not be read from it (its bytes
// fail their CRC or inflate, or its sizes are refused) is kept with no bytes,
// so that its material knows it was damaged rather than never there.
using MaterialEntries = std::unordered_map<std::string, std::vector<std::uint8_t>>;

namespace materials {

// Textures larger than this on a side are reduced to fit.
inline constexpr std::uint32_t kMaxTextureSide = 2048;
// Pictures beyond these are not decoded at all.
inline constexpr std::uint32_t kMaxDecodeSide = 16384;
inline constexpr std::uint64_t kMaxDecodePixels = 8192ULL * 8192ULL;

// Never fails: what cannot be read leaves its defaults, and `damage` says
// which part was present but unreadable (a picture only when textures are
// loaded, since only then is it read).
SkpMaterial read_material(std::uint64_t id, const std::string& name, const MaterialEntries& entries,
                          bool load_textures);

// Decodes a picture by its content into RGBA, reduced to at most
// kMaxTextureSide on a side, with its mean colour. Nothing for a picture that
// cannot be decoded or is too large to decode.
std::shared_ptr<const SkpTexture> decode_texture(std::span<const std::uint8_t> bytes);

// Mean colour of about 4096 evenly spaced pixels of an RGBA picture.
Rgb average_color(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height);

}  // namespace materials
}  // namespace tarnis::skp
