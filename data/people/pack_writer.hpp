#pragma once
// Writes people packs: the "PPL1" block the program embeds and reads with
// people::read_pack. The generator writes the real pack with it; tests write
// small packs (and hand-broken ones) with the same code, so the byte layout
// lives in one writer.
//
// Layout, all little-endian, no alignment: "PPL1", u32 figure count, then per
// figure: u8 name length, name, u8 kind (1 woman), f32 height, 20 joints of
// three f32, six spare bytes, u8 mesh count, meshes (u32 V, u32 I, V 32-byte
// vertices, I u16 indices, two zero bytes when I is odd), then the body, head
// and hair pictures, each a u32 length and the file's bytes.
//
// Plain types only (glm and the standard library), so that the generator
// builds without the program's libraries.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

namespace tarnis::people_gen {

inline constexpr std::size_t kJoints = 20;

// One vertex as stored: 32 bytes.
struct Vertex {
  glm::vec3 pos{0.0f};                 // model space, metres, z up, facing +y
  std::array<std::int8_t, 3> normal{};  // unit vector × 127
  std::array<std::uint16_t, 2> uv{};    // picture coordinates × 65535
  std::array<std::uint8_t, 4> joints{};
  std::array<std::uint8_t, 4> weights{};  // sum 255
  std::uint8_t layer = 0;               // 0 body, 1 head, 2 hair picture
};

struct Mesh {
  std::vector<Vertex> vertices;
  std::vector<std::uint16_t> indices;  // triangle list
};

struct Figure {
  std::string name;
  std::uint8_t kind = 0;  // 1 woman, anything else a man
  float height = 1.75f;   // metres
  std::array<glm::vec3, kJoints> joints{};  // rest positions, model space
  std::array<std::uint8_t, 6> spare{};
  std::vector<Mesh> meshes;  // most detailed first
  std::vector<std::uint8_t> body, head, hair;  // picture files
};

// Where the count fields of a written pack sit, for tests that break them.
struct CountFields {
  std::vector<std::size_t> u32;  // figure count, V, I, picture lengths
  std::vector<std::size_t> u8;   // name lengths, mesh counts
};

// The pack's bytes. Names longer than 255 bytes are cut to 255; more than
// 255 meshes are cut to 255 (the format's u8 fields).
std::vector<std::uint8_t> write_pack(std::span<const Figure> figures, CountFields* fields = nullptr);

}  // namespace tarnis::people_gen
