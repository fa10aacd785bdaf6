/*
 * Checks how the pyrotechnics settings block and the PyroKind names read and write. Four switches
 * and values must be present in a block; the others fall back to defaults, which are pinned here
 * because old texts without those keys depend on them. A default-constructed record differs from
 * such a minimal text in the required fields, so both are checked.
 */
#include "project/effects_settings.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "record_checks.hpp"

namespace tarnis::project {
namespace {

using checks::message;
using checks::read_ok;

TEST(PyroSettings, RequiredKeysAloneGiveTheDefaults) {
  PyroSettings expected;
  expected.enabled = false;
  expected.auto_fire = true;
  expected.auto_place = false;
  expected.size = 10.0f;  // kept as read: the effects clamp it
  const PyroSettings read =
      read_ok<PyroSettings>(R"({"enabled": false, "auto_fire": true, "auto_place": false, "size": 10})");
  EXPECT_EQ(read, expected);
  EXPECT_EQ(read.matrix_count, 6u);
  EXPECT_EQ(read.matrix_grid, 5u);
  EXPECT_EQ(read.laser_front, 4u);
  EXPECT_EQ(read.laser_top, 2u);
  EXPECT_EQ(read.rig_max, 96u);
  EXPECT_TRUE(read.matrix_auto && read.laser_auto && read.rig_auto);
  EXPECT_EQ(checks::entries_of(read).size(), 12u);
  // In array form the order of the fields matters: the first four are the required ones, and the
  // tail may be left off.
  EXPECT_EQ(read_ok<PyroSettings>("[false, true, false, 10]"), expected);

  // A new project's block: effects on, no automatic firing, placement on.
  const PyroSettings fresh;
  EXPECT_TRUE(fresh.enabled && !fresh.auto_fire && fresh.auto_place);
  EXPECT_EQ(fresh.size, 1.0f);
  // The eight optional fields all leave their defaults here, so one that was not written would
  // read back as its default and fail. 4294967295 is the largest u32.
  PyroSettings changed;
  changed.matrix_auto = false;
  changed.matrix_count = 0;
  changed.matrix_grid = 12;
  changed.laser_auto = false;
  changed.laser_front = 40;
  changed.laser_top = 4294967295u;
  changed.rig_auto = false;
  changed.rig_max = 0;
  checks::expect_round_trip(changed);
}

TEST(PyroSettings, MalformedBlocksFail) {
  struct Case {
    const char* text;
    const char* message;
  };
  // An array of three is one short of the four required values, but the message names all twelve
  // fields. For u32, 1.0 is refused although its value is whole, and 4294967296 is one past the
  // largest.
  const Case cases[] = {
      {R"({"enabled": true, "auto_fire": true, "auto_place": true})", "missing field `size`"},
      {"[true, false, true]", "invalid length 3, expected struct PyroSettings with 12 elements"},
      {R"({"enabled": true, "auto_fire": true, "auto_place": true, "size": 1, "rig_max": 1.0})",
       "invalid type: floating point `1.0`, expected u32"},
      {R"({"enabled": true, "auto_fire": true, "auto_place": true, "size": 1, "laser_top": 4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
  };
  for (const Case& c : cases) EXPECT_EQ(message<PyroSettings>(c.text), c.message) << c.text;
}

TEST(PyroKind, NamesAreExact) {
  EXPECT_EQ(read_ok<PyroKind>(R"("Co2")"), PyroKind::Co2);
  // A variant without data may also be given as an object with the name as key and null as value.
  // Writing uses the bare string.
  EXPECT_EQ(read_ok<PyroKind>(R"({"Firework": null})"), PyroKind::Firework);
  EXPECT_EQ(message<PyroKind>(R"("CO2")"),
            "unknown variant `CO2`, expected one of `Spark`, `Co2`, `Flame`, `Confetti`, `Waterfall`, `Firework`");
  EXPECT_EQ(read_ok<std::optional<PyroKind>>("null"), std::nullopt);
  EXPECT_EQ(json::write_compact(PyroKind::Waterfall).value(), R"("Waterfall")");
}

}  // namespace
}  // namespace tarnis::project
