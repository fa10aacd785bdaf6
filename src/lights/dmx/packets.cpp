#include "lights/dmx/packets.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "lights/dmx/store.hpp"

namespace tarnis::lights::dmx {

namespace {

constexpr std::uint8_t kArtnetId[8] = {'A', 'r', 't', '-', 'N', 'e', 't', 0};
constexpr std::uint8_t kAcnId[12] = {'A', 'S', 'C', '-', 'E', '1', '.', '1', '7', 0, 0, 0};

std::uint16_t be16(std::span<const std::uint8_t> d, std::size_t at) {
  return static_cast<std::uint16_t>((d[at] << 8) | d[at + 1]);
}
std::uint32_t be32(std::span<const std::uint8_t> d, std::size_t at) {
  return (std::uint32_t{d[at]} << 24) | (std::uint32_t{d[at + 1]} << 16) | (std::uint32_t{d[at + 2]} << 8) |
         d[at + 3];
}

void put_text(PollReply& reply, std::size_t at, std::size_t field, std::string_view text) {
  std::memcpy(reply.data() + at, text.data(), std::min(text.size(), field - 1));  // the rest stays zero
}

void put_address(PollReply& reply, std::size_t at, std::uint32_t address) {
  reply[at] = static_cast<std::uint8_t>(address >> 24);
  reply[at + 1] = static_cast<std::uint8_t>(address >> 16);
  reply[at + 2] = static_cast<std::uint8_t>(address >> 8);
  reply[at + 3] = static_cast<std::uint8_t>(address);
}

}  // namespace

ArtnetPacket parse_artnet(std::span<const std::uint8_t> datagram) {
  if (datagram.size() < 10 || std::memcmp(datagram.data(), kArtnetId, sizeof kArtnetId) != 0) return {};
  const std::uint16_t opcode = static_cast<std::uint16_t>(datagram[8] | (datagram[9] << 8));
  if (opcode == kOpPoll) return ArtPoll{};
  if (opcode != kOpDmx || datagram.size() < 18) return {};
  const std::uint8_t sub_uni = datagram[14];
  const std::uint8_t net = datagram[15];
  // A datagram that carries no data, or whose Length says none, is no DMX:
  // it changes no channel, so it must not make its sender a console either.
  // Odd lengths and lengths past 512 are kept as the count below reads them,
  // since senders that write them exist and their channels are real.
  const std::size_t length = be16(datagram, 16);
  const std::size_t count = std::min({length, kUniverseBytes, datagram.size() - 18});
  if (count == 0) return {};
  return ArtDmx{static_cast<std::uint16_t>(((net & 0x7f) << 8) | sub_uni), datagram.subspan(18, count)};
}

std::optional<SacnDmx> parse_sacn(std::span<const std::uint8_t> datagram) {
  if (datagram.size() < 126) return std::nullopt;
  if (std::memcmp(datagram.data() + 4, kAcnId, sizeof kAcnId) != 0) return std::nullopt;
  if (be32(datagram, 18) != 0x00000004 || be32(datagram, 40) != 0x00000002) return std::nullopt;
  const std::uint8_t options = datagram[112];
  if (options & 0x80) return std::nullopt;  // preview data: not for show output
  if (datagram[117] != 0x02) return std::nullopt;
  const std::size_t values = be16(datagram, 123);
  if (values == 0 || datagram[125] != 0) return std::nullopt;
  SacnDmx packet;
  packet.universe = be16(datagram, 113);
  packet.priority = datagram[108];
  packet.terminated = (options & 0x40) != 0;
  packet.data = datagram.subspan(126, std::min({values - 1, datagram.size() - 126, kUniverseBytes}));
  return packet;
}

std::vector<std::uint16_t> poll_reply_universes(std::span<const std::uint16_t> wanted) {
  if (wanted.empty()) return {1};
  return {wanted.begin(), wanted.begin() + static_cast<std::ptrdiff_t>(std::min(wanted.size(), kMaxPollReplies))};
}

PollReply build_poll_reply(std::uint32_t local_address, std::uint16_t universe, bool from_zero, std::size_t index) {
  const std::uint16_t n = from_zero ? static_cast<std::uint16_t>(universe == 0 ? 0 : universe - 1) : universe;
  PollReply reply{};
  std::memcpy(reply.data(), kArtnetId, sizeof kArtnetId);
  reply[8] = kOpPollReply & 0xff;
  reply[9] = kOpPollReply >> 8;
  put_address(reply, 10, local_address);
  reply[14] = ARTNET_PORT & 0xff;
  reply[15] = ARTNET_PORT >> 8;
  reply[17] = 1;  // VersInfoL
  reply[18] = static_cast<std::uint8_t>((n >> 8) & 0x7f);
  reply[19] = static_cast<std::uint8_t>((n >> 4) & 0x0f);
  reply[21] = 0xff;  // Oem low byte
  reply[23] = 0xd0;  // Status1
  put_text(reply, 26, 18, "VelmoraStage");
  put_text(reply, 44, 64, "Velmora Stage - stage light & LED previsualiser");
  put_text(reply, 108, 64, "#0001 [0001] VelmoraStage OK");
  reply[173] = 1;     // NumPortsLo
  reply[174] = 0x80;  // port 1 outputs DMX512 from the network
  reply[182] = 0x80;  // GoodOutputA: data being sent
  reply[190] = static_cast<std::uint8_t>(n & 0x0f);
  put_address(reply, 207, local_address);  // BindIp
  reply[211] = static_cast<std::uint8_t>(std::min<std::size_t>(index, 255));
  reply[212] = 0x0c;  // Status2: DHCP capable, 15-bit port-address
  return reply;
}

}  // namespace tarnis::lights::dmx
