// Effect devices found in a model by name, and the standard set placed on
// the deck front of a stage without any.

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "performers/stage_area.hpp"
#include "pyro/devices.hpp"
#include "scene/sample_stage.hpp"

namespace tarnis::pyro {
namespace {

std::uint8_t byte(PyroKind k) { return static_cast<std::uint8_t>(k); }

glm::dmat4 at(double x, double y, double z) { return glm::translate(glm::dmat4(1.0), {x, y, z}); }

TEST(DeviceNames, KindsFromNames) {
  struct Case {
    const char* name;
    std::uint8_t kind;
  };
  const Case cases[] = {
      {"CO2 smoke jet", byte(PyroKind::Co2)},
      {"Cryo jet", byte(PyroKind::Co2)},
      {"smoke machine", kNoDevice},
      {"Haze 1500", kNoDevice},
      {"spark smoke", kNoDevice},
      {"Máy phun lửa", byte(PyroKind::Flame)},
      {"FIREJET", byte(PyroKind::Flame)},
      {"Thác pháo 6m", byte(PyroKind::Waterfall)},
      {"Pháo hoa tầm cao", byte(PyroKind::Firework)},
      {"Pháo giấy", byte(PyroKind::Confetti)},
      {"Confetti smoke", byte(PyroKind::Confetti)},  // the earlier kinds beat the no-device words
      {"Pháo lạnh", byte(PyroKind::Spark)},
      {"Sparkular", byte(PyroKind::Spark)},
      {"Cold fire", byte(PyroKind::Spark)},
      {"máy phun", byte(PyroKind::Spark)},
      {"Bubble máy phun", kNoDevice},
      {"Moving head", kNoDevice},
      {"", kNoDevice},
  };
  for (const Case& c : cases) EXPECT_EQ(kind_from_name(c.name), c.kind) << c.name;
}

struct DeviceModel {
  skp::SkpModel model;
  std::uint32_t hidden_tag = 0;
};

DeviceModel device_model() {
  scene::StageModelBuilder b;
  DeviceModel out;
  b.add_tag("Untagged");
  out.hidden_tag = b.add_tag("Hidden");
  const std::uint32_t fx_tag = b.add_tag("Pháo sáng");

  skp::SkpDefinition inner = b.start_definition("Spark nozzle");
  b.add_box(inner, {-0.1, -0.1, 0}, {0.1, 0.1, 0.2});
  const std::uint32_t d_inner = b.add_definition(std::move(inner));
  skp::SkpDefinition spark = b.start_definition("Sparkular");
  b.add_box(spark, {-0.3, -0.2, 0}, {0.5, 0.2, 0.4});
  b.add_instance(spark, d_inner, "", at(0, 0, 0.4));  // a device inside a device
  const std::uint32_t d_spark = b.add_definition(std::move(spark));
  skp::SkpDefinition fall = b.start_definition("Thác pháo");
  b.add_box(fall, {-3, -0.1, -0.2}, {3, 0.1, 0});
  const std::uint32_t d_fall = b.add_definition(std::move(fall));
  skp::SkpDefinition plain = b.start_definition("Box");
  b.add_box(plain, {0, 0, 0}, {1, 1, 1});
  const std::uint32_t d_plain = b.add_definition(std::move(plain));
  skp::SkpDefinition group = b.start_definition("Deck kit");
  b.add_instance(group, d_spark, "", at(1, 0, 0));
  const std::uint32_t d_group = b.add_definition(std::move(group));

  skp::SkpDefinition root = b.start_definition(skp::kRootDefinitionName);
  root.id = 0;
  b.add_instance(root, d_group, "", at(0, 2, 1.5));             // spark through a group: (1, 2, 1.5)
  b.add_instance(root, d_fall, "", at(0, 0, 9));                // waterfall hangs at 9 m
  b.add_instance(root, d_plain, "CO2 jet", at(5, 5, 0));         // named by its instance
  b.set_tag(fx_tag);
  b.add_instance(root, d_plain, "", at(-5, 5, 0));              // named by its tag
  b.set_tag(out.hidden_tag);
  b.add_instance(root, d_spark, "", at(9, 9, 9));               // hidden by its tag
  b.set_tag(std::nullopt);
  b.add_instance(root, d_spark, "", at(8, 8, 8));
  root.instances.back().hidden = true;                         // hidden itself
  out.model = b.finish(std::move(root));
  return out;
}

TEST(DeviceSearch, FindsDevicesOnceWithTheirTopCentre) {
  const DeviceModel m = device_model();
  std::vector<bool> hidden(m.model.tags.size(), false);
  hidden[m.hidden_tag] = true;
  const std::vector<EffectDevice> found = detect_devices(m.model, hidden);
  ASSERT_EQ(found.size(), 4U);
  const auto near = [](glm::vec3 a, glm::vec3 b) { return glm::all(glm::lessThan(glm::abs(a - b), glm::vec3(1e-4F))); };
  EXPECT_EQ(found[0].kind, PyroKind::Spark);
  // The nozzle inside adds nothing of its own; the spark's own box tops at 0.4.
  EXPECT_TRUE(near(found[0].pos, {1.1F, 2.0F, 1.9F})) << found[0].pos.x << " " << found[0].pos.z;
  EXPECT_EQ(found[1].kind, PyroKind::Waterfall);
  EXPECT_TRUE(near(found[1].pos, {0.0F, 0.0F, 8.8F}));  // its bottom
  EXPECT_EQ(found[2].kind, PyroKind::Co2);
  EXPECT_TRUE(near(found[2].pos, {5.5F, 5.5F, 1.0F}));
  EXPECT_EQ(found[3].kind, PyroKind::Spark);
  for (const EffectDevice& d : found) EXPECT_TRUE(d.from_model);

  // Shown, the tag-hidden spark is found too; the hidden instance never is.
  EXPECT_EQ(detect_devices(m.model, {}).size(), 5U);
}

TEST(DeviceSearch, AModelThatMultipliesItselfStopsAtTheBudget) {
  scene::StageModelBuilder b;
  skp::SkpDefinition box = b.start_definition("Box");
  b.add_box(box, {0, 0, 0}, {1, 1, 1});
  std::uint32_t below = b.add_definition(std::move(box));
  // Each level places the one below twice: 2^40 placements in all.
  for (int level = 0; level < 40; ++level) {
    skp::SkpDefinition d = b.start_definition("Level " + std::to_string(level));
    b.add_instance(d, below, "", at(0, 0, 0));
    b.add_instance(d, below, "", at(1, 0, 0));
    below = b.add_definition(std::move(d));
  }
  skp::SkpDefinition spark = b.start_definition("Spark");
  const std::uint32_t d_spark = b.add_definition(std::move(spark));
  skp::SkpDefinition root = b.start_definition(skp::kRootDefinitionName);
  root.id = 0;
  b.add_instance(root, d_spark, "", at(0, 0, 3));
  b.add_instance(root, below, "", at(0, 0, 0));
  b.add_instance(root, d_spark, "", at(0, 0, 4));
  const skp::SkpModel model = b.finish(std::move(root));

  const std::vector<EffectDevice> found = detect_devices(model, {}, 100'000);
  ASSERT_EQ(found.size(), 1U);  // the one found before the budget ran out
  EXPECT_FLOAT_EQ(found[0].pos.z, 3.0F);  // a definition without points stands at its origin
}

// A deck 10 m wide (40 columns of 0.25 m from lateral -5) and 16 rows deep,
// 1.5 m high; the audience is toward -y, so lateral runs along +x.
performers::StageArea deck() {
  performers::StageArea a;
  a.cols = 40;
  a.rows = 20;
  a.cell = 0.25F;
  a.lat0 = -5.0F;
  a.dist0 = 0.3F;
  a.deck_z = 1.5F;
  a.frame.centre = {2.0F, 10.0F, 0.0F};
  a.frame.facing = {0.0F, -1.0F, 0.0F};
  a.frame.side = {1.0F, 0.0F, 0.0F};
  a.cells.assign(std::size_t{a.cols} * a.rows, 0);
  for (std::uint32_t r = 0; r < 16; ++r) {
    for (std::uint32_t c = 0; c < a.cols; ++c) a.cells[c + a.cols * r] = 1;
  }
  return a;
}

TEST(DevicePlacement, TheStandardSetAlongTheDeckFront) {
  const performers::StageArea a = deck();
  const std::vector<EffectDevice> placed = auto_place(a, 10.0F, 6.0F);  // a 6 m screen: h = 4
  ASSERT_EQ(placed.size(), 8U + 4U + 2U + 2U + 1U + 5U);
  const float front = 15.5F * 0.25F + 0.3F;  // the front row's centre
  for (int k = 0; k < 8; ++k) {
    const EffectDevice& d = placed[k];
    EXPECT_EQ(d.kind, PyroKind::Spark);
    EXPECT_FALSE(d.from_model);
    EXPECT_FLOAT_EQ(d.pos.x, 2.0F + (static_cast<float>(k) + 0.5F) * 1.7F * 4.0F / 8.0F - 3.4F);
    EXPECT_FLOAT_EQ(d.pos.y, 10.0F - (front - 0.3F));
    EXPECT_FLOAT_EQ(d.pos.z, 1.5F);
  }
  EXPECT_EQ(placed[8].kind, PyroKind::Co2);
  EXPECT_FLOAT_EQ(placed[8].pos.x, 2.0F - 2.8F);
  EXPECT_FLOAT_EQ(placed[8].pos.y, 10.0F - (front - 0.6F));
  EXPECT_EQ(placed[12].kind, PyroKind::Flame);
  EXPECT_EQ(placed[14].kind, PyroKind::Confetti);
  const EffectDevice& fall = placed[16];
  EXPECT_EQ(fall.kind, PyroKind::Waterfall);
  EXPECT_FLOAT_EQ(fall.pos.x, 2.0F);
  EXPECT_FLOAT_EQ(fall.pos.y, 10.0F - (front - 1.0F));
  EXPECT_FLOAT_EQ(fall.pos.z, 9.0F);  // max(10 - 1, 1.5 + 6)
  for (int k = 0; k < 5; ++k) {
    const EffectDevice& d = placed[17 + k];
    EXPECT_EQ(d.kind, PyroKind::Firework);
    EXPECT_FLOAT_EQ(d.pos.y, 16.0F);  // 6 m upstage
    EXPECT_FLOAT_EQ(d.pos.z, 10.0F);
  }
  EXPECT_FLOAT_EQ(placed[17].pos.x, 2.0F - 5.6F);
}

TEST(DevicePlacement, MissingDeckLeavesDevicesOutButFireworksStay) {
  performers::StageArea a = deck();
  for (std::uint32_t r = 0; r < a.rows; ++r) a.cells[20 + a.cols * r] = 0;  // the centre column
  const std::vector<EffectDevice> placed = auto_place(a, 10.0F, 6.0F);
  EXPECT_EQ(std::count_if(placed.begin(), placed.end(), [](const EffectDevice& d) { return d.kind == PyroKind::Waterfall; }), 0);
  EXPECT_EQ(std::count_if(placed.begin(), placed.end(), [](const EffectDevice& d) { return d.kind == PyroKind::Firework; }), 5);
  EXPECT_EQ(placed.size(), 16U + 5U);

  // A narrower stage still counts as 8 m wide; no deck at all places only fireworks.
  EXPECT_EQ(auto_place(deck(), 10.0F, 2.0F), auto_place(deck(), 10.0F, 8.0F));
  EXPECT_EQ(auto_place(performers::StageArea{}, 10.0F, 6.0F).size(), 5U);

  std::vector<EffectDevice> out;
  place_at_deck_front(deck(), PyroKind::Spark, 5.0F, 0.0F, out);  // just past the last column
  place_at_deck_front(deck(), PyroKind::Spark, NAN, 0.0F, out);
  place_at_deck_front(deck(), PyroKind::Spark, -5.0F, 0.0F, out);  // the first column
  ASSERT_EQ(out.size(), 1U);
  EXPECT_FLOAT_EQ(out[0].pos.x, -3.0F);
}

}  // namespace
}  // namespace tarnis::pyro
