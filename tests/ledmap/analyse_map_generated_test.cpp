// The map analysis over seeded maps with known screens (map_generator.hpp):
// every drawn screen found once, within 1 pixel on each edge, its outline
// included up to the width an outline is grown over; no two regions
// overlapping, on every kind of map; through JPEG, no overlaps, every
// screen off the panel grids found within 3 pixels, and at most one map in
// twenty with a screen further off than a pixel. The benchmark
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

// Maps through JPEG that came out wrong: strokes of 2 to 4 pixels whose
// last line of fill the JPEG tinted with the stroke's colour (short by up
// to 2 pixels), or which the blur made look narrower than they are (a
// 4-pixel stroke taken in); two boxes of one colour 2 pixels apart that
// the blur fills as one region covering a third screen; the panels of a
// small screen on a fine grid that came apart into fragments, too few of
// them solid for a screen. And where brightness tells nothing: a 4-pixel
// grey stroke within a few levels of the fill's brightness (taken in); a
// 2-pixel green stroke, or an orange screen's last strip of panels, of the
// grey ground's brightness (2 and 3 pixels short); 12-16 pixel screens on
// 5-7 pixel grids, and a 5-pixel grid shrunk to the working copy, blended
// into a texture of no one colour (lost). And strokes a JPEG broke open:
// 4-pixel frames left as a region of their own or as a strip along the
// screen's side, and the side of a 3-pixel one that, found apart, kept the
// screen from growing over it (3 pixels short). On grey grounds: 4-pixel
// strokes of about the ground's brightness whose outer line blurred into
// the ground, taken for 3-pixel ones and grown over; a green 3-pixel stroke
// whose blurred first lines looked like ground, not grown over; and the
// last lines of a screen lost beside a neighbour of its colour, where the
// seam between the two cut it short (2 to 11 pixels), or where a 2-pixel
// gap of ground blurred to the fill's brightness let one reach into the
// other. And 3-pixel yellow, cyan and orange strokes on grey, of about the
// ground's brightness, whose colour the JPEG smears a pixel into the fill
// and the ground: their faded core made them look 4 pixels wide, and a
// lime fill's yellow stroke blurred into the grey looked like fill (not
// grown over, 3-4 pixels short). And a small yellow screen on grey whose
// colour the JPEG smeared over a line or two of the ground, of the
// ground's brightness, taken for a stroke (2 pixels over); a cyan screen
// beside an orange one, whose blurred last line is more cyan than orange
// (1-2 pixels short); and, kept as they were while those were mended, a
// strip of blue panels beyond a white grid line that the JPEG blurred into
// the black ground (the strip is the screen's), and a 4-pixel grey stroke
// on black whose colour at its outer side is the stroke's own. And 4-pixel
// strokes darker or lighter than the ground whose colour the JPEG smeared
// over the ground's first line: that line, of the ground's brightness,
// taken into the stroke's colour, made the stroke measure 3.2-3.5 pixels
// and it was grown over. And strokes of the fill's brightness in another
// hue: a red 4-pixel stroke round brown on black whose outer line, dimmed
// by the ground, lay nearer the brown than the black (measured 3.4 wide,
// grown over), and whose blurred lines let the look for the fill's colour
// walk across the stroke to that outer line (4 pixels over); a green or
// grey 4-pixel stroke nearer a cyan or teal fill's brightness than the
// ground's, taken as a strip of panels blurred into the ground (4 pixels
// over). A blue screen's last line, its colour cancelled by a yellow
// stroke's, that passed for the black ground (2 pixels short); the side
// of a 5-pixel frame round a small box, longer than the box by the
// frame's corners, left as a region of its own. And 4-pixel strokes that
// a JPEG blurs differently on each side, measured narrower than 3.5
// pixels on one or two sides only (grown over there, 4 pixels over). And
// 4-pixel brown strokes round red, a few levels brighter than the fill,
// whose colour the JPEG smeared into the fill and the ground: measured
// 3.1-3.5 pixels by their colour, and grown over (4 pixels over); beside
// them, kept as they were: a 3-pixel brown stroke round purple, of such a
// pair, grown over; 4-pixel teal and other strokes round brown, too few
// levels apart for the brightness to tell, left out; a 3-pixel pink stroke
// round cyan on a darker grey (the fill's brightness between the ground's
// and the stroke's), grown over.
// And a 3-pixel pink stroke round cyan on grey, whose colour the JPEG faded
// to within the ground's though its brightness is another: taken for the
// ground, not grown over (2 pixels short).
// And 4-pixel strokes of the fill's brightness in another hue (red or grey
// 95 round brown): the stroke's core lacks the colour, its sides, blurred
// into fill and ground, show it at a few samples, and the edge was found
// on the stroke's outer side; and one such stroke measured by its core's
// brightness, which rings past the stroke's own, as 3.4 pixels and grown
// over (4 pixels over). Beside them, kept as they were: small boxes on a
// grid whose yellow or dark blue the JPEG shifts to within the same-colour
// distance at some samples of each line only, their last panels taken
// for such a stroke (4 pixels short), and a small screen on a 5-6 pixel
// grid on grey whose edge rings 10 levels off the ground's brightness,
// which must not be taken for a stroke and grown over (2 pixels over).
TEST(AnalyseMapGenerated, JpegMapsThatCameOutWrong) {
  struct Case {
    MapKind kind;
    std::uint32_t seed;
    int widest = 6000;
  };
  const Case cases[] = {
      {MapKind::kOutlined, 1000384}, {MapKind::kOutlined, 1000711}, {MapKind::kOutlined, 1000972},
      {MapKind::kOutlined, 1000462}, {MapKind::kOutlined, 1000570}, {MapKind::kOutlined, 1000306},
      {MapKind::kOutlined, 1000108}, {MapKind::kOutlined, 1000906}, {MapKind::kOutlined, 1000852},
      {MapKind::kOutlined, 39, 800}, {MapKind::kJoined, 1300081},   {MapKind::kJoined, 1300171},
      {MapKind::kJoined, 1300450},   {MapKind::kGrid, 1100633},     {MapKind::kGrid, 1100027},
      {MapKind::kGrid, 1100105},     {MapKind::kGrid, 1100330},     {MapKind::kGrid, 1100621},
      {MapKind::kGrid, 1100255},     {MapKind::kGrid, 1100714},     {MapKind::kOutlined, 1001920},
      {MapKind::kOutlined, 1002607}, {MapKind::kOutlined, 1002490}, {MapKind::kOutlined, 1001023},
      {MapKind::kOutlined, 1001068}, {MapKind::kOutlined, 1001956}, {MapKind::kOutlined, 1002922},
      {MapKind::kOutlined, 1001305}, {MapKind::kGrid, 1101599},     {MapKind::kGrid, 1102169},
      {MapKind::kJoined, 1301212},   {MapKind::kJoined, 1301683},   {MapKind::kJoined, 2301536},
      {MapKind::kJoined, 2302778},   {MapKind::kOutlined, 1000234}, {MapKind::kOutlined, 1000393},
      {MapKind::kOutlined, 1001219}, {MapKind::kOutlined, 1001798}, {MapKind::kOutlined, 1002627},
      {MapKind::kOutlined, 1002684}, {MapKind::kOutlined, 2001492}, {MapKind::kGrid, 1102723},
      {MapKind::kGrid, 2102265},     {MapKind::kOutlined, 2001623}, {MapKind::kGrid, 1100609},
      {MapKind::kOutlined, 2001266}, {MapKind::kOutlined, 1001446}, {MapKind::kOutlined, 3001512},
      {MapKind::kOutlined, 3002616}, {MapKind::kOutlined, 3001515}, {MapKind::kOutlined, 3000126},
      {MapKind::kOutlined, 3001692}, {MapKind::kOutlined, 3002862}, {MapKind::kOutlined, 3000174},
      {MapKind::kOutlined, 3002115}, {MapKind::kOutlined, 3000132}, {MapKind::kOutlined, 3002880},
      {MapKind::kOutlined, 3001518}, {MapKind::kOutlined, 3002691}, {MapKind::kOutlined, 3002514},
      {MapKind::kOutlined, 4000678}, {MapKind::kOutlined, 4001845}, {MapKind::kOutlined, 2002928},
      {MapKind::kOutlined, 3000726}, {MapKind::kOutlined, 4002733}, {MapKind::kOutlined, 2000021},
      {MapKind::kOutlined, 2000513}, {MapKind::kOutlined, 3001524}, {MapKind::kOutlined, 4000423},
      {MapKind::kOutlined, 4000555}, {MapKind::kOutlined, 5000255}, {MapKind::kOutlined, 4002643},
      {MapKind::kGrid, 1102811},     {MapKind::kGrid, 3101473},     {MapKind::kGrid, 7102373},
  };
  for (const Case& c : cases) {
    test::MapGenerator generator(c.seed);
    const test::GeneratedMap map = generator.make(c.kind, true, c.widest);
    EXPECT_EQ(test::map_faults(map, analyse_map(map.drawing.picture())), "") << "seed " << c.seed << " " << map.what;
  }
}

// Panel grids, frames and boxes of one colour through JPEG that came out
// wrong: a grid whose step divides the spacing of the edge samples (every
// sample on a grid line, the colour met nowhere: a box's last 6 pixels
// lost, a fine white grid's colour taken as its blend with the lines and
// its top 8 pixels lost, a yellow screen's colour taken as its black grid
// lines' and its top grown 2 pixels over the ground); a 2-pixel strip of panels beyond a dark grid
// line on grey, blurred into the ground by colour but not by brightness,
// left as a region of its own; the side of a 5-pixel frame, blurred into
// the screen, left as a region once cut back off it; two boxes of one
// colour 5 pixels apart, parted across rows of one of them that the fill
// gave to its blurred rim (both 5 pixels short); a large screen on a fine
// dark grid that the shrink broke into fragments, cut in two along a grid
// line to keep off one of them; a small screen on a 5-pixel white grid on
// grey, whose last strip of panels, beyond the last grid line, lost its
// colour to the blur where the look for its right edge began (2 pixels
// over); a small screen on a 5-pixel white grid on white, cut along a grid
// line to keep off a few of its own panels parted off at its side (6
// pixels short). And, kept as it was while those were mended, a pink
// screen on a 5-pixel grid whose blurred top edge must not be taken for
// the colour.
TEST(AnalyseMapGenerated, JpegGridsAndFramesThatCameOutWrong) {
  struct Case {
    MapKind kind;
    std::uint32_t seed;
  };
  const Case cases[] = {
      {MapKind::kGrid, 3102073}, {MapKind::kGrid, 3101722},     {MapKind::kGrid, 3101095},
      {MapKind::kGrid, 4101149}, {MapKind::kGrid, 1102070},     {MapKind::kOutlined, 4001500},
      {MapKind::kJoined, 4302040}, {MapKind::kGrid, 5100741},     {MapKind::kGrid, 1101206},
      {MapKind::kGrid, 7101356},
  };
  for (const Case& c : cases) {
    test::MapGenerator generator(c.seed);
    const test::GeneratedMap map = generator.make(c.kind, true, 6000);
    EXPECT_EQ(test::map_faults(map, analyse_map(map.drawing.picture())), "") << "seed " << c.seed << " " << map.what;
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
