// The DMX patch kept in step with detected groups, and the patch sheet that
// goes to the console and comes back.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "lights/detect.hpp"
#include "lights/fixture_types.hpp"
#include "lights/patch.hpp"
#include "project/lights_config.hpp"
#include "project/project.hpp"
#include "scene/sample_stage.hpp"
#include "stage/detect_screens.hpp"

namespace tarnis::lights {
namespace {

using detect::DetectedFixture;
using detect::DetectionResult;
using detect::FixtureGroup;

// Sixteen channels divide a 512-channel universe evenly: 32 heads fill it with nothing left over.
const std::string kSixteen = "pan, pan_fine, tilt, tilt_fine, speed, dimmer, strobe, red, green, blue, white, amber, uv, zoom, gobo, prism";

// Makes one group per (key, count) pair, with the key doubling as display name. Fixture ids run on
// across groups starting at 1, while x restarts at -3.5 for each group and steps by one metre.
// Tests that need the name and key to differ change the name afterwards.
DetectionResult groups_of(const std::vector<std::pair<std::string, std::uint64_t>>& spec) {
  DetectionResult r;
  for (const auto& [key, count] : spec) {
    // Taken before the push, so it is the index the new group is about to get.
    const std::uint64_t g = r.groups.size();
    r.groups.push_back({key, key, count, 0.5F, detect::kind_code::kSpot});
    for (std::uint64_t k = 0; k < count; ++k) {
      DetectedFixture f;
      f.group = g;
      f.id = r.fixtures.size() + 1;
      f.path = {f.id};
      // 11.204 has a third decimal on purpose: the sheet must print it as 11.20.
      f.centre = {static_cast<float>(k) - 3.5F, 2.0F, 11.204F};
      r.fixtures.push_back(f);
    }
  }
  return r;
}

// The patch list stays empty, so the fixtures' addresses follow from the start universe, the start
// address and the number of channels. Tests that want explicit addresses fill the list themselves.
project::TypeConfig typed(std::string key, std::string channels, std::uint16_t universe, std::uint16_t address) {
  project::TypeConfig t;
  t.key = std::move(key);
  t.name = t.key;
  t.channels = std::move(channels);
  t.universe = universe;
  t.address = address;
  return t;
}

TEST(Patch, NewTypesTakeFreshUniversesAndSixteenChannelHeadsWrapAfterThirtyTwo) {
  DetectionResult d = groups_of({{"Small", 10}, {"Large", 40}});
  project::LightsConfig config;
  ASSERT_TRUE(sync_types(config, d.groups));
  ASSERT_EQ(config.types.size(), 2U);
  EXPECT_EQ(config.types[0].universe, 1);
  EXPECT_EQ(config.types[1].universe, 2);
  // The return value tells whether types were added, so a second call with the same groups gives
  // false.
  EXPECT_FALSE(sync_types(config, d.groups));  // nothing new

  for (project::TypeConfig& t : config.types) t.channels = kSixteen;
  // The channel lists have just grown to sixteen, so the start addresses are worked out again for
  // the new footprint.
  auto_patch(config, d.groups);
  const std::vector<DmxStart> small = fixture_addresses(config.types[0], 10);
  EXPECT_EQ(small.front(), DmxStart(1, 1));
  EXPECT_EQ(small[1], DmxStart(1, 17));
  // The tenth head starts at 1 + 9 * 16 = 145.
  EXPECT_EQ(small.back(), DmxStart(1, 145));
  const std::vector<DmxStart> large = fixture_addresses(config.types[1], 40);
  EXPECT_EQ(large.front(), DmxStart(2, 1));
  // Head 32 starts at 1 + 31 * 16 = 497 and ends exactly on 512, so head 33 opens the next
  // universe at address 1.
  EXPECT_EQ(large[31], DmxStart(2, 497));
  EXPECT_EQ(large[32], DmxStart(3, 1));
  EXPECT_EQ(last_universe(config.types[1], d.groups), 3);

  // A group found later goes after everything in use.
  d.groups.push_back({"Later", "Later", 1, 0.5F, detect::kind_code::kWash});
  ASSERT_TRUE(sync_types(config, d.groups));
  // "Large" reaches into universe 3, so the first free one is 4. Counting start universes alone
  // would wrongly give 3.
  EXPECT_EQ(config.types[2].universe, 4);
  EXPECT_EQ(config.types[2].address, 1);
}

TEST(Patch, TheSampleStagesTypesTakeOneUniverseEachInDetectionOrder) {
  const skp::SkpModel model = scene::StageModelBuilder::demo_stage();
  project::Project project;
  const DetectionResult d = detect::detect_fixtures(model, stage::tag_hidden_flags(project, model), project.lights);
  ASSERT_EQ(d.groups.size(), 7U);
  ASSERT_TRUE(sync_types(project.lights, d.groups));
  ASSERT_EQ(project.lights.types.size(), 7U);
  for (std::size_t g = 0; g < 7; ++g) {
    const project::TypeConfig& t = project.lights.types[g];
    EXPECT_EQ(t.key, d.groups[g].key);
    EXPECT_EQ(t.universe, g + 1);
    EXPECT_EQ(t.address, 1);
    // The last universe equals the first, so no sample type spills over into its neighbour's
    // universe.
    EXPECT_EQ(last_universe(t, d.groups), g + 1);
  }
  EXPECT_TRUE(patch_overlaps(project.lights, d.groups).empty());
}

TEST(Patch, LastUniverseOfATypeWithoutFixturesComesFromItsPatch) {
  project::TypeConfig kept = typed("Gone", kSixteen, 5, 1);
  // The higher universe comes first, so taking the last entry of the patch would give 6 and not
  // the expected 7.
  kept.patch = {{7, 1}, {6, 1}};
  EXPECT_EQ(last_universe(kept, {}), 7);
  kept.patch.clear();
  // With no explicit patch left, the answer falls back to the start universe.
  EXPECT_EQ(last_universe(kept, {}), 5);
  // With a group but no fixtures: its first universe.
  const DetectionResult d = groups_of({{"Gone", 0}});
  kept.universe = 9;
  EXPECT_EQ(last_universe(kept, d.groups), 9);
}

// "Old" has no detected group, so auto_patch must keep its addresses and treat its universes as
// taken. The other types are dealt out again in group order, whatever they held before: A goes to
// 1, B to 4 and C to 6.
TEST(Patch, AutoPatchStepsAroundTypesWithoutFixtures) {
  const DetectionResult d = groups_of({{"A", 10}, {"B", 40}, {"C", 1}});
  project::LightsConfig config;
  config.types = {typed("A", kSixteen, 30, 5), typed("Old", kSixteen, 2, 1), typed("B", kSixteen, 1, 1),
                  typed("C", kSixteen, 1, 1)};
  config.types[1].patch = {{2, 1}, {3, 1}};  // kept from an earlier model: universes 2..3
  // A stale explicit patch. auto_patch has to clear it, or it would go on overriding the newly
  // chosen start.
  config.types[2].patch = {{9, 9}};
  auto_patch(config, d.groups);
  EXPECT_EQ(config.types[0].universe, 1);
  EXPECT_EQ(config.types[0].address, 1);
  // B needs two universes: 2..3 are taken, so 4..5.
  EXPECT_EQ(config.types[2].universe, 4);
  EXPECT_TRUE(config.types[2].patch.empty());
  // B's 40 heads fill universe 4 and put eight in universe 5. C still starts in a fresh universe
  // and does not use the room left there.
  EXPECT_EQ(config.types[3].universe, 6);
  // The kept type is untouched.
  EXPECT_EQ(config.types[1].universe, 2);
  EXPECT_EQ(config.types[1].patch.size(), 2U);
  EXPECT_TRUE(patch_overlaps(config, d.groups).empty());
}

// A covers 1..32 of universe 1 and B, from 20, covers 20..51, so they collide. C is alone in
// universe 2. D collides with itself, and is still named once. Names come back in group order.
TEST(Patch, OverlapsNameEveryGroupInvolvedOnce) {
  const DetectionResult d = groups_of({{"A", 2}, {"B", 2}, {"C", 1}, {"D", 3}});
  project::LightsConfig config;
  config.types = {typed("A", kSixteen, 1, 1), typed("B", kSixteen, 1, 20), typed("C", kSixteen, 2, 1),
                  typed("D", "", 3, 1)};
  // D has no channels: one address each, stepping by one; make two share one.
  config.types[3].patch = {{3, 1}, {3, 2}, {3, 2}};
  EXPECT_EQ(patch_overlaps(config, d.groups), (std::vector<std::string>{"A", "B", "D"}));
  // A ends at 32, so 33 is the first start that clears it: touching ranges are not an overlap.
  config.types[1].address = 33;
  config.types[3].patch = {{3, 1}, {3, 2}, {3, 3}};
  EXPECT_TRUE(patch_overlaps(config, d.groups).empty());
}

// Pins the sheet's format: text fields are quoted even when empty, inner quotes are doubled,
// numbers are bare and metres have two decimals. "No type" has no entry in the config and so gets
// no row. A type with an empty channel list is written with a footprint of 1.
TEST(PatchSheet, HeaderAndRowsAreByteExact) {
  DetectionResult d = groups_of({{"Spot \"A\", big", 2}, {"No type", 1}, {"Empty", 1}});
  // Name and key now differ, so the first and last columns can't be swapped without the test
  // noticing.
  d.groups[0].name = "Spot \"A\"";
  d.fixtures[0].centre = {-3.5F, 0.004F, 11.0F};
  project::LightsConfig config;
  // Two channels per head from address 500 put the second head at 502.
  config.types = {typed("Spot \"A\", big", "dimmer, \"pan\"", 3, 500), typed("Empty", "", 1, 1)};
  const std::string sheet = patch_sheet_csv(config, d);
  EXPECT_EQ(sheet,
            "Loai,STT,Universe,Dia chi,So kenh,Kenh,X (m),Y (m),Z (m),Ma loai\n"
            "\"Spot \"\"A\"\"\",1,3,500,2,\"dimmer, \"\"pan\"\"\",-3.50,0.00,11.00,\"Spot \"\"A\"\", big\"\n"
            "\"Spot \"\"A\"\"\",2,3,502,2,\"dimmer, \"\"pan\"\"\",-2.50,2.00,11.20,\"Spot \"\"A\"\", big\"\n"
            "\"Empty\",1,1,1,1,\"\",-3.50,2.00,11.20,\"Empty\"\n");
}

TEST(PatchSheet, ReadingOurSheetBackGivesTheSameAddressesAsExplicitPatches) {
  const DetectionResult d = groups_of({{"Beam", 10}, {"Wash", 40}});
  project::LightsConfig config;
  ASSERT_TRUE(sync_types(config, d.groups));
  // If the reader split rows at this break, the import count below would no longer be 50.
  config.types[0].channels = "dimmer,\nred"; // a line break inside a quoted field
  const std::vector<DmxStart> before0 = fixture_addresses(config.types[0], 10);
  const std::vector<DmxStart> before1 = fixture_addresses(config.types[1], 40);
  const std::string sheet = patch_sheet_csv(config, d);
  // All 10 + 40 rows count although no address changes. What does change is that the computed
  // addresses become explicit patch entries.
  EXPECT_EQ(patch_sheet_import(config, d.groups, sheet), 50U);
  EXPECT_EQ(config.types[0].patch, before0);
  EXPECT_EQ(config.types[1].patch, before1);
}

// Twelve channels from 1/1 give the three heads default starts of 1, 13 and 25. An import that
// touches the type writes out all three, so rows missing from the text show these defaults.
// Universe 0 is raised to 1 and address 700 lowered to 512.
TEST(PatchSheet, ImportReadsNamesKeysSeparatorsAndClamps) {
  struct Case {
    const char* what;
    std::string text;
    std::uint64_t count;
    std::vector<DmxStart> spot;  // the Spot group's patch afterwards (empty: untouched)
  };
  // Fixture numbers 0 and 4 are outside a group of three, so nothing is counted, yet the matched
  // type still gets its defaults written out. A number that can't be read, or a row with too few
  // fields, leaves the type untouched. An unterminated quote swallows the rest of the text, so the
  // rows after it are lost but the one before it counts.
  const std::vector<Case> cases = {
      {"name column, clamped", "Spot,3,0,700", 1, {{1, 1}, {1, 13}, {1, 512}}},
      {"semicolons, CRLF, plus signs", "Loai;STT;Universe;Dia chi\r\nSpot; +2 ;4;9\r\n", 1, {{1, 1}, {4, 9}, {1, 25}}},
      {"tabs and quoted separators", "\"Sp\"\"ot\"\t1\t2\t3\n\"Spot\"\t1\t5\t6", 1, {{5, 6}, {1, 13}, {1, 25}}},
      {"numbers outside the group", "Spot,0,2,2\nSpot,4,2,2\nNobody,1,2,2", 0, {{1, 1}, {1, 13}, {1, 25}}},
      {"too large for 64 bits", "Spot,1,99999999999999999999,2", 0, {}},
      {"fewer than four fields", "Spot,1,2", 0, {}},
      {"key column wins over name", "Wrong,1,7,7,1,,0,0,0,Spot", 1, {{7, 7}, {1, 13}, {1, 25}}},
      {"unterminated quote", "Spot,1,2,3\n\"Spot,2,4,5\nSpot,3,6,7", 1, {{2, 3}, {1, 13}, {1, 25}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DetectionResult d = groups_of({{"Spot", 3}});
    project::LightsConfig config;
    config.types = {typed("Spot", "pan, tilt, dimmer, strobe, red, green, blue, white, zoom, gobo, prism, frost", 1, 1)};
    EXPECT_EQ(patch_sheet_import(config, d.groups, c.text), c.count);
    EXPECT_EQ(config.types[0].patch, c.spot);
    if (!c.spot.empty()) {
      // The type's own start has to follow its first fixture, or the two would disagree once the
      // patch is explicit.
      EXPECT_EQ(DmxStart(config.types[0].universe, config.types[0].address), c.spot.front());
    }
  }
}

// Two groups called "Spot" make the name column ambiguous, so such a row is dropped and neither
// group is guessed. The tenth column holds the key, which is unique, and it settles the row.
TEST(PatchSheet, ASharedDisplayNameImportsOnlyThroughTheKeyColumn) {
  DetectionResult d = groups_of({{"Spot#1", 1}, {"Spot#2", 1}});
  d.groups[0].name = "Spot";
  d.groups[1].name = "Spot";
  project::LightsConfig config;
  config.types = {typed("Spot#1", kSixteen, 1, 1), typed("Spot#2", kSixteen, 2, 1)};
  EXPECT_EQ(patch_sheet_import(config, d.groups, "Spot,1,9,9\n"), 0U);
  EXPECT_TRUE(config.types[0].patch.empty());
  EXPECT_EQ(patch_sheet_import(config, d.groups, "Spot,1,9,9,16,x,0,0,0,Spot#2\n"), 1U);
  EXPECT_EQ(config.types[1].patch, (std::vector<DmxStart>{{9, 9}}));
  EXPECT_TRUE(config.types[0].patch.empty());
}

TEST(PatchSheet, HostileTextGivesACountNeverACrash) {
  const DetectionResult d = groups_of({{"Spot", 3}});
  // The length is given because the text contains a NUL byte, where a plain C string would end.
  // The 22 bytes also include invalid UTF-8 and a doubled carriage return.
  std::string nul_and_bytes("Spot,1,2,3\0\xff\xfe,\r\r\n\xc3(,,\n", 22);
  const std::vector<std::string> texts = {
      std::string(10'000'000, ','),
      std::string(1'000'000, ';') + "\nSpot,2,5,5",
      std::string(1'000'000, '"'),
      std::string(500'000, '\n') + std::string(500'000, '\r'),
      nul_and_bytes,
      "\"" + std::string(1'000'000, 'x'),
  };
  for (const std::string& t : texts) {
    project::LightsConfig config;
    config.types = {typed("Spot", kSixteen, 1, 1)};
    // None of the texts holds more than one usable row, so one is the upper bound for all of them.
    EXPECT_LE(patch_sheet_import(config, d.groups, t), 1U);
  }
  project::LightsConfig config;
  config.types = {typed("Spot", kSixteen, 1, 1)};
  // The long first line uses semicolons and the row after it commas. That row must still be read,
  // so the first line can't fix the separator for the whole text.
  EXPECT_EQ(patch_sheet_import(config, d.groups, std::string(1'000'000, ';') + "\nSpot,2,5,5"), 1U);
}

}  // namespace
}  // namespace tarnis::lights
