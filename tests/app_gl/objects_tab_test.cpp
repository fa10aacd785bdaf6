// The Objects tab driven through the headless App on the sample stage: the
// rows it shows for each kind of selection, and what its fields and buttons
// hand to the edit layer, the undo history and the camera.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "app/objects/edit_ops.hpp"
#include "app/objects_tab.hpp"
#include "app/objects_tab_rules.hpp"
#include "app/pick_target.hpp"
#include "app/work/object_editing.hpp"
#include "app_gl/support/app_harness.hpp"
#include "app_gl/support/service_access.hpp"
#include "app_gl/support/models.hpp"
#include "app_gl/support/quick_render.hpp"
#include "edits/edits.hpp"
#include "lights/detect.hpp"
#include "scene/sample_stage.hpp"
#include "i18n/i18n.hpp"
#include "support/gl/gl_test.hpp"

namespace tarnis::app {
namespace {

// The clock stands still while a worker runs, and a loaded machine gives
// the frames and the worker the processor in any ratio: a count of frames
// is no measure of the worker's time, so only the wall-clock limit (far
// past any load) bounds a wait for it.
constexpr int kFramesForAWorker = 1'000'000;


using test::AppHarness;
using test::object_named;

class ObjectsTabTest : public test::GlTest {
 protected:
  std::unique_ptr<AppHarness> loaded() {
    auto h = test::load_sample_stage({.width = 1280.0f, .height = 1000.0f});
    if (!h) return nullptr;
    h->app().show_tab(LeftTab::Objects);
    h->frame();
    return h;
  }


  // Selects `path` and draws one frame of the tab.
  static void select(AppHarness& h, project::ObjectPath path) {
    h.app().objects().select_path(std::move(path));
    h.frame();
  }

  // Types `text` into the drag field `id` the way a user does: a double
  // click turns it into a text field with its text selected, then Enter.
  static void type_value(AppHarness& h, std::string_view id, std::string_view text) {
    const ui::RecordedItem* field = h.recorder().find_id(id);
    ASSERT_NE(field, nullptr) << id;
    const glm::vec2 centre((field->rect.x0 + field->rect.x1) * 0.5f, (field->rect.y0 + field->rect.y1) * 0.5f);
    h.double_click_at(centre);
    h.type(text);
    h.frame();
    h.press_enter();
  }

  static glm::dmat4 world(App& app, const project::ObjectPath& path) {
    const auto w = edits::world_matrix(app.session().project.edits, *app.session().source_model, path);
    EXPECT_TRUE(w);
    return w.value_or(glm::dmat4(0.0));
  }

  // An edit made before the step under test, forgotten by the history.
  static void prepare(AppHarness& h, const glm::mat4& transform) {
    h.app().objects().transform_selected(transform, "prepare");
    test::staged_editor(h.app()).undo.clear();
    h.frame();
  }
};

TEST_F(ObjectsTabTest, RowsFollowTheSelection) {
  auto h = loaded();
  ASSERT_TRUE(h);
  App& app = h->app();
  const project::ObjectPath right = object_named(app, "Loa phai");
  const project::ObjectPath left = object_named(app, "Loa trai");

  // Nothing selected: the summary and no fields.
  EXPECT_TRUE(h->recorder().drew("Chưa chọn vật nào."));
  EXPECT_EQ(h->recorder().find_id("pos_x"), nullptr);

  // One: its label, its tag, the centre and the turn and scale fields.
  select(*h, right);
  EXPECT_TRUE(h->recorder().drew(objects::path_label(*app.session().model, right)));
  EXPECT_TRUE(h->recorder().drew(std::string("Tag: ") + objtab::tag_of(*app.session().model, right)));
  EXPECT_NE(h->recorder().find_id("pos_x"), nullptr);
  EXPECT_NE(h->recorder().find_id("heading"), nullptr);
  EXPECT_NE(h->recorder().find_id("scale_z"), nullptr);
  EXPECT_NE(h->item("🚫 Ẩn (H)"), nullptr);
  if (const char* out = std::getenv("TARNIS_SHOT_DIR")) {
    EXPECT_TRUE(h->shot(std::filesystem::path(out) / "objects_tab.png"));
  }
  ASSERT_TRUE(h->click("⟳ Xoay"));
  EXPECT_EQ(app.objects().editor().gizmo_mode, GizmoMode::Turn);

  // Two: the count, the centre, no per-object fields.
  test::staged_editor(app).selection = {right, left};
  test::staged_editor(app).cache.drop();
  h->frame();
  EXPECT_TRUE(h->recorder().drew("2 vật đang chọn"));
  EXPECT_NE(h->recorder().find_id("pos_x"), nullptr);
  EXPECT_EQ(h->recorder().find_id("heading"), nullptr);

  // Hidden: the notice, no fields, and the action row offers to show it.
  select(*h, right);
  app.objects().toggle_hide_selected();
  ASSERT_TRUE(h->run_until_loaded());
  EXPECT_TRUE(h->recorder().drew("Vật đang ẩn hoặc đã xoá (không thấy trong 3D)."));
  EXPECT_EQ(h->recorder().find_id("pos_x"), nullptr);
  EXPECT_NE(h->item("👁 Hiện (H)"), nullptr);
}

TEST_F(ObjectsTabTest, CentreFieldMovesByTheDifferenceInOneStep) {
  auto h = loaded();
  ASSERT_TRUE(h);
  App& app = h->app();
  const project::ObjectPath right = object_named(app, "Loa phai");
  select(*h, right);
  const float start_x = app.objects().selection_info()->centre.x;
  prepare(*h, glm::translate(glm::mat4(1.0f), glm::vec3(1.0f - start_x, 0.0f, 0.0f)));
  const glm::dmat4 before = world(app, right);

  type_value(*h, "pos_x", "1.5");
  const glm::dmat4 after = world(app, right);
  EXPECT_NEAR(after[3].x - before[3].x, 0.5, 1e-4);
  EXPECT_NEAR(after[3].y - before[3].y, 0.0, 1e-6);
  ASSERT_EQ(app.objects().editor().undo.undo_steps().size(), 1u);
  EXPECT_EQ(app.objects().editor().undo.undo_steps().front().label, "Dời vật");
  EXPECT_NEAR(app.objects().selection_info()->centre.x, 1.5f, 1e-4f);

  // The tab's undo button takes the whole step back.
  h->frame();
  ASSERT_TRUE(h->click("↩"));
  EXPECT_NEAR(world(app, right)[3].x, before[3].x, 1e-9);
}

TEST_F(ObjectsTabTest, ScaleXDoublesATurnedObjectAlongItsOwnAxis) {
  auto h = loaded();
  ASSERT_TRUE(h);
  App& app = h->app();
  const project::ObjectPath right = object_named(app, "Loa phai");
  select(*h, right);
  prepare(*h, objects::axis_turn(app.objects().selection_info()->centre, 2, 30.0f));
  const glm::vec3 centre = app.objects().selection_info()->centre;
  const glm::dmat4 before = world(app, right);

  type_value(*h, "scale_x", "200");
  const glm::dmat4 after = world(app, right);
  EXPECT_NEAR(glm::length(glm::dvec3(after[0])), 2.0 * glm::length(glm::dvec3(before[0])), 1e-6);
  EXPECT_NEAR(glm::length(glm::dvec3(after[1])), glm::length(glm::dvec3(before[1])), 1e-6);
  EXPECT_LT(glm::length(app.objects().selection_info()->centre - centre), 1e-4f);
  const auto shown = objtab::object_values(app.session().project.edits, *app.session().source_model, right);
  ASSERT_TRUE(shown);
  EXPECT_NEAR(shown->scale[0], 200.0, 1e-3);
  EXPECT_NEAR(shown->scale[1], 100.0, 1e-3);
  EXPECT_NEAR(shown->heading, 30.0, 1e-3);
  ASSERT_EQ(app.objects().editor().undo.undo_steps().size(), 1u);
  EXPECT_EQ(app.objects().editor().undo.undo_steps().front().label, "Tỉ lệ vật");
}

TEST_F(ObjectsTabTest, ACopyShowsItsOffsetFromItsSource) {
  auto h = loaded();
  ASSERT_TRUE(h);
  App& app = h->app();
  select(*h, object_named(app, "Loa phai"));
  app.objects().duplicate_selected();
  ASSERT_TRUE(h->run_until_loaded(kFramesForAWorker));
  ASSERT_EQ(app.objects().editor().selection.size(), 1u);
  const auto values =
      objtab::object_values(app.session().project.edits, *app.session().source_model, app.objects().editor().selection.front());
  ASSERT_TRUE(values && values->offset);
  // The copy stands beside its source, clear of it.
  EXPECT_GT(glm::length(*values->offset), 0.2);
  const glm::dvec3 d = *values->offset;
  EXPECT_TRUE(h->recorder().drew(i18n::tr_format("Dời so với file: {:+.3}, {:+.3}, {:+.3} m", d.x, d.y, d.z)));
}

TEST_F(ObjectsTabTest, LevelButtonsMoveThroughTheModel) {
  auto h = loaded();
  ASSERT_TRUE(h);
  App& app = h->app();
  const project::ObjectPath right = object_named(app, "Loa phai");
  select(*h, right);
  ASSERT_TRUE(h->click("▲ Cấp trên"));
  EXPECT_EQ(app.objects().editor().selection, std::vector<project::ObjectPath>{right});

  // Down on a speaker, which holds nothing, does nothing either.
  ASSERT_TRUE(h->click("▼ Cấp dưới"));
  EXPECT_EQ(app.objects().editor().selection, std::vector<project::ObjectPath>{right});

  // A group with two parts: down enters it and selects its first part, up
  // comes back out.
  scene::StageModelBuilder builder;
  skp::SkpDefinition box = builder.start_definition("Hop");
  builder.add_box(box, {-0.5, -0.5, 0.0}, {0.5, 0.5, 1.0});
  const std::uint32_t box_def = builder.add_definition(std::move(box));
  skp::SkpDefinition group = builder.start_definition("Cum");
  builder.add_instance(group, box_def, "A", glm::translate(glm::dmat4(1.0), glm::dvec3(1, 0, 0)));
  builder.add_instance(group, box_def, "B", glm::translate(glm::dmat4(1.0), glm::dvec3(-1, 0, 0)));
  const std::uint64_t first = group.instances.front().id;
  const std::uint32_t group_def = builder.add_definition(std::move(group));
  skp::SkpDefinition root = builder.start_definition("Model");
  builder.add_instance(root, group_def, "Cum", glm::dmat4(1.0));
  const project::ObjectPath group_path{root.instances.back().id};
  app.session().load_model(std::make_shared<const skp::SkpModel>(builder.finish(std::move(root))), "nested.skp");
  app.request_rebuild();
  ASSERT_TRUE(h->run_until_loaded());

  select(*h, group_path);
  ASSERT_TRUE(h->click("▼ Cấp dưới"));
  EXPECT_EQ(app.objects().editor().selection, (std::vector<project::ObjectPath>{{group_path.front(), first}}));
  EXPECT_EQ(app.objects().editor().group_path, group_path);
  ASSERT_TRUE(h->click("▲ Cấp trên"));
  EXPECT_EQ(app.objects().editor().selection, std::vector<project::ObjectPath>{group_path});
  EXPECT_TRUE(app.objects().editor().group_path.empty());
  EXPECT_TRUE(app.objects().editor().undo.undo_steps().empty());
}

TEST_F(ObjectsTabTest, LookAtFliesToTheBoxKeepingTheViewDirection) {
  auto h = loaded();
  ASSERT_TRUE(h);
  App& app = h->app();
  select(*h, object_named(app, "Loa phai"));
  const objects::SelectionInfo info = *app.objects().selection_info();
  const project::Camera view = app.camera();
  ASSERT_NE(h->item("🎯 Nhìn tới"), nullptr);
  const ui::RecordedItem button = *h->item("🎯 Nhìn tới");
  h->move_to({(button.rect.x0 + button.rect.x1) * 0.5f, (button.rect.y0 + button.rect.y1) * 0.5f});
  h->frame();
  h->hold_button(0, true);
  h->frame();
  h->hold_button(0, false);
  h->frame();
  ASSERT_TRUE(app.view().flight);
  const project::Camera& to = app.view().flight->to;
  EXPECT_EQ(to.target, info.centre);
  EXPECT_NEAR(to.distance, 1.6f * std::max(glm::length(info.max - info.min), 0.5f), 1e-3f);
  EXPECT_NEAR(to.yaw, view.yaw, 1e-4f);
  EXPECT_NEAR(to.pitch, view.pitch, 1e-4f);
  EXPECT_EQ(to.fov_y_deg, view.fov_y_deg);
}

TEST_F(ObjectsTabTest, MaterialRowsRecolourAtOnceAndRevertInOneStep) {
  auto h = loaded();
  ASSERT_TRUE(h);
  App& app = h->app();
  select(*h, object_named(app, "Loa phai"));
  const objects::SelectionInfo info = *app.objects().selection_info();
  ASSERT_FALSE(info.materials.empty());
  const std::string header = "Vật liệu của vật (" + std::to_string(info.materials.size()) + ")";
  ASSERT_TRUE(h->click(header));
  h->frame();

  const std::string name = app.session().model->materials[info.materials.front()].name;
  const auto model_before = app.session().model;
  const std::uint64_t generation = app.documents().work().rebuild_generation;
  app.objects_tab().recolour_material(name, {10, 20, 30});
  EXPECT_NE(app.session().model, model_before);
  EXPECT_EQ(app.documents().work().rebuild_generation, generation);
  EXPECT_FALSE(app.documents().work().rebuild_requested);
  ASSERT_EQ(app.objects().editor().undo.undo_steps().size(), 1u);
  EXPECT_EQ(app.objects().editor().undo.undo_steps().back().label, "Đổi màu vật liệu");
  const auto recoloured = std::ranges::find_if(app.session().model->materials,
                                               [&](const skp::SkpMaterial& m) { return m.name == name; });
  ASSERT_NE(recoloured, app.session().model->materials.end());
  EXPECT_EQ(recoloured->color, skp::Rgb(10, 20, 30));

  // Colour and picture removal go together; one undo brings both back.
  app.session().project.edits.material_mut(name).no_texture = true;
  test::staged_editor(app).undo.clear();
  h->advance(1.0);
  h->frame();
  ASSERT_TRUE(h->click("↺"));
  EXPECT_EQ(app.session().project.edits.material(name), nullptr);
  ASSERT_EQ(app.objects().editor().undo.undo_steps().size(), 1u);
  EXPECT_EQ(app.objects().editor().undo.undo_steps().back().label, "Đổi màu vật liệu");
  app.objects().undo_redo(false);
  const project::MaterialEdit* back = app.session().project.edits.material(name);
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(back->no_texture);
  EXPECT_TRUE(back->color.has_value());
}

// A moving head of the sample stage is drawn by the light engine, its model
// part left out of the scene. Picked in the view and sent to the Objects tab
// by the popup, it is edited as any object: the tab gives it fields and
// handles at its light, and the light follows a move and a turn.
TEST_F(ObjectsTabTest, AMovingHeadIsEditedWhereItsLightIsDrawn) {
  auto h = loaded();
  ASSERT_TRUE(h);
  App& app = h->app();
  ASSERT_TRUE(app.session().project.render.animate_fixtures);
  const project::ObjectPath beam = object_named(app, "Beam");
  const auto light = [&]() -> const lights::detect::DetectedFixture* {
    if (!app.session().engine) return nullptr;
    for (const lights::detect::DetectedFixture& f : app.session().engine->fixtures)
      if (f.path == beam) return &f;
    return nullptr;
  };
  ASSERT_NE(light(), nullptr);
  const glm::vec3 drawn_at = light()->centre;
  const glm::vec3 x_axis = light()->x_axis;

  // What a pick of the head's light gives the popup, then its edit button.
  PickTarget target;
  target.levels = app.objects().levels_of(beam);
  target.fixture = app.objects().fixture_at_path(target.levels);
  target.pointer = {700.0f, 400.0f};
  ASSERT_TRUE(target.fixture);
  test::staged_pick(app) = target;
  h->frame();
  ASSERT_TRUE(h->click("✏ Sửa vật này (dời, xoay, tỉ lệ, ẩn, xoá, nhân bản, tô màu…)"));
  EXPECT_EQ(app.objects().editor().selection, std::vector<project::ObjectPath>{beam});
  h->frame();
  EXPECT_FALSE(h->recorder().drew("Vật đang ẩn hoặc đã xoá (không thấy trong 3D)."));
  EXPECT_NE(h->recorder().find_id("pos_x"), nullptr);
  EXPECT_NE(h->recorder().find_id("heading"), nullptr);
  const std::optional<objects::SelectionInfo> info = app.objects().selection_info();
  ASSERT_TRUE(info);
  EXPECT_LT(glm::distance(info->centre, drawn_at), 1e-3f);
  EXPECT_TRUE(info->instances.empty());  // no model part of its own is drawn

  // Moved by a metre along x: the light moves with it.
  type_value(*h, "pos_x", std::to_string(info->centre.x + 1.0f));
  ASSERT_TRUE(h->run_until_loaded());
  ASSERT_NE(light(), nullptr);
  EXPECT_NEAR(light()->centre.x, drawn_at.x + 1.0f, 1e-3f);
  EXPECT_NEAR(light()->centre.y, drawn_at.y, 1e-3f);
  EXPECT_NEAR(light()->centre.z, drawn_at.z, 1e-3f);

  // A quarter turn about the vertical: the light's own x axis turns with it.
  h->frame();
  const auto shown = objtab::object_values(app.session().project.edits, *app.session().source_model, beam);
  ASSERT_TRUE(shown);
  type_value(*h, "heading", std::to_string(shown->heading + 90.0));
  ASSERT_TRUE(h->run_until_loaded());
  ASSERT_NE(light(), nullptr);
  const glm::vec3 turned(-x_axis.y, x_axis.x, x_axis.z);
  EXPECT_LT(glm::distance(light()->x_axis, turned), 1e-3f);
  EXPECT_NEAR(light()->centre.x, drawn_at.x + 1.0f, 1e-3f);

  // A part inside the head is not called hidden: the tab says the light
  // engine draws the head.
  test::staged_editor(app).selection = {{beam.front(), 424242}};
  test::staged_editor(app).cache.drop();
  h->frame();
  EXPECT_FALSE(h->recorder().drew("Vật đang ẩn hoặc đã xoá (không thấy trong 3D)."));
  EXPECT_TRUE(h->recorder().drew(
      "Phần này thuộc một đèn moving head mà bộ đèn vẽ thay cho model: chọn cả đèn để dời hay xoay."));
}

// A typed scale of 0, a negative one, one past the limit or not a number,
// and a typed centre farther than the move limit or past float range, never
// reach the project: the tab says why, once; ordinary values apply.
TEST_F(ObjectsTabTest, TypedScalesAndCentresOutOfRangeAreRefused) {
  auto h = loaded();
  ASSERT_TRUE(h);
  App& app = h->app();
  const project::ObjectPath right = object_named(app, "Loa phai");
  select(*h, right);
  const struct {
    const char* field;
    const char* typed;
    bool applied;
  } cases[] = {
      {"scale_z", "0", false},   {"scale_z", "-50", false},  {"scale_z", "1e30", false},
      {"scale_z", "50", true},   {"scale_z", "250", true},   {"pos_x", "1e30", false},
      {"pos_y", "-20000", false}, {"pos_z", "1e39", false},  {"pos_x", "7.5", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " " + c.typed);
    const bool scale = std::string_view(c.field) == "scale_z";
    const std::string_view refusal = scale ? objtab::kScaleRefused : objtab::kMoveRefused;
    const project::Edits before = app.session().project.edits;
    app.notifier().clear();
    h->frame();
    type_value(*h, c.field, c.typed);
    h->frame();
    if (c.applied) {
      EXPECT_NE(app.session().project.edits, before);
      if (scale) {
        const auto shown = objtab::object_values(app.session().project.edits, *app.session().source_model, right);
        ASSERT_TRUE(shown);
        EXPECT_NEAR(shown->scale[2], std::stod(c.typed), 1e-3);
      }
      EXPECT_FALSE(app.notifier().toast() && app.notifier().toast()->shown() == refusal);
    } else {
      EXPECT_EQ(app.session().project.edits, before);
      ASSERT_TRUE(app.notifier().toast());
      EXPECT_EQ(app.notifier().toast()->shown(), refusal);
    }
    ASSERT_TRUE(h->run_until_loaded());
  }
}

// The first nudge gives the object an offset from the file, and its line
// has kept its room: no row of the tab moves, so a second click at the same
// place presses the same button (the object goes twice as far along X, and
// nowhere along Z).
TEST_F(ObjectsTabTest, ANudgeMovesNoRowUnderThePointer) {
  auto h = loaded();
  ASSERT_TRUE(h);
  App& app = h->app();
  const project::ObjectPath right = object_named(app, "Loa phai");
  select(*h, right);
  ASSERT_TRUE(h->click("1 m"));
  h->frame();
  const glm::dmat4 start = world(app, right);
  // Every control of the left panel, by id and the number of items with that
  // id before it.
  const auto controls = [&] {
    std::map<std::string, ui::Rect> out;
    std::map<std::string, int> seen;
    const AreaRect& left = app.driver().layout.left;
    for (const ui::RecordedItem& item : h->recorder().items) {
      if (item.kind == ui::ItemKind::Text || item.rect.x0 >= left.x + left.w) continue;
      out[item.id + "#" + std::to_string(seen[item.id]++)] = item.rect;
    }
    return out;
  };
  const std::map<std::string, ui::Rect> before = controls();
  const ui::RecordedItem* x_plus = h->item("X+");
  ASSERT_NE(x_plus, nullptr);
  const glm::vec2 at((x_plus->rect.x0 + x_plus->rect.x1) * 0.5f, (x_plus->rect.y0 + x_plus->rect.y1) * 0.5f);

  ASSERT_TRUE(h->click_at(at));
  h->frame();
  const std::map<std::string, ui::Rect> after = controls();
  for (const auto& [id, rect] : before) {
    const auto it = after.find(id);
    ASSERT_NE(it, after.end()) << id;
    EXPECT_EQ(it->second.y0, rect.y0) << id << " moved down by " << it->second.y0 - rect.y0;
    EXPECT_EQ(it->second.x0, rect.x0) << id;
  }
  ASSERT_TRUE(h->click_at(at));
  const glm::dmat4 end = world(app, right);
  EXPECT_NEAR(end[3].x - start[3].x, 2.0, 1e-4);
  EXPECT_NEAR(end[3].y - start[3].y, 0.0, 1e-6);
  EXPECT_NEAR(end[3].z - start[3].z, 0.0, 1e-6);
}

// A number typed key by key applies once, when the typing ends: "200000"
// (2000 times the 100 % shown) is refused as a whole, where key by key it
// would have scaled by 2 %, 20 % ... on the way; "250" scales once to
// 250 %; "0" is refused. After each the field shows the object's scale.
TEST_F(ObjectsTabTest, TypedNumbersApplyWhenTheTypingEnds) {
  auto h = loaded();
  ASSERT_TRUE(h);
  App& app = h->app();
  const project::ObjectPath right = object_named(app, "Loa phai");
  select(*h, right);
  const auto scale_z = [&] {
    const auto shown = objtab::object_values(app.session().project.edits, *app.session().source_model, right);
    EXPECT_TRUE(shown);
    return shown ? shown->scale[2] : 0.0;
  };
  const struct {
    const char* typed;
    double after;  // per cent
    bool refused;
  } cases[] = {{"200000", 100.0, true}, {"250", 250.0, false}, {"0", 250.0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    app.notifier().clear();
    h->frame();
    const double start = scale_z();
    const ui::RecordedItem* field = h->recorder().find_id("scale_z");
    ASSERT_NE(field, nullptr);
    h->double_click_at({(field->rect.x0 + field->rect.x1) * 0.5f, (field->rect.y0 + field->rect.y1) * 0.5f});
    for (const char* key = c.typed; *key != '\0'; ++key) {
      h->type(std::string_view(key, 1));
      h->frame();
      EXPECT_NEAR(scale_z(), start, 1e-6) << "applied while typing";
    }
    EXPECT_FALSE(app.notifier().toast()) << "said while typing";
    h->press_enter();
    h->frame();
    EXPECT_NEAR(scale_z(), c.after, 1e-3);
    ASSERT_EQ(app.notifier().toast().has_value(), c.refused);
    if (c.refused) {
      EXPECT_EQ(app.notifier().toast()->shown(), objtab::kScaleRefused);
    }
    // The field is no longer being typed into: it shows the object's scale.
    EXPECT_EQ(ImGui::GetActiveID(), 0u);
    ASSERT_TRUE(h->run_until_loaded());
  }
}

}  // namespace
}  // namespace tarnis::app
