/*
 * Checks how detected fixtures are sorted into laser and LED matrix rows, how grid sizes and laser
 * powers are mapped to what the controls use, and how effect devices are counted. The rules take
 * plain values and return plain values, so each test builds its own small input and needs no
 * window or model. Rows made by the program are told from those of a model by their key alone.
 */
#include "app/effects_rules.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "app/effects_tab.hpp"
#include "i18n/i18n.hpp"

namespace tarnis::app {
namespace {

using project::PyroKind;

// Kind comes before count here. Both are integers, so swapped arguments would still compile and
// give a wrong group.
lights::detect::FixtureGroup group(std::string key, std::string name, std::uint8_t kind, std::uint64_t count) {
  lights::detect::FixtureGroup g;
  g.key = std::move(key);
  g.name = std::move(name);
  g.kind = kind;
  g.count = count;
  return g;
}

TEST(EffectsRules, EveryKindHasItsOwnSymbol) {
  const std::vector<std::pair<PyroKind, std::string_view>> cases{
      {PyroKind::Spark, "✨"},    {PyroKind::Co2, "💨"},       {PyroKind::Flame, "🔥"},
      {PyroKind::Confetti, "🎊"}, {PyroKind::Waterfall, "🌠"}, {PyroKind::Firework, "🎆"},
  };
  for (const auto& [kind, symbol] : cases) EXPECT_EQ(pyro_symbol(kind), symbol) << static_cast<int>(kind);
}

TEST(EffectsRules, LaserFilterKeepsPositionsAndFlagsOnlyTheProgramsOwnKeys) {
  using namespace lights::detect::kind_code;
  // The last group is the trap: its name equals one of the program's keys and its key starts with
  // it. Since only the whole key is compared, it must count as the model's own.
  const std::vector<lights::detect::FixtureGroup> groups{
      group("BEAM 7R", "BEAM 7R", kBeam, 12),
      group("LASER 5W", "LASER 5W", kLaser, 4),
      group("__vlm_laser_front", "Laser front", kLaser, 4),
      group("__vlm_led_matrix", "Matrix", kMatrix, 6),
      group("__vlm_laser_top", "Laser top", kLaser, 2),
      // Only the exact keys are the program's: a model may name anything.
      group("__vlm_laser_front#7", "__vlm_laser_front", kLaser, 1),
  };
  const std::vector<AutoLaser> lasers = auto_laser_filter(groups);
  // The loop below indexes both lists up to this length, so a mismatch has to stop the test.
  ASSERT_EQ(lasers.size(), 4u);
  struct Want {
    std::string_view key;
    std::size_t group;
    std::uint64_t count;
    bool program_made;
  };
  // The second value is the position in the unfiltered list. The lasers sit at 1, 2, 4 and 5
  // there, so counting kept rows instead would give 0 to 3.
  const Want want[] = {{"LASER 5W", 1, 4, false},
                       {"__vlm_laser_front", 2, 4, true},
                       {"__vlm_laser_top", 4, 2, true},
                       {"__vlm_laser_front#7", 5, 1, false}};
  for (std::size_t i = 0; i < lasers.size(); ++i) {
    EXPECT_EQ(lasers[i].key, want[i].key);
    EXPECT_EQ(lasers[i].group, want[i].group) << want[i].key;
    EXPECT_EQ(lasers[i].count, want[i].count) << want[i].key;
    EXPECT_EQ(lasers[i].program_made, want[i].program_made) << want[i].key;
  }
  EXPECT_TRUE(auto_laser_filter({}).empty());
}

TEST(EffectsRules, MatrixGroupsFlagTheAddedRow) {
  using namespace lights::detect::kind_code;
  const std::vector<lights::detect::FixtureGroup> groups{
      group("CUEPIX", "CUEPIX", kMatrix, 8),
      group("LASER", "LASER", kLaser, 2),
      group("__vlm_led_matrix", "LED matrix", kMatrix, 6),
  };
  // The laser between the two matrices is left out, so the program's own row moves up to index 1.
  const std::vector<LedMatrixRow> rows = led_matrix_groups(groups);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].name, "CUEPIX");
  EXPECT_EQ(rows[0].count, 8u);
  EXPECT_FALSE(rows[0].program_made);
  EXPECT_TRUE(rows[1].program_made);
}

TEST(EffectsRules, MatrixCellsStayWithinTwoToEightPerSide) {
  // The side is limited to 2 to 8 first and squared afterwards: 0 becomes 2 and gives 4, 12
  // becomes 8 and gives 64. Squaring first would overflow 32 bits for the two largest inputs.
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {
      {0, 4}, {1, 4}, {2, 4}, {4, 16}, {5, 25}, {8, 64}, {12, 64}, {4'000'000'000u, 64},
      {std::numeric_limits<std::uint32_t>::max(), 64},
  };
  for (const auto& [grid, cells] : cases) EXPECT_EQ(matrix_cells(grid), cells) << grid;
}

TEST(EffectsRules, PowerPresetSelectedWithinFiveHundredthsOfAWatt) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // The result is an index into the presets, empty if none is near enough. 4.97 is 0.03 from 5 and
  // selects it, while 4.9 and 5.06 are 0.1 and 0.06 away. Powers that are not finite select
  // nothing.
  const std::pair<float, std::optional<std::size_t>> cases[] = {
      {4.97f, 2}, {5.0f, 2}, {5.04f, 2}, {4.9f, std::nullopt}, {5.06f, std::nullopt}, {1.0f, 0},
      {40.0f, 6}, {60.0f, std::nullopt}, {nan, std::nullopt}, {inf, std::nullopt}, {-inf, std::nullopt},
  };
  for (const auto& [power, preset] : cases) EXPECT_EQ(selected_power_preset(power), preset) << power;
}

TEST(EffectsRules, DeviceStatusCountsFoundAndPlacedDevices) {
  // With no devices the line explains what is needed to get some instead of showing zeros.
  EXPECT_EQ(device_status({}),
            "Chưa có thiết bị hiệu ứng (cần sàn sân khấu trước màn LED chính, hoặc component pháo trong model).");
  std::vector<pyro::EffectDevice> devices(5);
  devices[0].from_model = true;
  devices[3].from_model = true;
  // Devices not marked as from the model count as placed by the app: 5 − 2 = 3.
  EXPECT_EQ(device_status(devices), "5 thiết bị: 2 trong model, 3 app tự đặt.");
  // Only this device changes kind. The other four keep the default, which the next check shows to
  // be Spark.
  devices[3].kind = PyroKind::Flame;
  EXPECT_EQ(devices_of_kind(devices, PyroKind::Spark), 4u);
  EXPECT_EQ(devices_of_kind(devices, PyroKind::Flame), 1u);
  EXPECT_EQ(devices_of_kind(devices, PyroKind::Co2), 0u);
}

}  // namespace
}  // namespace tarnis::app
