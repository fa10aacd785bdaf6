/*
 * Pins down how the lighting settings of a project are stored as JSON: which keys are written,
 * which may be left out, and what error a bad value gives. One sample, whose values differ from
 * the defaults, is written to text, cut down or altered by the record check helpers, and read
 * back. Because the sample differs from a new project, a default that appears after reading must
 * have been filled in by the reader. The tests share that sample and the two lists of required
 * keys.
 */
#include "project/lights_config.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "project/json.hpp"
#include "record_checks.hpp"

namespace tarnis::project {
namespace {

// Twelve of the fourteen keys; not_lights and forced are the two that may be absent. A new field
// without a default belongs here, and the counts of 14 below change with it.
const std::vector<std::string_view> kLightsRequired = {
    "enabled", "source", "haze", "beam_gain", "surface_gain", "glow_gain", "max_surface", "artnet", "sacn",
    "artnet_from_zero", "fx", "types"};
// Ten of the seventeen keys of fx. The other seven are dropped together in RequiredKeysAndDefaults
// to see their defaults.
const std::vector<std::string_view> kEffectsRequired = {
    "color", "single", "movement", "dimmer", "bpm", "size", "strobes", "blinders", "follow", "level"};

// Every field away from a new project's value.
LightsConfig edited_lights() {
  // The four override fields of fx are not set here, since OverridesStayInMemory compares a reread
  // document with this value.
  LightsConfig c;
  c.enabled = false;
  c.source = LightSource::Off;
  c.haze = 1.5f;
  c.beam_gain = 4.0f;
  c.surface_gain = 0.0f;
  c.glow_gain = 2.5f;
  c.max_surface = 4294967295u;
  c.artnet = false;
  c.sacn = false;
  c.artnet_from_zero = false;
  Effects& fx = c.fx;
  fx.program = FxLook{14};
  fx.auto_bars = 0;
  fx.color = ColorMode::White;
  fx.single = {1.0f, 0.0f, 0.5f};
  fx.movement = Movement::Alternate;
  fx.dimmer = DimmerMode::Breathe;
  fx.bpm = 0.0f;
  fx.size = 70.0f;
  fx.strobes = fx.blinders = true;
  fx.follow = false;
  fx.level = 0.5f;
  fx.lasers = false;
  fx.gobo = 20;
  fx.prism = 8;
  fx.beam_prism = 255;
  fx.frost = 1.0f;
  // A repeated name and one with outer spaces must come back as they are: the list is neither made
  // unique nor trimmed.
  c.not_lights = {"Truss 3m", "Truss 3m", " Speaker "};
  c.forced = {{"Moving Head A", FixtureKind::Spot}, {"Ray", FixtureKind::Laser}};
  TypeConfig t;
  t.key = "Ray";
  t.name = "Laser 5W";
  t.kind = FixtureKind::Laser;
  t.channels = "mode,pattern";
  c.types = {t, t};
  return c;
}

TEST(LightsConfig, NewProjectValuesRoundTripWithEveryKey) {
  const LightsConfig fresh;
  EXPECT_TRUE(fresh.enabled);
  EXPECT_EQ(fresh.source, LightSource::Auto);
  EXPECT_EQ(fresh.max_surface, 64u);
  EXPECT_EQ(fresh.fx.program, FxProgram(FxAuto{}));
  EXPECT_EQ(fresh.fx.auto_bars, 8u);
  EXPECT_EQ(fresh.fx.movement, Movement::Fan);
  EXPECT_EQ(fresh.fx.bpm, 120.0f);
  EXPECT_TRUE(fresh.types.empty());
  const std::string text = checks::pretty(fresh);
  EXPECT_EQ(checks::entry_values(json::write_compact(fresh).value()).size(), 14u);
  EXPECT_EQ(checks::entry_values(json::write_compact(fresh.fx).value()).size(), 17u);
  EXPECT_NE(text.find("\"fx\": {\n    \"program\": \"Auto\",\n    \"auto_bars\": 8,\n    \"color\": \"Comp\",\n"
                      "    \"single\": [\n      0.2,\n      0.45,\n      1.0\n    ],"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\"not_lights\": [],\n  \"forced\": [],\n  \"types\": []\n}"), std::string::npos) << text;
  EXPECT_EQ(checks::round_trip(fresh), fresh);

  const LightsConfig edited = edited_lights();
  EXPECT_EQ(checks::round_trip(edited), edited);
  const std::string edited_text = checks::pretty(edited);
  EXPECT_NE(edited_text.find("\"program\": {\n      \"Look\": 14\n    },"), std::string::npos) << edited_text;
  EXPECT_NE(edited_text.find("\"forced\": [\n    [\n      \"Moving Head A\",\n      \"Spot\"\n    ],\n"
                             "    [\n      \"Ray\",\n      \"Laser\"\n    ]\n  ],"),
            std::string::npos)
      << edited_text;
}

TEST(LightsConfig, OverridesStayInMemory) {
  LightsConfig c = edited_lights();
  c.fx.color_override = ColorMode::Rainbow;
  // An override of false is still a set value, so it has to vanish on saving just like the true
  // ones.
  c.fx.strobes_override = false;
  c.fx.blinders_override = true;
  c.fx.lasers_override = true;
  const std::string text = checks::pretty(c);
  EXPECT_EQ(text.find("override"), std::string::npos);
  const LightsConfig back = checks::round_trip(c);
  EXPECT_FALSE(back.fx.color_override.has_value());
  EXPECT_FALSE(back.fx.strobes_override.has_value());
  EXPECT_FALSE(back.fx.blinders_override.has_value());
  EXPECT_FALSE(back.fx.lasers_override.has_value());
  // The saved fields keep their own values beneath the overrides: color was overridden with
  // Rainbow but reads back as White.
  EXPECT_EQ(back, edited_lights());
}

TEST(LightsConfig, RequiredKeysAndDefaults) {
  const LightsConfig c = edited_lights();
  checks::expect_required_keys(c, kLightsRequired);
  checks::expect_required_keys(c.fx, kEffectsRequired);

  LightsConfig expected = c;
  expected.not_lights.clear();
  expected.forced.clear();
  EXPECT_EQ(json::read_value<LightsConfig>(checks::drop_keys(checks::pretty(c), {"not_lights", "forced"})).value(),
            expected);

  const std::string fx_required = checks::drop_keys(
      checks::pretty(c.fx), {"program", "auto_bars", "lasers", "gobo", "prism", "beam_prism", "frost"});
  auto fx = json::read_value<Effects>(fx_required);
  ASSERT_TRUE(fx.ok()) << fx.error().text();
  // Starts from the sample and resets the seven dropped fields by hand, so a changed default fails
  // here. For example, lasers is false in the sample and has to read as true.
  Effects fx_expected = c.fx;
  fx_expected.program = FxAuto{};
  fx_expected.auto_bars = 8;
  fx_expected.lasers = true;
  fx_expected.gobo = fx_expected.prism = fx_expected.beam_prism = 0;
  fx_expected.frost = 0.0f;
  EXPECT_EQ(*fx, fx_expected);
  EXPECT_EQ(checks::entry_values(json::write_compact(*fx).value()).size(), 17u);
}

TEST(LightsConfig, ArrayForms) {
  const LightsConfig c = edited_lights();
  EXPECT_EQ(json::read_value<LightsConfig>(checks::array_of_first(c, 14)).value(), c);
  EXPECT_EQ(checks::message<LightsConfig>(checks::array_of_first(c, 10)),
            "invalid length 10, expected struct LightsConfig with 14 elements");
  // After fx, not_lights and forced take their defaults by position, and reading fails only at
  // types, the fourteenth value. The reported length is therefore the index of the missing
  // element, 13, even when 11 values were given.
  for (std::size_t n : {11u, 12u, 13u}) {
    EXPECT_EQ(checks::message<LightsConfig>(checks::array_of_first(c, n)),
              "invalid length 13, expected struct LightsConfig with 14 elements")
        << n;
  }
  EXPECT_EQ(json::read_value<Effects>(checks::array_of_first(c.fx, 17)).value(), c.fx);
  // level is the twelfth value and the last required one. The five after it get defaults: lasers
  // is true here although the sample says false.
  Effects first12 = json::read_value<Effects>(checks::array_of_first(c.fx, 12)).value();
  EXPECT_EQ(first12.level, 0.5f);
  EXPECT_TRUE(first12.lasers);
  EXPECT_EQ(first12.gobo, 0u);
  EXPECT_EQ(checks::message<Effects>(checks::array_of_first(c.fx, 11)),
            "invalid length 11, expected struct Effects with 17 elements");
  // program and auto_bars default, so the first gap that matters is color at index 2.
  EXPECT_EQ(checks::message<Effects>("[]"),
            "invalid length 2, expected struct Effects with 17 elements");
}

TEST(LightsConfig, ValuesOfTheWrongShapeFail) {
  struct Case {
    std::string key, value, message;
  };
  const std::string kinds = "`Spot`, `Beam`, `Wash`, `Par`, `Batten`, `Strobe`, `Blinder`, `Follow`, `Matrix`, `Laser`";
  // Each row replaces one value in an otherwise valid default document, so the error can come from
  // that value alone. A forced entry with one element is too short, while a third element is met
  // where the closing bracket should be and gives trailing characters.
  const Case cases[] = {
      {"source", "\"Manual\"", "unknown variant `Manual`, expected one of `Auto`, `Dmx`, `Builtin`, `Off`"},
      {"max_surface", "-1", "invalid value: integer `-1`, expected u32"},
      {"forced", "[[\"Truss\"]]", "invalid length 1, expected a tuple of size 2"},
      {"forced", "[[\"Truss\", \"Spot\", \"Beam\"]]", "trailing characters"},
      {"forced", "[[\"Truss\", \"Moving\"]]", "unknown variant `Moving`, expected one of " + kinds},
      {"not_lights", "[1]", "invalid type: integer `1`, expected a string"},
      {"types", "[{}]", "missing field `key`"},
  };
  for (const Case& c : cases) {
    auto read = json::read_value<LightsConfig>(checks::replace_value(json::write_compact(LightsConfig{}).value(),
                                                                   c.key, c.value));
    ASSERT_FALSE(read.ok()) << c.value;
    EXPECT_EQ(read.error().message, c.message) << c.value;
  }
  // Several numbers lie just past the type limits: 256 for a u8, which holds up to 255, and
  // 4294967296 for a u32. Look as a bare string fails because that choice needs its number.
  const Case fx_cases[] = {
      {"gobo", "300", "invalid value: integer `300`, expected u8"},
      {"auto_bars", "4294967296", "invalid value: integer `4294967296`, expected u32"},
      {"single", "[1, 1]", "invalid length 2, expected a sequence of 3 f32 values"},
      {"program", "\"Look\"", "invalid type: unit variant, expected newtype variant"},
      {"program", "{\"Look\": 256}", "invalid value: integer `256`, expected u8"},
      {"program", "\"Random\"", "unknown variant `Random`, expected one of `Manual`, `Auto`, `Look`"},
      {"movement", "\"Still\"", "unknown variant `Still`, expected one of `Static`, `Sweep`, `Fan`, `Circle`, "
                                "`Random`, `CrossSweep`, `Wave`, `Converge`, `Audience`, `Alternate`"},
      {"dimmer", "\"Off\"", "unknown variant `Off`, expected one of `Full`, `Chase`, `Pulse`, `Comp`, `OddEven`, "
                            "`Sparkle`, `Breathe`"},
  };
  const std::string fx = json::write_compact(Effects{}).value();
  for (const Case& c : fx_cases) {
    auto read = json::read_value<Effects>(checks::replace_value(fx, c.key, c.value));
    ASSERT_FALSE(read.ok()) << c.value;
    EXPECT_EQ(read.error().message, c.message) << c.value;
  }
  // Outside the Lights tab's ranges, but kept.
  EXPECT_EQ(json::read_value<Effects>(checks::replace_value(fx, "gobo", "20"))->gobo, 20u);
  EXPECT_EQ(json::read_value<Effects>(checks::replace_value(fx, "bpm", "0"))->bpm, 0.0f);
}

TEST(LightsConfig, EnumerationsReadAndWriteTheirNames) {
  // LightSource, Movement and DimmerMode list their names here in the same order as the expected
  // errors above, so a renamed or added value means editing both tests.
  checks::expect_unit_enum<LightSource>({"Auto", "Dmx", "Builtin", "Off"});
  checks::expect_unit_enum<ColorMode>({"Comp", "Single", "Rainbow", "White"});
  checks::expect_unit_enum<Movement>(
      {"Static", "Sweep", "Fan", "Circle", "Random", "CrossSweep", "Wave", "Converge", "Audience", "Alternate"});
  checks::expect_unit_enum<DimmerMode>({"Full", "Chase", "Pulse", "Comp", "OddEven", "Sparkle", "Breathe"});

  // text and compact are separate because a choice without a number can be read as a string or as
  // an object holding null, but is written as the string: {"Auto": null} comes back as "Auto".
  struct Case {
    std::string text;
    FxProgram program;
    std::string compact;
  };
  const Case cases[] = {
      {"\"Manual\"", FxManual{}, "\"Manual\""},
      {"{\"Auto\": null}", FxAuto{}, "\"Auto\""},
      {"{\"Look\": 14}", FxLook{14}, "{\"Look\":14}"},
      {"{\"Look\": 0}", FxLook{0}, "{\"Look\":0}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(json::read_value<FxProgram>(c.text).value(), c.program) << c.text;
    EXPECT_EQ(json::write_compact(c.program).value(), c.compact);
  }
}

}  // namespace
}  // namespace tarnis::project
