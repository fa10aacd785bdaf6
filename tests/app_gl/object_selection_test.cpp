// Object selection in the headless App on the sample stage with the real
// renderer: clicks in the view pick through the GPU, the view's keys edit
// the selection, undo and redo put the edits back, and the selection data
// is computed once per selection and installed scene.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <string_view>
#include <vector>

#include <glm/vec4.hpp>

#include "app_gl/support/app_harness.hpp"
#include "app_gl/support/service_access.hpp"
#include "app_gl/support/models.hpp"
#include "app_gl/support/quick_render.hpp"
#include "render/renderer.hpp"
#include "support/gl/gl_test.hpp"
#include "app/work/object_editing.hpp"

namespace tarnis::app {
namespace {

using test::AppHarness;
using test::object_named;

bool starts_with(const project::ObjectPath& path, const project::ObjectPath& prefix) {
  return path.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

bool hidden_in_edits(const project::Edits& edits, const project::ObjectPath& path) {
  return std::any_of(edits.objects.begin(), edits.objects.end(),
                     [&](const project::ObjectEdit& e) { return e.path == path && e.hidden; });
}

class ObjectSelectionTest : public test::GlTest {
 protected:
  // The sample stage, built and cheaply rendered, with the Objects tab
  // shown beside the view.
  std::unique_ptr<AppHarness> loaded() {
    auto h = test::load_sample_stage({.width = 960.0f, .height = 540.0f});
    if (!h) return nullptr;
    h->app().show_tab(LeftTab::Objects);
    h->frame();
    return h;
  }


  // Aims the view camera at `object` from the audience side and answers the
  // point (in points) of the view where its box centre is drawn, after
  // checking that the renderer's pick answers that object there.
  static std::optional<glm::vec2> aim_at(AppHarness& h, const project::ObjectPath& object) {
    App& app = h.app();
    const auto box = objects::selection_info(app.objects().selection_sources(), {object});
    if (!box) return std::nullopt;
    app.camera() = project::Camera::look_at(box->centre + glm::vec3(0.0f, -12.0f, 1.0f), box->centre, 50.0f);
    h.frame();
    const std::uint32_t w = app.driver().view_width;
    const std::uint32_t h_px = app.driver().view_height;
    if (w == 0 || h_px == 0) return std::nullopt;
    const glm::vec4 clip = app.camera().view_proj(float(w) / float(h_px)) * glm::vec4(box->centre, 1.0f);
    if (!(clip.w > 0.0f)) return std::nullopt;
    const float px = (0.5f * clip.x / clip.w + 0.5f) * float(w);
    const float py = (0.5f - 0.5f * clip.y / clip.w) * float(h_px);
    if (!(px >= 0.0f && px < float(w) && py >= 0.0f && py < float(h_px))) return std::nullopt;

    render::Renderer& renderer = app.session().renderer();
    const auto hit = renderer.pick(app.camera(), w, h_px, std::uint32_t(px), std::uint32_t(py));
    const auto instance = hit ? renderer.picked_instance(hit->id) : std::nullopt;
    const scene::Scene& scene = *app.session().scene;
    if (!instance || !starts_with(scene.paths[scene.instances[*instance].path], object)) {
      ADD_FAILURE() << "the pick does not see the object at its box centre";
      return std::nullopt;
    }
    const AreaRect& r = app.view().rect;
    return glm::vec2(r.x + px / float(w) * r.w, r.y + py / float(h_px) * r.h);
  }

  static glm::vec2 view_centre(const App& app) {
    const AreaRect& r = app.view().rect;
    return {r.x + 0.5f * r.w, r.y + 0.5f * r.h};
  }
};

TEST_F(ObjectSelectionTest, ClicksPickObjectsAndTheViewKeysEditThemWithUndo) {
  auto h = loaded();
  ASSERT_TRUE(h);
  App& app = h->app();
  const project::ObjectPath right = object_named(app, "Loa phai");
  const project::ObjectPath left = object_named(app, "Loa trai");

  const auto on_right = aim_at(*h, right);
  ASSERT_TRUE(on_right);
  ASSERT_TRUE(h->click_at(*on_right));
  EXPECT_EQ(app.objects().editor().selection, std::vector<project::ObjectPath>{right});
  EXPECT_TRUE(app.objects().editor().group_path.empty());

  const auto on_left = aim_at(*h, left);
  ASSERT_TRUE(on_left);
  h->hold_modifiers(true, false);
  ASSERT_TRUE(h->click_at(*on_left));
  h->hold_modifiers(false, false);
  EXPECT_EQ(app.objects().editor().selection, (std::vector<project::ObjectPath>{right, left}));

  // The mode keys act while the pointer is over the view.
  h->move_to(view_centre(app));
  const std::pair<Key, GizmoMode> modes[] = {
      {Key::R, GizmoMode::Turn}, {Key::T, GizmoMode::Scale}, {Key::G, GizmoMode::Move}};
  for (const auto& [key, mode] : modes) {
    h->fake().keys = {{key}};
    h->frame();
    EXPECT_EQ(app.objects().editor().gizmo_mode, mode);
  }

  const auto shown = app.objects().selection_info();
  ASSERT_TRUE(shown);

  // H hides both and asks for a rebuild; once it is installed the hidden
  // objects have no selection data.
  const std::uint64_t generation = app.documents().work().rebuild_generation;
  h->fake().keys = {{Key::H}};
  h->frame();
  const project::Edits& edits = app.session().project.edits;
  EXPECT_TRUE(hidden_in_edits(edits, right));
  EXPECT_TRUE(hidden_in_edits(edits, left));
  EXPECT_GT(app.documents().work().rebuild_generation, generation);
  EXPECT_TRUE(app.documents().work().rebuild_requested);
  ASSERT_TRUE(h->run_until_loaded());
  EXPECT_FALSE(app.objects().selection_info());

  // Undo shows them again and the data comes back as it was.
  app.objects().undo_redo(false);
  EXPECT_FALSE(hidden_in_edits(edits, right));
  EXPECT_FALSE(hidden_in_edits(edits, left));
  ASSERT_TRUE(h->run_until_loaded());
  EXPECT_EQ(app.objects().selection_info(), shown);

  app.objects().undo_redo(true);
  EXPECT_TRUE(hidden_in_edits(edits, right));
  EXPECT_TRUE(hidden_in_edits(edits, left));
  EXPECT_EQ(app.objects().editor().selection, (std::vector<project::ObjectPath>{right, left}));

  // A plain click on the sky is a miss: the selection empties.
  app.camera() = project::Camera::look_at({0.0f, -20.0f, 5.0f}, {0.0f, -19.0f, 45.0f}, 50.0f);
  h->frame();
  ASSERT_TRUE(h->click_at(view_centre(app)));
  EXPECT_TRUE(app.objects().editor().selection.empty());
}

TEST_F(ObjectSelectionTest, EscapeClearsTheSelectionButNotWhenItLeavesFullScreen) {
  auto h = loaded();
  ASSERT_TRUE(h);
  App& app = h->app();
  const project::ObjectPath right = object_named(app, "Loa phai");
  app.objects().select_path(right);
  h->move_to(view_centre(app));

  // The shortcut leaves full screen before the view runs; the view goes by
  // the state the frame began with.
  app.panels().fullscreen = true;
  h->fake().keys = {{Key::Escape}};
  h->frame();
  EXPECT_FALSE(app.panels().fullscreen);
  EXPECT_EQ(app.objects().editor().selection, std::vector<project::ObjectPath>{right});

  h->fake().keys = {{Key::Escape}};
  h->frame();
  EXPECT_TRUE(app.objects().editor().selection.empty());
}

TEST_F(ObjectSelectionTest, SelectingByPathEntersTheParentAndDataIsComputedOncePerScene) {
  auto h = loaded();
  ASSERT_TRUE(h);
  App& app = h->app();

  app.show_tab(LeftTab::Cameras);
  app.panels().window<LeftPanel>().open = false;
  app.objects().select_path({7, 12, 31});
  EXPECT_EQ(app.objects().editor().selection, (std::vector<project::ObjectPath>{{7, 12, 31}}));
  EXPECT_EQ(app.objects().editor().group_path, (project::ObjectPath{7, 12}));
  EXPECT_EQ(app.panels().left_tab, LeftTab::Objects);
  EXPECT_TRUE(app.panels().window<LeftPanel>().open);

  // Asked several times a frame, computed once per selection and scene.
  const project::ObjectPath right = object_named(app, "Loa phai");
  app.objects().select_path(right);
  const std::uint64_t before = app.objects().editor().cache.computations();
  const auto first = app.objects().selection_info();
  ASSERT_TRUE(first);
  EXPECT_EQ(app.objects().selection_info(), first);
  EXPECT_EQ(app.objects().editor().cache.computations(), before + 1);
  ++test::staged_work(app).scene_version;  // as an installed rebuild does
  EXPECT_EQ(app.objects().selection_info(), first);
  EXPECT_EQ(app.objects().editor().cache.computations(), before + 2);
}

TEST_F(ObjectSelectionTest, OpeningTheStageAgainForgetsTheEditorOfTheLastOne) {
  auto h = loaded();
  ASSERT_TRUE(h);
  App& app = h->app();
  app.objects().select_path(object_named(app, "Loa phai"));
  ASSERT_TRUE(app.objects().selection_info());
  app.objects().set_gizmo_mode(GizmoMode::Scale);
  app.objects().set_paint_colour({1, 2, 3});
  app.objects().toggle_hide_selected();
  ASSERT_FALSE(app.objects().editor().undo.undo_steps().empty());

  app.documents().open_sample_stage();
  ASSERT_TRUE(h->run_until_loaded());
  EXPECT_TRUE(app.objects().editor().selection.empty());
  EXPECT_TRUE(app.objects().editor().group_path.empty());
  EXPECT_EQ(app.objects().editor().gizmo_mode, GizmoMode::Move);
  EXPECT_EQ(app.objects().editor().paint_colour, (std::array<std::uint8_t, 3>{230, 40, 40}));
  EXPECT_TRUE(app.objects().editor().undo.undo_steps().empty());
  EXPECT_FALSE(app.objects().editor().undo.last_push());
  EXPECT_TRUE(app.session().project.edits.objects.empty());
}

}  // namespace
}  // namespace tarnis::app
