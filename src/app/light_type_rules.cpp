/*
 * Builds a fixture type's header text, applies kind changes and resets, bounds DMX values, and
 * keeps two caches that spare per-frame work. ChannelCounts recounts a type only when its channel
 * text changes, and the header takes that count to place the group's first and last fixture.
 * GroupTypeIndex compares the keys it kept and rebuilds its positions through light_type_rows when
 * one differs. Both caches return spans into their own vectors, so a span must not be held across
 * a later call.
 */
#include "app/light_type_rules.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "i18n/i18n.hpp"
#include "lights/fixture_types.hpp"

namespace tarnis::app {

namespace {

constexpr std::size_t kKinds = 10;

// In kind order, Spot to Laser.
constexpr std::array<std::string_view, kKinds> kShortLabels{
    "Spot", "Beam", "Wash", "PAR", "Bar", "Strobe", "Blinder", "Follow", "Matrix", "Laser",
};
constexpr std::array<std::uint32_t, kKinds> kCells{1, 1, 1, 1, 4, 1, 1, 1, 25, 1};

// A code past the tables falls back to entry 0, so a kind cast from a bad number cannot read
// outside them.
std::size_t kind_index(project::FixtureKind kind) {
  const auto code = static_cast<std::size_t>(kind);
  return code < kKinds ? code : 0;
}

void append_number(std::string& out, std::uint64_t value) { out += std::to_string(value); }

}  // namespace

std::string_view fixture_kind_short(project::FixtureKind kind) { return kShortLabels[kind_index(kind)]; }

std::string light_type_header(const project::TypeConfig& type, const lights::detect::FixtureGroup& group,
                              bool overlapping) {
  return light_type_header(type, group, overlapping, lights::footprint(type));
}

std::string light_type_header(const project::TypeConfig& type, const lights::detect::FixtureGroup& group,
                              bool overlapping, std::uint32_t channel_count) {
  lights::DmxStart first{1, 1};
  std::uint16_t last_universe = 1;
  // An empty group keeps U1.001; asking for fixture count - 1 would have no valid index there.
  if (group.count > 0) {
    first = lights::fixture_address(type, 0, channel_count);
    last_universe =
        group.count == 1 ? first.first : lights::fixture_address(type, group.count - 1, channel_count).first;
  }
  std::string out;
  out.reserve(group.name.size() + 64);
  if (overlapping) out += "⚠ ";
  if (!type.enabled) out += i18n::tr("(tắt) ");
  out += group.name;
  out += " ×";
  append_number(out, group.count);
  out += " · ";
  out += fixture_kind_short(type.kind);
  out += " · U";
  append_number(out, first.first);
  if (last_universe != first.first) {
    out += "–";
    append_number(out, last_universe);
  }
  out += '.';
  // Start addresses are 1..512: always three digits with leading zeros.
  const unsigned address = std::min<unsigned>(first.second, 999);
  // Address 37 gives '0', '3', '7'. The cap at 999 keeps the hundreds digit a single character.
  out += static_cast<char>('0' + address / 100);
  out += static_cast<char>('0' + address / 10 % 10);
  out += static_cast<char>('0' + address % 10);
  return out;
}

std::vector<LightTypeRow> light_type_rows(std::span<const lights::detect::FixtureGroup> groups,
                                          std::span<const project::TypeConfig> types,
                                          std::span<const std::string> overlapping) {
  // Keys are looked up once each instead of walking the types per group: a
  // project may hold hundreds of types.
  std::unordered_map<std::string_view, std::size_t> first_type;
  first_type.reserve(types.size());
  // try_emplace leaves an existing entry alone, so with duplicate keys the lowest position wins.
  // The map's views point into `types`, which outlives it.
  for (std::size_t t = 0; t < types.size(); ++t) first_type.try_emplace(types[t].key, t);
  const std::unordered_set<std::string_view> overlaps(overlapping.begin(), overlapping.end());

  std::vector<LightTypeRow> rows;
  rows.reserve(groups.size());
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const auto it = first_type.find(groups[g].key);
    if (it == first_type.end()) continue;
    rows.push_back({g, it->second, overlaps.contains(groups[g].key)});
  }
  return rows;
}

bool GroupTypeIndex::same_keys(std::span<const lights::detect::FixtureGroup> groups,
                               std::span<const project::TypeConfig> types) const {
  // Equal sizes are checked first because the loops below index both lists together. valid_ makes
  // the first call compute even when both lists are empty.
  if (!valid_ || group_keys_.size() != groups.size() || type_keys_.size() != types.size()) return false;
  for (std::size_t g = 0; g < groups.size(); ++g)
    if (group_keys_[g] != groups[g].key) return false;
  for (std::size_t t = 0; t < types.size(); ++t)
    if (type_keys_[t] != types[t].key) return false;
  return true;
}

std::span<const std::size_t> GroupTypeIndex::of(std::span<const lights::detect::FixtureGroup> groups,
                                                std::span<const project::TypeConfig> types) {
  if (same_keys(groups, types)) return type_of_group_;
  // types.size() marks a group without a type: with 2 types and a middle group that matches none,
  // the result may be {0, 2, 1}. A changed number of types forces a rebuild, so the marker never
  // goes stale.
  type_of_group_.assign(groups.size(), types.size());
  for (const LightTypeRow& row : light_type_rows(groups, types, {})) type_of_group_[row.group] = row.type;
  group_keys_.resize(groups.size());
  for (std::size_t g = 0; g < groups.size(); ++g) group_keys_[g] = groups[g].key;
  type_keys_.resize(types.size());
  for (std::size_t t = 0; t < types.size(); ++t) type_keys_[t] = types[t].key;
  valid_ = true;
  ++computed_;
  return type_of_group_;
}

std::uint32_t ChannelCounts::of(std::size_t slot, const project::TypeConfig& type) {
  if (slot >= entries_.size()) entries_.resize(slot + 1);
  Entry& e = entries_[slot];
  // `known` tells a slot never counted from one whose text is empty. Only the text is compared, so
  // the count must depend on nothing else in the type.
  if (!e.known || e.text != type.channels) {
    e.count = lights::footprint(type);
    e.text = type.channels;
    e.known = true;
    ++counted_;
  }
  return e.count;
}

std::span<const std::uint32_t> ChannelCounts::of_all(std::span<const project::TypeConfig> types) {
  all_.resize(types.size());
  // Slots are positions: removing the first of three types shifts the others down, and each is
  // recounted if its text differs from what the slot held.
  for (std::size_t t = 0; t < types.size(); ++t) all_[t] = of(t, types[t]);
  // A type removed from the end leaves no text behind to compare with.
  if (entries_.size() > types.size()) entries_.resize(types.size());
  return all_;
}

std::uint32_t kind_cells(project::FixtureKind kind) { return kCells[kind_index(kind)]; }

bool change_kind(project::TypeConfig& type, project::FixtureKind kind) {
  // Picking the current kind again must not overwrite the angle, zoom, output or channels the user
  // has edited.
  if (type.kind == kind) return false;
  const lights::KindDefaults d = lights::kind_defaults(kind);
  type.kind = kind;
  type.angle = d.angle;
  type.zoom = d.zoom;
  type.flux = d.flux;
  type.channels = d.channels;
  type.cells = kind_cells(kind);
  return true;
}

project::TypeConfig type_defaults(const project::TypeConfig& type, const lights::detect::FixtureGroup& group) {
  // Everything but the three patch fields copied below comes from the group's defaults, so other
  // edits are lost.
  project::TypeConfig fresh = lights::default_for_group(group);
  fresh.universe = type.universe;
  fresh.address = type.address;
  fresh.patch = type.patch;
  return fresh;
}

// "par#2" gives "par"; without a '#', find returns npos and substr keeps the whole key. The result
// is a view into `key`.
std::string_view not_light_name(std::string_view key) { return key.substr(0, key.find('#')); }

bool can_drop_as_not_light(std::string_view key) { return !key.starts_with("__vlm"); }

void toggle_test_light(std::optional<std::string>& test_key, std::string_view key) {
  if (test_key && *test_key == key) {
    test_key.reset();
  } else {
    test_key = std::string(key);
  }
}

std::uint16_t address_limit(std::uint32_t channel_count) {
  const std::uint32_t n = std::max<std::uint32_t>(channel_count, 1);
  // With 16 channels the last start is 513 - 16 = 497, filling 497 to 512. The test for 512 or
  // more also keeps the unsigned subtraction from wrapping.
  return n >= 512 ? 1 : static_cast<std::uint16_t>(513 - n);
}

std::uint16_t dmx_field_value(float value, std::uint16_t lo, std::uint16_t hi) {
  // Written as a negated comparison because every comparison with NaN is false. Both bounds are
  // tested before rounding, so lround only sees values that fit: in 1..497, 0.4 gives 1 and 496.6
  // gives 497.
  if (!(value >= static_cast<float>(lo))) return lo;  // NaN too
  if (value >= static_cast<float>(hi)) return hi;
  return static_cast<std::uint16_t>(std::lround(value));
}

}  // namespace tarnis::app
