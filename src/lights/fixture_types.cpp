/*
 * Turns a type's channel count into DMX start addresses and fills in a complete type for a newly
 * detected group. The list route and the single-index route apply the same clamping and the same
 * spill into the next universe, so a change to one has to be made in the other or they disagree.
 * New types take their optics and channels from a constant table indexed by kind code, then power,
 * cells and laser colour from hints in the group's name. No state is kept between calls.
 */
#include "lights/fixture_types.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "lights/channels.hpp"
#include "lights/detect.hpp"
#include "lights/name_hints.hpp"

namespace tarnis::lights {

namespace {

// The kind-dependent part of a new type, in kind order.
struct KindRow {
  float zoom_min;
  float zoom_max;
  float angle;
  float flux;
  glm::vec3 color;  // sRGB 0..1
  const char* channels;
};

constexpr const char* kHeadChannels =
    "pan, pan_fine, tilt, tilt_fine, speed, dimmer, strobe, color_wheel, gobo, prism, focus, zoom";

// The row index is the kind code, so rows have to follow the order of FixtureKind: a row put in
// the middle would shift the defaults of the kinds after it. Equal zoom limits leave a kind no
// zoom range.
const std::array<KindRow, 10> kKindDefaults{{
    {5.0F, 40.0F, 14.0F, 1.0F, {1.0F, 1.0F, 1.0F}, kHeadChannels},   // Spot
    {2.0F, 8.0F, 3.5F, 0.7F, {1.0F, 1.0F, 1.0F}, kHeadChannels},     // Beam
    {8.0F, 50.0F, 22.0F, 0.7F, {1.0F, 1.0F, 1.0F},
     "pan, pan_fine, tilt, tilt_fine, speed, dimmer, strobe, red, green, blue, white, zoom"},  // Wash
    {25.0F, 25.0F, 25.0F, 0.35F, {1.0F, 1.0F, 1.0F}, "dimmer, red, green, blue, white, strobe"},  // Par
    {4.0F, 45.0F, 10.0F, 0.45F, {1.0F, 1.0F, 1.0F}, "tilt, dimmer, strobe, red, green, blue, white, zoom"},  // Batten
    {110.0F, 110.0F, 110.0F, 3.0F, {0.95F, 0.97F, 1.0F}, "dimmer, strobe"},  // Strobe
    {50.0F, 50.0F, 50.0F, 1.6F, {1.0F, 0.72F, 0.42F}, "dimmer"},             // Blinder
    {3.0F, 12.0F, 6.0F, 1.2F, {1.0F, 0.97F, 0.92F}, "dimmer"},               // Follow
    {30.0F, 30.0F, 30.0F, 1.2F, {1.0F, 0.72F, 0.42F}, "dimmer, strobe"},     // Matrix
    {0.2F, 0.2F, 0.2F, 1.0F, {1.0F, 1.0F, 1.0F}, "dimmer, red, green, blue"},  // Laser
}};

std::uint16_t clamp_universe(std::uint16_t u) { return std::clamp<std::uint16_t>(u, 1, kLastUniverse); }

}  // namespace

std::uint32_t footprint(const project::TypeConfig& type) {
  std::uint32_t count = 0;
  ChannelIter it(type.channels);
  while (it.next()) ++count;
  return std::max<std::uint32_t>(count, 1);
}

// Past 512 channels the unsigned subtraction would wrap, hence the separate 1. A 12-channel type
// may start as late as 513 - 12 = 501 and then fills 501 to 512.
std::uint16_t last_address(const project::TypeConfig& type) {
  const std::uint32_t used = footprint(type);
  return used >= 512 ? 1 : static_cast<std::uint16_t>(513 - used);
}

project::TypeConfig default_for_group(const detect::FixtureGroup& group) {
  // Codes such as kNotALight (255) become Spot before the cast, so that t.kind itself is valid;
  // the fallback inside kind_defaults would cover only the optics and channels.
  const std::uint8_t code = group.kind < kKindDefaults.size() ? group.kind : detect::kind_code::kSpot;
  const KindDefaults d = kind_defaults(static_cast<project::FixtureKind>(code));
  project::TypeConfig t;
  t.key = group.key;
  t.name = group.name;
  t.kind = static_cast<project::FixtureKind>(code);
  t.enabled = true;
  t.angle = d.angle;
  t.zoom = d.zoom;
  t.flux = d.flux;
  t.color = d.color;
  t.aim = project::AimMode::Auto;
  t.flip_mount = false;
  t.channels = d.channels;
  t.pan_range = 540.0F;
  t.tilt_range = 270.0F;
  t.invert_pan = false;
  t.invert_tilt = false;
  if (t.kind == project::FixtureKind::Batten) {
    t.cells = 4;
  } else if (t.kind == project::FixtureKind::Matrix) {
    const std::optional<std::uint32_t> n = grid_from_name(group.name);
    // "4x4" in the name gives 4 and so 16 cells; without a square grid in the name it is 25.
    t.cells = n ? *n * *n : 25;
  } else {
    t.cells = 1;
  }
  t.universe = 1;
  t.address = 1;
  t.patch.clear();
  t.power_w = power_from_name(group.name).value_or(5.0F);
  t.laser_color =
      t.kind == project::FixtureKind::Laser ? laser_color_from_name(group.name) : project::LaserColor::Rgb;
  return t;
}

std::vector<DmxStart> fixture_addresses(const project::TypeConfig& type, std::size_t count) {
  return fixture_addresses(type, count, footprint(type));
}

std::vector<DmxStart> fixture_addresses(const project::TypeConfig& type, std::size_t count,
                                        std::uint32_t channel_count) {
  // A step of 0 would start each unpatched fixture on top of the one before it.
  const std::uint32_t step = std::max<std::uint32_t>(channel_count, 1);
  const std::uint16_t last = step >= 512 ? 1 : static_cast<std::uint16_t>(513 - step);
  const auto clamp = [&](DmxStart s) {
    return DmxStart{clamp_universe(s.first), std::clamp<std::uint16_t>(s.second, 1, last)};
  };

  std::vector<DmxStart> starts;
  // Only the reservation is capped, so a huge count does not claim its memory up front; the list
  // still grows to count entries.
  starts.reserve(std::min<std::size_t>(count, 1 << 20));
  for (std::size_t i = 0; i < count; ++i) {
    if (i < type.patch.size()) {
      starts.push_back(clamp(type.patch[i]));
    } else if (i == 0) {
      starts.push_back(clamp({type.universe, type.address}));
    } else {
      const auto [universe, address] = starts.back();
      // Summed in 64 bits so that a huge step cannot wrap round to a low address. With 12 channels
      // from address 1, fixture 41 starts at 493; the next would be 505, past 501, and moves on.
      const std::uint64_t next = std::min<std::uint64_t>(std::uint64_t{address} + step, 65535);
      if (next > last) {
        // In the last universe the number stays and the address returns to 1, so starts there can
        // repeat.
        starts.push_back({static_cast<std::uint16_t>(std::min<std::uint32_t>(universe + 1U, kLastUniverse)), 1});
      } else {
        starts.push_back({universe, static_cast<std::uint16_t>(next)});
      }
    }
  }
  return starts;
}

DmxStart fixture_address(const project::TypeConfig& type, std::uint64_t index) {
  return fixture_address(type, index, footprint(type));
}

// The walk of fixture_addresses counted instead of stepped: from the last
// explicit start, fixtures fill the rest of that universe, then whole
// universes of the same size from address 1, and the last universe takes
// every fixture past it.
DmxStart fixture_address(const project::TypeConfig& type, std::uint64_t index, std::uint32_t channel_count) {
  const std::uint64_t step = std::max<std::uint32_t>(channel_count, 1);
  const std::uint16_t last = step >= 512 ? 1 : static_cast<std::uint16_t>(513 - step);
  const auto clamp = [&](DmxStart s) {
    return DmxStart{clamp_universe(s.first), std::clamp<std::uint16_t>(s.second, 1, last)};
  };
  if (index < type.patch.size()) return clamp(type.patch[static_cast<std::size_t>(index)]);
  // Counting resumes from the last patch entry or, without a patch, from the type's own start as
  // fixture 0.
  const std::uint64_t base = type.patch.empty() ? 0 : type.patch.size() - 1;
  const auto [universe, address] = type.patch.empty() ? clamp({type.universe, type.address}) : clamp(type.patch.back());
  const std::uint64_t after = index - base;
  // Both values are clamped, so last is not below address. From 400 with 12 channels, (501 - 400)
  // / 12 + 1 = 9 fixtures fit, the ninth at 496.
  const std::uint64_t in_first = (last - address) / step + 1;
  if (after < in_first) return {universe, static_cast<std::uint16_t>(address + after * step)};
  const std::uint64_t per_universe = (last - 1U) / step + 1;
  const std::uint64_t rest = after - in_first;
  // Index 100 with 12 channels from 1/1 and no patch: 42 fit in the first universe, rest is 58,
  // ahead is 58 / 42 + 1 = 2, which gives universe 3, address 1 + 16 * 12 = 193.
  const std::uint64_t ahead = rest / per_universe + 1;
  const std::uint64_t room = kLastUniverse - universe;
  const auto next = static_cast<std::uint16_t>(universe + std::min(ahead, room));
  return {next, static_cast<std::uint16_t>(1 + (rest % per_universe) * step)};
}

KindDefaults kind_defaults(project::FixtureKind kind) {
  const auto code = static_cast<std::size_t>(kind);
  const KindRow& d = kKindDefaults[code < kKindDefaults.size() ? code : 0];
  return KindDefaults{d.angle, {d.zoom_min, d.zoom_max}, d.flux, d.color, d.channels};
}

}  // namespace tarnis::lights
