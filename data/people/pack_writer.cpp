/*
 * Packs figures into one byte stream, numbers low byte first, by appending field after field to a
 * growing buffer. The stream opens with a tag and the figure count; each figure then follows with
 * its name, body data, meshes and pictures. Nothing is aligned or indexed, so a reader has to walk
 * the fields in this same order. On request, the offsets of the counts and lengths are collected
 * along the way.
 */
#include "pack_writer.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace tarnis::people_gen {
namespace {

class Writer {
 public:
  void u8(std::uint8_t v) { out.push_back(v); }
  void u16(std::uint16_t v) {
    u8(static_cast<std::uint8_t>(v & 0xff));
    u8(static_cast<std::uint8_t>(v >> 8));
  }
  // Low byte first: 0x01020304 goes out as 04 03 02 01, whatever the machine's own byte order.
  void u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) u8(static_cast<std::uint8_t>((v >> (8 * i)) & 0xff));
  }
  void f32(float v) { u32(std::bit_cast<std::uint32_t>(v)); }
  void bytes(std::span<const std::uint8_t> b) { out.insert(out.end(), b.begin(), b.end()); }

  std::vector<std::uint8_t> out;
};

}  // namespace

std::vector<std::uint8_t> write_pack(std::span<const Figure> figures, CountFields* fields) {
  Writer w;
  // Records the current end of the buffer as an offset, so it must run immediately before the
  // count it describes is written.
  const auto note32 = [&] {
    if (fields != nullptr) fields->u32.push_back(w.out.size());
  };
  const auto note8 = [&] {
    if (fields != nullptr) fields->u8.push_back(w.out.size());
  };
  for (char c : std::string_view("PPL1")) w.u8(static_cast<std::uint8_t>(c));
  note32();
  w.u32(static_cast<std::uint32_t>(figures.size()));
  for (const Figure& f : figures) {
    // Clipped to what one byte can hold, and the loop uses the same clipped value, so the count
    // matches the bytes that follow.
    const std::size_t name_len = std::min<std::size_t>(f.name.size(), 255);
    note8();
    w.u8(static_cast<std::uint8_t>(name_len));
    for (std::size_t i = 0; i < name_len; ++i) w.u8(static_cast<std::uint8_t>(f.name[i]));
    w.u8(f.kind);
    w.f32(f.height);
    // Neither the joints nor the spare bytes carry a count.
    for (const glm::vec3& j : f.joints) {
      w.f32(j.x);
      w.f32(j.y);
      w.f32(j.z);
    }
    w.bytes(f.spare);
    const std::size_t mesh_count = std::min<std::size_t>(f.meshes.size(), 255);
    note8();
    w.u8(static_cast<std::uint8_t>(mesh_count));
    for (std::size_t m = 0; m < mesh_count; ++m) {
      const Mesh& mesh = f.meshes[m];
      note32();
      w.u32(static_cast<std::uint32_t>(mesh.vertices.size()));
      note32();
      w.u32(static_cast<std::uint32_t>(mesh.indices.size()));
      for (const Vertex& v : mesh.vertices) {
        w.f32(v.pos.x);
        w.f32(v.pos.y);
        w.f32(v.pos.z);
        for (std::int8_t n : v.normal) w.u8(static_cast<std::uint8_t>(n));
        w.u8(0);
        w.u16(v.uv[0]);
        w.u16(v.uv[1]);
        for (std::uint8_t j : v.joints) w.u8(j);
        for (std::uint8_t wt : v.weights) w.u8(wt);
        w.u8(v.layer);
        w.u8(0);
        w.u8(0);
        w.u8(0);
      }
      for (std::uint16_t i : mesh.indices) w.u16(i);
      // Pads an odd index list to a multiple of four bytes: 3 indices take 6 bytes plus 2. The
      // stored count leaves the padding out.
      if (mesh.indices.size() % 2 == 1) w.u16(0);
    }
    for (const std::vector<std::uint8_t>* picture : {&f.body, &f.head, &f.hair}) {
      note32();
      w.u32(static_cast<std::uint32_t>(picture->size()));
      w.bytes(*picture);
    }
  }
  return std::move(w.out);
}

}  // namespace tarnis::people_gen
