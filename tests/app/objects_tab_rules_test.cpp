/*
 * Checks the rules that turn an object's placement and edits into the numbers of a tab, and
 * changed numbers back into transforms. The value tests write into an edit list through the
 * objects functions, then read it back with object_values against the unedited model, so both
 * directions have to agree. Other tests walk up and down the object tree, find tags and hidden
 * states, and hold scales and moves to their limits. The last one aims the camera at a box. The
 * tests that need a model build their own small stage, and the edit lists start empty.
 */
#include "app/objects_tab_rules.hpp"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

#include "app/objects/edit_ops.hpp"
#include "edits/edits.hpp"
#include "scene/sample_stage.hpp"

namespace tarnis::app::objtab {
namespace {

using project::Edits;

glm::dmat4 at(double x, double y, double z) { return glm::translate(glm::dmat4(1.0), glm::dvec3(x, y, z)); }
// Takes degrees, since headings are shown in degrees, and converts them to the radians GLM
// expects.
glm::dmat4 turned_z(double degrees) {
  return glm::rotate(glm::dmat4(1.0), degrees * std::numbers::pi / 180.0, glm::dvec3(0, 0, 1));
}

// Root: group G (tag " Khung ") holding boxes O1 (tag "Loa") and O2
// (untagged); box A turned 30° about z.
struct Stage {
  std::shared_ptr<const skp::SkpModel> model;
  std::uint64_t g = 0, o1 = 0, o2 = 0, a = 0;

  // Definitions are built before the groups that place them. A tag holds for the instances added
  // after it until it is set again, so it is cleared before O2 and A, which must stay untagged.
  Stage() {
    scene::StageModelBuilder builder;
    const std::uint32_t frame_tag = builder.add_tag(" Khung ");
    const std::uint32_t speaker_tag = builder.add_tag("Loa");
    skp::SkpDefinition box = builder.start_definition("Hop");
    // The box stands on its origin: its base is at z = 0 and its centre at z = 0.5, the height
    // used for scaling later.
    builder.add_box(box, {-0.5, -0.5, 0.0}, {0.5, 0.5, 1.0});
    const std::uint32_t box_def = builder.add_definition(std::move(box));
    skp::SkpDefinition group = builder.start_definition("G");
    builder.set_tag(speaker_tag);
    builder.add_instance(group, box_def, "O1", at(1, 0, 0));
    o1 = group.instances.back().id;
    builder.set_tag(std::nullopt);
    builder.add_instance(group, box_def, "O2", at(-1, 0, 0));
    o2 = group.instances.back().id;
    const std::uint32_t group_def = builder.add_definition(std::move(group));
    skp::SkpDefinition root = builder.start_definition("Model");
    builder.set_tag(frame_tag);
    builder.add_instance(root, group_def, "G", at(2, 3, 0));
    g = root.instances.back().id;
    builder.set_tag(std::nullopt);
    // The turn is applied first and the move second, so A turns in place and stands at (5, 0, 0)
    // instead of swinging around the root's origin.
    builder.add_instance(root, box_def, "A", at(5, 0, 0) * turned_z(30));
    a = root.instances.back().id;
    model = std::make_shared<const skp::SkpModel>(builder.finish(std::move(root)));
  }
};

TEST(ObjectsTabValues, ShowOffsetHeadingAndScaleAgainstTheFile) {
  const Stage stage;
  Edits edits;
  // Without edits the heading still comes from the placement in the file, while the offset counts
  // from that placement and is therefore zero and not shown.
  const auto untouched = object_values(edits, *stage.model, {stage.a});
  ASSERT_TRUE(untouched && untouched->offset);
  EXPECT_NEAR(untouched->heading, 30.0, 1e-9);
  EXPECT_FALSE(offset_shown(*untouched->offset));
  for (const double s : untouched->scale) EXPECT_NEAR(s, 100.0, 1e-9);

  // Doubled along its own X about its centre, then moved: the offset is the
  // move, and only the X scale changes although the object is turned.
  const std::array<glm::vec3, 3> axes{glm::vec3(std::cos(glm::radians(30.0f)), std::sin(glm::radians(30.0f)), 0),
                                      glm::vec3(-std::sin(glm::radians(30.0f)), std::cos(glm::radians(30.0f)), 0),
                                      glm::vec3(0, 0, 1)};
  // This is A's own centre. Scaling about it leaves it in place, so the offset read back is the
  // later move of 0.5 and nothing from the scale.
  const glm::vec3 centre(5, 0, 0.5F);
  objects::transform_paths(edits, *stage.model, std::vector<project::ObjectPath>{{stage.a}},
                           objects::scale_about_centre(centre, axes, glm::vec3(2, 1, 1)));
  objects::transform_paths(edits, *stage.model, std::vector<project::ObjectPath>{{stage.a}},
                           glm::translate(glm::mat4(1.0F), glm::vec3(0.5F, 0, 0)));
  const auto edited = object_values(edits, *stage.model, {stage.a});
  ASSERT_TRUE(edited && edited->offset);
  // The tolerances are wider than for the untouched object because the edits passed through float
  // matrices.
  EXPECT_NEAR(edited->heading, 30.0, 1e-4);
  EXPECT_NEAR(edited->scale[0], 200.0, 1e-3);
  EXPECT_NEAR(edited->scale[1], 100.0, 1e-3);
  EXPECT_NEAR(edited->scale[2], 100.0, 1e-3);
  EXPECT_NEAR(edited->offset->x, 0.5, 1e-5);
  EXPECT_NEAR(edited->offset->y, 0.0, 1e-5);
  EXPECT_TRUE(offset_shown(*edited->offset));

  EXPECT_FALSE(object_values(edits, *stage.model, {stage.a + 999}));
}

TEST(ObjectsTabValues, ACopyMeasuresItsOffsetFromItsSource) {
  const Stage stage;
  Edits edits;
  const std::vector<project::ObjectPath> source{{stage.g, stage.o1}};
  // The plan names the paths the copies will have, but nothing is in the edits until
  // apply_duplicate runs; only then can object_values find the copy.
  const auto plan = objects::plan_duplicate(edits, *stage.model, source, glm::vec3(0, 1.25F, 0));
  ASSERT_TRUE(plan);
  objects::apply_duplicate(edits, *plan);
  const auto copy = object_values(edits, *stage.model, plan->paths.front());
  ASSERT_TRUE(copy && copy->offset);
  EXPECT_NEAR(copy->offset->x, 0.0, 1e-5);
  // O1 sits at (1, 0, 0) in its group, yet the copy shows 0 and 1.25: the distance from its
  // source, not its position.
  EXPECT_NEAR(copy->offset->y, 1.25, 1e-5);
  EXPECT_NEAR(copy->scale[0], 100.0, 1e-6);
}

TEST(ObjectsTabValues, FieldDifferencesBecomeTransforms) {
  // Only changed axes scale; a shown scale near zero is floored at 0.01 %.
  EXPECT_EQ(scale_factors({100, 100, 100}, {200, 100, 100}), glm::vec3(2, 1, 1));
  // Each factor is new over old: 25 / 50 is 0.5. The old value 0.0 is raised to 0.01 first, so 1.0
  // gives 100 and not a division by zero.
  EXPECT_EQ(scale_factors({0.0, 50, 100}, {1.0, 25, 100}), glm::vec3(100, 0.5F, 1));

  const glm::vec3 centre(2, 3, 1);
  // Going from 10° to 100° is a turn of 90° about the vertical through the centre. The point one
  // unit along x, (3, 3, 1), ends one unit along y, at (2, 4, 1).
  const glm::vec4 turned = heading_turn(centre, 10.0, 100.0) * glm::vec4(centre + glm::vec3(1, 0, 0), 1);
  EXPECT_NEAR(turned.x, 2.0F, 1e-5F);
  EXPECT_NEAR(turned.y, 4.0F, 1e-5F);
  EXPECT_NEAR(turned.z, 1.0F, 1e-5F);

  const glm::vec4 moved = centre_move({1.0, 2.0, 3.0}, {1.5, 2.0, 3.0}) * glm::vec4(0, 0, 0, 1);
  EXPECT_EQ(moved, glm::vec4(0.5F, 0, 0, 1));
}

TEST(ObjectsTabLevels, UpAndDownFollowTheModel) {
  const Stage stage;
  // A top-level object has no parent to select.
  EXPECT_FALSE(level_up({stage.g}));
  const auto up = level_up({stage.g, stage.o2});
  ASSERT_TRUE(up);
  EXPECT_EQ(up->selection, std::vector<project::ObjectPath>{{stage.g}});
  EXPECT_TRUE(up->group_path.empty());

  // Going down selects the first child, O1, and opens G as the group, so that going up again leads
  // back to G.
  const auto down = level_down(*stage.model, {stage.g});
  ASSERT_TRUE(down);
  EXPECT_EQ(down->selection, (std::vector<project::ObjectPath>{{stage.g, stage.o1}}));
  EXPECT_EQ(down->group_path, project::ObjectPath{stage.g});
  // A box has no children; a broken path resolves to nothing.
  EXPECT_FALSE(level_down(*stage.model, {stage.a}));
  EXPECT_FALSE(level_down(*stage.model, {stage.a + 999}));
}

TEST(ObjectsTabLevels, TagLineTakesTheLastTagOnThePath) {
  const Stage stage;
  // Tag names are trimmed, and an object without a tag takes that of the nearest tagged one above
  // it: O2 shows G's tag.
  EXPECT_EQ(tag_of(*stage.model, {stage.g}), "Khung");
  EXPECT_EQ(tag_of(*stage.model, {stage.g, stage.o1}), "Loa");
  EXPECT_EQ(tag_of(*stage.model, {stage.g, stage.o2}), "Khung");
  // The walk keeps what it found before the break.
  EXPECT_EQ(tag_of(*stage.model, {stage.g, stage.a + 999, stage.o1}), "Khung");
  EXPECT_EQ(tag_of(*stage.model, {stage.a}), "");
}

TEST(ObjectsTabLevels, HiddenOnlyWhenEveryPathHasAHiddenEdit) {
  const project::ObjectPath a{1}, b{2};
  Edits edits;
  // An empty list counts as all hidden, so callers that mean "something is hidden" must check for
  // an empty selection themselves.
  EXPECT_TRUE(all_hidden(edits, {}));
  EXPECT_FALSE(all_hidden(edits, {a}));
  edits.object_mut(a).hidden = true;
  EXPECT_TRUE(all_hidden(edits, {a}));
  EXPECT_FALSE(all_hidden(edits, {a, b}));
  // Deleted is not hidden: b still lacks the hidden edit.
  edits.object_mut(b).deleted = true;
  EXPECT_FALSE(all_hidden(edits, {a, b}));
  edits.object_mut(b).hidden = true;
  EXPECT_TRUE(all_hidden(edits, {a, b, a}));  // a path selected twice counts once
  // The first entry of a path decides, as Edits::object finds it.
  edits.objects.insert(edits.objects.begin(), project::ObjectEdit{a, std::nullopt, false, false, std::nullopt});
  EXPECT_FALSE(all_hidden(edits, {a}));
  EXPECT_TRUE(all_hidden(edits, {b}));
}

TEST(ObjectsTabValues, ScalesOfZeroNegativeOrPastTheLimitAreRefused) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  // Each factor must lie from 0.001 to 1000, both ends included. Mirroring on all three axes is
  // refused too, as are both zeros and NaN.
  const struct {
    glm::vec3 factors;
    bool allowed;
  } cases[] = {
      {{1, 1, 1}, true},        {{0.5F, 1, 1}, true},     {{2, 2, 2}, true},       {{1000, 1, 1}, true},
      {{1, 0.001F, 1}, true},   {{0, 1, 1}, false},       {{1, -1, 1}, false},     {{-2, -2, -2}, false},
      {{1, 1, 1e30F}, false},   {{kNaN, 1, 1}, false},    {{1, kInf, 1}, false},   {{1001, 1, 1}, false},
      {{1, 1, 0.0009F}, false}, {{1, -0.0F, 1}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(scale_factors_allowed(c.factors), c.allowed)
        << c.factors.x << " " << c.factors.y << " " << c.factors.z;
  }
}

TEST(ObjectsTabValues, MovesPastTheLimitOrNotFiniteAreRefused) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  // The limit of 10000 is on the length, not on each part: (6000, 6000, 6000) is about 10392 long.
  // In the last case each part is finite, but its square overflows a float, and the move must
  // still be refused.
  const struct {
    glm::vec3 by;
    bool allowed;
  } cases[] = {
      {{0, 0, 0}, true},         {{0.01F, 0, 0}, true},     {{-9999, 0, 0}, true},   {{0, 0, 10000}, true},
      {{6000, 6000, 6000}, false}, {{10001, 0, 0}, false},  {{0, -1e30F, 0}, false}, {{kNaN, 0, 0}, false},
      {{0, 0, kInf}, false},     {{3e38F, 3e38F, 0}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(move_allowed(c.by), c.allowed) << c.by.x << " " << c.by.y << " " << c.by.z;
  }
}

TEST(ObjectsTabLook, KeepsTheViewDirectionAtASizedDistance) {
  project::Camera view;
  view.yaw = 0.7F;
  view.pitch = -0.3F;
  view.fov_y_deg = 40.0F;
  view.roll = 0.1F;
  struct Case {
    glm::vec3 min, max;
    float distance;
  };
  // At this field of view the distance is 1.6 times the diagonal: 5 gives 8. The second box has a
  // diagonal of 0.1, which is raised to 0.5 and gives 0.8, so the camera does not end up inside
  // tiny objects.
  const Case cases[] = {
      {{0, 0, 0}, {3, 4, 0}, 8.0F},         // diagonal 5
      {{1, 1, 1}, {1.1F, 1, 1}, 0.8F},      // small boxes count as 0.5 m
  };
  for (const Case& c : cases) {
    const glm::vec3 centre = (c.min + c.max) * 0.5F;
    const project::Camera to = look_at_box(view, centre, c.min, c.max);
    EXPECT_EQ(to.target, centre);
    EXPECT_NEAR(to.distance, c.distance, 1e-4F);
    // Yaw and pitch get a tolerance, while the field of view and roll must be carried over
    // exactly.
    EXPECT_NEAR(to.yaw, view.yaw, 1e-5F);
    EXPECT_NEAR(to.pitch, view.pitch, 1e-5F);
    EXPECT_EQ(to.fov_y_deg, view.fov_y_deg);
    EXPECT_EQ(to.roll, view.roll);
  }
}

}  // namespace
}  // namespace tarnis::app::objtab
