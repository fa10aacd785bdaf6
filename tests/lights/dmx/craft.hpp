#pragma once
// Art-Net and sACN datagrams written byte by byte from the protocols'
// layouts, for the tests and the benchmark (no captures).

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

namespace tarnis::lights::dmx::craft {

inline void put16be(std::vector<std::uint8_t>& p, std::size_t at, std::uint16_t v) {
  p[at] = static_cast<std::uint8_t>(v >> 8);
  p[at + 1] = static_cast<std::uint8_t>(v);
}

// ArtDmx carrying `data`; Length says `length` when given, else data's size.
inline std::vector<std::uint8_t> art_dmx(std::uint8_t net, std::uint8_t sub_uni, std::span<const std::uint8_t> data,
                                         std::optional<std::uint16_t> length = std::nullopt) {
  std::vector<std::uint8_t> p(18 + data.size(), 0);
  std::memcpy(p.data(), "Art-Net", 8);
  p[8] = 0x00;
  p[9] = 0x50;   // OpDmx, little-endian
  p[11] = 14;    // ProtVer
  p[12] = 1;     // Sequence
  p[14] = sub_uni;
  p[15] = net;
  put16be(p, 16, length.value_or(static_cast<std::uint16_t>(data.size())));
  std::copy(data.begin(), data.end(), p.begin() + 18);
  return p;
}

inline std::vector<std::uint8_t> art_poll(std::size_t size = 14) {
  std::vector<std::uint8_t> p(std::max<std::size_t>(size, 10), 0);
  std::memcpy(p.data(), "Art-Net", 8);
  p[8] = 0x00;
  p[9] = 0x20;  // OpPoll
  if (size >= 12) p[11] = 14;
  p.resize(size);
  return p;
}

struct SacnFields {
  std::uint16_t universe = 1;
  std::uint8_t priority = 100;
  std::uint8_t options = 0;
  std::uint8_t start_code = 0;
  std::optional<std::uint16_t> property_count;  // default: data size + 1
};

// An E1.31 data packet.
inline std::vector<std::uint8_t> sacn(const SacnFields& f, std::span<const std::uint8_t> data) {
  const std::size_t size = 126 + data.size();
  std::vector<std::uint8_t> p(size, 0);
  put16be(p, 0, 0x0010);  // preamble size
  std::memcpy(p.data() + 4, "ASC-E1.17\0\0\0", 12);
  put16be(p, 16, static_cast<std::uint16_t>(0x7000 | (size - 16)));
  p[21] = 0x04;  // root vector: E1.31 data
  for (int i = 0; i < 16; ++i) p[22 + i] = static_cast<std::uint8_t>(0xa0 + i);  // CID
  put16be(p, 38, static_cast<std::uint16_t>(0x7000 | (size - 38)));
  p[43] = 0x02;  // framing vector: DMP data
  std::memcpy(p.data() + 44, "crafted console", 15);
  p[108] = f.priority;
  p[111] = 7;  // sequence
  p[112] = f.options;
  put16be(p, 113, f.universe);
  put16be(p, 115, static_cast<std::uint16_t>(0x7000 | (size - 115)));
  p[117] = 0x02;  // DMP vector: set property
  p[118] = 0xa1;
  put16be(p, 121, 1);
  put16be(p, 123, f.property_count.value_or(static_cast<std::uint16_t>(data.size() + 1)));
  p[125] = f.start_code;
  std::copy(data.begin(), data.end(), p.begin() + 126);
  return p;
}

// `count` bytes of first, first + 1, ... (wrapping).
inline std::vector<std::uint8_t> ramp(std::size_t count, std::uint8_t first = 1) {
  std::vector<std::uint8_t> out(count);
  for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::uint8_t>(first + i);
  return out;
}

}  // namespace tarnis::lights::dmx::craft
