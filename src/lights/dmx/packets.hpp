#pragma once
// Art-Net and sACN (E1.31) datagrams: what the listeners accept and the
// ArtPollReply they answer with. Pure functions over bytes, shared by the
// listeners, the tests and the benchmark.
//
// Every length a header states counts only up to the bytes received: a
// datagram that claims more data than it carries yields what it carries,
// never more than 512 bytes. Anything malformed parses to nothing; an
// ArtDmx that yields no data byte is malformed.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

namespace tarnis::lights::dmx {

inline constexpr std::uint16_t ARTNET_PORT = 6454;
inline constexpr std::uint16_t SACN_PORT = 5568;
// Receive buffers: longer datagrams are cut to these sizes.
inline constexpr std::size_t kArtnetBufferBytes = 2048;
inline constexpr std::size_t kSacnBufferBytes = 1500;

inline constexpr std::uint16_t kOpDmx = 0x5000;
inline constexpr std::uint16_t kOpPoll = 0x2000;
inline constexpr std::uint16_t kOpPollReply = 0x2100;

// ArtDmx: the 15-bit port-address (Net's top bit ignored) and its data.
struct ArtDmx {
  std::uint16_t port_address = 0;
  std::span<const std::uint8_t> data;  // into the datagram, at most 512 bytes
};
struct ArtPoll {};
// Nothing (monostate) for foreign, short or other Art-Net datagrams.
using ArtnetPacket = std::variant<std::monostate, ArtDmx, ArtPoll>;
ArtnetPacket parse_artnet(std::span<const std::uint8_t> datagram);

// The universe a port-address stands for: one more when numbering from zero
// (16-bit arithmetic).
constexpr std::uint16_t artnet_universe(std::uint16_t port_address, bool from_zero) {
  return static_cast<std::uint16_t>(from_zero ? port_address + 1 : port_address);
}

// An E1.31 data packet with DMX start code 0.
struct SacnDmx {
  std::uint16_t universe = 0;
  std::uint8_t priority = 0;  // as sent, not clamped
  // Stream_Terminated: the sender leaves the universe; the data mean nothing.
  bool terminated = false;
  std::span<const std::uint8_t> data;  // into the datagram, at most 512 bytes
};
// Nothing for anything else, preview data included.
std::optional<SacnDmx> parse_sacn(std::span<const std::uint8_t> datagram);

// ArtPollReply, one per answered universe.
inline constexpr std::size_t kPollReplyBytes = 239;
inline constexpr std::size_t kMaxPollReplies = 64;
using PollReply = std::array<std::uint8_t, kPollReplyBytes>;

// The universes one poll is answered for: the first 64 wanted, in order, or
// universe 1 alone when nothing is wanted.
std::vector<std::uint16_t> poll_reply_universes(std::span<const std::uint16_t> wanted);

// The reply for `universe`, the `index`-th of its poll (from 1; BindIndex
// stays at 255 beyond), advertising `local_address` (host order) as the node.
PollReply build_poll_reply(std::uint32_t local_address, std::uint16_t universe, bool from_zero, std::size_t index);

}  // namespace tarnis::lights::dmx
