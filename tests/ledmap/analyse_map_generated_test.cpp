// The map analysis over seeded maps with known screens (map_generator.hpp):
// every drawn screen found once, within 1 pixel on each edge, its outline
// included up to the width an outline is grown over; no two regions
// overlapping, on every kind of map. The benchmark (bench/ledmap) runs the
// same generator over thousands of maps.

#include <gtest/gtest.h>

#include <string>

#include "ledmap/analyse_map.hpp"
#include "ledmap/map_generator.hpp"

namespace tarnis::ledmap {
namespace {

using test::MapKind;

struct KindRun {
  MapKind kind;
  int maps;
  int jpeg_every;  // every n-th map goes through JPEG
  int max_width;
};

TEST(AnalyseMapGenerated, EveryDrawnScreenOnceWhereItIsDrawn) {
  const KindRun runs[] = {
      {MapKind::kOutlined, 150, 3, 3000},
      {MapKind::kGrid, 120, 3, 3000},
      {MapKind::kWide, 16, 4, 5000},
      {MapKind::kJoined, 40, 3, 0},
      {MapKind::kMessy, 60, 3, 0},
  };
  for (const KindRun& run : runs) {
    int faults = 0;
    for (int i = 0; i < run.maps; ++i) {
      const auto seed = static_cast<std::uint32_t>(1000 * static_cast<int>(run.kind) + i);
      test::MapGenerator generator(seed);
      const test::GeneratedMap map = generator.make(run.kind, i % run.jpeg_every == 0, run.max_width);
      const std::string why = test::map_faults(map, analyse_map(map.drawing.picture()));
      if (!why.empty() && ++faults <= 5) ADD_FAILURE() << "seed " << seed << " " << map.what << ":" << why;
    }
    EXPECT_EQ(faults, 0) << test::kind_name(run.kind) << ": " << faults << " of " << run.maps << " maps";
  }
}

// The widest maps the analysis takes: 20,000 pixels across, small light
// boxes that the working copy shrinks to a few dozen pixels.
TEST(AnalyseMapGenerated, TwentyThousandPixelsWide) {
  for (std::uint32_t seed : {7U, 8U}) {
    test::MapGenerator generator(seed);
    const test::GeneratedMap map = generator.make(MapKind::kWide, seed == 8U, 20000);
    EXPECT_EQ(test::map_faults(map, analyse_map(map.drawing.picture())), "") << map.what;
  }
}

}  // namespace
}  // namespace tarnis::ledmap
