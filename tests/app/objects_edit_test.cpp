/*
 * Checks moving, mirroring, copying, deleting, hiding, painting and reverting objects on a small
 * stage built in memory. The operations record their changes in an Edits value, and an object's
 * world matrix comes from the model and the Edits together. A path lists instance ids from the
 * root down, so {g, o1} is O1 inside G. Copying takes two steps: plan_duplicate works out ids and
 * placements, then apply_duplicate stores them. The undo tests push the state before each change,
 * because undo returns to what was pushed.
 */
#include "app/objects/edit_ops.hpp"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

#include "app/objects/undo.hpp"
#include "edits/edits.hpp"
#include "scene/sample_stage.hpp"
#include "support/log_capture.hpp"

namespace tarnis::app::objects {
namespace {

using project::Edits;
using project::kFirstDuplicateId;
using project::ObjectEdit;

glm::dmat4 at(double x, double y, double z) { return glm::translate(glm::dmat4(1.0), glm::dvec3(x, y, z)); }
// Works in doubles, so the expected matrices are finer than the f32 ones that the operations are
// given.
glm::dmat4 turned(double degrees, const glm::dvec3& axis) {
  return glm::rotate(glm::dmat4(1.0), degrees * std::numbers::pi / 180.0, axis);
}

// Root: group G (turned 30° about z, scaled 2) holding boxes O1 and O2;
// box A turned 30° about z; boxes B and C.
struct Stage {
  // Const, so a test can change the stage only through its own Edits.
  std::shared_ptr<const skp::SkpModel> model;
  std::uint64_t g = 0, o1 = 0, o2 = 0, a = 0, b = 0, c = 0;

  // Builds from the inside out: a definition must be added before an instance can name it by
  // index. Each instance id is read back right after its add, while it is still the last in the
  // list.
  Stage() {
    scene::StageModelBuilder builder;
    skp::SkpDefinition box = builder.start_definition("Hop");
    builder.add_box(box, {-0.5, -0.5, 0.0}, {0.5, 0.5, 1.0});
    const std::uint32_t box_def = builder.add_definition(std::move(box));
    skp::SkpDefinition group = builder.start_definition("G");
    builder.add_instance(group, box_def, "O1", at(1, 0, 0));
    o1 = group.instances.back().id;
    builder.add_instance(group, box_def, "O2", at(-1, 0, 0));
    o2 = group.instances.back().id;
    const std::uint32_t group_def = builder.add_definition(std::move(group));
    skp::SkpDefinition root = builder.start_definition("Model");
    const glm::dmat4 twice = glm::scale(glm::dmat4(1.0), glm::dvec3(2.0));
    // Applied from right to left: scale, turn, then move. O1's origin (1, 0, 0) becomes (2, 0, 0),
    // then about (1.73, 1, 0), and ends near (3.73, 4, 0) in the world.
    builder.add_instance(root, group_def, "G", at(2, 3, 0) * turned(30, {0, 0, 1}) * twice);
    g = root.instances.back().id;
    builder.add_instance(root, box_def, "A", at(5, 0, 0) * turned(30, {0, 0, 1}));
    a = root.instances.back().id;
    builder.add_instance(root, box_def, "B", at(0, 5, 0));
    b = root.instances.back().id;
    builder.add_instance(root, box_def, "C", at(0, -5, 0));
    c = root.instances.back().id;
    model = std::make_shared<const skp::SkpModel>(builder.finish(std::move(root)));
  }

  // Where a planned copy is placed: its parent is its source's.
  glm::dmat4 placed(const Edits& edits, const project::Duplicate& copy) const {
    // A copy's transform is relative to its parent, so the parent's world matrix goes on the left.
    // Reading it from the Duplicate itself lets a plan be checked before it is applied.
    const auto parent = edits::parent_world_matrix(edits, *model, copy.source);
    EXPECT_TRUE(parent) << "parent does not resolve";
    return parent.value_or(glm::dmat4(0.0)) * edits::to_matrix(copy.xf);
  }

  glm::dmat4 world(const Edits& edits, const ObjectPath& path) const {
    const auto w = edits::world_matrix(edits, *model, path);
    EXPECT_TRUE(w) << "path does not resolve";
    // The zero matrix stands in for a missing one, so the test goes on and its comparison fails
    // instead of reading an empty optional.
    return w.value_or(glm::dmat4(0.0));
  }
};

// glm indexes by column first, so [3][0] to [3][2] in a failure message are the translation.
void expect_near(const glm::dmat4& got, const glm::dmat4& want, double tolerance, const char* what) {
  for (int col = 0; col < 4; ++col) {
    for (int row = 0; row < 4; ++row) {
      EXPECT_NEAR(got[col][row], want[col][row], tolerance) << what << " [" << col << "][" << row << "]";
    }
  }
}

TEST(EditOps, AxisTurnsAndMirrorsAboutTheCentre) {
  const Stage s;
  const glm::vec3 centre(5.25f, 0.5f, 0.5f);  // exact in f32
  const glm::dmat4 c = at(centre.x, centre.y, centre.z);
  const glm::dmat4 back = at(-centre.x, -centre.y, -centre.z);
  const struct {
    const char* name;
    glm::mat4 m;
    // The change in world space, multiplied on the left of the old world matrix. The mirror on x
    // maps x to 10.5 - x, so A's origin goes from 5 to 5.5.
    glm::dmat4 expected_delta;
    // The mirrors use only numbers that f32 holds exactly; the turns carry rounded sines and
    // cosines and need the looser bound.
    double tolerance;
  } cases[] = {
      {"mirror on x", axis_mirror(centre, 0), c * glm::scale(glm::dmat4(1.0), {-1, 1, 1}) * back, 1e-9},
      {"mirror on z", axis_mirror(centre, 2), c * glm::scale(glm::dmat4(1.0), {1, 1, -1}) * back, 1e-9},
      {"15° about z, counter-clockwise", axis_turn(centre, 2, 15.0f), c * turned(15, {0, 0, 1}) * back, 1e-6},
      {"15° about x, clockwise", axis_turn(centre, 0, -15.0f), c * turned(-15, {1, 0, 0}) * back, 1e-6},
  };
  for (const auto& k : cases) {
    Edits edits;
    const glm::dmat4 before = s.world(edits, {s.a});
    EXPECT_EQ(transform_paths(edits, *s.model, std::vector<ObjectPath>{{s.a}}, k.m), 1u) << k.name;
    expect_near(s.world(edits, {s.a}), k.expected_delta * before, k.tolerance, k.name);
  }
}

// A refused transform must not even leave an empty entry behind, which is why the whole Edits is
// compared. The hidden B gives it something to lose.
TEST(EditOps, TransformsThatCannotBeStoredChangeNothing) {
  const Stage s;
  Edits edits;
  edits.objects.push_back(ObjectEdit{{s.b}, std::nullopt, true, false, std::nullopt});
  const Edits before = edits;
  glm::mat4 nan(1.0f);
  // One NaN, here in the x translation, is enough to have the whole matrix refused.
  nan[3][0] = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(transform_paths(edits, *s.model, std::vector<ObjectPath>{{s.a}}, nan), 0u);
  EXPECT_EQ(transform_paths(edits, *s.model, std::vector<ObjectPath>{{999}}, glm::mat4(2.0f)), 0u);
  EXPECT_EQ(edits, before);
}

// The mirror maps x to 2 - x, so the old minimum 0 becomes 2 and the old maximum 2 becomes 0: the
// bounds must be put in order again. Only the axis shows that the box was flipped. Collapsing x
// would leave an axis of no length, so the old direction stays.
TEST(EditOps, MovedSelectionDataFollowsTheTransform) {
  SelectionInfo info;
  info.min = {0, 0, 0};
  info.max = {2, 1, 1};
  info.centre = {1, 0.5f, 0.5f};
  const struct {
    const char* name;
    glm::mat4 m;
    glm::vec3 min, max, centre, x_axis;
  } cases[] = {
      {"move", glm::translate(glm::mat4(1.0f), {1, 2, 3}), {1, 2, 3}, {3, 3, 4}, {2, 2.5f, 3.5f}, {1, 0, 0}},
      {"mirror on x through 1", axis_mirror({1, 0, 0}, 0), {0, 0, 0}, {2, 1, 1}, {1, 0.5f, 0.5f}, {-1, 0, 0}},
      {"x collapsed keeps its axis", glm::scale(glm::mat4(1.0f), {0, 1, 1}), {0, 0, 0}, {0, 1, 1}, {0, 0.5f, 0.5f},
       {1, 0, 0}},
  };
  for (const auto& k : cases) {
    SelectionInfo moved = info;
    move_selection_info(moved, k.m);
    EXPECT_EQ(moved.min, k.min) << k.name;
    EXPECT_EQ(moved.max, k.max) << k.name;
    EXPECT_EQ(moved.centre, k.centre) << k.name;
    EXPECT_EQ(moved.axes[0], k.x_axis) << k.name;
  }
}

// The offset runs along the world axis nearest to the camera's right, and its length is the
// selection's size on that axis plus a 0.2 m gap. For (0.3, -0.9) that axis is -y, so the 3 m
// depth gives -3.2.
TEST(EditOps, CopiesLandBesideTheSelectionTowardTheCameraRight) {
  const glm::vec3 min(1, 2, 0), max(2, 5, 1);  // 1 m wide, 3 m deep
  const struct {
    glm::vec3 right;
    glm::vec3 offset;
  } cases[] = {
      {{1, 0, 0}, {1.2f, 0, 0}},
      {{-1, 0, 0}, {-1.2f, 0, 0}},
      {{0, 1, 0}, {0, 3.2f, 0}},
      {{0.3f, -0.9f, 0}, {0, -3.2f, 0}},
  };
  for (const auto& k : cases) {
    const glm::vec3 got = duplicate_offset(min, max, k.right);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], k.offset[i], 1e-6) << "right " << k.right.x << ", " << k.right.y;
  }
}

// Each copy is its source moved by the offset, wherever the source sits:
// inside a moved group, inside a copy, a copy itself.
TEST(EditOps, CopiesAreTheirSourceMovedByTheOffset) {
  const Stage s;
  Edits edits;
  // The group turns first and O2 is then lifted within it, so both levels of the path carry an
  // edit when the copies are planned.
  ASSERT_EQ(transform_paths(edits, *s.model, std::vector<ObjectPath>{{s.g}}, axis_turn({1, 1, 0}, 2, 40.0f)), 1u);
  ASSERT_EQ(transform_paths(edits, *s.model, std::vector<ObjectPath>{{s.g, s.o2}},
                            glm::translate(glm::mat4(1.0f), {0, 0, 1})),
            1u);
  const glm::vec3 offset(1.2f, 0, 0);
  auto group_copy = plan_duplicate(edits, *s.model, std::vector<ObjectPath>{{s.g}}, offset);
  ASSERT_TRUE(group_copy && group_copy->paths.size() == 1);
  // The group's copy must be stored before the next plan, because two of the sources below are
  // reached through its id.
  apply_duplicate(edits, *group_copy);
  const std::uint64_t copied_g = group_copy->paths[0][0];

  const std::vector<ObjectPath> sources = {{s.a}, {s.g, s.o1}, {s.g, s.o2}, {copied_g, s.o2}, {copied_g}};
  const auto plan = plan_duplicate(edits, *s.model, sources, offset);
  ASSERT_TRUE(plan);
  ASSERT_EQ(plan->paths.size(), sources.size());
  for (std::size_t i = 0; i < sources.size(); ++i) {
    // The group's copy already holds the first id, so this plan starts one above it. The five ids
    // must differ although none of these copies is stored yet.
    EXPECT_EQ(plan->paths[i].back(), kFirstDuplicateId + 1 + i) << "ids count on within the call";
    // The offset is in world space even for a source inside the turned and scaled group. Widening
    // the f32 offset keeps its rounding: a plain 1.2 is about 5e-8 away and would miss the 1e-9
    // bound.
    expect_near(s.placed(edits, plan->copies[i]), at(offset.x, offset.y, offset.z) * s.world(edits, sources[i]), 1e-9,
                "copy");
  }
}

// The selection moves to the copies, so each duplicate copies the last copy.
TEST(EditOps, DuplicatingAgainPlacesEachCopyBesideTheLast) {
  const Stage s;
  Edits edits;
  // The source is both hidden and painted, to show that a copy takes over the paint but not the
  // hiding.
  edits.objects.push_back(ObjectEdit{{s.a}, std::nullopt, true, false, project::EditColor{230, 40, 40}});
  const glm::vec3 offset(0, -1.2f, 0);

  std::vector<ObjectPath> selection{{s.a}};
  glm::dmat4 last = s.world(edits, {s.a});
  for (std::uint64_t n = 0; n < 3; ++n) {
    auto plan = plan_duplicate(edits, *s.model, selection, offset);
    ASSERT_TRUE(plan);
    // Storing a copy raises the largest id in use, so the next plan gets the number after it.
    ASSERT_EQ(plan->paths, std::vector<ObjectPath>{{kFirstDuplicateId + n}});
    apply_duplicate(edits, *plan);
    const glm::dmat4 placed = s.placed(edits, plan->copies[0]);
    expect_near(placed, at(0, -1.2, 0) * last, 1e-6, "beside the last");
    const ObjectEdit* own = edits.object(plan->paths[0]);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->paint, (project::EditColor{230, 40, 40})) << "a painted source gives a painted copy";
    EXPECT_FALSE(own->hidden);
    selection = plan->paths;
    last = placed;
  }
  // A path that does not resolve makes no copy.
  EXPECT_TRUE(plan_duplicate(edits, *s.model, std::vector<ObjectPath>{{424242}}, offset)->paths.empty());
}

// New ids follow the largest one in use. From kLast - 1 there is room for a single copy, which
// gets kLast. Two copies are refused as a whole rather than cut down to one.
TEST(EditOps, CopyIdsNeverWrap) {
  const Stage s;
  constexpr std::uint64_t kLast = std::numeric_limits<std::uint64_t>::max();
  const std::vector<ObjectPath> one{{s.a}};
  const std::vector<ObjectPath> two{{s.a}, {s.b}};
  const struct {
    std::uint64_t largest;
    const std::vector<ObjectPath>* paths;
    bool refused;
  } cases[] = {
      {kLast, &one, true},
      {kLast - 1, &two, true},
      {kLast - 1, &one, false},
  };
  for (const auto& k : cases) {
    Edits edits;
    edits.duplicates.push_back(project::Duplicate{{s.c}, k.largest, edits::to_edit_transform(glm::dmat4(1.0))});
    // Made anew for each case, so the count covers this plan alone: one message for a refusal,
    // none otherwise.
    const test::LogCapture log("tarnis::app::objects");
    const auto plan = plan_duplicate(edits, *s.model, *k.paths, {1, 0, 0});
    EXPECT_EQ(!plan, k.refused) << k.largest;
    EXPECT_EQ(log.messages().size(), k.refused ? 1u : 0u) << k.largest;
    if (plan) {
      EXPECT_EQ(plan->copies.back().id, kLast);
    }
  }
}

TEST(EditOps, DeletedCopyComesBackWithItsIdOnUndo) {
  const Stage s;
  Edits edits;
  auto plan = plan_duplicate(edits, *s.model, std::vector<ObjectPath>{{s.a}}, {1, 0, 0});
  ASSERT_TRUE(plan);
  apply_duplicate(edits, *plan);
  edits.object_mut(plan->paths[0]).paint = project::EditColor{1, 2, 3};

  UndoHistory history;
  std::vector<project::ScreenConfig> screens;
  // Pushed before the delete, since the step has to hold the state that undo brings back.
  history.push("Xoá vật", UndoClock::time_point{}, screens, edits);
  const Edits before = edits;
  const std::vector<ObjectPath> doomed{plan->paths[0], {s.b}};
  // The two paths are deleted in different ways: the copy leaves the duplicates list along with
  // its paint entry, while B belongs to the model and can only be marked.
  EXPECT_EQ(delete_paths(edits, doomed), 2u);
  EXPECT_TRUE(edits.duplicates.empty()) << "a copy is removed, not marked";
  EXPECT_EQ(edits.object(plan->paths[0]), nullptr);
  ASSERT_NE(edits.object({s.b}), nullptr);
  EXPECT_TRUE(edits.object({s.b})->deleted);

  // False asks for undo. The comparison then covers the copy, its paint and B's mark at once.
  ASSERT_TRUE(history.undo_redo(false, screens, edits, std::nullopt));
  EXPECT_EQ(edits, before);
  EXPECT_EQ(edits.duplicates[0].id, kFirstDuplicateId);
}

TEST(EditOps, HideHidesAllUnlessAllAreHidden) {
  const Stage s;
  Edits edits;
  edits.objects.push_back(ObjectEdit{{s.b}, std::nullopt, true, false, std::nullopt});
  edits.objects.push_back(ObjectEdit{{s.c}, std::nullopt, false, false, project::EditColor{9, 9, 9}});
  const std::vector<ObjectPath> three{{s.a}, {s.b}, {s.c}};

  // A has no entry, B is hidden and C is only painted. One visible object is enough to hide all
  // three, and the result tells whether they are now hidden.
  EXPECT_TRUE(toggle_hidden(edits, three));
  for (const ObjectPath& p : three) EXPECT_TRUE(edits.object(p) && edits.object(p)->hidden);
  // With all three hidden the same call shows them. The entries of A and B then hold nothing and
  // are dropped.
  EXPECT_FALSE(toggle_hidden(edits, three));
  // Shown again: only the paint is left.
  ASSERT_EQ(edits.objects.size(), 1u);
  EXPECT_EQ(edits.objects[0].path, ObjectPath{s.c});
  EXPECT_FALSE(edits.objects[0].hidden);
}

TEST(EditOps, PaintAndNoPaint) {
  const Stage s;
  Edits edits;
  const std::vector<ObjectPath> both{{s.a}, {s.g, s.o1}};
  paint_paths(edits, both, project::EditColor{230, 40, 40});
  for (const ObjectPath& p : both) EXPECT_EQ(edits.object(p)->paint, (project::EditColor{230, 40, 40}));
  // No colour clears the paint, and entries that held only paint disappear with it, leaving the
  // list empty.
  paint_paths(edits, both, std::nullopt);
  EXPECT_TRUE(edits.objects.empty());
}

// Revert drops the object's own entry, its turn and its hiding together, but leaves its parent's
// edit alone. O1 therefore returns to its place in the group, 2 m above where it started, not to
// its old world position.
TEST(EditOps, RevertInsideAMovedGroupKeepsTheGroupMoved) {
  const Stage s;
  Edits edits;
  const ObjectPath group{s.g};
  const ObjectPath inside{s.g, s.o1};
  const glm::dmat4 group_before = s.world(edits, group);
  const glm::dmat4 inside_before = s.world(edits, inside);
  const glm::mat4 move = glm::translate(glm::mat4(1.0f), {0, 0, 2});
  transform_paths(edits, *s.model, std::vector<ObjectPath>{group}, move);
  transform_paths(edits, *s.model, std::vector<ObjectPath>{inside}, axis_turn({0, 0, 0}, 2, 90.0f));
  edits.object_mut(inside).hidden = true;

  revert_paths(edits, std::vector<ObjectPath>{inside});
  EXPECT_EQ(edits.object(inside), nullptr);
  expect_near(s.world(edits, group), at(0, 0, 2) * group_before, 1e-9, "group");
  expect_near(s.world(edits, inside), at(0, 0, 2) * inside_before, 1e-9, "inside");
}

TEST(EditOps, OneTurnPerClickAndQuickClicksAreOneStep) {
  const Stage s;
  Edits edits;
  std::vector<project::ScreenConfig> screens;
  UndoHistory history;
  const glm::dmat4 before = s.world(edits, {s.a});
  const glm::vec3 centre(5, 0, 0.5f);
  const std::vector<ObjectPath> paths{{s.a}};
  for (const double t : {0.0, 0.5}) {
    // Each click pushes first and turns after. The times are made up, so half a second passes
    // without waiting, and both pushes carry the same label.
    history.push("Xoay vật", UndoClock::time_point{} + std::chrono::duration_cast<UndoClock::duration>(
                                                             std::chrono::duration<double>(t)),
                 screens, edits);
    transform_paths(edits, *s.model, paths, axis_turn(centre, 2, 15.0f));
  }
  const glm::dmat4 c = at(centre.x, centre.y, centre.z);
  // Both turns must count even though the history joins them: 15° + 15° gives 30° about the same
  // centre.
  expect_near(s.world(edits, {s.a}), c * turned(30, {0, 0, 1}) * at(-centre.x, -centre.y, -centre.z) * before, 1e-6,
              "two clicks");
  EXPECT_EQ(history.undo_steps().size(), 1u);
  ASSERT_TRUE(history.undo_redo(false, screens, edits, std::nullopt));
  // The joined step keeps the state from before the first click, so one undo takes back both
  // turns.
  EXPECT_EQ(edits, Edits{});
}

}  // namespace
}  // namespace tarnis::app::objects
