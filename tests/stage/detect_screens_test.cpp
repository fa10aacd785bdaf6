#include <gtest/gtest.h>
#include <glm/gtc/matrix_transform.hpp>

#include <string>
#include <variant>
#include <vector>

#include "project/project.hpp"
#include "scene/sample_stage.hpp"
#include "skp/model.hpp"
#include "skp/reader.hpp"
#include "stage/detect_screens.hpp"
#include "support/skp_writer.hpp"

namespace tarnis::stage {
namespace {

using namespace project;

using test::SkpSpec;

constexpr double kInch = 1.0 / 0.0254;  // inches per metre

skp::SkpModel read(const SkpSpec& spec) {
  auto model = skp::parse_skp(test::write_skp(spec), false);
  EXPECT_TRUE(model.ok()) << (model.ok() ? "" : model.error().text());
  return std::move(model).value();
}

glm::dmat4 at(double x_m, double y_m = 0.0, double z_m = 0.0) {
  return glm::translate(glm::dmat4(1.0), glm::dvec3(x_m, y_m, z_m) * kInch);
}

// An upright panel `w` by `h` metres in the x-z plane, from the origin.
void add_panel(test::DefSpec& def, double w, double h, test::FaceOptions options = {}, double x0 = 0.0) {
  def.add_quad(glm::dvec3(x0, 0, 0) * kInch, glm::dvec3(x0 + w, 0, 0) * kInch, glm::dvec3(x0 + w, 0, h) * kInch,
               glm::dvec3(x0, 0, h) * kInch, options);
}

std::vector<std::string> names(const Project& p) {
  std::vector<std::string> out;
  for (const ScreenConfig& s : p.screens) out.push_back(s.name);
  return out;
}

ScreenRule tag_rule(std::string name) { return TagRule{std::move(name)}; }
ScreenRule instance_rule(std::uint64_t id) { return InstanceRule{id}; }

ScreenConfig screen_with(std::string name, std::vector<ScreenRule> rules) {
  ScreenConfig s;
  s.name = std::move(name);
  s.rules = std::move(rules);
  return s;
}

// ---------------------------------------------------------------- tags

// Tag "LED Wall" on faces inside a panel component placed three times, 5 m
// apart, listed out of x order.
SkpSpec three_walls(bool with_top_level_face) {
  SkpSpec spec;
  const auto tag = spec.add_tag("LED Wall");
  auto& panel = spec.add_definition("Panel");
  add_panel(panel, 3, 2, {.tag = tag});
  for (double x : {10.0, 0.0, 5.0}) spec.root.place(spec.index_of(panel), at(x)).id = 700 + static_cast<int>(x);
  if (with_top_level_face) add_panel(spec.root, 1, 1, {.tag = tag}, 20.0);
  return spec;
}

TEST(DetectScreens, SeparateGroupsOnOneTagBecomeNumberedScreensByX) {
  const skp::SkpModel model = read(three_walls(false));
  Project p;
  p.comp_size = {1280, 720};
  EXPECT_EQ(detect_screens(p, model), 3U);
  EXPECT_EQ(names(p), (std::vector<std::string>{"LED Wall 1", "LED Wall 2", "LED Wall 3"}));
  EXPECT_EQ(p.screens[0].rules, std::vector<ScreenRule>{instance_rule(700)});
  EXPECT_EQ(p.screens[1].rules, std::vector<ScreenRule>{instance_rule(705)});
  EXPECT_EQ(p.screens[2].rules, std::vector<ScreenRule>{instance_rule(710)});
  for (const ScreenConfig& s : p.screens) {
    EXPECT_EQ(s.kind, ScreenKind::Led);
    EXPECT_TRUE(s.enabled);
    EXPECT_EQ(s.rect, (std::array<float, 4>{0, 0, 1280, 720}));
  }

  // A second run finds every tag and instance taken.
  const Project before = p;
  EXPECT_EQ(detect_screens(p, model), 0U);
  EXPECT_EQ(p, before);
}

TEST(DetectScreens, TopLevelFacesOnTheTagGiveOneTagScreen) {
  const skp::SkpModel model = read(three_walls(true));
  Project p;
  EXPECT_EQ(detect_screens(p, model), 1U);
  EXPECT_EQ(names(p), std::vector<std::string>{"LED Wall"});
  EXPECT_EQ(p.screens[0].rules, std::vector<ScreenRule>{tag_rule("LED Wall")});
  EXPECT_EQ(detect_screens(p, model), 0U);
}

TEST(DetectScreens, TagNameIsTrimmedForTheScreenButKeptWholeInTheRule) {
  SkpSpec spec;
  const auto tag = spec.add_tag("  Màn hình LED ");
  add_panel(spec.root, 4, 2, {.tag = tag});
  // Two walls of one tag already taken by an instance rule: skipped.
  const auto imag = spec.add_tag("IMAG");
  auto& panel = spec.add_definition("Panel");
  add_panel(panel, 3, 2, {.tag = imag});
  spec.root.place(spec.index_of(panel), at(0, 10)).id = 501;
  spec.root.place(spec.index_of(panel), at(9, 10)).id = 502;
  const skp::SkpModel model = read(spec);
  Project p;
  p.screens.push_back(screen_with("mine", {instance_rule(502)}));
  p.screens[0].enabled = false;  // disabled screens still hold their instances
  EXPECT_EQ(detect_screens(p, model), 1U);
  ASSERT_EQ(p.screens.size(), 2U);
  EXPECT_EQ(p.screens[1].name, "Màn hình LED");
  EXPECT_EQ(p.screens[1].rules, std::vector<ScreenRule>{tag_rule("  Màn hình LED ")});
}

TEST(DetectScreens, FabricTagsNeedFourSquareMetresOfLargeFaces) {
  // Faces of 0.5 m² and more count; the 0.4 m² faces never do.
  struct Case {
    const char* name;
    double big_face_height;  // of a 2 m wide face
    std::size_t created;
    ScreenKind kind;
  };
  const Case cases[] = {
      {"Gauze front", 1.95, 0, ScreenKind::Gauze},      // 3.9 m²
      {"Gauze front", 2.0005, 1, ScreenKind::Gauze},    // just over 4.0 m²
      {"Màn lưới", 2.0005, 1, ScreenKind::Gauze},
      {"Kabuki drop", 2.5, 1, ScreenKind::Kabuki},
      {"Kabuki drop", 0.2, 0, ScreenKind::Kabuki},  // a 0.4 m² face only
  };
  for (const Case& c : cases) {
    SkpSpec spec;
    const auto tag = spec.add_tag(c.name);
    add_panel(spec.root, 2, c.big_face_height, {.tag = tag});
    for (int i = 0; i < 5; ++i) add_panel(spec.root, 0.8, 0.5, {.tag = tag}, 3.0 + i);  // 5 × 0.4 m²
    const skp::SkpModel model = read(spec);
    Project p;
    EXPECT_EQ(detect_screens(p, model), c.created) << c.name << " " << c.big_face_height;
    if (c.created == 1) {
      EXPECT_EQ(p.screens[0].kind, c.kind) << c.name;
      EXPECT_EQ(p.screens[0].rules, std::vector<ScreenRule>{tag_rule(c.name)});
    }
  }
}

TEST(DetectScreens, TagsThatDoNotQualify) {
  SkpSpec spec;
  // Only inside a small light fixture (faces, and an instance in it).
  const auto in_light = spec.add_tag("LED chip");
  auto& chip = spec.add_definition("Chip");
  chip.add_box({0, 0, 0}, {2, 2, 2});
  auto& spot = spec.add_definition("Spot 350W");
  spot.add_box({0, 0, 0}, {20, 20, 20}, {.tag = in_light});
  spot.place(spec.index_of(chip)).tag = in_light;
  spec.root.place(spec.index_of(spot));
  // Only on a placement of a light, from outside it.
  const auto on_light = spec.add_tag("LED rig");
  spec.root.place(spec.index_of(spot), at(3)).tag = on_light;
  // Hidden by the model, and hidden by the project.
  const auto hidden = spec.add_tag("LED back", true);
  add_panel(spec.root, 4, 2, {.tag = hidden});
  const auto user_hidden = spec.add_tag("LED side");
  add_panel(spec.root, 4, 2, {.tag = user_hidden}, 10);
  // Not a screen name, and a name that names a light.
  const auto frame = spec.add_tag("Khung LED");
  add_panel(spec.root, 4, 2, {.tag = frame}, 20);
  const auto bar = spec.add_tag("LED bar");
  add_panel(spec.root, 4, 2, {.tag = bar}, 30);
  // A screen name carrying nothing.
  spec.add_tag("LED unused");
  const skp::SkpModel model = read(spec);

  Project p;
  p.tag_hidden["LED side"] = true;
  p.screens.push_back(screen_with("keep", {}));  // blocks the other passes
  EXPECT_EQ(detect_screens(p, model), 0U);
  EXPECT_EQ(p.screens.size(), 1U);
}

TEST(DetectScreens, LightTagsAreKeptWhenTheSameTagAlsoHoldsOtherGeometry) {
  SkpSpec spec;
  const auto tag = spec.add_tag("LED");
  auto& spot = spec.add_definition("Spot 350W");
  spot.add_box({0, 0, 0}, {20, 20, 20}, {.tag = tag});
  spec.root.place(spec.index_of(spot));
  add_panel(spec.root, 4, 2, {.tag = tag}, 5);
  Project p;
  EXPECT_EQ(detect_screens(p, read(spec)), 1U);
}

// ---------------------------------------------------------------- components

TEST(DetectScreens, ComponentsNamedLikeScreensWithEnoughFaces) {
  SkpSpec spec;
  // Half the face area counts: 2.5 m² of faces gives 1.25, 1.9 m² gives 0.95.
  auto& imag = spec.add_definition("Khối");
  add_panel(imag, 2.5, 1);
  auto& small = spec.add_definition("LED nhỏ");
  add_panel(small, 1.9, 1);
  auto& video = spec.add_definition("Videowall");
  add_panel(video, 3, 2);
  add_panel(video, 0.2, 0.2, {}, 4);  // under 0.05 m²: never counts
  auto& group = spec.add_definition("Group");
  // Inside a group: found by the walk; the unaccepted 1.9 m² screen is walked into.
  group.place(spec.index_of(imag), at(0)).name = " IMAG ";
  group.place(spec.index_of(small), at(5)).name = "";
  spec.root.place(spec.index_of(group)).id = 90;
  spec.root.place(spec.index_of(imag), at(10)).name = "IMAG";
  spec.root.place(spec.index_of(video), at(20)).id = 77;  // named by its definition
  auto& hidden_one = spec.root.place(spec.index_of(imag), at(30));
  hidden_one.name = "IMAG";
  hidden_one.hidden = true;
  const skp::SkpModel model = read(spec);

  Project p;
  EXPECT_EQ(detect_screens(p, model), 3U);
  // In the order found: the root's own instances, then the group's.
  EXPECT_EQ(names(p), (std::vector<std::string>{"IMAG 1", "Videowall", "IMAG 2"}));
  EXPECT_EQ(p.screens[1].rules, std::vector<ScreenRule>{instance_rule(77)});
  for (const ScreenConfig& s : p.screens) {
    ASSERT_EQ(s.rules.size(), 1U);
    EXPECT_TRUE(std::holds_alternative<InstanceRule>(s.rules[0]));
  }
}

TEST(DetectScreens, SingleComponentKeepsItsNameAndSmallOnesAreNoScreens) {
  SkpSpec spec;
  auto& imag = spec.add_definition("IMAG");
  add_panel(imag, 2.5, 1);
  auto& small = spec.add_definition("LED screen");
  add_panel(small, 1.9, 1);  // 1.9 m² of faces: 0.95
  spec.root.place(spec.index_of(imag));
  spec.root.place(spec.index_of(small), at(5));
  Project p;
  EXPECT_EQ(detect_screens(p, read(spec)), 1U);
  EXPECT_EQ(names(p), std::vector<std::string>{"IMAG"});
}

TEST(DetectScreens, ComponentsInsideLightsAndOnHiddenTagsAreSkipped) {
  SkpSpec spec;
  const auto hidden = spec.add_tag("Ẩn", true);
  auto& led = spec.add_definition("LED screen");
  add_panel(led, 1.5, 1.5);  // 1.125 m² by itself, and small enough for a light
  auto& spot = spec.add_definition("Moving head");
  spot.add_box({0, 0, 0}, {20, 20, 20});
  spot.place(spec.index_of(led));  // the LED definition is now part of a light
  spec.root.place(spec.index_of(spot));
  auto& other = spec.add_definition("Screen");
  add_panel(other, 3, 2);
  spec.root.place(spec.index_of(other), at(5)).tag = hidden;
  Project p;
  EXPECT_EQ(detect_screens(p, read(spec)), 0U);
}

TEST(DetectScreens, ComponentWalkIsBounded) {
  // 127 candidates too small to be screens leave the IMAG after them as the
  // 128th candidate; one more small one ends the walk before it.
  for (const int small_ones : {127, 128}) {
    SkpSpec spec;
    auto& strip = spec.add_definition("Màn LED");
    add_panel(strip, 1, 0.5);
    auto& group = spec.add_definition("Group");
    for (int i = 0; i < small_ones; ++i) group.place(spec.index_of(strip), at(i));
    auto& imag = spec.add_definition("IMAG");
    add_panel(imag, 2.5, 1);
    auto& later = spec.add_definition("Later");
    later.place(spec.index_of(imag));
    spec.root.place(spec.index_of(later));  // walked after the group
    spec.root.place(spec.index_of(group));
    Project p;
    EXPECT_EQ(detect_screens(p, read(spec)), small_ones == 127 ? 1U : 0U) << small_ones;
  }

  // A component placed 40 times inside itself: the walk ends at its visit
  // limit, and what the root holds is still found.
  SkpSpec spec;
  auto& runaway = spec.add_definition("Khối");
  add_panel(runaway, 0.1, 0.1);
  for (int i = 0; i < 40; ++i) runaway.place(spec.index_of(runaway), at(0.1 * i));
  auto& imag = spec.add_definition("IMAG");
  add_panel(imag, 2.5, 1);
  spec.root.place(spec.index_of(runaway));
  spec.root.place(spec.index_of(imag), at(20));
  Project p;
  EXPECT_EQ(detect_screens(p, read(spec)), 1U);
}

// ---------------------------------------------------------------- materials

TEST(DetectScreens, MaterialsNamedLikeScreensOnVisibleFaces) {
  SkpSpec spec;
  const auto led = spec.add_material({.name = " LED P3.9 "});
  const auto unused = spec.add_material({.name = "LED P2.6"});
  const auto on_hidden = spec.add_material({.name = "Màn hình phụ"});
  const auto wood = spec.add_material({.name = "Gỗ"});
  (void)unused;
  const auto hidden = spec.add_tag("Ẩn", true);
  add_panel(spec.root, 1, 1, {.front_material = wood, .back_material = led});
  add_panel(spec.root, 1, 1, {.front_material = on_hidden, .tag = hidden}, 2);
  const skp::SkpModel model = read(spec);
  Project p;
  EXPECT_EQ(detect_screens(p, model), 1U);
  EXPECT_EQ(names(p), std::vector<std::string>{"LED P3.9"});
  EXPECT_EQ(p.screens[0].rules, std::vector<ScreenRule>{MaterialRule{" LED P3.9 "}});

  // With a screen in the project, neither names of components nor of
  // materials are looked at.
  Project busy;
  busy.screens.push_back(screen_with("x", {tag_rule("x")}));
  EXPECT_EQ(detect_screens(busy, model), 0U);
  EXPECT_EQ(busy.screens.size(), 1U);
}

TEST(DetectScreens, EmptyModelAndProject) {
  Project p;
  EXPECT_EQ(detect_screens(p, skp::SkpModel{}), 0U);
  EXPECT_TRUE(p.screens.empty());
  EXPECT_TRUE(hide_curtain_tags(p, skp::SkpModel{}).empty());
  EXPECT_TRUE(tag_hidden_flags(p, skp::SkpModel{}).empty());
  EXPECT_EQ(p.dedup_screens(), 0U);
}

// ---------------------------------------------------------------- sample stage

TEST(DetectScreens, SampleStageHasItsDesignedScreens) {
  const skp::SkpModel model = scene::StageModelBuilder::demo_stage();
  Project p;
  EXPECT_TRUE(hide_curtain_tags(p, model).empty());
  EXPECT_TRUE(p.tag_hidden.empty());
  EXPECT_EQ(detect_screens(p, model), 7U);
  EXPECT_EQ(names(p), (std::vector<std::string>{"LED - MAN CHINH", "LED - CONG TRAI", "LED - CONG PHAI",
                                                "LED - IMAG 1", "LED - IMAG 2", "LED - SAN", "Gauze - DAU SAN KHAU"}));
  for (std::size_t i : {0U, 1U, 2U, 5U, 6U}) {
    EXPECT_EQ(p.screens[i].rules, std::vector<ScreenRule>{tag_rule(p.screens[i].name)}) << i;
  }
  // The IMAG screens are the instances "IMAG trai" (left) and "IMAG phai".
  const auto id_of = [&](const std::string& name) {
    for (const auto& inst : model.root_definition().instances) {
      if (inst.name == name) return inst.id;
    }
    return std::uint64_t{0};
  };
  EXPECT_EQ(p.screens[3].rules, std::vector<ScreenRule>{instance_rule(id_of("IMAG trai"))});
  EXPECT_EQ(p.screens[4].rules, std::vector<ScreenRule>{instance_rule(id_of("IMAG phai"))});
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(p.screens[i].kind, ScreenKind::Led);
  EXPECT_EQ(p.screens[6].kind, ScreenKind::Gauze);
  EXPECT_EQ(detect_screens(p, model), 0U);
  EXPECT_EQ(p.dedup_screens(), 0U);
}

// ---------------------------------------------------------------- tag flags

TEST(TagHiddenFlags, ProjectEntryOverridesTheModel) {
  SkpSpec spec;
  const auto folder = spec.add_folder("Ẩn hết", true);
  spec.add_tag("A");
  spec.add_tag("B", true);
  spec.add_tag("C", false, folder);
  spec.add_tag("D");
  spec.add_tag("E", true);
  const skp::SkpModel model = read(spec);
  Project p;
  p.tag_hidden["B"] = false;
  p.tag_hidden["D"] = true;
  p.tag_hidden["e"] = false;  // names compare exactly
  EXPECT_EQ(tag_hidden_flags(p, model), (std::vector<bool>{false, false, true, true, true}));
}

TEST(HideCurtainTags, CurtainNamesHiddenUnlessFabricOrHiddenAlready) {
  struct Case {
    const char* name;
    bool hidden_after;  // with nothing hidden before
  };
  const Case cases[] = {
      {"Rèm sân khấu", true}, {"Rèm", true},     {"remote", true},     {"Màn che", true},
      {"MÀN CHE SAU", true},  {"Rem san khau", true}, {"Stage curtain", true}, {"hậu rèm trái", true},
      {"Rèm kabuki", false},  {"Kabuki rem", false}, {"Rèm gauze", false}, {"Trem", false},
      {"LED", false},
  };
  SkpSpec spec;
  for (const Case& c : cases) spec.add_tag(c.name);
  const auto padded = spec.add_tag("  Rèm trái ");
  spec.add_tag("Rèm đã ẩn", true);
  spec.add_tag("Rèm hiện");  // the project shows it
  spec.add_tag("Rèm tắt");   // a false entry counts as shown: hidden again
  const skp::SkpModel model = read(spec);
  (void)padded;

  Project p;
  p.tag_hidden["Rèm hiện"] = true;
  p.tag_hidden["Rèm tắt"] = false;
  const std::vector<std::string> hidden = hide_curtain_tags(p, model);

  std::vector<std::string> expected;
  for (const Case& c : cases) {
    if (c.hidden_after) expected.push_back(c.name);
  }
  expected.push_back("Rèm trái");
  expected.push_back("Rèm tắt");
  EXPECT_EQ(hidden, expected);
  EXPECT_EQ(p.tag_hidden.at("  Rèm trái "), true);  // keyed by the full name
  EXPECT_EQ(p.tag_hidden.at("Rèm tắt"), true);
  EXPECT_FALSE(p.tag_hidden.contains("Rèm đã ẩn"));
  EXPECT_FALSE(p.tag_hidden.contains("Rèm kabuki"));
  EXPECT_FALSE(p.tag_hidden.contains("LED"));
  // Nothing left to hide.
  EXPECT_TRUE(hide_curtain_tags(p, model).empty());
}

// ---------------------------------------------------------------- duplicates

TEST(DedupScreens, SameRulesInAnyOrderAreDuplicates) {
  Project p;
  p.screens = {
      screen_with("first", {tag_rule("a"), instance_rule(5)}),
      screen_with("swapped", {instance_rule(5), tag_rule("a")}),  // removed
      screen_with("empty 1", {}),
      screen_with("empty 2", {}),  // never removed
      screen_with("twice", {tag_rule("a"), tag_rule("a"), instance_rule(5)}),  // counts differ
      screen_with("material", {MaterialRule{"a"}, instance_rule(5)}),  // variant differs
      screen_with("text id", {tag_rule("5"), tag_rule("a")}),
      screen_with("joined", {tag_rule("a|Tag:b")}),  // no confusion with two rules
      screen_with("pair", {tag_rule("a"), tag_rule("b")}),
      screen_with("again", {instance_rule(5), tag_rule("a")}),  // removed
  };
  EXPECT_EQ(p.dedup_screens(), 2U);
  EXPECT_EQ(names(p), (std::vector<std::string>{"first", "empty 1", "empty 2", "twice", "material", "text id",
                                                "joined", "pair"}));
  EXPECT_EQ(p.dedup_screens(), 0U);
}

// The selection stays on its screen as the list closes up, and is cleared
// when its screen goes.
TEST(DedupScreens, SelectionFollowsItsScreen) {
  const std::vector<ScreenConfig> list{
      screen_with("a", {tag_rule("a")}),       // 0 → 0
      screen_with("b", {tag_rule("b")}),       // 1 → 1
      screen_with("a again", {tag_rule("a")}),  // 2: removed
      screen_with("c", {tag_rule("c")}),       // 3 → 2
      screen_with("b again", {tag_rule("b")}),  // 4: removed
      screen_with("d", {tag_rule("d")}),       // 5 → 3
  };
  const struct {
    std::optional<std::size_t> selected;
    std::optional<std::size_t> after;
  } cases[] = {
      {std::nullopt, std::nullopt}, {0, 0}, {1, 1}, {2, std::nullopt}, {3, 2},
      {4, std::nullopt},            {5, 3}, {6, std::nullopt},
  };
  for (const auto& c : cases) {
    Project p;
    p.screens = list;
    std::optional<std::size_t> selected = c.selected;
    EXPECT_EQ(p.dedup_screens(&selected), 2U);
    EXPECT_EQ(selected, c.after) << c.selected.value_or(99);
    if (selected) {
      EXPECT_EQ(p.screens[*selected].name, list[*c.selected].name);
    }
  }
}

}  // namespace
}  // namespace tarnis::stage
