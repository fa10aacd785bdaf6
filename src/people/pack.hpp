#pragma once
// The people pack: skinned human figures that the audience members near the
// camera are drawn with. The program embeds one pack ("PPL1", little-endian,
// no alignment; data/people/pack_writer.hpp spells out the bytes) and reads
// it once, on first use, into a PeoplePack that every thread then shares
// without locking.
//
// The pack is replaceable, so the reader treats it as hostile: every read is
// checked against the block with 64-bit offsets, counts are checked against
// the bytes left before anything is allocated, and a mesh may not hold more
// vertices than 16-bit indices reach once the accessories are added.
//
// Model space: metres, z up, the figure on z = 0 facing +y (+x its right).

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "render/records.hpp"
#include "util/result.hpp"

namespace tarnis::people {

inline constexpr std::size_t kJoints = 20;

// Each joint's parent (-1 for the hips). Parents come before their children.
//  0 hips, 1 lower spine, 2 middle spine, 3 chest, 4 neck, 5 head,
//  6-9 left shoulder, upper arm, forearm, hand; 10-13 the right ones,
//  14-16 left thigh, shin, foot; 17-19 the right ones.
inline constexpr std::array<int, kJoints> kParent = {-1, 0, 1, 2, 3, 4, 3, 6, 7, 8, 3, 10, 11, 12, 0, 14, 15, 0, 17, 18};

// Vertex layers: the first three pick a picture; the others are the
// accessories the reader adds, drawn only for people who carry them.
enum Layer : std::uint8_t {
  kLayerBody = 0,
  kLayerHead = 1,
  kLayerHair = 2,  // alpha-tested
  kLayerStick = 8,
  kLayerPhone = 9,
  kLayerScreen = 10,
  kLayerMic = 11,
  kLayerGown = 12,
};

// Vertices a mesh gains from the accessories: three tubes and the phone for
// everyone, and the gown for women.
inline constexpr std::uint32_t kManExtraVertices = 19 * 3 + 24;
inline constexpr std::uint32_t kWomanExtraVertices = kManExtraVertices + 168;
// More figures than this make the pack suspect.
inline constexpr std::uint32_t kMaxFigures = 1024;
// Meshes kept per figure: the three levels of detail that are drawn.
inline constexpr std::size_t kMaxMeshes = 3;

struct PackMesh {
  std::vector<render::PackVertex> vertices;
  std::vector<std::uint16_t> indices;  // triangle list
};

struct PackPerson {
  std::string name;              // valid UTF-8
  std::vector<PackMesh> meshes;  // most detailed first, at most kMaxMeshes
  // The picture files, undecoded: body and head (layers 0, 1), hair (2).
  std::vector<std::uint8_t> body, head, hair;
  std::array<glm::vec3, kJoints> joints{};  // rest positions, model space
  float height = 0.0f;                      // standing height, metres
  bool female = false;
  bool party = false;  // the name holds "Party": the singers' gown figure
};

struct PeoplePack {
  std::vector<PackPerson> persons;  // file order
  std::vector<std::uint32_t> men;   // indices into persons, ascending
  std::vector<std::uint32_t> women;  // without the party figure
  std::uint32_t party = 0;  // first "Party" figure, else women's first
};

// Parses a pack. Errors: "cut at {offset}", "not a people pack",
// "too many figures in the pack: {count}", "bad index in {name}",
// "no men or women in the pack".
util::Result<PeoplePack> read_pack(std::span<const std::uint8_t> bytes);

// Appends a capped eight-sided tube from p1 (radius r1) to p2 (radius r2),
// bound to the right hand: 19 vertices, 72 indices.
void push_tube(PackMesh& mesh, glm::vec3 p1, glm::vec3 p2, float r1, float r2, std::uint8_t layer);

// Reads `block`; on failure logs "gói người hỏng: {error}" and gives nothing.
std::optional<PeoplePack> load_pack(std::span<const std::uint8_t> block);

// The embedded pack, read on first use by whichever thread asks first (the
// others wait); null when it failed to read, for the rest of the run.
const PeoplePack* pack();

}  // namespace tarnis::people
