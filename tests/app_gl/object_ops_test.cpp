// The object editor's operations and the shared undo history driven through
// the headless App on the sample stage: what each operation leaves in the
// project's edit layer, what it asks of the rebuild, and what undo puts back.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/trigonometric.hpp>

#include "app/objects_tab.hpp"
#include "app/work/object_editing.hpp"
#include "app_gl/support/app_harness.hpp"
#include "app_gl/support/service_access.hpp"
#include "app_gl/support/models.hpp"
#include "app_gl/support/object_stage.hpp"
#include "edits/edits.hpp"
#include "i18n/i18n.hpp"
#include "project/project.hpp"
#include "render/renderer.hpp"
#include "render/scene_gpu.hpp"
#include "support/gl/gl_test.hpp"
#include "support/temp_dir.hpp"

namespace tarnis::app {
namespace {

using test::AppHarness;

constexpr double kInchesPerMetre = 39.370079;

// The sample stage's top-level object of that name.
using test::root_instance;

project::ScreenConfig screen(std::string name) {
  project::ScreenConfig s;
  s.name = std::move(name);
  s.rules = {project::TagRule{"LED"}};
  return s;
}

std::vector<project::ScreenConfig> screens(std::size_t n) {
  std::vector<project::ScreenConfig> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(screen("Màn " + std::to_string(i + 1)));
  return out;
}

class ObjectOpsTest : public test::ObjectStageTest {
 protected:
  std::unique_ptr<AppHarness> loaded() { return ObjectStageTest::loaded({.width = 640.0f, .height = 360.0f}); }
};

// Undo puts the screen list back whatever changed, but only a change that
// the show build reads asks for a rebuild; the test pattern, which draws
// the screens' names and rectangles, is restarted for those too.
TEST_F(ObjectOpsTest, UndoOfScreenChangesAsksForWorkOnlyWhenTheBuildReadsTheChange) {
  auto h = loaded();
  ASSERT_TRUE(h);
  App& app = h->app();
  session::Session& s = app.session();
  ASSERT_TRUE(std::holds_alternative<project::TestPattern>(s.project.source));
  const std::string label(i18n::key("Sửa màn LED"));

  struct Case {
    const char* name;
    std::size_t count;
    std::function<void(std::vector<project::ScreenConfig>&)> change;
    std::optional<std::size_t> selected;
    bool rebuilds;
    std::optional<std::size_t> selected_after;
    bool redraws_pattern;  // the test pattern draws names and rectangles
  };
  const Case cases[] = {
      {"nothing changed", 2, [](auto&) {}, 1, false, 1, false},
      {"a name", 2, [](auto& list) { list[0].name = "Khác"; }, 1, false, 1, true},
      {"a rectangle", 2, [](auto& list) { list[1].rect[2] += 40.0f; }, 1, false, 1, true},
      {"a rule", 2, [](auto& list) { list[0].rules = {project::TagRule{"Khác"}}; }, 1, true, 1, true},
      {"three screens added", 2,
       [](auto& list) {
         for (auto& added : screens(3)) list.push_back(added);
       },
       4, true, std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s.project.screens = screens(c.count);
    const std::vector<project::ScreenConfig> before = s.project.screens;
    app.push_undo(label);
    c.change(s.project.screens);
    app.screen_map().selected_screen = c.selected;
    test::staged_work(app).rebuild_requested = false;
    const std::uint64_t generation = app.documents().work().rebuild_generation;
    // The restart of the main comp shows as a new receiver.
    s.main_input.reset();

    app.objects().undo_redo(false);
    EXPECT_EQ(s.project.screens, before);
    EXPECT_EQ(app.screen_map().selected_screen, c.selected_after);
    EXPECT_EQ(app.documents().work().rebuild_requested, c.rebuilds);
    EXPECT_EQ(app.documents().work().rebuild_generation, generation + (c.rebuilds ? 1 : 0));
    EXPECT_EQ(s.main_input.has_value(), c.redraws_pattern);
    ASSERT_TRUE(app.notifier().toast());
    EXPECT_EQ(app.notifier().toast()->shown(), "Hoàn tác: " + label);
  }

  app.objects().undo_redo(true);
  EXPECT_EQ(s.project.screens.size(), 5u) << "redo puts the added screens back";
  EXPECT_EQ(app.notifier().toast()->shown(), "Làm lại: " + label);
}

// The merge rule reads the App's clock: a drag pushing every frame for 5 s
// is one step, a pause makes the next, and forget_undo_merge starts one at
// once.
TEST_F(ObjectOpsTest, PushesMergeOnTheAppClock) {
  auto h = loaded();
  ASSERT_TRUE(h);
  App& app = h->app();
  const auto& steps = app.objects().editor().undo.undo_steps();
  const std::string label(i18n::key("Dời vật"));
  app.session().project.screens = screens(1);

  for (int frame = 0; frame < 300; ++frame) {
    app.push_undo(label);
    h->advance(1.0 / 60.0);
  }
  EXPECT_EQ(steps.size(), 1u);
  h->advance(1.0);
  app.push_undo(label);
  EXPECT_EQ(steps.size(), 2u);

  // A merged push keeps the screens of the step it merged into.
  app.push_undo_with_screens(label, screens(3));
  EXPECT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps.back().screens.size(), 1u);

  app.forget_undo_merge();
  app.push_undo_with_screens(label, screens(3));
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(steps.back().screens.size(), 3u);
}

// A 1 m move along x: the view and the cached selection data follow at once,
// the rebuilt scene agrees, the saved project holds it in the file's inches,
// and after an undo the saved project holds no object edit.
TEST_F(ObjectOpsTest, MoveShowsAtOnceAndIsSavedInInchesUntilUndone) {
  auto h = loaded();
  ASSERT_TRUE(h);
  App& app = h->app();
  session::Session& s = app.session();
  test::TempDir dir("tarnis-object-ops");
  const project::ObjectPath path{speaker->id};

  app.objects().select_path(path);
  const std::optional<objects::SelectionInfo> before = app.objects().selection_info();
  ASSERT_TRUE(before);
  const render::SceneGpu* gpu = s.renderer().scene_gpu();
  ASSERT_NE(gpu, nullptr);
  std::vector<std::pair<std::uint32_t, float>> drawn_x;  // slot, translation x
  for (const std::uint32_t i : before->instances) {
    if (i < gpu->slot_of_instance.size() && gpu->slot_of_instance[i] < gpu->instances.size())
      drawn_x.emplace_back(gpu->slot_of_instance[i], gpu->instances[gpu->slot_of_instance[i]].m0.w);
  }
  ASSERT_FALSE(drawn_x.empty());
  const std::uint64_t generation = app.documents().work().rebuild_generation;

  app.objects().transform_selected(glm::translate(glm::mat4(1.0f), glm::vec3(1.0f, 0.0f, 0.0f)), i18n::key("Dời vật"));
  EXPECT_TRUE(app.documents().work().rebuild_requested);
  EXPECT_GT(app.documents().work().rebuild_generation, generation);
  std::optional<objects::SelectionInfo> moved = app.objects().selection_info();
  ASSERT_TRUE(moved);
  EXPECT_NEAR(moved->centre.x - before->centre.x, 1.0f, 1e-4f) << "the cached data moved along";
  for (const auto& [slot, x] : drawn_x) EXPECT_NEAR(gpu->instances[slot].m0.w - x, 1.0f, 1e-4f) << "slot " << slot;

  ASSERT_TRUE(h->run_until_loaded());
  moved = app.objects().selection_info();
  ASSERT_TRUE(moved);
  EXPECT_NEAR(moved->centre.x - before->centre.x, 1.0f, 1e-4f) << "the rebuilt scene";

  app.documents().save_project_to(dir / "moved.tarnis.json");
  const auto saved = project::Project::load(dir / "moved.tarnis.json");
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->edits.objects.size(), 1u);
  EXPECT_EQ(saved->edits.objects[0].path, path);
  ASSERT_TRUE(saved->edits.objects[0].xf);
  EXPECT_NEAR(edits::to_matrix(*saved->edits.objects[0].xf)[3][0], speaker->transform[3][0] + kInchesPerMetre, 1e-4);

  app.objects().undo_redo(false);
  app.documents().save_project_to(dir / "undone.tarnis.json");
  const auto undone = project::Project::load(dir / "undone.tarnis.json");
  ASSERT_TRUE(undone);
  EXPECT_TRUE(undone->edits.objects.empty());
}

// A copy lands beside its source on the side the camera's right points to
// and becomes the selection; without selection data (nothing selected, or
// all of it hidden) nothing is copied and no step is recorded.
TEST_F(ObjectOpsTest, DuplicateLandsBesideTheSourceAndNeedsSelectionData) {
  auto h = loaded();
  ASSERT_TRUE(h);
  App& app = h->app();
  project::Edits& edits = app.session().project.edits;
  const auto& steps = app.objects().editor().undo.undo_steps();
  const project::ObjectPath path{speaker->id};

  app.objects().duplicate_selected();
  EXPECT_TRUE(edits.duplicates.empty());
  EXPECT_TRUE(steps.empty());

  app.camera() = project::Camera::look_at({0.0f, -20.0f, 5.0f}, {0.0f, 10.0f, 5.0f}, 50.0f);
  ASSERT_GT(app.camera().basis().right.x, 0.9f);
  app.objects().select_path(path);
  const std::optional<objects::SelectionInfo> source = app.objects().selection_info();
  ASSERT_TRUE(source);
  app.objects().duplicate_selected();
  ASSERT_EQ(edits.duplicates.size(), 1u);
  EXPECT_EQ(edits.duplicates[0].id, project::kFirstDuplicateId);
  const project::ObjectPath copy{project::kFirstDuplicateId};
  EXPECT_EQ(app.objects().editor().selection, std::vector<project::ObjectPath>{copy});
  EXPECT_EQ(steps.size(), 1u);
  ASSERT_TRUE(app.notifier().toast());
  EXPECT_EQ(app.notifier().toast()->shown(), "Đã nhân bản 1 vật (đặt cạnh bên, kéo tay nắm để dời)");

  ASSERT_TRUE(h->run_until_loaded());
  const std::optional<objects::SelectionInfo> placed = app.objects().selection_info();
  ASSERT_TRUE(placed) << "the copy is drawn after the rebuild";
  const float width = source->max.x - source->min.x;
  EXPECT_NEAR(placed->centre.x - source->centre.x, width + 0.2f, 1e-3f);
  EXPECT_NEAR(placed->centre.y, source->centre.y, 1e-3f);
  EXPECT_NEAR(placed->centre.z, source->centre.z, 1e-3f);

  app.objects().select_path(path);
  app.objects().toggle_hide_selected();
  ASSERT_TRUE(h->run_until_loaded());
  ASSERT_FALSE(app.objects().selection_info()) << "a hidden object is not drawn";
  const std::size_t steps_before = steps.size();
  app.objects().duplicate_selected();
  EXPECT_EQ(edits.duplicates.size(), 1u);
  EXPECT_EQ(steps.size(), steps_before);
  EXPECT_EQ(app.objects().editor().selection, std::vector<project::ObjectPath>{path});
}

// A material recolour installs the recoloured model at once: no rebuild,
// and the next rebuild knows the model already holds these edits.
TEST_F(ObjectOpsTest, MaterialRecolourInstallsTheModelWithoutARebuild) {
  auto h = loaded();
  ASSERT_TRUE(h);
  App& app = h->app();
  session::Session& s = app.session();
  const std::shared_ptr<const skp::SkpModel> shown = s.model;
  const std::uint64_t generation = app.documents().work().rebuild_generation;

  s.project.edits.material_mut("Rao thep").color = project::EditColor{10, 200, 30};
  s.project.edits.material_mut("Den mo");  // changes nothing
  app.apply_material_edits();

  EXPECT_EQ(s.project.edits.material("Den mo"), nullptr);
  ASSERT_NE(s.model, shown);
  const auto recoloured = [](const skp::SkpModel& model) -> std::optional<skp::Rgb> {
    for (const skp::SkpMaterial& m : model.materials)
      if (m.name == "Rao thep") return m.color;
    return std::nullopt;
  };
  EXPECT_EQ(recoloured(*s.model), skp::Rgb(10, 200, 30));
  EXPECT_NE(recoloured(*s.source_model), skp::Rgb(10, 200, 30));
  EXPECT_FALSE(app.documents().work().rebuild_requested);
  EXPECT_EQ(app.documents().work().rebuild_generation, generation);
  ASSERT_TRUE(app.documents().work().last_rebuild_edits);
  EXPECT_EQ(*app.documents().work().last_rebuild_edits, s.project.edits);
}

// The Objects tab's rows clicked by their shown text: one turn of the step
// per click, quick clicks one step, and the actions and paint buttons.
TEST_F(ObjectOpsTest, RowButtonsTurnPaintRevertAndDelete) {
  auto h = loaded();
  ASSERT_TRUE(h);
  App& app = h->app();
  const project::Edits& edits = app.session().project.edits;
  const auto& steps = app.objects().editor().undo.undo_steps();
  const project::ObjectPath path{speaker->id};
  h->extra_ui = [&] {
    ImGui::SetNextWindowPos({10.0f, 40.0f});
    ImGui::SetNextWindowSize({560.0f, 220.0f});
    ImGui::Begin("rows");
    app.objects_tab().object_axis_buttons();
    app.objects_tab().object_actions(false);
    app.objects_tab().object_paint_row();
    ImGui::End();
  };
  app.objects().select_path(path);
  // The Objects tab, which selecting shows, has rows of the same labels.
  app.panels().panels_visible = false;
  h->frame();
  h->frame();

  // The speaker stands upright: its y axis shows the turn about world x.
  const auto y_axis = [&] {
    const project::ObjectEdit* edit = edits.object(path);
    return edit && edit->xf ? glm::dvec3(edits::to_matrix(*edit->xf)[1]) : glm::dvec3(0.0);
  };
  const auto expect_turned = [&](double degrees) {
    const glm::dvec3 y = glm::normalize(y_axis());
    EXPECT_NEAR(y.y, std::cos(glm::radians(degrees)), 1e-5) << degrees << "°";
    EXPECT_NEAR(y.z, std::sin(glm::radians(degrees)), 1e-5) << degrees << "°";
  };
  ASSERT_TRUE(h->click("⟲ 15"));
  expect_turned(15.0);
  ASSERT_TRUE(h->click("⟲ 15"));
  expect_turned(30.0);
  ASSERT_EQ(steps.size(), 1u) << "two clicks within 0.8 s";
  EXPECT_EQ(steps.back().label, "Xoay vật");
  h->advance(1.0);
  ASSERT_TRUE(h->click("⟳ 15"));
  expect_turned(15.0);
  EXPECT_EQ(steps.size(), 2u);
  app.view().turn_step = 7.5f;
  h->frame();
  EXPECT_NE(h->item("⟲ 7.5"), nullptr);
  ASSERT_TRUE(h->shot(::testing::TempDir() + "object_rows.png"));

  app.objects().set_paint_colour({1, 2, 3});
  ASSERT_TRUE(h->click("🎨 Tô màu"));
  ASSERT_NE(edits.object(path), nullptr);
  EXPECT_EQ(edits.object(path)->paint, (project::EditColor{1, 2, 3}));
  EXPECT_EQ(steps.back().label, "Tô màu vật");
  ASSERT_TRUE(h->click("Bỏ tô"));
  EXPECT_FALSE(edits.object(path)->paint);

  ASSERT_TRUE(h->click("↺ Về như file"));
  EXPECT_EQ(edits.object(path), nullptr) << "the turns went with the revert";

  ASSERT_TRUE(h->click("🗑 Xoá (Delete)"));
  ASSERT_NE(edits.object(path), nullptr);
  EXPECT_TRUE(edits.object(path)->deleted);
  EXPECT_TRUE(app.objects().editor().selection.empty());
  ASSERT_TRUE(app.notifier().toast());
  EXPECT_EQ(app.notifier().toast()->shown(), "Đã xoá 1 vật (Ctrl+Z để lấy lại)");
  app.objects().undo_redo(false);
  EXPECT_EQ(edits.object(path), nullptr);
}

}  // namespace
}  // namespace tarnis::app
