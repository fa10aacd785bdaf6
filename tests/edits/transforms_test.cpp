/*
 * Checks how an object's local and world matrices follow from a model together with its edit list,
 * and how a move given in world space is written back into that list. Stored transforms are in
 * inches and relative to the parent, while world matrices are in metres, so the root's scale of
 * 0.0254 enters every world result. A path is resolved from the root down, and at each level a
 * stored transform or a duplicate's own transform takes the place of the model's. The models are
 * built in code with placements given in metres, which is why expected local values are divided by
 * kInch.
 */
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>

#include "edits/edits.hpp"
#include "edit_models.hpp"

namespace tarnis::edits {
namespace {

using project::Duplicate;
using project::Edits;
using project::ObjectEdit;
using project::ObjectPath;
using testing::at;

constexpr double kInch = 0.0254;

// The tolerance is absolute and applies to each element; glm indexes the column first.
void expect_near(const glm::dmat4& a, const glm::dmat4& b, double tolerance) {
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(a[c][r], b[c][r], tolerance) << "[" << c << "][" << r << "]";
  }
}

// Scaled 2x, turned 90 degrees about z, at (1, 2, 0) m.
glm::dmat4 turned_scaled() {
  // The rightmost factor acts first: the point (1, 0, 0) is scaled to (2, 0, 0), turned to (0, 2,
  // 0) and moved to (1, 4, 0).
  return at(1, 2, 0) * glm::rotate(glm::dmat4(1.0), std::numbers::pi / 2, glm::dvec3(0, 0, 1)) *
         glm::scale(glm::dmat4(1.0), glm::dvec3(2.0));
}

// P, placed with `parent_transform`, holding object O.
struct TurnedParent {
  std::shared_ptr<const skp::SkpModel> model;
  std::uint64_t parent = 0;
  std::uint64_t object = 0;

  // Definitions are added from the inside out, because placing one needs the index that
  // add_definition returns. An instance's id is read right after it is placed, before its owner is
  // moved away.
  explicit TurnedParent(const glm::dmat4& parent_transform = turned_scaled()) {
    scene::StageModelBuilder b;
    skp::SkpDefinition o = b.start_definition("O");
    b.add_face(o, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
    const std::uint32_t od = b.add_definition(std::move(o));
    skp::SkpDefinition p = b.start_definition("P");
    b.add_instance(p, od, "O", at(0.5, 0.25, 0) * glm::rotate(glm::dmat4(1.0), 0.3, glm::dvec3(1, 0, 0)));
    object = p.instances.back().id;
    const std::uint32_t pd = b.add_definition(std::move(p));
    skp::SkpDefinition root = b.start_definition("Model");
    b.add_instance(root, pd, "P", parent_transform);
    parent = root.instances.back().id;
    model = std::make_shared<const skp::SkpModel>(b.finish(std::move(root)));
  }
};

// The whole matrix is divided by element 15, then elements 3, 7 and 11 are cleared and element 15
// is set to 1. With a weight of 2, element 0 goes from 1 to 0.5 and element 12 from 13 to 6.5.
TEST(Transforms, LocalMatricesAreNormalised) {
  const testing::ThreePlacements f;
  Edits e;
  project::EditTransform xf{};
  for (std::size_t i = 0; i < 16; ++i) xf[i] = static_cast<double>(i + 1);
  xf[15] = 2.0;
  e.objects.push_back(ObjectEdit{{f.part}, xf, false, false, std::nullopt});
  project::EditTransform expected{};
  for (std::size_t i = 0; i < 16; ++i) expected[i] = xf[i] / 2.0;
  expected[3] = expected[7] = expected[11] = 0.0;
  expected[15] = 1.0;
  EXPECT_EQ(to_edit_transform(*local_transform(e, *f.model, {f.part})), expected);

  // A weight of about 0 divides by 1.
  xf[15] = 1e-13;
  // Divided by 1e-13 instead, element 0 would come out near 1e13 and not as the stored 1.
  e.objects[0].xf = xf;
  expected = xf;
  expected[3] = expected[7] = expected[11] = 0.0;
  expected[15] = 1.0;
  EXPECT_EQ(to_edit_transform(*local_transform(e, *f.model, {f.part})), expected);
}

TEST(Transforms, WorldMatricesInMetres) {
  const testing::ThreePlacements f;
  Edits e;
  // The empty path stands for the root: it has a world matrix, the inch scale alone, but no
  // parent.
  EXPECT_EQ(world_matrix(e, *f.model, {}), glm::scale(glm::dmat4(1.0), glm::dvec3(kInch)));
  EXPECT_FALSE(parent_world_matrix(e, *f.model, {}));
  EXPECT_EQ(parent_world_matrix(e, *f.model, {f.part}), world_matrix(e, *f.model, {}));
  // Placement 1 sits at x = 3 m and O at 0.5 m inside it.
  const std::optional<glm::dmat4> world = world_matrix(e, *f.model, {f.placement[1], f.object});
  ASSERT_TRUE(world);
  expect_near(*world, at(3.5, 0, 0) * glm::scale(glm::dmat4(1.0), glm::dvec3(kInch)), 1e-12);
  // The local matrix is in inches: 0.5 m is about 19.685.
  expect_near(*local_transform(e, *f.model, {f.placement[1], f.object}), at(0.5 / kInch, 0, 0), 1e-9);

  // A stored transform of a level counts for every path through it.
  e.objects.push_back(ObjectEdit{{f.placement[1]}, to_edit_transform(at(0, 0, 100)), false, false, std::nullopt});
  // The stored transform replaces the placement's 3 m offset and is not added to it, so x drops
  // from 3.5 to 0.5 m; 100 inches up is 2.54 m.
  expect_near(*world_matrix(e, *f.model, {f.placement[1], f.object}),
              at(0.5, 0, 100 * kInch) * glm::scale(glm::dmat4(1.0), glm::dvec3(kInch)), 1e-12);
}

TEST(Transforms, DuplicatesStandBesideTheirSource) {
  const testing::ThreePlacements f;
  const std::uint64_t x = project::kFirstDuplicateId;
  Edits e;
  e.duplicates.push_back(Duplicate{{f.placement[2]}, x, to_edit_transform(at(0, 0, 50))});
  EXPECT_EQ(local_transform(e, *f.model, {x}), at(0, 0, 50));
  // The contents come from the source's definition but the position from the duplicate alone: the
  // source's 6 m offset does not appear in x.
  expect_near(*world_matrix(e, *f.model, {x, f.object}),
              glm::scale(glm::dmat4(1.0), glm::dvec3(kInch)) * at(0, 0, 50) * at(0.5 / kInch, 0, 0), 1e-12);

  // A copy of the copy reaches the model instance through it; a chain that
  // ends in nothing, or loops, names nothing.
  Edits chain = e;
  chain.duplicates.push_back(Duplicate{{x}, x + 1, to_edit_transform(at(0, 0, 70))});
  // Only the last copy's own transform counts, so the height is 70 inches and not 50 + 70.
  expect_near(*world_matrix(chain, *f.model, {x + 1, f.object}),
              glm::scale(glm::dmat4(1.0), glm::dvec3(kInch)) * at(0, 0, 70) * at(0.5 / kInch, 0, 0), 1e-12);
  Edits loop;
  loop.duplicates.push_back(Duplicate{{x + 1}, x, {}});
  loop.duplicates.push_back(Duplicate{{x}, x + 1, {}});
  EXPECT_FALSE(world_matrix(loop, *f.model, {x, f.object}));

  // Paths that name nothing.
  Edits wrong;
  // This copy's path is {placement[2], x}, so neither {x} nor the same id under placement[0]
  // reaches it. The next one stands in the root, so looking for it inside placement[2] fails as
  // well.
  wrong.duplicates.push_back(Duplicate{{f.placement[2], f.object}, x, {}});  // one level deeper
  wrong.duplicates.push_back(Duplicate{{f.placement[2]}, x + 1, {}});
  const struct {
    const Edits& edits;
    ObjectPath path;
  } none[] = {
      {e, {}},
      {e, {424242}},
      {e, {f.placement[0], 424242}},
      {e, {f.placement[0], f.object, f.object}},  // O places nothing
      {wrong, {x}},
      {wrong, {f.placement[0], x}},
      {wrong, {f.placement[2], x + 1}},
  };
  for (const auto& c : none) {
    EXPECT_FALSE(local_transform(c.edits, *f.model, c.path)) << c.path.size();
    // The empty path has no local transform but does have a world matrix, so it is left out here.
    if (!c.path.empty()) {
      EXPECT_FALSE(world_matrix(c.edits, *f.model, c.path)) << c.path.size();
    }
  }
}

// The delta multiplies the old world matrix from the left, so the stored local matrix must become
// inverse(parent) * delta * parent * local. For the 1 m move along x, the parent's quarter turn
// and 2x scale make that about -19.685 inches along the object's local y.
TEST(Transforms, WorldDeltaUnderATurnedScaledParent) {
  const TurnedParent m;
  const ObjectPath path{m.parent, m.object};
  const glm::dmat4 deltas[] = {
      at(1, 0, 0),  // a 1 m move
      at(0.5, -2, 3) * glm::rotate(glm::dmat4(1.0), 0.7, glm::normalize(glm::dvec3(1, 2, 3))),
  };
  for (const glm::dmat4& d : deltas) {
    Edits e;
    const glm::dmat4 old = *world_matrix(e, *m.model, path);
    ASSERT_TRUE(apply_world_delta(e, *m.model, path, d));
    ASSERT_EQ(e.objects.size(), 1U);
    expect_near(*world_matrix(e, *m.model, path), d * old, 1e-9);
    // The edited model places the object with exactly the stored transform.
    const auto edited = edits::apply(m.model, e);
    EXPECT_EQ(testing::find_instance(*edited, path)->transform, to_matrix(*e.objects[0].xf));
    EXPECT_EQ(e.objects[0].xf->at(15), 1.0);
  }
}

TEST(Transforms, WorldDeltaOnADuplicate) {
  const testing::ThreePlacements f;
  const std::uint64_t x = project::kFirstDuplicateId;
  const Duplicate dup{{f.placement[0]}, x, to_edit_transform(at(0, 0, 10))};
  const glm::dmat4 delta = at(0, 1, 0);
  // The root is neither turned nor scaled apart from the inch factor, so 1 m along y becomes about
  // 39.37 inches and z keeps its 10.
  const glm::dmat4 moved = at(0, 1 / kInch, 10);  // inches

  // Without an entry of its own, the duplicate's transform changes.
  Edits e;
  e.duplicates.push_back(dup);
  ASSERT_TRUE(apply_world_delta(e, *f.model, {x}, delta));
  EXPECT_TRUE(e.objects.empty());
  expect_near(to_matrix(e.duplicates[0].xf), moved, 1e-9);

  // With a stored transform for its path, that entry changes.
  e.duplicates = {dup};
  // This entry overrides the duplicate's own transform, so the move starts from z = 20 and the
  // duplicate must stay as it was.
  e.objects.push_back(ObjectEdit{{x}, to_edit_transform(at(0, 0, 20)), false, false, std::nullopt});
  ASSERT_TRUE(apply_world_delta(e, *f.model, {x}, delta));
  EXPECT_EQ(e.duplicates[0], dup);
  expect_near(to_matrix(*e.objects[0].xf), at(0, 1 / kInch, 20), 1e-9);
}

TEST(Transforms, WorldDeltaFailsWithoutChange) {
  // A z scale of 0 leaves the parent without an inverse, so no local matrix can give the wanted
  // world move.
  const TurnedParent flat(glm::scale(glm::dmat4(1.0), glm::dvec3(1, 1, 0)));
  const testing::ThreePlacements f;
  Edits e;
  // The part already has an entry without a transform, so a failed call that filled one in would
  // show in the comparison.
  e.objects.push_back(ObjectEdit{{f.part}, std::nullopt, true, false, std::nullopt});
  const Edits before = e;
  const glm::dmat4 nan_delta(std::nan(""));
  const struct {
    const skp::SkpModel& model;
    ObjectPath path;
    glm::dmat4 delta;
  } cases[] = {
      {*flat.model, {flat.parent, flat.object}, at(1, 0, 0)},  // singular parent
      {*f.model, {}, at(1, 0, 0)},
      {*f.model, {f.part, 5}, at(1, 0, 0)},
      {*f.model, {f.part}, nan_delta},  // not finite
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(apply_world_delta(e, c.model, c.path, c.delta)) << c.path.size();
    EXPECT_EQ(e, before);
  }
}

}  // namespace
}  // namespace tarnis::edits
