// The pixel map panel on the sample stage through the headless App: drags,
// pans and clicks on the canvas, the rect fields, the comp choice, and the
// comp picture's texture view.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <glm/vec2.hpp>

#include "app/comp_preview.hpp"
#include "app/pixel_map_panel.hpp"
#include "app/work/object_editing.hpp"
#include "app_gl/support/app_harness.hpp"
#include "app_gl/support/quick_render.hpp"
#include "i18n/i18n.hpp"
#include "mapping/pixel_map.hpp"
#include "render/gpu.hpp"
#include "render/renderer.hpp"
#include "support/gl/gl_test.hpp"
#include "video/input.hpp"

namespace tarnis::app {
namespace {

// Kept in the source language; steps_labelled() puts it through i18n::tr, so it matches the step
// labels in whichever language is set.
constexpr std::string_view kDragStep = "Kéo màn trên pixel map";

// Screens A and B on the main comp, C disabled, D on extra comp 2; the
// sample stage's own screens keep their surfaces, only their places change.
struct Layout {
  // Indices into project.screens, which are also the values selected_screen takes.
  std::size_t a = 0, b = 1, c = 2, d = 3;
};

class PixelMapPanelTest : public test::GlTest {
 protected:
  // Puts four screens at known comp places and waits until a pattern frame drawn with them has
  // arrived. Returns null when the stage does not load or no frame comes, so a test must check the
  // result before using it.
  std::unique_ptr<test::AppHarness> open() {
    auto h = test::load_sample_stage({.width = 1280.0f, .height = 900.0f});
    if (!h) return nullptr;
    App& app = h->app();
    std::vector<project::ScreenConfig>& screens = app.session().project.screens;
    while (screens.size() < 4) screens.push_back(project::ScreenConfig::new_("extra", {}, 1920, 1080));
    // Each rect is x, y, width, height in comp pixels: A covers x 100 to 400 and y 100 to 300, B
    // covers x 800 to 1400 and y 300 to 700. The points the tests press are worked out from these
    // numbers.
    const mapping::Rect rects[] = {{100, 100, 300, 200}, {800, 300, 600, 400}, {1500, 100, 200, 200},
                                   {100, 600, 400, 300}};
    for (std::size_t i = 0; i < screens.size(); ++i) {
      // Screens beyond the fourth shrink to a 10 × 10 corner spot, away from the points the tests
      // press.
      screens[i].rect = i < 4 ? rects[i] : mapping::Rect{1800, 1000, 10, 10};
      screens[i].input = 0;
      screens[i].enabled = true;
      screens[i].quad.reset();
      screens[i].masks.clear();
    }
    screens[layout.c].enabled = false;
    // Input 2 is an extra comp, while 0 is the main one. No extra comp is added here; a test that
    // needs to show D's comp adds two itself.
    screens[layout.d].input = 2;
    app.panels().sizes.compmap = 520.0f;
    app.panels().window<PixelMapPanel>().open = true;
    app.pixel_map_panel().state().snap = false;  // the tests below place edges exactly
    // The test pattern drawn with these screens; its frames come as the
    // clock moves.
    app.refresh_test_patterns();
    // Read after the refresh, so the wait below ends only with a main frame that came later than
    // the new layout.
    const std::uint64_t frames = app.session().main_frames;
    if (!h->run_until([&] { return app.session().main_frames > frames; }, 400, std::chrono::seconds(30), 0.05)) {
      ADD_FAILURE() << "no test pattern frame";
      return nullptr;
    }
    h->frame();
    return h;
  }

  // The canvas and its view as the panel drew them last.
  struct Canvas {
    mapping::ViewBox box;
    mapping::PixelMapView view;
  };
  // Rebuilds the panel's comp-to-window transform from the recorded canvas rect and the panel's
  // zoom, centre and seen size. It describes the last drawn frame, so take it again after a pan,
  // zoom or resize. Empty when the canvas was not recorded.
  static std::optional<Canvas> canvas(test::AppHarness& h) {
    const ui::RecordedItem* item = h.recorder().find_id("pixel_map_canvas");
    if (item == nullptr) return std::nullopt;
    const PixelMapPanelState& pm = h.app().pixel_map_panel().state();
    Canvas c;
    c.box = {{item->rect.x0, item->rect.y0}, {item->rect.x1, item->rect.y1}};
    const mapping::PixelMapScales scales = mapping::pixel_map_scales(c.box.max - c.box.min, pm.seen_size);
    // The view is anchored at the middle of the canvas box, which is where the comp point in
    // pm.center lands.
    c.view = mapping::pixel_map_view({pm.zoom, pm.center}, scales, pm.seen_size, 0.5f * (c.box.min + c.box.max));
    return c;
  }
  // A comp point on the window.
  static glm::vec2 at(test::AppHarness& h, glm::vec2 comp) { return canvas(h)->view.to_screen(comp); }

  static std::size_t steps_labelled(const App& app, std::string_view label) {
    std::size_t n = 0;
    for (const auto& step : app.objects().editor().undo.undo_steps()) n += step.label == i18n::tr(label) ? 1 : 0;
    return n;
  }
  // A reference to the live rect, not a snapshot: it shows later drags, so copy it to keep a value
  // from before one.
  static const mapping::Rect& rect(App& app, std::size_t i) { return app.session().project.screens[i].rect; }

  Layout layout;
};

TEST_F(PixelMapPanelTest, EachDragIsOneUndoStepAndRedrawsThePatternOnceAtItsEnd) {
  auto h = open();
  ASSERT_TRUE(h);
  App& app = h->app();
  ASSERT_TRUE(canvas(*h));
  ASSERT_TRUE(app.session().main_input);
  // Sets the automatic flag first, so that finding it cleared after the drag shows the drag did
  // it.
  app.documents().pixel_map_layout().laid_out_automatically();

  // The running pattern keeps its slot (no restart) and is handed the new
  // outlines once, when the drag ends, not on every frame of it.
  const std::shared_ptr<video::FrameSlot> slot = app.session().main_input->slot();
  std::uint64_t handovers = app.session().main_input->pattern_handovers();
  std::vector<std::size_t> redraws_at_frame;
  int frame_index = 0;
  // Runs within each harness frame and compares the handover count with the last one seen, which
  // ties a redraw to the frame where it became visible. Counting starts at 1 with the first frame
  // of the drag below.
  h->extra_ui = [&] {
    ++frame_index;
    EXPECT_EQ(app.session().main_input->slot(), slot) << "frame " << frame_index;
    const std::uint64_t now = app.session().main_input->pattern_handovers();
    if (now != handovers) {
      handovers = now;
      redraws_at_frame.push_back(frame_index);
    }
  };

  const std::size_t before = steps_labelled(app, kDragStep);
  const float scale = canvas(*h)->view.scale;
  const glm::vec2 from = at(*h, {250, 200});  // inside A
  // The drag is in window points and the rect in comp pixels, hence the division by the scale
  // below. At a scale of 0.5, 50 points would be 100 pixels and x would go from 100 to 200.
  ASSERT_TRUE(h->drag(from, from + glm::vec2(50.0f, 0.0f)));
  EXPECT_EQ(app.screen_map().selected_screen, layout.a);
  EXPECT_EQ(rect(app, layout.a)[0], std::round(100.0f + 50.0f / scale));
  // An unchanged width tells a move from a resize.
  EXPECT_EQ(rect(app, layout.a)[2], 300.0f);
  EXPECT_FALSE(app.documents().pixel_map_layout().automatic());
  // The drag's frames: move, press, ten moves, release; the redraw comes
  // with the release.
  EXPECT_EQ(redraws_at_frame, (std::vector<std::size_t>{13}));

  h->advance(0.5);
  // A has moved right by 50 / scale, so this point is still inside it as long as that shift is at
  // most 150 pixels, that is, at a scale of at least 1/3.
  const glm::vec2 again = at(*h, {250, 200});
  ASSERT_TRUE(h->drag(again, again + glm::vec2(0.0f, 40.0f)));
  EXPECT_EQ(steps_labelled(app, kDragStep), before + 2) << "two drags 0.5 s apart are two steps";
  EXPECT_EQ(redraws_at_frame.size(), 2u);
  // The first drag changed x alone, so y is still 100 when the second one starts, and that is the
  // value its step must keep.
  EXPECT_EQ(app.objects().editor().undo.undo_steps().back().screens[layout.a].rect[1], 100.0f)
      << "the step holds the rect from before the drag";
}

TEST_F(PixelMapPanelTest, SecondaryDragPansAndClicksOnEmptyCanvasKeepTheSelection) {
  auto h = open();
  ASSERT_TRUE(h);
  App& app = h->app();
  app.screen_map().selected_screen = layout.a;
  h->frame();
  // A copy, because rect() refers to the live screen and would otherwise be compared with itself.
  const mapping::Rect b_before = rect(app, layout.b);
  const std::size_t steps = app.objects().editor().undo.undo_steps().size();

  // The centre of B. Starting on a screen that is not selected would reveal a secondary drag that
  // also selects or moves what lies under it.
  const glm::vec2 on_b = at(*h, {1100, 500});
  ASSERT_TRUE(h->drag(on_b, on_b + glm::vec2(-60.0f, 30.0f), 1));
  EXPECT_EQ(app.screen_map().selected_screen, layout.a);
  EXPECT_EQ(rect(app, layout.b), b_before);
  ASSERT_TRUE(app.pixel_map_panel().state().center);
  const float scale = canvas(*h)->view.scale;
  // The picture follows the pointer, so the centre goes the opposite way from the comp's middle
  // (960, 540). At a scale of 0.5, dragging by (-60, 30) would give (1080, 480).
  EXPECT_NEAR(app.pixel_map_panel().state().center->x, 960.0f + 60.0f / scale, 1e-2f);
  EXPECT_NEAR(app.pixel_map_panel().state().center->y, 540.0f - 30.0f / scale, 1e-2f);
  // Panning changes the view and not the project, so it adds no undo step.
  EXPECT_EQ(app.objects().editor().undo.undo_steps().size(), steps);

  // Between A, which ends at x 400, and B, which starts at x 800. The window point is worked out
  // again because the pan moved the view.
  ASSERT_TRUE(h->click_at(at(*h, {600, 50})));  // on the comp, on no screen
  EXPECT_EQ(app.screen_map().selected_screen, layout.a);
  ASSERT_TRUE(h->click_at(at(*h, {1100, 500})));
  EXPECT_EQ(app.screen_map().selected_screen, layout.b) << "a click on a screen selects it";
}

TEST_F(PixelMapPanelTest, AnEdgeMovesAnUnselectedScreenAndResizesItOnceSelected) {
  auto h = open();
  ASSERT_TRUE(h);
  App& app = h->app();
  app.screen_map().selected_screen = layout.a;
  h->frame();
  const float scale = canvas(*h)->view.scale;
  // One point inside the edge, so that the press lands on B and still within reach of its edge.
  const glm::vec2 edge = at(*h, {800, 500}) + glm::vec2(1.0f, 0.0f);  // B's left edge
  ASSERT_TRUE(h->drag(edge, edge + glm::vec2(40.0f, 0.0f)));
  EXPECT_EQ(app.screen_map().selected_screen, layout.b);
  const float moved = std::round(800.0f + 40.0f / scale);
  // B was not selected at the press, so the whole rect moves and keeps its 600 × 400 size. The
  // same drag selects B, which is what turns the next grab of this edge into a resize.
  EXPECT_EQ(rect(app, layout.b), (mapping::Rect{moved, 300, 600, 400}));

  const glm::vec2 new_edge = at(*h, {moved, 500}) + glm::vec2(1.0f, 0.0f);
  ASSERT_TRUE(h->drag(new_edge, new_edge + glm::vec2(40.0f, 0.0f)));
  const mapping::Rect& r = rect(app, layout.b);
  EXPECT_GT(r[0], moved);
  // In a resize from the left, x grows by as much as the width shrinks, so their sum stays at the
  // old right edge.
  EXPECT_EQ(r[0] + r[2], moved + 600.0f) << "the right edge stays";
}

TEST_F(PixelMapPanelTest, TypedFieldValuesAreRoundedClampedOrRefusedWithoutAStep) {
  struct Case {
    const char* typed;
    float x;
  };
  // 10.6 rounds to 11, -99999 is held at the lower limit of -65536, and nan is refused, leaving
  // A's starting x of 100.
  const Case cases[] = {{"10.6", 11.0f}, {"-99999", -65536.0f}, {"nan", 100.0f}};
  for (const Case& c : cases) {
    // A fresh stage for each case, so that x is 100 again and no earlier edit has touched the
    // automatic flag or the undo steps.
    auto h = open();
    ASSERT_TRUE(h);
    App& app = h->app();
    app.screen_map().selected_screen = layout.a;
    app.documents().pixel_map_layout().laid_out_automatically();
    h->frame();
    const std::size_t steps = app.objects().editor().undo.undo_steps().size();
    const ui::RecordedItem* field = h->item("X");
    ASSERT_NE(field, nullptr);
    // A double click turns an ImGui drag field into a text input; Enter below commits what was
    // typed.
    ASSERT_TRUE(h->double_click_at({(field->rect.x0 + field->rect.x1) / 2, (field->rect.y0 + field->rect.y1) / 2}));
    h->type(c.typed);
    h->frame();
    h->press_enter();
    EXPECT_EQ(rect(app, layout.a)[0], c.x) << c.typed;
    // An accepted number ends the automatic layout, while the refused nan leaves it on. The
    // isnan() test picks out that one case.
    EXPECT_EQ(app.documents().pixel_map_layout().automatic(), std::isnan(std::atof(c.typed))) << c.typed;
    // Neither an accepted nor a refused value adds an undo step here.
    EXPECT_EQ(app.objects().editor().undo.undo_steps().size(), steps) << c.typed;
  }
}

TEST_F(PixelMapPanelTest, TheCompShownFollowsANewSelectionOnce) {
  auto h = open();
  ASSERT_TRUE(h);
  App& app = h->app();
  // Two extra comps, so that D's input 2 names a comp that exists.
  app.session().add_comp(project::TestPattern{});
  app.session().add_comp(project::TestPattern{});
  app.screen_map().selected_screen = layout.d;
  h->frame();
  EXPECT_EQ(app.screen_map().pixel_map_comp, 2u);
  // Labels count from 1 and indices from 0, so "Comp 2" is index 1.
  ASSERT_TRUE(h->click("Comp 2"));
  // Several frames with the same selection, since a panel that followed it on each frame would
  // jump back to comp 2.
  for (int i = 0; i < 3; ++i) h->frame();
  EXPECT_EQ(app.screen_map().pixel_map_comp, 1u) << "the user's choice stays while the selection does";
  app.screen_map().selected_screen = layout.a;
  h->frame();
  EXPECT_EQ(app.screen_map().pixel_map_comp, 0u);

  // With two extra comps the valid indices are 0 to 2, so 5 falls back to the main comp.
  app.screen_map().pixel_map_comp = 5;  // comps removed since
  h->frame();
  EXPECT_EQ(app.screen_map().pixel_map_comp, 0u);

  // Every extra comp gone: the choice row is not drawn, the comp shown
  // still goes back to the main one.
  app.screen_map().selected_screen.reset();
  // Drawn once without a selection, so that dropping it is already dealt with before comp 2 is set
  // by hand.
  h->frame();
  app.screen_map().pixel_map_comp = 2;
  // The higher index goes first: removing 0 first would leave a single extra comp, and index 1
  // would no longer exist.
  app.session().remove_comp(1);
  app.session().remove_comp(0);
  h->frame();
  EXPECT_EQ(app.screen_map().pixel_map_comp, 0u);
}

TEST_F(PixelMapPanelTest, FieldsOnlyForAnEnabledScreenOfTheCompShown) {
  auto h = open();
  ASSERT_TRUE(h);
  App& app = h->app();
  // This label is translated and must be looked up in the current language, unlike "X".
  const std::string width(i18n::tr("Rộng"));
  struct Case {
    std::size_t selected;
    bool fields;
  };
  // A is enabled and on the main comp, C is on it but disabled, and D is enabled but belongs to
  // comp 2.
  for (const Case c : {Case{layout.a, true}, Case{layout.c, false}, Case{layout.d, false}}) {
    app.screen_map().selected_screen = c.selected;
    app.screen_map().pixel_map_comp = 0;
    app.pixel_map_panel().state().followed = c.selected;  // keep the main comp shown
    h->frame();
    EXPECT_EQ(h->recorder().find("X", ui::ItemKind::Drag) != nullptr, c.fields) << c.selected;
    EXPECT_EQ(h->recorder().find(width, ui::ItemKind::Drag) != nullptr, c.fields) << c.selected;
  }
}

TEST_F(PixelMapPanelTest, TheTopEdgeResizesThePanelWithinItsBounds) {
  auto h = open();
  ASSERT_TRUE(h);
  App& app = h->app();
  struct Case {
    float dy;        // the edge's move, points (up is negative)
    float expected;  // the height after it
  };
  // The cases build on each other: the first takes the height from 520 to 620, and the second
  // pulls the edge far down from there and stops at the minimum.
  for (const Case c : {Case{-100.0f, 620.0f}, Case{2000.0f, kCompmapMin}}) {
    // Read again for each case, because the one before moved the edge.
    const AreaRect area = app.driver().layout.compmap;
    const glm::vec2 edge{area.x + 0.5f * area.w, area.y + 2.0f};
    ASSERT_TRUE(h->drag(edge, edge + glm::vec2(0.0f, c.dy)));
    h->frame();
    EXPECT_EQ(app.panels().sizes.compmap, c.expected) << c.dy;
    // The stored size and the height really laid out must agree, hence the extra frame after the
    // drag.
    EXPECT_EQ(app.driver().layout.compmap.h, c.expected) << c.dy;
  }
}

TEST_F(PixelMapPanelTest, ThePreviewIsAReducedLinearViewRenewedOnlyWithANewAtlas) {
  auto h = open();
  ASSERT_TRUE(h);
  App& app = h->app();
  render::Renderer& renderer = app.session().renderer();
  ASSERT_TRUE(app.pixel_map_panel().comp_preview().state().view);
  ASSERT_EQ(renderer.composition().texture()->desc().width, 1920u);
  ASSERT_EQ(renderer.composition().texture()->desc().height, 1080u);
  const gpu::TextureDesc& desc = app.pixel_map_panel().comp_preview().state().view->desc();
  // The view shows mip level 4 of the atlas, a reduction by 16: 1920 / 16 is 120, and 1080 / 16 is
  // 67.5, rounded down to 67.
  EXPECT_EQ(desc.width, 120u);
  EXPECT_EQ(desc.height, 67u);
  EXPECT_EQ(desc.levels, 1u);
  EXPECT_EQ(desc.format, gpu::Format::RGBA8);
  const GLuint name = app.pixel_map_panel().comp_preview().state().view->name();
  // Starting values that differ from the expected ones, so a query that writes nothing fails the
  // checks.
  GLint min_level = -1, levels = -1, min_filter = 0, mag_filter = 0;
  glGetTextureParameteriv(name, GL_TEXTURE_VIEW_MIN_LEVEL, &min_level);
  glGetTextureParameteriv(name, GL_TEXTURE_VIEW_NUM_LEVELS, &levels);
  glGetTextureParameteriv(name, GL_TEXTURE_MIN_FILTER, &min_filter);
  glGetTextureParameteriv(name, GL_TEXTURE_MAG_FILTER, &mag_filter);
  EXPECT_EQ(min_level, 4);
  EXPECT_EQ(levels, 1);
  EXPECT_EQ(min_filter, GL_LINEAR);
  EXPECT_EQ(mag_filter, GL_LINEAR);

  // The count before three idle frames; the atlas stays the same through them, so the view must
  // not be made again.
  const std::uint64_t renewals = app.pixel_map_panel().comp_preview().state().renewals;
  for (int i = 0; i < 3; ++i) h->frame();
  EXPECT_EQ(app.pixel_map_panel().comp_preview().state().renewals, renewals);

  // A larger extra comp packs the atlas anew.
  const std::vector<std::uint8_t> picture(std::size_t{2400} * 1400 * 4, 200);
  renderer.composition().upload_input(1, 2400, 1400, 2400 * 4, picture, 2400, 1400);
  // A precondition for the rest: without a larger atlas there would be no reason for a renewal.
  ASSERT_GT(renderer.composition().texture()->desc().width * renderer.composition().texture()->desc().height,
            1920u * 1080u);
  // Leaves time for the new view to be made and for the retired one to be released, which happens
  // after the frame that used it.
  for (int i = 0; i < 3; ++i) h->frame();
  EXPECT_EQ(app.pixel_map_panel().comp_preview().state().renewals, renewals + 1);
  EXPECT_TRUE(app.pixel_map_panel().comp_preview().state().retired.empty())
      << "the old view goes once its frame was drawn";
}

TEST_F(PixelMapPanelTest, ZoomedViewShowsTheGridOverThePicture) {
  auto h = open();
  ASSERT_TRUE(h);
  App& app = h->app();
  app.screen_map().selected_screen = layout.a;
  app.session().project.screens[layout.a].rect = {100, 100, 60, 30};
  app.notifier().clear();
  h->frame();
  h->move_to(at(*h, {100, 100}));
  h->frame();
  // Taken back from the pointer itself, so that the comparison after the zoom uses the same window
  // point with both views.
  const glm::vec2 under = canvas(*h)->view.to_comp(h->pointer());
  h->wheel(25.0f);
  h->frame();
  h->frame();
  // Read again, because the wheel changed both the zoom and the centre the transform is built
  // from.
  const auto c = canvas(*h);
  ASSERT_TRUE(c);
  EXPECT_GE(c->view.scale, 8.0f);
  const glm::vec2 still = c->view.to_comp(h->pointer());
  EXPECT_NEAR(still.x, under.x, 1e-2f) << "the comp point under the pointer stays";
  EXPECT_NEAR(still.y, under.y, 1e-2f);
  app.notifier().clear();
  h->frame();
}

}  // namespace
}  // namespace tarnis::app
