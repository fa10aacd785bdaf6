/*
 * Applies lists of edits to a small model in which one component is placed three times, and looks
 * at both the result and the untouched input. The central rule is copy on write: a changed
 * definition gets a new object, a component used elsewhere is first split off for the edited
 * placement, and the rest stays shared with the input by pointer. Objects are addressed by paths
 * of instance ids from the root down. The tests cover moves, hiding, paints, material changes and
 * duplicates, whose order in the list matters.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "edits/edits.hpp"
#include "edit_models.hpp"

namespace tarnis::edits {
namespace {

using project::Duplicate;
using project::EditColor;
using project::Edits;
using project::MaterialEdit;
using project::ObjectEdit;
using testing::at;
using testing::find_instance;
using testing::ThreePlacements;

// An edit that only moves: the two flags after the transform are hidden and deleted, and the last
// field, the paint, stays empty.
ObjectEdit moved(project::ObjectPath path, const glm::dmat4& to) {
  return ObjectEdit{std::move(path), to_edit_transform(to), false, false, std::nullopt};
}

// Which definitions of `out` are still the input's own pointers.
std::vector<bool> shared_with(const skp::SkpModel& in, const skp::SkpModel& out) {
  std::vector<bool> shared(out.definitions.size(), false);
  // Compares pointers, not contents, so an equal copy counts as not shared. Definitions appended
  // past the input's end keep false.
  for (std::size_t i = 0; i < out.definitions.size() && i < in.definitions.size(); ++i) {
    shared[i] = out.definitions[i] == in.definitions[i];
  }
  return shared;
}

TEST(Apply, NoEditsGiveTheVeryModel) {
  const ThreePlacements f;
  // Compares the shared pointers themselves: without edits no new model is made, and a null model
  // comes back as null.
  EXPECT_EQ(edits::apply(f.model, Edits{}), f.model);
  EXPECT_EQ(edits::apply(nullptr, Edits{}), nullptr);
  // An edit that matches nothing still makes a new model, equal to the input.
  Edits stale;
  stale.objects.push_back(moved({12345}, at(1, 0, 0)));
  const auto out = edits::apply(f.model, stale);
  EXPECT_NE(out, f.model);
  EXPECT_EQ(*out, *f.model);
}

TEST(Apply, MovingInsideOnePlacementCopiesItsComponentOnce) {
  const ThreePlacements f;
  const skp::SkpModel& in = *f.model;
  // Taken by value before the edit, so the later comparisons would notice a change made through
  // the input's shared definitions.
  const skp::SkpInstance original = *find_instance(in, {f.placement[1], f.object});
  Edits e;
  e.objects.push_back(moved({f.placement[1], f.object}, at(7, 8, 9)));
  const auto out = edits::apply(f.model, e);

  // A copied component is appended, so its index is the old number of definitions and the existing
  // indexes stay valid.
  const auto copy = static_cast<std::uint32_t>(in.definitions.size());
  ASSERT_EQ(out->definitions.size(), in.definitions.size() + 1);
  EXPECT_EQ(out->root, in.root);
  const std::vector<bool> shared = shared_with(in, *out);
  // The root alone is replaced, at its own index, because its placement must now point to the
  // copy. Component C itself is still the input's pointer, since two placements go on using it.
  for (std::uint32_t d = 0; d < in.definitions.size(); ++d) EXPECT_EQ(shared[d], d != in.root) << d;
  EXPECT_EQ(find_instance(*out, {f.placement[0]})->definition, f.component);
  EXPECT_EQ(find_instance(*out, {f.placement[1]})->definition, copy);
  EXPECT_EQ(find_instance(*out, {f.placement[2]})->definition, f.component);
  // The edit's transform replaces the stored one and is not combined with it.
  EXPECT_EQ(find_instance(*out, {f.placement[1], f.object})->transform, at(7, 8, 9));
  EXPECT_EQ(*find_instance(*out, {f.placement[0], f.object}), original);
  // The input is untouched.
  EXPECT_EQ(find_instance(in, {f.placement[1]})->definition, f.component);
  EXPECT_EQ(*find_instance(in, {f.placement[1], f.object}), original);
  testing::expect_counts_match_lists(*out);

  // Editing the same placement again reuses the copy made for it.
  e.objects.push_back(ObjectEdit{{f.placement[1], f.object}, std::nullopt, true, false, std::nullopt});
  EXPECT_EQ(edits::apply(f.model, e)->definitions.size(), in.definitions.size() + 1);

  // Inside every placement: two copies, and the last placement, then C's
  // only one, is changed in C itself (a copy at C's index).
  e.objects.clear();
  for (int i = 0; i < 3; ++i) e.objects.push_back(moved({f.placement[i], f.object}, at(i, 0, 0)));
  const auto all = edits::apply(f.model, e);
  ASSERT_EQ(all->definitions.size(), in.definitions.size() + 2);
  EXPECT_NE(all->definitions[f.component], in.definitions[f.component]);
  EXPECT_EQ(find_instance(*all, {f.placement[2]})->definition, f.component);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(find_instance(*all, {f.placement[i], f.object})->transform, at(i, 0, 0));
  // The result changed C at the index it has in the input, so this shows that the input's own C
  // was left alone.
  EXPECT_EQ(*find_instance(in, {f.placement[2], f.object}), original);
}

// The use counts of the last model are kept for the next apply of it: a
// model made after it (often at the same address once it is freed) has its
// own. Here component C is placed three times or once, turn about.
TEST(Apply, EachModelIsCountedAsItIs) {
  const ThreePlacements f;
  Edits e;
  e.objects.push_back(moved({f.placement[0], f.object}, at(1, 2, 3)));
  for (int round = 0; round < 40; ++round) {
    // Copies the list of definitions but not what it points to, so the root is still shared with
    // the fixture. It has to be cloned before instances are erased from it, or the fixture would
    // lose them for the later rounds.
    auto m = std::make_shared<skp::SkpModel>(*f.model);
    const bool once = round % 2 == 1;
    if (once) {
      auto root = std::make_shared<skp::SkpDefinition>(m->definition(m->root));
      std::erase_if(root->instances, [&](const skp::SkpInstance& i) {
        return i.id == f.placement[1] || i.id == f.placement[2];
      });
      m->definitions[m->root] = std::move(root);
    }
    std::shared_ptr<const skp::SkpModel> model = std::move(m);
    const auto out = edits::apply(model, e);
    // Placed once, C is changed where it is; placed three times, copied.
    EXPECT_EQ(out->definitions.size(), model->definitions.size() + (once ? 0 : 1)) << round;
    EXPECT_EQ(find_instance(*out, {f.placement[0], f.object})->transform, at(1, 2, 3)) << round;
    // A second apply of the same model must decide alike: the copy made by the first one must not
    // have altered the use counts of the input.
    EXPECT_EQ(edits::apply(model, e)->definitions.size(), out->definitions.size()) << round;
  }
}

// A path that ends at the placement changes the instance stored in the root, not the component it
// points to, so the root is the only definition replaced and the other placements keep their
// state.
TEST(Apply, ObjectEditsOnAPlacementCopyNoComponent) {
  const ThreePlacements f;
  const skp::SkpModel& in = *f.model;
  struct Case {
    ObjectEdit edit;
    glm::dmat4 transform;
    bool hidden;
  };
  // Hiding or deleting must leave the transform as it was, so those cases expect this stored
  // value.
  const glm::dmat4 stored = find_instance(in, {f.placement[1]})->transform;
  const Case cases[] = {
      {moved({f.placement[1]}, at(1, 2, 3)), at(1, 2, 3), false},
      {ObjectEdit{{f.placement[1]}, std::nullopt, true, false, std::nullopt}, stored, true},
      // A deleted object is a hidden one in the edited model.
      {ObjectEdit{{f.placement[1]}, std::nullopt, false, true, std::nullopt}, stored, true},
  };
  for (const Case& c : cases) {
    Edits e;
    e.objects.push_back(c.edit);
    const auto out = edits::apply(f.model, e);
    ASSERT_EQ(out->definitions.size(), in.definitions.size());
    const std::vector<bool> shared = shared_with(in, *out);
    for (std::uint32_t d = 0; d < in.definitions.size(); ++d) EXPECT_EQ(shared[d], d != in.root) << d;
    const skp::SkpInstance& inst = *find_instance(*out, {f.placement[1]});
    EXPECT_EQ(inst.transform, c.transform);
    EXPECT_EQ(inst.hidden, c.hidden);
    EXPECT_EQ(inst.definition, f.component);
    EXPECT_FALSE(find_instance(*out, {f.placement[0]})->hidden);
  }
}

// Three paints in two colours add two materials. They are appended in order of first use, orange
// at the old size and blue right after it, so the material indexes already in the model stay
// valid.
TEST(Apply, PaintsMakeOneMaterialPerColour) {
  const ThreePlacements f;
  const skp::SkpModel& in = *f.model;
  Edits e;
  e.objects.push_back({{f.placement[0]}, std::nullopt, false, false, EditColor{255, 128, 0}});
  e.objects.push_back({{f.placement[2], f.object}, std::nullopt, false, false, EditColor{0, 0, 255}});
  e.objects.push_back({{f.part}, std::nullopt, false, false, EditColor{255, 128, 0}});
  const auto out = edits::apply(f.model, e);

  ASSERT_EQ(out->materials.size(), in.materials.size() + 2);
  const std::uint32_t orange = static_cast<std::uint32_t>(in.materials.size());
  const skp::SkpMaterial& first = out->materials[orange];
  // The name ends in the colour's three bytes as lowercase hex: 255, 128, 0 gives ff8000. The
  // third edit has the same colour and so reuses this material.
  EXPECT_EQ(first.name, "__vlm_paint_ff8000");
  EXPECT_EQ(first.display_name, "");
  EXPECT_FALSE(first.texture);
  EXPECT_EQ(first.id, 0U);
  EXPECT_EQ(first.opacity, 1.0F);
  EXPECT_EQ(first.color, skp::Rgb(255, 128, 0));
  EXPECT_EQ(out->materials[orange + 1].name, "__vlm_paint_0000ff");
  EXPECT_EQ(out->materials[orange + 1].color, skp::Rgb(0, 0, 255));

  // Painting the object inside the last placement must not reach the same object seen through
  // another placement, nor the placement around it. The expected values are indexes into the
  // result's materials.
  const struct {
    project::ObjectPath path;
    std::optional<std::uint32_t> paint;
  } expected[] = {
      {{f.placement[0]}, orange},
      {{f.part}, orange},
      {{f.placement[2], f.object}, orange + 1},
      {{f.placement[1], f.object}, std::nullopt},
      {{f.placement[1]}, std::nullopt},
  };
  for (const auto& x : expected) {
    const skp::SkpInstance& inst = *find_instance(*out, x.path);
    EXPECT_EQ(inst.paint, x.paint);
    EXPECT_EQ(inst.material, std::nullopt);  // the object's own material stays
  }
}

// An edit finds its material by name and changes it at its index. The last field of the edit asks
// for the picture to be dropped; with neither a colour nor that flag, the material keeps both its
// colour and its picture.
TEST(Apply, MaterialEdits) {
  const ThreePlacements f;
  const skp::SkpModel& in = *f.model;
  struct Case {
    MaterialEdit edit;
    skp::Rgb color;  // of the first "Go"
    bool texture;
  };
  const skp::Rgb go = in.materials[0].color;
  const Case cases[] = {
      {{"Go", EditColor{1, 2, 3}, false}, {1, 2, 3}, false},  // a colour drops the picture too
      {{"Go", std::nullopt, true}, go, false},
      {{"Go", std::nullopt, false}, go, true},
      {{"go", EditColor{1, 2, 3}, true}, go, true},  // names compare byte for byte
  };
  for (const Case& c : cases) {
    Edits e;
    e.materials.push_back(c.edit);
    const auto out = edits::apply(f.model, e);
    ASSERT_EQ(out->materials.size(), in.materials.size());
    EXPECT_EQ(out->materials[0].color, c.color) << c.edit.name;
    EXPECT_EQ(out->materials[0].texture.has_value(), c.texture) << c.edit.name;
    EXPECT_EQ(out->materials[1], in.materials[1]);  // only the first of that name
    EXPECT_EQ(out->materials[2], in.materials[2]);
    // Compares the definition pointers, so even an equal copy would fail here.
    EXPECT_EQ(out->definitions, in.definitions);  // no definition copied
  }
}

// Duplicates are made in list order, and each looks up its source in the model as changed so far.
// Here x is a second instance of the first placement's component, and y duplicates the object
// inside x.
TEST(Apply, DuplicateSourcedThroughAnotherNeedsItEarlierInTheList) {
  const ThreePlacements f;
  const std::uint64_t x = project::kFirstDuplicateId;
  const std::uint64_t y = x + 1;
  const Duplicate outer{{f.placement[0]}, x, to_edit_transform(at(0, 90, 0))};
  // The source path begins with x, so it leads nowhere until the outer duplicate exists.
  const Duplicate inner{{x, f.object}, y, to_edit_transform(at(1, 1, 1))};

  Edits e;
  e.duplicates = {outer, inner};
  e.objects.push_back({{x, y}, std::nullopt, true, false, std::nullopt});  // edits reach duplicates too
  auto out = edits::apply(f.model, e);
  const skp::SkpInstance* placed = find_instance(*out, {x});
  ASSERT_NE(placed, nullptr);
  EXPECT_EQ(placed->transform, at(0, 90, 0));
  EXPECT_FALSE(placed->hidden);
  const skp::SkpInstance* inside = find_instance(*out, {x, y});
  ASSERT_NE(inside, nullptr);
  EXPECT_EQ(inside->transform, at(1, 1, 1));
  EXPECT_TRUE(inside->hidden);
  EXPECT_EQ(inside->definition, f.object_definition);
  // Adding y inside x changes the component for x alone; the three original placements must not
  // show it.
  for (const std::uint64_t p : f.placement) EXPECT_EQ(find_instance(*out, {p, y}), nullptr);
  testing::expect_counts_match_lists(*out);

  // Now the inner duplicate comes first, finds no x and is skipped, while the outer one is still
  // made. The edit on {x, y} then matches nothing.
  e.duplicates = {inner, outer};
  // This assignment can free the first result, so placed and inside must not be used after it.
  out = edits::apply(f.model, e);
  EXPECT_NE(find_instance(*out, {x}), nullptr);
  EXPECT_EQ(find_instance(*out, {x, y}), nullptr);
}

}  // namespace
}  // namespace tarnis::edits
