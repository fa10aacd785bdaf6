// The object selection: clicks through apply_pick, naming by path, nested
// selections, labels, the gizmo's geometry and the selection data of a small
// built model with its cache.

#include "app/objects/selection.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/matrix.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "edits/edits.hpp"
#include "project/camera.hpp"
#include "scene/build_scene.hpp"
#include "scene/sample_stage.hpp"
#include "skp/model.hpp"
#include "support/log_capture.hpp"

namespace tarnis::app::objects {
namespace {

using Paths = std::vector<ObjectPath>;

// Each case gives a state and one click, then the state apply_pick must return. A hit inside the
// open group is cut to one id more than the group's path: group {7} and hit {7, 12, 31, 40} select
// {7, 12}. A hit that does not go deeper than the group, or lies elsewhere, resets the group to
// the empty path and is cut to its first id, so {8, 1, 2} selects {8}.
TEST(ObjectPick, ClicksDoubleClicksAndCtrl) {
  struct Case {
    const char* what;
    Paths selection;
    ObjectPath group;
    ObjectPath hit;  // empty: the background
    // toggle stands for ctrl and enter for a double click. No case sets both, so the table fixes
    // no rule for that combination.
    bool toggle, enter;
    Paths want_selection;
    ObjectPath want_group;
  };
  // A double click looks for a selected path that is a proper prefix of the hit. With {7} selected
  // and hit {7, 12, 31} it makes {7} the group and selects {7, 12}, dropping the other selected
  // {9}. If no such prefix exists, or the selected path equals the hit, the state stays as it was.
  const std::vector<Case> cases = {
      {"inside the group, three levels below: its child", {}, {7}, {7, 12, 31, 40}, false, false, {{7, 12}}, {7}},
      {"outside the group: leaves it, top-level object", {{7, 12}}, {7}, {8, 1, 2}, false, false, {{8}}, {}},
      {"group deeper than the hit: left", {}, {7, 12, 31}, {7, 12}, false, false, {{7}}, {}},
      {"plain click replaces", {{7}, {9}}, {}, {8, 3}, false, false, {{8}}, {}},
      {"ctrl on a selected object removes it", {{7}, {8}}, {}, {8, 3}, true, false, {{7}}, {}},
      {"ctrl on another adds it", {{7}, {8}}, {}, {9, 3}, true, false, {{7}, {8}, {9}}, {}},
      {"ctrl on the background keeps all", {{7}, {8}}, {7}, {}, true, false, {{7}, {8}}, {7}},
      {"plain click on the background empties, group stays", {{7, 12}}, {7}, {}, false, false, {}, {7}},
      {"double click on the background keeps", {{7}}, {}, {}, false, true, {{7}}, {}},
      {"double click enters the selected group", {{9}, {7}}, {}, {7, 12, 31}, false, true, {{7, 12}}, {7}},
      {"double click one level further in", {{7, 12}}, {7}, {7, 12, 31, 5}, false, true, {{7, 12, 31}}, {7, 12}},
      {"double click with no selected prefix", {{8}}, {}, {7, 12}, false, true, {{8}}, {}},
      {"double click on the selected object itself", {{7, 12}}, {7}, {7, 12}, false, true, {{7, 12}}, {7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PickOutcome out = apply_pick(c.selection, c.group, c.hit, c.toggle, c.enter);
    EXPECT_EQ(out.state.selection, c.want_selection);
    EXPECT_EQ(out.state.group_path, c.want_group);
    // The expected flag is worked out from the table, so changed must be false for a click that
    // ends in the state it began with, such as ctrl on the background.
    EXPECT_EQ(out.changed, c.want_selection != c.selection || c.want_group != c.group);
  }
}

TEST(ObjectPick, SelectingByPathAndNestedSelections) {
  // The group that goes with a path is the path without its last id, so the object is selected as
  // a direct child of the open group.
  EXPECT_EQ(select_path({7, 12, 31}), (SelectionState{{{7, 12, 31}}, {7, 12}}));
  // The empty path has no last id to take off: it is selected as it stands, as one empty path, and
  // the group stays empty.
  EXPECT_EQ(select_path({}), (SelectionState{{{}}, {}}));

  struct Case {
    const char* what;
    Paths selection, ancestors, want;
  };
  // A path is dropped when a proper prefix of it is among the ancestors, wherever that prefix
  // stands in the list. {7, 12} comes before {7} and is still dropped, and the survivors keep
  // their order. Prefixes compare whole ids, so 7 does not hold 70.
  const std::vector<Case> cases = {
      {"the outer of two nested, in selection order", {{7, 12}, {9}, {7}, {8, 1, 2}, {8}}, {}, {{9}, {7}, {8}}},
      {"equal paths are not inside each other", {{7}, {7}}, {}, {{7}, {7}}},
      {"a longer id is no prefix", {{70, 1}, {7}}, {}, {{70, 1}, {7}}},
      {"the empty path holds everything", {{}, {3}}, {}, {{}}},
      {"ancestors of another list", {{7, 12}, {8}}, {{7}}, {{8}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A case without ancestors tests the selection against itself. That works because a path is
    // not its own proper prefix; otherwise each path would drop itself and nothing would be left.
    EXPECT_EQ(selected_paths(c.selection, c.ancestors.empty() ? c.selection : c.ancestors), c.want);
  }
}

TEST(ObjectLabels, InstancesPathsAndCopies) {
  scene::StageModelBuilder b;
  const auto definition = [&](const char* name) {
    skp::SkpDefinition d = b.start_definition(name);
    b.add_face(d, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
    return b.add_definition(std::move(d));
  };
  const std::uint32_t head = definition("Moving Head");
  const std::uint32_t truss = definition(" Truss ");
  const std::uint32_t left = definition("Left");
  const std::uint32_t unnamed = definition("");
  skp::SkpDefinition root = b.start_definition("Model");
  // The id is read back from the instance just appended, so it has to be taken before the next one
  // is placed.
  const auto place = [&](std::uint32_t d, const char* name) {
    b.add_instance(root, d, name, glm::dmat4(1.0));
    return root.instances.back().id;
  };
  const std::uint64_t head_id = place(head, "Left");
  place(truss, "");
  place(left, "  Left  ");
  place(unnamed, "");
  auto model = std::make_shared<const skp::SkpModel>(b.finish(std::move(root)));
  // The indexes below follow the order of the place calls: 0 is the head, 1 the truss, 2 the left
  // one and 3 the unnamed one.
  const auto& placed = model->root_definition().instances;
  // The label is the instance name with the definition name in brackets. Names are trimmed first,
  // and a name that is empty or equal to the other is not repeated: "  Left  " of definition
  // "Left" gives plain "Left". With neither name, the fixed text "(group)" is shown.
  EXPECT_EQ(instance_label(*model, placed[0]), "Left (Moving Head)");
  EXPECT_EQ(instance_label(*model, placed[1]), "Truss");
  EXPECT_EQ(instance_label(*model, placed[2]), "Left");
  EXPECT_EQ(instance_label(*model, placed[3]), "(group)");
  // This is a copy of the placed instance, so the bad definition index does not touch the shared
  // model.
  skp::SkpInstance broken = placed[3];
  broken.definition = 999;  // a definition the model lacks: no name to show
  EXPECT_EQ(instance_label(*model, broken), "(group)");

  EXPECT_EQ(path_label(*model, ObjectPath{}), "");
  // The label belongs to the deepest object the walk can resolve. {head_id, 31} stops at the head
  // because 31 is not found in it, while {31} resolves nothing and falls back to its number.
  EXPECT_EQ(path_label(*model, ObjectPath{head_id}), "Left (Moving Head)");
  EXPECT_EQ(path_label(*model, ObjectPath{31}), "#31");
  EXPECT_EQ(path_label(*model, ObjectPath{head_id, 31}), "Left (Moving Head)");
  // The length limit comes before the walk. A walk over this path would resolve its first id and
  // give the head's label; being one id too long, the path shows a bare number instead.
  EXPECT_EQ(path_label(*model, ObjectPath(edits::kMaxPathLength + 1, head_id)), fmt::format("#{}", head_id));

  // A program-made copy as the edited model holds it.
  project::Edits e;
  // The copy takes its id from next_duplicate_id. On edits without duplicates that must be
  // kFirstDuplicateId, because the label below is looked up under that constant.
  e.duplicates.push_back({{head_id}, e.next_duplicate_id(), edits::to_edit_transform(glm::dmat4(1.0))});
  const auto edited = edits::apply(model, e);
  EXPECT_EQ(path_label(*edited, ObjectPath{project::kFirstDuplicateId}), "Left (Moving Head) · bản sao");
}

TEST(ObjectGeometry, ScreenRayFromTheNearPlane) {
  const project::Camera cam = project::Camera::look_at({1, -9, 3}, {0, 4, 2}, 50.0f);
  // The aspect ratio has to match the view rectangle below, 160 by 90, or pixels would map to the
  // wrong directions.
  const glm::mat4 inv = glm::inverse(cam.view_proj(160.0f / 90.0f));
  // The rectangle does not start at 0, so a ray that forgot to subtract its corner would miss. The
  // middle is pixel (10 + 80, 20 + 45), and its ray must run straight along the camera's forward
  // direction.
  const ViewRect view{10, 20, 160, 90};
  const Ray ray = screen_ray(inv, view, 10 + 80, 20 + 45);
  const glm::vec3 forward = glm::normalize(glm::vec3(0, 4, 2) - glm::vec3(1, -9, 3));
  for (int a = 0; a < 3; ++a) {
    // The ray starts on the near plane, 0.05 in front of the eye, and not at the eye itself.
    EXPECT_NEAR(ray.origin[a], cam.eye()[a] + 0.05f * forward[a], 1e-4f);
    EXPECT_NEAR(ray.direction[a], forward[a], 1e-4f);
  }
  // A pointer off-centre leans its ray the same way.
  EXPECT_GT(glm::dot(screen_ray(inv, view, 10 + 160, 20 + 45).direction, cam.basis().right), 0.1f);

  // A view without width would mean a division by zero. The zero direction is the answer for "no
  // ray", and callers can test for it.
  EXPECT_EQ(screen_ray(inv, ViewRect{0, 0, 0, 90}, 0, 0).direction, glm::vec3(0.0f));
  glm::mat4 broken = inv;
  // One NaN in the matrix would spread into the ray. It must end in the same zero direction, which
  // a NaN result could not equal.
  broken[3][3] = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(screen_ray(broken, view, 50, 50).direction, glm::vec3(0.0f));
}

TEST(ObjectGeometry, PlanesAxesAndBoxes) {
  const glm::vec3 up(0, 0, 1);
  struct PlaneCase {
    const char* what;
    glm::vec3 origin, direction;
    std::optional<glm::vec3> want;
  };
  // The plane is z = 0. The slanted ray drops 4 while moving 4 along x, so it lands on (4, 0, 0).
  // The nearly parallel one would land about 55,000 units away and is refused as if it were
  // parallel. The last ray points away from the plane, whose crossing lies 5 behind its start.
  const std::vector<PlaneCase> planes = {
      {"straight down", {1, 2, 5}, {0, 0, -1}, glm::vec3(1, 2, 0)},
      {"slanted", {0, 0, 4}, glm::normalize(glm::vec3(1, 0, -1)), glm::vec3(4, 0, 0)},
      {"parallel", {0, 0, 5}, {1, 0, 0}, std::nullopt},
      {"all but parallel", {0, 0, 5}, glm::normalize(glm::vec3(1, 0, -9e-5f)), std::nullopt},
      {"plane behind the origin", {0, 0, 5}, {0, 0, 1}, std::nullopt},
  };
  for (const PlaneCase& c : planes) {
    SCOPED_TRACE(c.what);
    const auto hit = ray_plane_hit(c.origin, c.direction, glm::vec3(0), up);
    ASSERT_EQ(hit.has_value(), c.want.has_value());
    if (hit) {
      for (int a = 0; a < 3; ++a) EXPECT_NEAR((*hit)[a], (*c.want)[a], 1e-5f);
    }
  }

  struct AxisCase {
    const char* what;
    glm::vec3 direction2;
    std::optional<float> want;
  };
  // With the first axis along x, b is the dot product of the two directions. This value makes the
  // second direction (near, 0.03, 0), a unit vector whose 1 − b² is 0.0009, small enough to be
  // refused; the 45° case has 0.5 and is accepted.
  const float near = std::sqrt(1.0f - 0.0009f);  // 1 − b² = 0.0009
  // The result is the distance along the first axis. The lines lie 2 apart in z and never meet,
  // which does not matter: seen from above, the slanted one goes from (3, -5) up to y = 0 at x =
  // 8.
  const std::vector<AxisCase> axes = {
      {"crossing at right angles", {0, 1, 0}, 3.0f},
      {"slanted: meets the x axis at 8", glm::normalize(glm::vec3(1, 1, 0)), 8.0f},
      {"parallel", {1, 0, 0}, std::nullopt},
      {"nearly parallel", {near, std::sqrt(0.0009f), 0}, std::nullopt},
  };
  for (const AxisCase& c : axes) {
    SCOPED_TRACE(c.what);
    // The second line passes through (3, -5, 2).
    const auto t = closest_on_axis({0, 0, 0}, {1, 0, 0}, {3, -5, 2}, c.direction2);
    ASSERT_EQ(t.has_value(), c.want.has_value());
    if (t) {
      EXPECT_NEAR(*t, *c.want, 1e-5f);
    }
  }

  // GLM multiplies on the right, so the box is turned first and moved after. The turn takes (x, y)
  // to (-y, x), which gives x from -2 to 0 and y from 0 to 1; the move then puts x at 8 to 10.
  const glm::mat4 m =
      glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(10, 0, 0)), glm::radians(90.0f), glm::vec3(0, 0, 1));
  const auto [lo, hi] = transform_bounds({0, 0, 0}, {1, 2, 3}, m);
  for (int a = 0; a < 3; ++a) {
    EXPECT_NEAR(lo[a], glm::vec3(8, 0, 0)[a], 1e-5f);
    EXPECT_NEAR(hi[a], glm::vec3(10, 1, 3)[a], 1e-5f);
  }
}

TEST(ObjectGeometry, GizmoAxesOfAWorldMatrix) {
  const double turn = glm::radians(30.0);
  const glm::dmat4 turned = glm::scale(glm::rotate(glm::dmat4(1.0), turn, {0, 0, 1}), glm::dvec3(2.0));
  const std::array<glm::vec3, 3> world{glm::vec3(1, 0, 0), glm::vec3(0, 1, 0), glm::vec3(0, 0, 1)};
  const std::array<glm::vec3, 3> turned_axes{glm::vec3(std::cos(turn), std::sin(turn), 0),
                                             glm::vec3(-std::sin(turn), std::cos(turn), 0), glm::vec3(0, 0, 1)};
  glm::dmat4 sheared(1.0);
  // X and the second column are now parallel, so their cross product is zero and there is no Z to
  // normalise.
  sheared[1] = glm::dvec4(3, 0, 0, 0);  // the second column along the first
  struct Case {
    const char* what;
    glm::dmat4 m;
    std::array<glm::vec3, 3> want;
  };
  // Uniform scales drop out when the axes are normalised, so the first case keeps just the turn.
  // In the mirrored case X × (0, -1, 0) is (0, 0, -1), and that Z × X gives Y = (0, -1, 0). A
  // matrix that yields no usable frame falls back to the world axes instead of returning NaN.
  const std::vector<Case> cases = {
      {"turned 30° and scaled 2", glm::scale(glm::dmat4(1.0), glm::dvec3(0.0254)) * turned, turned_axes},
      // Z comes from X × the second column, Y from Z × X: the frame stays
      // right-handed.
      {"mirrored in y", glm::scale(glm::dmat4(1.0), {1, -1, 1}),
       {glm::vec3(1, 0, 0), glm::vec3(0, -1, 0), glm::vec3(0, 0, -1)}},
      {"collapsed x", glm::scale(glm::dmat4(1.0), {0, 1, 1}), world},
      {"second column along the first", sheared, world},
      {"not finite", glm::dmat4(std::numeric_limits<double>::quiet_NaN()), world},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto got = axes_of(c.m);
    for (int i = 0; i < 3; ++i) {
      for (int a = 0; a < 3; ++a) EXPECT_NEAR(got[i][a], c.want[i][a], 1e-6f);
    }
  }
}

// Group G (turned 30° about z, scaled 2) holds C (faces of materials a and
// b), D (a face without material: it takes its placement's) and P (painted by
// an edit). Beside it, in the root: K, a D given material b, and O, a C
// outside any selection here.
struct BuiltModel {
  // This model is shared and const; edits::apply makes the edited one from it, so several sets of
  // edits can be tried on the same instance ids.
  std::shared_ptr<const skp::SkpModel> unedited;
  std::uint32_t a = 0, b = 0;
  std::uint64_t g = 0, c = 0, d = 0, p = 0, k = 0, o = 0;

  // Definitions are built from the inside out, because add_instance needs the index that
  // add_definition returns: C, D and P come before G, and G before the root.
  BuiltModel() {
    scene::StageModelBuilder mb;
    a = mb.add_material("a", 0x0000ff);
    b = mb.add_material("b", 0x00ff00);
    skp::SkpDefinition cd = mb.start_definition("C");
    // The material holds for the faces added after it until it is set again. It is reset to none
    // before D, whose face must have no material of its own.
    mb.set_material(a);
    mb.add_face(cd, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
    mb.set_material(b);
    mb.add_face(cd, {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}});
    mb.set_material(std::nullopt);
    const std::uint32_t c_def = mb.add_definition(std::move(cd));
    skp::SkpDefinition dd = mb.start_definition("D");
    mb.add_face(dd, {{0, 0, 0}, {0, 1, 0}, {0, 1, 1}});
    const std::uint32_t d_def = mb.add_definition(std::move(dd));
    skp::SkpDefinition pd = mb.start_definition("P");
    mb.set_material(a);
    mb.add_face(pd, {{0, 0, 0}, {2, 0, 0}, {2, 0, 2}});
    mb.set_material(std::nullopt);
    const std::uint32_t p_def = mb.add_definition(std::move(pd));
    skp::SkpDefinition gd = mb.start_definition("G");
    mb.add_instance(gd, c_def, "C", glm::translate(glm::dmat4(1.0), {0, 0, 0}));
    c = gd.instances.back().id;
    mb.add_instance(gd, d_def, "D", glm::translate(glm::dmat4(1.0), {3, 0, 0}));
    d = gd.instances.back().id;
    mb.add_instance(gd, p_def, "P", glm::translate(glm::dmat4(1.0), {0, 3, 0}));
    p = gd.instances.back().id;
    const std::uint32_t g_def = mb.add_definition(std::move(gd));
    skp::SkpDefinition root = mb.start_definition("Model");
    // Read from the inside out: scale by 2, turn by 30°, then move to (1, 2, 0).
    const glm::dmat4 placed = glm::scale(glm::rotate(glm::translate(glm::dmat4(1.0), {1, 2, 0}), glm::radians(30.0),
                                                     glm::dvec3(0, 0, 1)),
                                         glm::dvec3(2.0));
    mb.add_instance(root, g_def, "G", placed);
    g = root.instances.back().id;
    mb.add_instance(root, d_def, "K", glm::translate(glm::dmat4(1.0), {-5, 0, 0}));
    k = root.instances.back().id;
    // The material goes on this placement, not on D's definition. The same face therefore shows
    // material b in K and none in the D inside G.
    root.instances.back().material = b;
    mb.add_instance(root, c_def, "O", glm::translate(glm::dmat4(1.0), {20, 0, 0}));
    o = root.instances.back().id;
    unedited = std::make_shared<const skp::SkpModel>(mb.finish(std::move(root)));
  }
};

// The session's rebuild in small: the edited model and its scene.
struct Built {
  // Members are initialised in the order they are declared. The model must stay above the scene,
  // since the scene is built from *current.
  std::shared_ptr<const skp::SkpModel> current;
  scene::Scene scene;
  Built(const BuiltModel& m, const project::Edits& e)
      : current(edits::apply(m.unedited, e)), scene(scene::build_scene(*current, std::nullopt, {}, {}, false)) {}
  // The result holds plain pointers into this object, the model and the edits, so all three must
  // outlive its use.
  SelectionSources sources(const BuiltModel& m, const project::Edits& e) const {
    return {&scene, m.unedited.get(), current.get(), &e};
  }
};

// A path counts as a prefix of itself, and the empty path of everything. The size test comes first
// because std::equal would otherwise read past the end of a shorter path.
bool has_prefix(const ObjectPath& path, const ObjectPath& prefix) {
  return path.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

TEST(SelectionInfoData, ABuiltGroupItsBoxAxesAndMaterials) {
  const BuiltModel m;
  project::Edits e;
  e.object_mut({m.g, m.p}).paint = project::EditColor{255, 0, 0};
  const Built built(m, e);
  const scene::Scene& s = built.scene;
  // The paint edit must really have added its overlay material. Without it, the cases that expect
  // the paint to be left out would pass for no reason.
  ASSERT_NE(std::find_if(built.current->materials.begin(), built.current->materials.end(),
                         [](const skp::SkpMaterial& mat) { return mat.name == "__vlm_paint_ff0000"; }),
            built.current->materials.end());

  // What the data must be, the slow way: every instance checked against
  // every selected path, the eight corners of each box transformed.
  const auto below = [&](const Paths& selection) {
    std::vector<std::uint32_t> out;
    for (std::uint32_t i = 0; i < s.instances.size(); ++i) {
      for (const ObjectPath& selected : selection) {
        // The first match ends the inner loop, so an instance under two nested selected paths is
        // listed once, and the indexes come out ascending.
        if (has_prefix(s.paths[s.instances[i].path], selected)) {
          out.push_back(i);
          break;
        }
      }
    }
    return out;
  };
  const auto box_of = [&](const std::vector<std::uint32_t>& instances) {
    // The box starts inside out, so the first instance sets both corners.
    glm::vec3 lo(std::numeric_limits<float>::max()), hi(-std::numeric_limits<float>::max());
    for (const std::uint32_t i : instances) {
      const scene::SceneMesh& mesh = s.meshes[s.instances[i].mesh];
      const auto [l, h] = transform_bounds(mesh.bounds_min, mesh.bounds_max, s.instances[i].world);
      lo = glm::min(lo, l);
      hi = glm::max(hi, h);
    }
    return std::pair(lo, hi);
  };
  ASSERT_EQ(below({{m.g}}).size(), 3u);  // C, D and P, not K or O

  struct Case {
    const char* what;
    Paths selection;
    std::vector<std::uint32_t> materials;
  };
  // Parts without a material count with that of their placement: D gives nothing under G but b in
  // K. P's own material a is covered by the paint, and the overlay is not listed, so P alone gives
  // no materials. A path that names nothing, as with 424242, is passed over when others match.
  const std::vector<Case> cases = {
      {"the turned group: a and b, not the paint", {{m.g}}, {m.a, m.b}},
      {"one turned object", {{m.g, m.c}}, {m.a, m.b}},
      {"inheriting parts under a placement without material", {{m.g, m.d}}, {}},
      {"inheriting parts under a placement of material b", {{m.k}}, {m.b}},
      {"the painted object alone", {{m.g, m.p}}, {}},
      {"nested paths count once", {{m.g, m.c}, {m.g}}, {m.a, m.b}},
      {"objects of two levels apart, with one that names nothing",
       {{m.o}, {m.g, m.p}, {m.g, 424242}, {m.k}},
       {m.a, m.b}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto got = selection_info(built.sources(m, e), c.selection);
    ASSERT_TRUE(got);
    const std::vector<std::uint32_t> want = below(c.selection);
    // An empty reference would make the comparisons below meaningless.
    EXPECT_FALSE(want.empty());
    EXPECT_EQ(got->instances, want);
    EXPECT_EQ(got->materials, c.materials);
    const auto [lo, hi] = box_of(want);
    for (int a = 0; a < 3; ++a) {
      EXPECT_NEAR(got->min[a], lo[a], 1e-5f);
      EXPECT_NEAR(got->max[a], hi[a], 1e-5f);
      EXPECT_NEAR(got->centre[a], 0.5f * (lo[a] + hi[a]), 1e-5f);
    }
  }

  // The axes: G's turned unit columns, whether G or an object inside it
  // comes first.
  const float turn = glm::radians(30.0f);
  const std::array<glm::vec3, 3> turned{glm::vec3(std::cos(turn), std::sin(turn), 0),
                                        glm::vec3(-std::sin(turn), std::cos(turn), 0), glm::vec3(0, 0, 1)};
  // The first selected path decides the axes. C has no turn of its own, so in the second selection
  // the 30° comes from G, and K, which is not turned, has no say.
  for (const Paths& selection : {Paths{{m.g}}, Paths{{m.g, m.c}, {m.k}}}) {
    const auto got = selection_info(built.sources(m, e), selection);
    ASSERT_TRUE(got);
    for (int i = 0; i < 3; ++i) {
      for (int a = 0; a < 3; ++a) EXPECT_NEAR(got->axes[i][a], turned[i][a], 1e-6f);
    }
  }
  // The same two objects in the other order give the default axes, because K was only moved.
  EXPECT_EQ(selection_info(built.sources(m, e), {{m.k}, {m.g}})->axes, SelectionInfo{}.axes);
  // No matching instance means no data at all, not an empty box. Sources without a scene end the
  // same way.
  EXPECT_FALSE(selection_info(built.sources(m, e), {{424242}}));
  EXPECT_FALSE(selection_info(SelectionSources{}, {{m.g}}));

  // A selected object whose transform does not resolve: world axes.
  project::Edits collapsed = e;
  // A scale of 0 on x flattens G. The scene passed below is still the one built from e, so
  // instances are found and there is data; only the edits differ, and they make the axes fall
  // back.
  collapsed.object_mut({m.g}).xf = edits::to_edit_transform(glm::scale(glm::dmat4(1.0), {0, 1, 1}));
  const auto flat = selection_info(built.sources(m, collapsed), {{m.g}});
  ASSERT_TRUE(flat);
  EXPECT_EQ(flat->axes, SelectionInfo{}.axes);
}

TEST(SelectionInfoData, MembershipOverPathsThatComeBackAndBranch) {
  // A scene made by hand: paths that share, leave and return to prefixes,
  // instances that revisit paths out of order.
  scene::Scene s;
  s.meshes.resize(1);
  s.meshes[0].parts = {{scene::PartSide::Both, 0, 0, 3}};
  s.paths = {{1, 2, 3}, {1, 2, 4}, {1, 5}, {1, 2}, {6}, {1, 2, 3, 9}, {}, {7, 1}};
  // Selecting {1, 2} must find paths 0, 1, 3 and 5, which here are instances 0, 1, 3, 4, 6, 7 and
  // 10. A walk that carries state from one path to the next goes wrong on these jumps.
  for (const std::uint32_t p : {0u, 1u, 2u, 0u, 3u, 4u, 5u, 1u, 6u, 7u, 5u})
    s.instances.push_back({glm::mat4(1.0f), 0, p, {}});
  // Paths start at the root, so {2} matches nothing although 2 occurs further down in several
  // paths.
  const std::vector<Paths> selections = {
      {{1, 2}}, {{1, 2, 3}}, {{1, 5}, {6}}, {{1}}, {{1, 2, 4}, {1, 2, 3, 9}}, {{2}}, {{7}, {1, 2, 3}},
  };
  for (const Paths& selection : selections) {
    std::vector<std::uint32_t> want;
    for (std::uint32_t i = 0; i < s.instances.size(); ++i) {
      for (const ObjectPath& selected : selection) {
        if (has_prefix(s.paths[s.instances[i].path], selected)) {
          want.push_back(i);
          break;
        }
      }
    }
    // Membership has to work from the scene alone, without models or edits. No match gives no
    // value, which the next line compares as an empty list.
    const auto got = selection_info({&s, nullptr, nullptr, nullptr}, selection);
    EXPECT_EQ(got ? got->instances : std::vector<std::uint32_t>{}, want) << ::testing::PrintToString(selection);
  }
}

TEST(SelectionInfoData, ALargeSceneWalkedInChunksAgreesWithTheSlowWay) {
  // 100,000 instances, 50 per path; path [g, k] is path number 100 g + k.
  // Inherited parts take the instance's material, m5 is a paint overlay.
  scene::Scene s;
  s.meshes.resize(2);
  s.meshes[0].parts = {{scene::PartSide::Both, 0, 0, 3}};
  s.meshes[1].parts = {{scene::PartSide::Inherited, 0, 0, 3}};
  for (scene::SceneMesh& mesh : s.meshes) mesh.bounds_max = glm::vec3(1.0f, 2.0f, 0.5f);
  // Path [3, 2] is number 302 and owns instances 15100 to 15149, while [3] alone covers 15000 to
  // 19999.
  for (std::uint64_t p = 0; p < 2000; ++p) s.paths.push_back({p / 100, p % 100});
  for (std::uint32_t i = 0; i < 100000; ++i) {
    scene::MeshInstance inst;
    inst.world = glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(0.0001f * static_cast<float>(i), 0, 0)),
                             0.001f * static_cast<float>(i), glm::vec3(0, 0, 1));
    inst.mesh = i % 2;
    inst.path = i / 50;
    // Every seventh instance gets no material, so its inherited part adds nothing to the list.
    if (i % 7 != 6) inst.material = i % 7;
    s.instances.push_back(inst);
  }
  skp::SkpModel current;
  for (int m = 0; m < 7; ++m) current.materials.push_back({});
  for (int m = 0; m < 7; ++m) current.materials[static_cast<std::size_t>(m)].name = fmt::format("m{}", m);
  // The name marks material 5 as a paint overlay, which is why the current model is passed in
  // below.
  current.materials[5].name = "__vlm_paint_ff0000";

  for (const Paths& selection : {Paths{{3}}, Paths{{17, 42}, {6, 55}, {3, 2}}, Paths{{19}, {0, 1}}}) {
    SCOPED_TRACE(::testing::PrintToString(selection));
    std::vector<std::uint32_t> want;
    std::vector<std::uint32_t> materials;
    glm::vec3 lo(std::numeric_limits<float>::max()), hi(-std::numeric_limits<float>::max());
    for (std::uint32_t i = 0; i < s.instances.size(); ++i) {
      const scene::MeshInstance& inst = s.instances[i];
      if (std::none_of(selection.begin(), selection.end(),
                       [&](const ObjectPath& p) { return has_prefix(s.paths[inst.path], p); }))
        continue;
      want.push_back(i);
      const auto [l, h] = transform_bounds(glm::vec3(0.0f), glm::vec3(1.0f, 2.0f, 0.5f), inst.world);
      lo = glm::min(lo, l);
      hi = glm::max(hi, h);
      // Mesh 0 has material 0 on its own part, whatever its instance carries. Mesh 1 takes the
      // instance's material, which may be none.
      const std::optional<std::uint32_t> m = inst.mesh == 0 ? std::optional<std::uint32_t>(0) : inst.material;
      if (m && *m != 5 && std::find(materials.begin(), materials.end(), *m) == materials.end())
        materials.push_back(*m);
    }
    // The reference collects materials as it meets them, whereas selection_info returns them in
    // ascending order.
    std::sort(materials.begin(), materials.end());
    const auto got = selection_info({&s, nullptr, &current, nullptr}, selection);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->instances, want);
    EXPECT_EQ(got->materials, materials);
    for (int a = 0; a < 3; ++a) {
      EXPECT_NEAR(got->min[a], lo[a], 1e-5f);
      EXPECT_NEAR(got->max[a], hi[a], 1e-5f);
    }
  }
}

TEST(SelectionInfoData, HiddenThenShownWithOneComputationPerSceneVersion) {
  const BuiltModel m;
  const Paths selection{{m.g}, {m.k}};
  project::Edits shown;
  project::Edits hidden;
  hidden.object_mut({m.g}).hidden = true;
  hidden.object_mut({m.k}).hidden = true;

  // The cache holds one answer, for the last selection and scene version asked. The counter shows
  // when it really computed, which the returned data alone could not.
  SelectionCache cache;
  std::uint64_t scene_version = 1;
  const Built first(m, shown);
  const auto before = cache.get(selection, scene_version, first.sources(m, shown));
  ASSERT_TRUE(before);
  EXPECT_EQ(cache.get(selection, scene_version, first.sources(m, shown)), before);
  EXPECT_EQ(cache.computations(), 1u);
  // Nothing selected, or no scene: no computation, and the stored answer stays.
  EXPECT_FALSE(cache.get({}, scene_version, first.sources(m, shown)));
  EXPECT_FALSE(cache.get({{m.g}}, scene_version, SelectionSources{}));
  EXPECT_EQ(cache.computations(), 1u);
  ASSERT_NE(cache.data(), nullptr);

  // Hide both: the rebuilt scene has none of them.
  const Built hidden_scene(m, hidden);
  // The caller raises the version with each rebuilt scene. Asking again under the same number
  // returns the stored answer.
  ++scene_version;
  EXPECT_FALSE(cache.get(selection, scene_version, hidden_scene.sources(m, hidden)));
  // "Nothing found" is stored as well: the second call must not compute again, or a hidden
  // selection would cost a full walk each time it is asked for.
  EXPECT_FALSE(cache.get(selection, scene_version, hidden_scene.sources(m, hidden)));
  EXPECT_EQ(cache.computations(), 2u);
  EXPECT_EQ(cache.data(), nullptr);

  // The undo that shows them again restores the edits; the next scene gives
  // the same data as before.
  const Built restored(m, shown);
  ++scene_version;
  EXPECT_EQ(cache.get(selection, scene_version, restored.sources(m, shown)), before);
  // The count goes up although the answer equals the first one, since results of earlier versions
  // are not kept.
  EXPECT_EQ(cache.computations(), 3u);

  // Another selection, or a dropped cache, computes again.
  EXPECT_TRUE(cache.get({{m.k}}, scene_version, restored.sources(m, shown)));
  EXPECT_EQ(cache.computations(), 4u);
  cache.drop();
  EXPECT_TRUE(cache.get({{m.k}}, scene_version, restored.sources(m, shown)));
  EXPECT_EQ(cache.computations(), 5u);
}

TEST(SelectionInfoData, DebugLineWhenAskedFor) {
  // The line lists at most 20 paths. With 21, the last one shown is [19, 7], followed by an
  // ellipsis in place of [20, 7].
  Paths many;
  for (std::uint64_t i = 0; i < 21; ++i) many.push_back({i, 7});
  const std::string line = debug_line(many, std::nullopt);
  // Searching backwards from position 0 can match only at the start, so this tests how the line
  // begins.
  EXPECT_EQ(line.rfind("sel_info [0, 7], [1, 7], ", 0), 0u) << line;
  EXPECT_NE(line.find("[19, 7], …: none"), std::string::npos) << line;
  EXPECT_EQ(line.find("[20, 7]"), std::string::npos) << line;

  const BuiltModel m;
  const project::Edits e;
  const Built built(m, e);
  test::LogCapture log("tarnis::app::objects");
  SelectionCache cache;
  ::unsetenv("TN_OBJ_DEBUG");
  cache.get({{m.k}}, 1, built.sources(m, e));
  EXPECT_TRUE(log.messages().empty());
  ::setenv("TN_OBJ_DEBUG", "", 1);
  // The new version forces a computation. The variable is looked up then and not once at the
  // start, so setting it while the program runs takes effect.
  cache.get({{m.k}}, 2, built.sources(m, e));
  cache.get({{m.k}}, 2, built.sources(m, e));  // from the cache: no line
  ::unsetenv("TN_OBJ_DEBUG");
  // The variable is already unset here, so a failed ASSERT that leaves the test early cannot pass
  // it on to later tests.
  const auto lines = log.messages();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind(fmt::format("sel_info [{}]: centre (", m.k), 0), 0u) << lines[0];
}

}  // namespace
}  // namespace tarnis::app::objects
