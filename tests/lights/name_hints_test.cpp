#include "lights/name_hints.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace tarnis::lights {
namespace {

using project::LaserColor;

TEST(LaserColorFromName, FirstMatchingRuleDecides) {
  const std::pair<const char*, LaserColor> cases[] = {
      {"RGB 5W", LaserColor::Rgb},
      {"Laser xanh lá 1W", LaserColor::Green},
      {"Laser 532nm", LaserColor::Rgb},  // one word "532nm", not "532"
      {"Laser 532 nm", LaserColor::Green},
      {"Laser 520", LaserColor::Green},
      {"Red Laser", LaserColor::Red},
      {"Laser Đỏ", LaserColor::Red},  // folds to the word "do"
      {"LASER 638", LaserColor::Red},
      {"Blue beam laser 450", LaserColor::Blue},
      {"Laser xanh dương", LaserColor::Blue},
      {"Full color laser green", LaserColor::Rgb},  // "full" comes before any colour
      {"Green red blue", LaserColor::Green},
      {"Laser dỏm", LaserColor::Rgb},  // "dom", not "do"
      {"Laser", LaserColor::Rgb},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(laser_color_from_name(name), want) << name;
}

TEST(PowerFromName, FirstNumberWithWattsInRange) {
  const std::pair<const char*, std::optional<float>> cases[] = {
      {"Laser 500mW", 0.5F},
      {"RGB 2,5W", 2.5F},
      {"Laser 1.5w 3W", 1.5F},
      {"Laser 10W RGB", 10.0F},
      {"Beam 230W", std::nullopt},  // above 100 W: a lamp rating
      {"Laser 0.03W", std::nullopt},
      {"Laser 0.03W 2W", 2.0F},  // the first token in range
      {"Laser 100W", 100.0F},
      {"Laser 0x1p3W", std::nullopt},  // no hexadecimal
      {"Laser 1e2W", std::nullopt},    // no exponent
      {"Laser -5W", 5.0F},             // the sign is not part of the token
      {"Laser 1.2.3W", std::nullopt},
      {"Laser .5W", 0.5F},
      {"Laser W", std::nullopt},
      {"Laser 99999999999999999999999999999999999999999W", std::nullopt},
      {"Laser infW nanW", std::nullopt},
      {"Laser ĐỎ 3W", 3.0F},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(power_from_name(name), want) << name;
}

TEST(GridFromName, SquareGridsOfTwoToEight) {
  const std::pair<const char*, std::optional<std::uint32_t>> cases[] = {
      {"LED Matrix 5x5", 5U},
      {"Matrix 2X2", 2U},
      {"Panel 10x10", std::nullopt},
      {"Panel 4x3", std::nullopt},
      {"Panel 5x5x5", std::nullopt},
      {"Panel 1x1", std::nullopt},
      {"Panel x5 5x", std::nullopt},
      {"Panel 4294967298x4294967298", std::nullopt},  // overflow is not a number
      {"Panel 10x10 3x3", 3U},
      {"Panel 08x8", 8U},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(grid_from_name(name), want) << name;
}

}  // namespace
}  // namespace tarnis::lights
