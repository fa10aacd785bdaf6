// The gizmo driven through the headless App on the sample stage with the
// real renderer: a drag on a handle moves the drawn instances frame by
// frame, and its release makes one edit with one undo step.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <glm/gtc/matrix_transform.hpp>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app_gl/support/app_harness.hpp"
#include "app_gl/support/service_access.hpp"
#include "app_gl/support/quick_render.hpp"
#include "i18n/i18n.hpp"
#include "render/renderer.hpp"
#include "render/scene_gpu.hpp"
#include "support/gl/gl_test.hpp"
#include "app/work/object_editing.hpp"

namespace tarnis::app {
namespace {

using test::AppHarness;

// World matrices the renderer draws, by scene instance.
using Drawn = std::map<std::uint32_t, glm::mat4>;

// Reads the matrices back from the renderer's own instance table, so the tests see what is drawn
// and not what the project says. Without a GPU scene the result is empty.
Drawn drawn(App& app, const std::vector<std::uint32_t>& instances) {
  Drawn out;
  const render::SceneGpu* gpu = app.session().renderer().scene_gpu();
  if (gpu == nullptr) return out;
  for (const std::uint32_t i : instances) {
    // A scene instance reaches its matrix through its slot. An index past the end of either table
    // is left out, so the result can hold fewer entries than were asked for.
    if (i < gpu->slot_of_instance.size() && gpu->slot_of_instance[i] < gpu->instances.size())
      out[i] = render::instance_matrix(gpu->instances[gpu->slot_of_instance[i]]);
  }
  return out;
}

// The delta is multiplied from the left, so it acts in world space: an instance at x = 1 with a
// delta of 2 along X is expected at x = 3. A failed ASSERT leaves only this helper, and the
// calling test goes on.
void expect_drawn_at(const Drawn& now, const Drawn& start, const glm::mat4& delta, std::string_view when) {
  // Checked first, since a missing instance would otherwise make at() throw below.
  ASSERT_EQ(now.size(), start.size()) << when;
  for (const auto& [i, m] : start) {
    const glm::mat4 want = delta * m;
    const glm::mat4& got = now.at(i);
    // glm stores columns first: c = 3 is the translation, the other columns hold turn and scale.
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 4; ++r) ASSERT_NEAR(got[c][r], want[c][r], 1e-3f) << when << ", instance " << i;
  }
}

class GizmoTest : public test::GlTest {
 protected:
  // The sample stage with the Objects tab open, "Loa phai" selected and
  // the camera looking at it from the audience side.
  std::unique_ptr<AppHarness> loaded() {
    auto h = test::load_sample_stage({.width = 960.0f, .height = 540.0f});
    if (!h) return nullptr;
    App& app = h->app();
    app.show_tab(LeftTab::Objects);
    // Searches only the instances placed directly in the root, so the path has a single id.
    for (const skp::SkpInstance& i : app.session().source_model->root_definition().instances)
      if (i.name == "Loa phai") speaker = {i.id};
    // ASSERT cannot be used in a function that returns a value, so the failure is recorded by hand
    // and the null result stops the test at its own ASSERT.
    if (speaker.empty()) {
      ADD_FAILURE() << "no \"Loa phai\" in the sample stage";
      return nullptr;
    }
    app.objects().select_path(speaker);
    const auto info = app.objects().selection_info();
    if (!info) {
      ADD_FAILURE() << "no selection data";
      return nullptr;
    }
    // The camera stands 8 units towards -Y and 2 to the side and above, about 8.5 from the centre.
    // Seen from there +X points right on screen, so dragging the pointer right moves the object
    // along +X.
    app.camera() = project::Camera::look_at(info->centre + glm::vec3(2.0f, -8.0f, 2.0f), info->centre, 50.0f);
    // The view renders at its own pace on the harness clock.
    h->advance(0.1);
    h->frame();
    return h;
  }

  // A point on the X arrow's shaft, well away from the centre box.
  static std::optional<glm::vec2> on_x_arrow(App& app) {
    // Computes the layout from the current camera, view rectangle and selection. The point is out
    // of date once any of them changes, so ask again after an edit and only after a frame has been
    // drawn.
    const auto info = app.objects().selection_info();
    if (!info) return std::nullopt;
    const AreaRect& r = app.view().rect;
    const objects::GizmoView view =
        objects::gizmo_view(app.camera(), {r.x, r.y, r.w, r.h}, app.driver().view_width, app.driver().view_height);
    const auto layout = objects::gizmo_layout(GizmoMode::Move, view, info->centre, info->axes);
    if (!layout) return std::nullopt;
    // Goes 60 % of the way from the shaft's start to its end: from (400, 270) to (500, 270) that
    // is (460, 270).
    for (const objects::GizmoHandle& handle : layout->handles)
      if (handle.kind == objects::GizmoKind::AxisMove && handle.axis == 0)
        return handle.points[0] + 0.6f * (handle.points[1] - handle.points[0]);
    return std::nullopt;
  }

  // Filled by loaded(); empty before that.
  project::ObjectPath speaker;
};

TEST_F(GizmoTest, ArrowDragMovesTheDrawnInstancesLiveAndCommitsOnceOnRelease) {
  auto h = loaded();
  ASSERT_TRUE(h);
  App& app = h->app();
  // Taken before the drag as the baseline for the instances and the centre.
  const auto info = app.objects().selection_info();
  ASSERT_TRUE(info);
  const Drawn start = drawn(app, info->instances);
  ASSERT_FALSE(start.empty());
  const auto press = on_x_arrow(app);
  ASSERT_TRUE(press);

  // The pointer gets a frame of its own on the arrow before the button goes down, so hovering and
  // pressing are seen one after the other.
  h->move_to(*press);
  h->frame();
  h->hold_button(0, true);
  h->frame();
  // The press alone starts the drag, before the pointer has moved.
  ASSERT_TRUE(app.objects().gizmo_drag());
  EXPECT_EQ(app.objects().gizmo_drag()->kind, objects::GizmoKind::AxisMove);
  // The pointer goes to 10, 20, 30 and 40 pixels from the press point. Each frame is compared with
  // the matrices from before the drag, so delta must be the whole movement so far, not the last
  // step.
  for (int step = 1; step <= 4; ++step) {
    h->move_to(*press + glm::vec2(10.0f * float(step), 0.0f));
    h->frame();
    ASSERT_TRUE(app.objects().gizmo_drag());
    expect_drawn_at(drawn(app, info->instances), start, app.objects().gizmo_drag()->delta, "frame " + std::to_string(step));
  }
  // Copied now, because the drag and its delta are gone after the release.
  const glm::mat4 delta = app.objects().gizmo_drag()->delta;
  EXPECT_GT(delta[3].x, 0.01f) << "moved along +X";
  // An axis drag must not leak into Y, although the pointer's path on screen is not exactly
  // parallel to the arrow.
  EXPECT_NEAR(delta[3].y, 0.0f, 1e-6f);

  // Read before the release, so that the growth checked below can only come from committing the
  // edit.
  const std::uint64_t generation = app.documents().work().rebuild_generation;
  h->hold_button(0, false);
  h->frame();
  EXPECT_FALSE(app.objects().gizmo_drag());
  ASSERT_EQ(app.objects().editor().undo.undo_steps().size(), 1u);
  EXPECT_EQ(app.objects().editor().undo.undo_steps().back().label, i18n::tr("Dời vật"));
  EXPECT_TRUE(app.documents().work().rebuild_requested || app.documents().work().rebuild_generation > generation);
  EXPECT_GT(app.documents().work().rebuild_generation, generation);
  bool written = false;
  for (const project::ObjectEdit& e : app.session().project.edits.objects) written = written || e.path == speaker;
  EXPECT_TRUE(written);
  const auto moved = app.objects().selection_info();
  ASSERT_TRUE(moved);
  // The centre already includes the edit while the scene is still the old one; otherwise the gizmo
  // would jump back until the rebuild arrives.
  EXPECT_NEAR(moved->centre.x - info->centre.x, delta[3].x, 1e-3f) << "the gizmo follows before the rebuild";

  // The rebuilt scene draws the objects where the drag left them.
  ASSERT_TRUE(h->run_until_loaded());
  // Instances are asked for anew but compared by id with the old ones, so the rebuild has to keep
  // their numbering. The delta must appear once, not on top of the live movement.
  expect_drawn_at(drawn(app, app.objects().selection_info()->instances), start, delta, "rebuilt");

  // Another drag soon after joins the same step.
  const auto again = on_x_arrow(app);
  // The arrow has moved with the object, so the first press point no longer serves.
  ASSERT_TRUE(again);
  h->move_to(*again);
  h->frame();
  h->hold_button(0, true);
  h->frame();
  h->move_to(*again + glm::vec2(20.0f, 0.0f));
  h->frame();
  h->hold_button(0, false);
  h->frame();
  // Two edits, still one step: a single undo takes back both drags.
  EXPECT_EQ(app.objects().editor().undo.undo_steps().size(), 1u);
}

TEST_F(GizmoTest, PressAndReleaseWithoutMovingLeavesNoStepAndNoEditList) {
  auto h = loaded();
  ASSERT_TRUE(h);
  App& app = h->app();
  const auto info = app.objects().selection_info();
  ASSERT_TRUE(info);
  const Drawn start = drawn(app, info->instances);
  const auto press = on_x_arrow(app);
  ASSERT_TRUE(press);
  // An unchanged number after the release shows that no rebuild was started for a drag that moved
  // nothing.
  const std::uint64_t generation = app.documents().work().rebuild_generation;

  h->move_to(*press);
  h->frame();
  h->hold_button(0, true);
  h->frame();
  ASSERT_TRUE(app.objects().gizmo_drag());
  h->hold_button(0, false);
  h->frame();
  EXPECT_FALSE(app.objects().gizmo_drag());
  EXPECT_TRUE(app.objects().editor().undo.undo_steps().empty());
  EXPECT_TRUE(app.session().project.edits.objects.empty());
  EXPECT_EQ(app.documents().work().rebuild_generation, generation);
  // With the edit list emptied, a stray transform reaches no instance.
  app.session().renderer().transform_edit_instances(glm::translate(glm::mat4(1.0f), glm::vec3(5.0f, 0.0f, 0.0f)));
  // The identity as delta means "exactly where they started". An instance still in the renderer's
  // edit list would now be 5 units off along X.
  expect_drawn_at(drawn(app, info->instances), start, glm::mat4(1.0f), "after release");
}

TEST_F(GizmoTest, SceneRebuiltMidDragKeepsTheObjectsUnderThePointer) {
  auto h = loaded();
  ASSERT_TRUE(h);
  App& app = h->app();
  const auto info = app.objects().selection_info();
  ASSERT_TRUE(info);
  const Drawn start = drawn(app, info->instances);
  const auto press = on_x_arrow(app);
  ASSERT_TRUE(press);

  h->move_to(*press);
  h->frame();
  h->hold_button(0, true);
  h->frame();
  h->move_to(*press + glm::vec2(30.0f, 0.0f));
  h->frame();
  ASSERT_TRUE(app.objects().gizmo_drag());
  // Noted before the request, so the wait below ends on the new scene and not on the one already
  // shown.
  const std::uint64_t version = app.documents().work().scene_version;
  app.request_rebuild();
  ASSERT_TRUE(h->run_until([&] { return app.documents().work().scene_version != version; }));
  // One more frame lets the held drag act on the new scene's instances.
  h->frame();
  ASSERT_TRUE(app.objects().gizmo_drag());
  const auto now = app.objects().selection_info();
  ASSERT_TRUE(now);
  // The drag is not committed yet, so the rebuilt scene has the objects at their starting place.
  // The delta has to be applied again, or they would slip out from under the pointer.
  expect_drawn_at(drawn(app, now->instances), start, app.objects().gizmo_drag()->delta, "new scene");
  h->hold_button(0, false);
  h->frame();
}

// Writes pictures for the eye; the test itself checks only that each shot succeeds.
TEST_F(GizmoTest, ShotsOfTheThreeModes) {
  auto h = loaded();
  ASSERT_TRUE(h);
  App& app = h->app();
  const std::pair<GizmoMode, std::string_view> modes[] = {
      {GizmoMode::Move, "move"}, {GizmoMode::Turn, "turn"}, {GizmoMode::Scale, "scale"}};
  for (const auto& [mode, name] : modes) {
    app.objects().set_gizmo_mode(mode);
    h->advance(0.1);
    h->frame();
    // Gives gizmo_move.png, gizmo_turn.png and gizmo_scale.png in the test's temporary directory.
    const std::filesystem::path file =
        std::filesystem::path(::testing::TempDir()) / ("gizmo_" + std::string(name) + ".png");
    ASSERT_TRUE(h->shot(file)) << name;
  }
  // Mid-drag: the dragged arrow in yellow, the box moved with the objects.
  app.objects().set_gizmo_mode(GizmoMode::Move);
  // The loop ended in Scale mode; this frame shows the move arrows before one is pressed.
  h->frame();
  const auto press = on_x_arrow(app);
  ASSERT_TRUE(press);
  h->move_to(*press);
  h->frame();
  h->hold_button(0, true);
  h->frame();
  h->move_to(*press + glm::vec2(60.0f, 0.0f));
  // The clock has to advance before the frame, or the view may not render again and the shot would
  // show the objects before the drag.
  h->advance(0.1);
  h->frame();
  ASSERT_TRUE(h->shot(std::filesystem::path(::testing::TempDir()) / "gizmo_move_drag.png"));
  h->hold_button(0, false);
  h->frame();
}

}  // namespace
}  // namespace tarnis::app
