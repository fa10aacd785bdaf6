/*
 * Checks the JSON form of one fixture type's configuration and of its three enumerations. A fully
 * filled sample is written, then keys are dropped, values replaced or the array form cut short,
 * and the result is read again. This shows which fields are required, what the rest default to,
 * and that reading checks a value's JSON type and integer width but not whether it makes sense for
 * a fixture.
 */
#include "project/fixture_types.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "project/json.hpp"
#include "record_checks.hpp"

namespace tarnis::project {
namespace {

// These 18 of the 21 fields have no default. The remaining three, patch, power_w and laser_color,
// may be absent.
const std::vector<std::string_view> kRequired = {
    "key", "name", "kind", "enabled", "angle", "zoom", "flux", "color", "aim", "flip_mount", "channels",
    "pan_range", "tilt_range", "invert_pan", "invert_tilt", "cells", "universe", "address"};

const std::vector<std::string> kKinds = {"Spot",   "Beam",    "Wash",   "Par",    "Batten",
                                         "Strobe", "Blinder", "Follow", "Matrix", "Laser"};

// The three optional fields are set away from their defaults here, so the tests can tell a value
// that was read from one that was filled in. 65535 in the patch is the largest u16.
TypeConfig sample_type() {
  TypeConfig t;
  t.key = "Sharpy Plus#2";
  t.name = "Beam 330";
  t.kind = FixtureKind::Beam;
  t.enabled = true;
  t.angle = 3.5f;
  t.zoom = {2.0f, 42.0f};
  t.flux = 1.25f;
  t.color = {1.0f, 0.9f, 0.8f};
  t.aim = AimMode::MountReverse;
  t.flip_mount = true;
  t.channels = "pan,pan_fine,tilt,tilt_fine,dimmer,shutter,color";
  t.pan_range = 540.0f;
  t.tilt_range = 270.0f;
  t.invert_pan = true;
  t.invert_tilt = false;
  t.cells = 1;
  t.universe = 3;
  t.address = 401;
  t.patch = {{1, 1}, {65535, 17}};
  t.power_w = 0.5f;
  t.laser_color = LaserColor::Blue;
  return t;
}

TEST(TypeConfig, RoundTripsAndNamesMissingKeys) {
  const TypeConfig t = sample_type();
  EXPECT_EQ(checks::round_trip(t), t);
  const std::string text = checks::pretty(t);
  EXPECT_NE(text.find("\"patch\": [\n    [\n      1,\n      1\n    ],\n    [\n      65535,\n      17\n    ]\n  ],"),
            std::string::npos)
      << text;
  checks::expect_required_keys(t, kRequired);
  // With two keys gone, the error names the one that comes first in the record, not the one listed
  // first here.
  EXPECT_EQ(checks::message<TypeConfig>(checks::drop_keys(text, {"channels", "name"})),
            "missing field `name`");
}

TEST(TypeConfig, OnlyTheRequiredKeysReadWithDefaults) {
  TypeConfig t = sample_type();
  const std::string only_required = checks::drop_keys(checks::pretty(t), {"patch", "power_w", "laser_color"});
  TypeConfig expected = t;
  expected.patch.clear();
  expected.power_w = 5.0f;
  expected.laser_color = LaserColor::Rgb;
  EXPECT_EQ(json::read_value<TypeConfig>(only_required).value(), expected);
  // Defaults are written out in full, so reading and saving an older text adds the three keys. The
  // whole number 5 gets a ".0" because the field is a float.
  const std::string rewritten = checks::pretty(expected);
  EXPECT_NE(rewritten.find("\"patch\": [],\n  \"power_w\": 5.0,\n  \"laser_color\": \"Rgb\"\n}"), std::string::npos)
      << rewritten;

  // The array form needs the first 18 values.
  EXPECT_EQ(json::read_value<TypeConfig>(checks::array_of_first(t, 18)).value(), expected);
  EXPECT_EQ(json::read_value<TypeConfig>(checks::array_of_first(t, 21)).value(), t);
  // One value short of the required 18. The message still counts the 21 fields, including those
  // that may be absent.
  EXPECT_EQ(checks::message<TypeConfig>(checks::array_of_first(t, 17)),
            "invalid length 17, expected struct TypeConfig with 21 elements");
}

// The sample as compact text with one value swapped. The value is pasted as raw JSON, so a string
// must bring its own quotes, as in "\"Par\"".
std::string type_with(const std::string& key, const std::string& value) {
  return checks::replace_value(json::write_compact(sample_type()).value(), key, value);
}

TEST(TypeConfig, ValuesAreCheckedOnlyForTheirKind) {
  struct Case {
    std::string key, value, message;
  };
  // Integers fail when they leave the field's width: 70000 is above 65535 for u16, and 4294967296
  // is one past u32. In patch a pair with one number fails by length, and one with three fails on
  // the extra element. Enumeration names must match in case, so PAR is not Par.
  const Case cases[] = {
      {"universe", "70000", "invalid value: integer `70000`, expected u16"},
      {"address", "-1", "invalid value: integer `-1`, expected u16"},
      {"cells", "4294967296", "invalid value: integer `4294967296`, expected u32"},
      {"patch", "[[1]]", "invalid length 1, expected a tuple of size 2"},
      {"patch", "[[1, 2, 3]]", "trailing characters"},
      {"patch", "[[1, 70000]]", "invalid value: integer `70000`, expected u16"},
      {"zoom", "[10]", "invalid length 1, expected an array of length 2"},
      {"color", "[1, 1]", "invalid length 2, expected a sequence of 3 f32 values"},
      {"kind", "\"PAR\"", checks::unknown_variant("PAR", kKinds)},
      {"aim", "\"Front\"", "unknown variant `Front`, expected one of `Auto`, `Stage`, `Audience`, `Up`, `Down`, "
                            "`Mount`, `MountReverse`, `Lens`"},
      {"laser_color", "\"White\"", "unknown variant `White`, expected one of `Rgb`, `Green`, `Red`, `Blue`"},
  };
  for (const Case& c : cases) {
    auto read = json::read_value<TypeConfig>(type_with(c.key, c.value));
    ASSERT_FALSE(read.ok()) << c.key << " " << c.value;
    EXPECT_EQ(read.error().message, c.message) << c.value;
  }
  // Outside what the type editor offers, but kept as read.
  auto odd = json::read_value<TypeConfig>(type_with("universe", "0"));
  // The width of the integer is the one limit here: universe 0 and address 600 both fit u16 and
  // come back unchanged, so code that uses them has to cope with such values.
  EXPECT_EQ(odd->universe, 0u);
  EXPECT_EQ(json::read_value<TypeConfig>(type_with("address", "600"))->address, 600u);
  EXPECT_EQ(json::read_value<TypeConfig>(type_with("kind", "\"Par\""))->kind, FixtureKind::Par);
  EXPECT_EQ(json::read_value<TypeConfig>(type_with("angle", "90"))->angle, 90.0f);
}

TEST(TypeConfig, EnumerationsReadAndWriteTheirNames) {
  checks::expect_unit_enum<FixtureKind>(kKinds);
  // Par is fourth in the list, hence 3 counting from zero. Inserting a kind before it would shift
  // the number and fail here.
  EXPECT_EQ(static_cast<int>(FixtureKind::Par), 3);
  checks::expect_unit_enum<AimMode>({"Auto", "Stage", "Audience", "Up", "Down", "Mount", "MountReverse", "Lens"});
  checks::expect_unit_enum<LaserColor>({"Rgb", "Green", "Red", "Blue"});
}

}  // namespace
}  // namespace tarnis::project
