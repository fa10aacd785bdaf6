// The map analysis over seeded maps with known screens (map_generator.hpp):
// every drawn screen found once, within 1 pixel on each edge, its outline
// included up to the width an outline is grown over; no two regions
// overlapping, on every kind of map; through JPEG, no overlaps, every
// screen off the panel grids found within 3 pixels, and at most one map in
// twenty with a screen further off than a pixel; outlined boxes, panel
// grids and boxes of one colour close by within a pixel. The benchmark
// (bench/ledmap) runs the same generator over thousands of maps.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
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
      // Small pictures mostly; a few wider than the working copy.
      {MapKind::kOutlined, 110, 3, 800},
      {MapKind::kOutlined, 12, 3, 3000},
      {MapKind::kGrid, 110, 3, 800},
      {MapKind::kGrid, 12, 3, 3000},
      {MapKind::kWide, 10, 4, 4000},
      {MapKind::kJoined, 40, 3, 0},
      {MapKind::kMessy, 40, 3, 0},
  };
  for (const KindRun& run : runs) {
    int faults = 0;
    int jpeg_misplaced = 0;
    int jpeg_maps = 0;
    for (int i = 0; i < run.maps; ++i) {
      const auto seed = static_cast<std::uint32_t>(1000 * static_cast<int>(run.kind) + 100 * (run.max_width > 1600) + i);
      test::MapGenerator generator(seed);
      const test::GeneratedMap map = generator.make(run.kind, i % run.jpeg_every == 0, run.max_width);
      const auto found = analyse_map(map.drawing.picture());
      // Through JPEG the rules that keep regions apart hold on every map;
      // screens within a pixel on all but a few: tiny boxes on fine grids
      // blurred to mush, and strokes that a JPEG blurs to the brightness
      // of a grey ground, still come out further off there (bounded below,
      // and counted by the benchmark); but off the grids, every screen is
      // found, within 3 pixels.
      std::string why = test::map_faults(map, found, !map.jpeg);
      if (map.jpeg && run.kind != MapKind::kGrid) why += test::map_faults(map, found, true, 3);
      jpeg_maps += map.jpeg ? 1 : 0;
      if (map.jpeg && !test::map_faults(map, found).empty()) ++jpeg_misplaced;
      if (!why.empty() && ++faults <= 5) ADD_FAILURE() << "seed " << seed << " " << map.what << ":" << why;
    }
    EXPECT_EQ(faults, 0) << test::kind_name(run.kind) << ": " << faults << " of " << run.maps << " maps";
    EXPECT_LE(20 * jpeg_misplaced, jpeg_maps) << test::kind_name(run.kind) << ": " << jpeg_misplaced << " of "
                                             << jpeg_maps << " maps through JPEG with a screen off by more than a pixel";
    std::printf("%s: %d maps, %d faulty; %d through JPEG with a screen off by more than a pixel\n",
                test::kind_name(run.kind), run.maps, faults, jpeg_misplaced);
  }
}

// Fine panel grids on maps wider than the working copy, which the shrink
// blends into stripes of panels too thin to be solid: the screen is found
// whole (a yellow one with lines every 8 pixels on a 3290 pixel wide map
// was lost; an orange one with lines every 6 pixels lost its top panels).
// Dark lines the shrink blends to within the panels' colour let the fill
// take the last row and column of panels as one thin L, no box at all (a
// teal screen on a 4305 pixel wide map lost its last row). A moire of
// lines every 13 pixels left groups holding a part of their screen only,
// whose panels run on far beyond them: a purple screen came out 53 pixels
// short on the left and 300 at the bottom, a yellow one 21 short at the top.
TEST(AnalyseMapGenerated, FineGridsOnWideMaps) {
  for (std::uint32_t seed : {1100140U, 1100163U, 1101906U, 1102524U, 1102959U}) {
    test::MapGenerator generator(seed);
    const test::GeneratedMap map = generator.make(MapKind::kGrid, false, 6000);
    EXPECT_EQ(test::map_faults(map, analyse_map(map.drawing.picture())), "") << map.what;
  }
}

// Outlined boxes, panel grids and boxes of one colour close by, up to
// 6000 pixels across, through JPEG (quality 75-95), hold as in PNG: every
// drawn screen found once within a pixel, no region that is no screen, no
// overlaps. The JPEG keeps brightness at full resolution and colour at
// half, so these maps meet what it does to an edge: strokes of 1-4 pixels
// whose colour it smears into the fill and the ground (or cancels, against
// a fill of the opposite hue), strokes of the fill's or the ground's
// brightness that only their colour tells, 4-pixel frames it breaks open
// or blurs narrower on one side, a strip of panels beyond a grid line
// blurred into the ground, fine grids whose panels come apart into
// fragments, neighbours of one colour a few pixels apart, and grids whose
// step puts every edge sample on a grid line.
TEST(AnalyseMapGenerated, JpegWithinAPixel) {
  constexpr int kMaps = 100;
  for (const MapKind kind : {MapKind::kOutlined, MapKind::kGrid, MapKind::kJoined}) {
    int faults = 0;
    for (int i = 0; i < kMaps; ++i) {
      const auto seed = static_cast<std::uint32_t>(1'000'000 + 100'000 * static_cast<int>(kind) + 3 * i);
      test::MapGenerator generator(seed);
      const test::GeneratedMap map = generator.make(kind, true, 6000);
      const std::string why = test::map_faults(map, analyse_map(map.drawing.picture()));
      if (!why.empty() && ++faults <= 5) ADD_FAILURE() << "seed " << seed << " " << map.what << ":" << why;
    }
    EXPECT_EQ(faults, 0) << test::kind_name(kind);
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
