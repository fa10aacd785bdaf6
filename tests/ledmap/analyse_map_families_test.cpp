// The map analysis over the families of drawings users bring
// (map_generator.hpp), each seed drawn as PNG and through JPEG. Where a
// family holds whole, every drawn screen is one region within a pixel in
// PNG and within 2 pixels through JPEG, with no region that is no screen
// and no overlaps; where it does not yet, the rules it does hold are
// asserted (never a region over the ground, no overlaps). A frame with the
// ground inside, and a stroke wider than an outline, are no screen. The
// benchmark (bench/ledmap --families-only) runs the same families over many
// more maps.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "ledmap/analyse_map.hpp"
#include "ledmap/map_generator.hpp"

namespace tarnis::ledmap {
namespace {

using test::MapKind;

enum class Holds { kWhole, kGroundAndOverlaps };

struct Family {
  MapKind kind;
  int maps;
  Holds png;
  Holds jpeg;
};

// Only the faults that break the rules `holds` asks for.
std::string broken(const test::GeneratedMap& map, const std::vector<project::MapRegion>& found, Holds holds,
                   float within) {
  const std::string all = test::map_faults(map, found, true, within);
  if (holds == Holds::kWhole) return all;
  std::string out;
  for (std::size_t at = 0; at < all.size();) {
    const std::size_t end = all.find(';', at);
    const std::string fault = all.substr(at, end == std::string::npos ? std::string::npos : end - at + 1);
    if (fault.find("over ground") != std::string::npos || fault.find("overlap") != std::string::npos) out += fault;
    at = end == std::string::npos ? all.size() : end + 1;
  }
  return out;
}

class AnalyseMapFamilies : public testing::TestWithParam<Family> {};

TEST_P(AnalyseMapFamilies, HoldOverSeeds) {
  const Family& family = GetParam();
  int faults = 0;
  for (int i = 0; i < family.maps; ++i) {
    const auto seed = static_cast<std::uint32_t>(50'000 + 1000 * static_cast<int>(family.kind) + i);
    for (const bool jpeg : {false, true}) {
      test::MapGenerator generator(seed);
      const test::GeneratedMap map = generator.make(family.kind, jpeg, 800);
      const std::string why =
          broken(map, analyse_map(map.drawing.picture()), jpeg ? family.jpeg : family.png, jpeg ? 2.0F : 1.0F);
      if (!why.empty() && ++faults <= 5) ADD_FAILURE() << "seed " << seed << " " << map.what << ":" << why;
    }
  }
  EXPECT_EQ(faults, 0) << test::kind_name(family.kind);
}

INSTANTIATE_TEST_SUITE_P(Families, AnalyseMapFamilies,
                         testing::Values(Family{MapKind::kTouching, 60, Holds::kWhole, Holds::kWhole},
                                         Family{MapKind::kPaper, 60, Holds::kWhole, Holds::kWhole},
                                         Family{MapKind::kPaperShadow, 120, Holds::kWhole, Holds::kWhole},
                                         Family{MapKind::kNamed, 60, Holds::kWhole, Holds::kWhole},
                                         Family{MapKind::kStrip, 120, Holds::kWhole, Holds::kWhole},
                                         Family{MapKind::kNearEdge, 60, Holds::kWhole, Holds::kWhole},
                                         Family{MapKind::kOneColour, 60, Holds::kWhole, Holds::kWhole},
                                         Family{MapKind::kStrokes, 60, Holds::kWhole, Holds::kWhole},
                                         Family{MapKind::kVector, 60, Holds::kWhole, Holds::kWhole},
                                         Family{MapKind::kRescaled, 60, Holds::kWhole, Holds::kWhole},
                                         Family{MapKind::kOutlineOnly, 60, Holds::kWhole, Holds::kWhole}),
                         [](const testing::TestParamInfo<Family>& param) {
                           std::string name;
                           for (const char c : std::string(test::kind_name(param.param.kind))) {
                             if (std::isalnum(static_cast<unsigned char>(c)) != 0) name += c;
                           }
                           return name;
                         });

}  // namespace
}  // namespace tarnis::ledmap
