/*
 * Builds the JSON tables for fixture types and the three enumerations they use. The record's table
 * reaches the enumeration tables through its members' types, so a saved type stores kind, aim and
 * laser colour as names instead of numbers.
 */
#include "project/fixture_types.hpp"

#include "project/json_desc.hpp"

namespace tarnis::project {

const json::TypeDesc& json_type(json::Tag<FixtureKind>) {
  // The number of names is not compared with the enumerators, so a new kind needs its name added
  // here at the same position.
  static const json::TypeDesc desc = json::enumeration<FixtureKind>(
      "FixtureKind", {"Spot", "Beam", "Wash", "Par", "Batten", "Strobe", "Blinder", "Follow", "Matrix", "Laser"});
  return desc;
}

const json::TypeDesc& json_type(json::Tag<AimMode>) {
  static const json::TypeDesc desc = json::enumeration<AimMode>(
      "AimMode", {"Auto", "Stage", "Audience", "Up", "Down", "Mount", "MountReverse", "Lens"});
  return desc;
}

const json::TypeDesc& json_type(json::Tag<LaserColor>) {
  static const json::TypeDesc desc = json::enumeration<LaserColor>("LaserColor", {"Rgb", "Green", "Red", "Blue"});
  return desc;
}

const json::TypeDesc& json_type(json::Tag<TypeConfig>) {
  // This order is the written key order and the element order of the array form. An absent patch
  // reads as an empty list, power_w as 5 and laser_color as Rgb; without any other key the read
  // fails.
  static const json::TypeDesc desc = json::record<TypeConfig>("TypeConfig", {
      json::required<&TypeConfig::key>("key"),
      json::required<&TypeConfig::name>("name"),
      json::required<&TypeConfig::kind>("kind"),
      json::required<&TypeConfig::enabled>("enabled"),
      json::required<&TypeConfig::angle>("angle"),
      json::required<&TypeConfig::zoom>("zoom"),
      json::required<&TypeConfig::flux>("flux"),
      json::required<&TypeConfig::color>("color"),
      json::required<&TypeConfig::aim>("aim"),
      json::required<&TypeConfig::flip_mount>("flip_mount"),
      json::required<&TypeConfig::channels>("channels"),
      json::required<&TypeConfig::pan_range>("pan_range"),
      json::required<&TypeConfig::tilt_range>("tilt_range"),
      json::required<&TypeConfig::invert_pan>("invert_pan"),
      json::required<&TypeConfig::invert_tilt>("invert_tilt"),
      json::required<&TypeConfig::cells>("cells"),
      json::required<&TypeConfig::universe>("universe"),
      json::required<&TypeConfig::address>("address"),
      json::with_default<&TypeConfig::patch>("patch"),
      json::with_default<&TypeConfig::power_w>("power_w", 5.0f),
      json::with_default<&TypeConfig::laser_color>("laser_color", LaserColor::Rgb),
  });
  return desc;
}

}  // namespace tarnis::project
