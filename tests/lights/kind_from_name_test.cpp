#include "lights/kind_from_name.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tarnis::lights::detect {
namespace {

using namespace kind_code;

struct Case {
  const char* name;
  std::uint8_t kind;
};

TEST(KindFromName, KeywordsInRuleOrder) {
  const Case cases[] = {
      {"SPOT 1", kSpot},
      {"Moving Head", kSpot},
      {"Moving Head 230W", kBeam},  // watt rating next to "moving": beam, tried before spot
      {"Beam 7R", kBeam},
      {"Spot 7R", kBeam},  // the lamp token wins over "spot"
      {"Spot 1R", kSpot},  // 1R is no lamp
      {"Spot 31R", kSpot},
      {"Wash 230W", kWash},  // "wash" comes first
      {"Head 230W", kNotALight},  // watts need beam, moving or den beside them
      {"Đèn 330W", kBeam},
      {"Beam 99999999999r", kBeam},  // still "beam"
      {"X 99999999999r", kNotALight},  // a number beyond 32 bits is no lamp token
      {"Smoke machine", kNotALight},
      {"Smoke spot", kSpot},  // a light word lifts the exclusion
      {"Loa array", kNotALight},
      {"Ghế VIP", kNotALight},
      {"Bàn trang trí", kNotALight},
      {"Truss 3x3", kNotALight},
      {"LED 5x5 panel", kMatrix},
      {"screen 4x4", kNotALight},  // "screen" blocks the grid word; nothing else matches
      {"PAR64 LED", kPar},
      {"Par 56", kPar},
      {"parled 7x10", kPar},
      {"COB 100", kPar},
      {"Fresnel 2kW", kPar},
      {"Đèn", kPar},
      {"đèn sân khấu", kPar},
      {"Ghế đen", kNotALight},  // "ghế" is furniture
      {"Vải đen", kNotALight},  // black cloth, not a lamp
      {"Vải đen có đèn", kPar},  // "đèn" is there too
      {"den", kPar},  // written without accents it can only be read as a lamp
      {"Follow spot", kFollow},
      {"Super Trouper", kFollow},
      {"Đèn theo", kFollow},
      {"Atomic 3000", kStrobe},
      {"Đèn nháy", kStrobe},
      {"JDC1", kStrobe},
      {"Stormy CC", kStrobe},
      {"Nexus 4x4", kMatrix},
      {"Đèn ma trận", kMatrix},
      {"Molefay 4-lite", kBlinder},
      {"DWE 2", kBlinder},
      {"Laser RGB 5W", kLaser},
      {"Kvant Clubmax", kLaser},
      {"ILDA show", kLaser},
      {"Katana", kBatten},
      {"Thanh LED", kBatten},
      {"Pixel tube", kBatten},
      {"cyc", kBatten},
      {"Aura XB", kWash},
      {"B-Eye K15", kWash},
      {"K20", kWash},
      {"PC 1kW", kWash},
      {"PC par", kPar},  // "pc" is a wash only without the word par
      {"Sharpy", kBeam},
      {"MegaPointe", kBeam},
      {"BMFL Blade", kSpot},
      {"Đầu quay", kSpot},
      {"MH 1", kSpot},
      {"VL3000", kSpot},
      {"VL", kNotALight},
      {"Leko", kSpot},
      {"Light 1", kPar},
      {"Luminaire", kPar},
      {"Ánh sáng", kPar},
      {"Ánh Sáng", kPar},
      {"Màn hình LED", kNotALight},
      {"Sân khấu", kNotALight},
      {"", kNotALight},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(static_cast<int>(kind_from_name(c.name)), static_cast<int>(c.kind)) << c.name;
  }
}

// A person's given name holding a hint is no light; the fixtures whose
// hints those names hold keep their kind.
TEST(KindFromName, ScaleFiguresAreNoLights) {
  const Case cases[] = {
      {"Laura", kNotALight},      // SketchUp's scale figure: "aura" inside a given name
      {"Laura#1", kNotALight},    {"Maura", kNotALight},     {"LAURA", kNotALight},
      {"MAC Aura", kWash},        {"MACAURA", kWash},        {"Aura XB", kWash},
      {"MAC Aura PXL", kWash},    {"Robe Spiider", kWash},   {"BMFL Wash", kWash},
      {"Laura spot", kSpot},      // a light word beside the name still counts
  };
  for (const Case& c : cases) {
    EXPECT_EQ(static_cast<int>(kind_from_name(c.name)), static_cast<int>(c.kind)) << c.name;
  }
}

TEST(KindFromName, CaseAndAccentsDoNotMatter) {
  for (const char* name : {"ĐÈN THEO", "đèn theo", "Den Theo", "De\u0300n theo"}) {
    EXPECT_EQ(kind_from_name(name), kFollow) << name;
  }
}

}  // namespace
}  // namespace tarnis::lights::detect
