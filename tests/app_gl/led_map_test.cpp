// The LED map through the headless App on the sample stage: loading a map
// drawing from the LED Screens tab, its summary and actions, the map on the
// pixel map (toggles, picture, regions) and the assignment of a clicked
// region to the selected screen.
#include <gtest/gtest.h>

#include <imgui.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <glm/vec2.hpp>

#include "app/pixel_map_panel.hpp"
#include "app/led_screens_tab.hpp"
#include "app/screen_tab.hpp"
#include "app/work/object_editing.hpp"
#include "app_gl/support/app_harness.hpp"
#include "app_gl/support/service_access.hpp"
#include "app_gl/support/open_fixtures.hpp"
#include "app_gl/support/quick_render.hpp"
#include "i18n/i18n.hpp"
#include "ledmap/map_drawing.hpp"
#include "mapping/pixel_map.hpp"
#include "render/gpu.hpp"
#include "support/gl/gl_test.hpp"
#include "support/temp_dir.hpp"

namespace tarnis::app {
namespace {

constexpr std::string_view kEditStep = "Sửa màn LED";

// The harness's ImGui context, caught inside a frame (it is current only
// there); its draw data stays until its next frame begins.
ImGuiContext* g_context = nullptr;

const ImDrawData* last_draw_data() {
  if (g_context == nullptr) return nullptr;
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(g_context);
  const ImDrawData* data = ImGui::GetDrawData();
  ImGui::SetCurrentContext(previous);
  return data;
}

// Whether the last frame's draw data uses GUI texture `name`.
bool draws_texture(std::uint32_t name) {
  const ImDrawData* data = last_draw_data();
  if (data == nullptr) return false;
  const auto id = reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(name));
  for (int l = 0; l < data->CmdListsCount; ++l) {
    for (const ImDrawCmd& cmd : data->CmdLists[l]->CmdBuffer) {
      if (cmd.TextureId == id && cmd.ElemCount > 0) return true;
    }
  }
  return false;
}

// How many vertices of the last frame's draw data carry colour `c`.
std::size_t vertices_coloured(ImU32 c) {
  const ImDrawData* data = last_draw_data();
  std::size_t n = 0;
  if (data == nullptr) return 0;
  for (int l = 0; l < data->CmdListsCount; ++l) {
    for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) n += v.col == c ? 1 : 0;
  }
  return n;
}

const ImU32 kRegionOutline = IM_COL32(255, 255, 255, 140);
const ImU32 kRegionHover = IM_COL32(80, 220, 255, 255);

std::size_t steps_labelled(const App& app, std::string_view label) {
  std::size_t n = 0;
  for (const auto& step : app.objects().editor().undo.undo_steps()) n += step.label == i18n::tr(label) ? 1 : 0;
  return n;
}

bool starts_with(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

class LedMapTest : public test::GlTest {
 protected:
  std::unique_ptr<test::AppHarness> open() {
    auto h = test::load_sample_stage({.width = 1280.0f, .height = 1000.0f});
    if (!h) return nullptr;
    App& app = h->app();
    app.show_tab(LeftTab::LedScreens);
    app.panels().window<PixelMapPanel>().open = true;
    app.panels().sizes.compmap = 420.0f;
    app.session().set_main_source(project::TestPattern{});
    h->extra_ui = [] { g_context = ImGui::GetCurrentContext(); };
    h->frame();
    return h;
  }

  // A comp point on the window, by the canvas and view the panel drew last.
  static std::optional<glm::vec2> at(test::AppHarness& h, glm::vec2 comp) {
    const ui::RecordedItem* item = h.recorder().find_id("pixel_map_canvas");
    if (item == nullptr) return std::nullopt;
    const PixelMapPanelState& pm = h.app().pixel_map_panel().state();
    const mapping::ViewBox box{{item->rect.x0, item->rect.y0}, {item->rect.x1, item->rect.y1}};
    const mapping::PixelMapScales scales = mapping::pixel_map_scales(box.max - box.min, pm.seen_size);
    const mapping::PixelMapView view =
        mapping::pixel_map_view({pm.zoom, pm.center}, scales, pm.seen_size, 0.5f * (box.min + box.max));
    return view.to_screen(comp);
  }

  // A map of 3840 × 2160 on a comp of 1920 × 1080 whose regions are the
  // given map rects; screen 0 is "Wall", pinned, on comp 0, selected, and
  // the pixel map is in assign mode. Its picture path names no file.
  static bool set_map(test::AppHarness& h, std::vector<std::array<float, 4>> rects) {
    App& app = h.app();
    project::Project& p = app.session().project;
    project::LedMap map;
    map.source = "/nowhere/map.png";
    map.image = "/nowhere/map-picture.png";
    map.size = {3840, 2160};
    for (const auto& r : rects) map.regions.push_back(project::MapRegion{r, {255, 0, 0}, r[2] * r[3]});
    p.led_map = map;
    p.comp_size = {1920, 1080};
    project::ScreenConfig& wall = p.screens.at(0);
    wall.name = "Wall";
    wall.rect = {10, 20, 30, 40};
    wall.input = 0;
    wall.enabled = true;
    wall.quad = std::array<project::RectPoint, 4>{{{0.1f, 0}, {1, 0}, {1, 1}, {0, 1}}};
    app.screen_map().selected_screen = 0;
    app.screen_map().map_assign_mode = true;
    app.refresh_test_patterns();
    // The comp's size as the panel takes it (the atlas's, once the pattern
    // of the new size is drawn).
    const mapping::CompSize want{1920, 1080};
    const PixelMapPanelState& pm = app.pixel_map_panel().state();
    if (!h.run_until([&] { return pm.seen_size == want; }, 400, std::chrono::seconds(30), 0.05)) {
      return false;
    }
    h.frame();
    return true;
  }

  test::TempDir dir_;
};

TEST_F(LedMapTest, LoadingAMapFromTheTabAndItsActions) {
  auto h = open();
  ASSERT_TRUE(h);
  App& app = h->app();
  project::Project& p = app.session().project;
  const auto path = dir_.path() / "map3.png";
  test::MapDrawing drawing(3840, 2160);
  drawing.fill(200, 200, 1200, 700, {220, 40, 40}).fill(1600, 200, 1200, 700, {40, 200, 60}).fill(
      400, 1200, 2800, 700, {50, 90, 230});
  ASSERT_TRUE(drawing.write_png(path));

  const std::size_t steps = steps_labelled(app, kEditStep);
  h->dialog().answer({path});
  ASSERT_TRUE(h->click("🗺 Nạp map LED (PDF / PNG)…"));
  // The frame in which the read starts already shows it.
  ASSERT_TRUE(h->run_until([&] { return app.documents().work().led_map_loading; }));
  EXPECT_TRUE(h->recorder().drew("đang đọc map…"));
  ASSERT_TRUE(h->run_until([&] { return !app.documents().work().led_map_loading; }, 4000, std::chrono::seconds(60)));
  ASSERT_TRUE(p.led_map) << test::last_log(app);
  ASSERT_TRUE(app.notifier().toast());
  EXPECT_TRUE(starts_with(app.notifier().toast()->shown(), "Map LED 3840×2160: tìm thấy 3 vùng, đã gán ")) << app.notifier().toast()->shown();
  EXPECT_EQ(p.comp_size, (std::array<std::uint32_t, 2>{3840, 2160}));
  EXPECT_EQ(steps_labelled(app, kEditStep), steps + 1) << "the assignment with a scene can be undone";
  EXPECT_EQ(app.screen_map().pixel_map_comp, 0u);
  EXPECT_TRUE(app.pixel_map_panel().state().show_map);
  EXPECT_TRUE(app.panels().window<PixelMapPanel>().open);
  h->frame();
  EXPECT_TRUE(h->recorder().drew("Map: map3.png · 3840×2160 · 3 vùng màn"));
  EXPECT_FALSE(h->recorder().drew("đang đọc map…"));

  // The pixel map draws the map's picture once it is decoded.
  ASSERT_TRUE(h->run_until([&] { return app.screen_map().map_picture_texture && app.screen_map().map_picture_path == p.led_map->image; }));
  h->frame();
  EXPECT_TRUE(draws_texture(app.screen_map().map_picture_texture->name()));

  // Re-split after the comp size was changed by hand.
  p.comp_size[0] = 1920;
  ASSERT_TRUE(h->click("Chia lại theo map"));
  EXPECT_EQ(p.comp_size, (std::array<std::uint32_t, 2>{3840, 2160}));
  ASSERT_TRUE(app.notifier().toast());
  EXPECT_TRUE(starts_with(app.notifier().toast()->shown(), "Đã gán lại ")) << app.notifier().toast()->shown();

  // The projection remembers the source it replaced, and gives it back.
  const project::CompSource map_source = project::ImageFile{p.led_map->image};
  ASSERT_TRUE(h->click("Chiếu map lên LED"));
  EXPECT_EQ(p.source, map_source);
  EXPECT_EQ(app.led_screens_tab().state().source_before_map, project::CompSource(project::TestPattern{}));
  h->frame();
  EXPECT_FALSE(draws_texture(app.screen_map().map_picture_texture->name())) << "the comp already shows the map";
  ASSERT_TRUE(h->click("Chiếu map lên LED"));
  EXPECT_EQ(p.source, project::CompSource(project::TestPattern{}));
  EXPECT_FALSE(app.led_screens_tab().state().source_before_map);

  // On, another source chosen elsewhere, on again: the second is remembered.
  ASSERT_TRUE(h->click("Chiếu map lên LED"));
  app.session().set_main_source(project::NoSignal{});
  h->frame();
  const ui::RecordedItem* toggle = h->item("Chiếu map lên LED");
  ASSERT_NE(toggle, nullptr);
  EXPECT_FALSE(toggle->selected);
  ASSERT_TRUE(h->click("Chiếu map lên LED"));
  EXPECT_EQ(app.led_screens_tab().state().source_before_map, project::CompSource(project::NoSignal{}));
  EXPECT_EQ(p.source, map_source);

  // Removed while projected: the screens keep playing the map picture.
  app.screen_map().map_assign_mode = true;
  ASSERT_TRUE(h->click("Bỏ map"));
  EXPECT_FALSE(p.led_map);
  EXPECT_EQ(p.source, map_source);
  EXPECT_EQ(app.led_screens_tab().state().source_before_map, project::CompSource(project::NoSignal{}));
  EXPECT_FALSE(app.screen_map().map_picture_texture);
  EXPECT_FALSE(app.screen_map().map_assign_mode);
  h->frame();
  EXPECT_EQ(h->item("Chia lại theo map"), nullptr);
}

TEST_F(LedMapTest, ClickedRegionGoesToTheSelectedScreenAsOneUndoStep) {
  auto h = open();
  ASSERT_TRUE(h);
  App& app = h->app();
  project::Project& p = app.session().project;
  ASSERT_TRUE(set_map(*h, {{100, 200, 400, 300}, {2000, 1000, 800, 600}, {2200, 1200, 200, 100}}));
  app.documents().pixel_map_layout().laid_out_automatically();
  const project::ScreenConfig before = p.screens[0];
  const std::size_t steps = steps_labelled(app, kEditStep);

  // Map (100, 200, 400, 300) is comp (50, 100, 200, 150).
  ASSERT_TRUE(h->click_at(*at(*h, {120, 160})));
  const project::ScreenConfig& wall = p.screens[0];
  EXPECT_EQ(wall.rect, (std::array<float, 4>{50, 100, 200, 150}));
  EXPECT_EQ(wall.input, 0u);
  EXPECT_FALSE(wall.quad);
  ASSERT_TRUE(app.notifier().toast());
  EXPECT_EQ(app.notifier().toast()->shown(), "Wall ← vùng 200×150 tại (50, 100)");
  EXPECT_FALSE(app.documents().pixel_map_layout().automatic());
  EXPECT_EQ(app.screen_map().selected_screen, 0u);
  EXPECT_EQ(steps_labelled(app, kEditStep), steps + 1);
  app.objects().undo_redo(false);
  EXPECT_EQ(p.screens[0], before) << "one step brings the rect and the pin back";

  struct Case {
    const char* what;
    glm::vec2 comp;
    bool shift;
    std::array<float, 4> rect;
  };
  const Case cases[] = {
      {"nested: the smaller region", {1150, 625}, false, {1100, 600, 100, 50}},
      {"in the big one only", {1010, 510}, false, {1000, 500, 400, 300}},
      {"Shift adds the region to the screen's area", {120, 160}, true, {50, 100, 1350, 700}},
  };
  for (const Case& c : cases) {
    h->hold_modifiers(false, c.shift);
    ASSERT_TRUE(h->click_at(*at(*h, c.comp))) << c.what;
    h->hold_modifiers(false, false);
    EXPECT_EQ(p.screens[0].rect, c.rect) << c.what;
  }

  // Outside every region: nothing changes, and the canvas drags nothing.
  const auto rect_now = p.screens[0].rect;
  ASSERT_TRUE(h->drag(*at(*h, {1800, 50}), *at(*h, {1500, 300})));
  EXPECT_EQ(p.screens[0].rect, rect_now);
  EXPECT_EQ(app.pixel_map_panel().state().center, std::nullopt) << "no pan in assign mode";

  // Without a selection, the notice.
  app.screen_map().selected_screen.reset();
  h->frame();
  ASSERT_TRUE(h->click_at(*at(*h, {120, 160})));
  ASSERT_TRUE(app.notifier().toast());
  EXPECT_EQ(app.notifier().toast()->shown(), "Chọn một màn trong tab Màn LED trước, rồi bấm vùng trên map");
  EXPECT_EQ(p.screens[0].rect, rect_now);
}

TEST_F(LedMapTest, WhereTheMapShowsOnThePixelMap) {
  auto h = open();
  ASSERT_TRUE(h);
  App& app = h->app();
  project::Project& p = app.session().project;
  ASSERT_TRUE(set_map(*h, {{100, 200, 400, 300}, {2000, 1000, 800, 600}}));
  // A picture for the map, as if decoded.
  test::staged_work(app).pending_map_picture = p.led_map->image;
  test::post_answer(app.documents(),
                    MapPicture{p.led_map->image, RgbaPicture{2, 2, std::vector<std::uint8_t>(16, 200)}});
  h->move_to(*at(*h, {120, 160}));
  h->frame();
  h->frame();
  ASSERT_TRUE(app.screen_map().map_picture_texture);
  const std::uint32_t picture = app.screen_map().map_picture_texture->name();

  EXPECT_NE(h->item("Map"), nullptr);
  EXPECT_NE(h->item("🖱 Gán theo map"), nullptr);
  EXPECT_TRUE(draws_texture(picture));
  const std::size_t hovered = vertices_coloured(kRegionHover);
  EXPECT_GT(vertices_coloured(kRegionOutline), 0u) << "the other region is outlined";

  // Out of assign mode: no regions, the picture stays. (The interface uses
  // the hover's orange elsewhere too: only the difference counts.)
  app.screen_map().map_assign_mode = false;
  h->frame();
  EXPECT_LT(vertices_coloured(kRegionHover), hovered) << "the region under the pointer was highlighted";
  EXPECT_EQ(vertices_coloured(kRegionOutline), 0u);
  EXPECT_TRUE(draws_texture(picture));
  // "Map" off: no picture.
  ASSERT_TRUE(h->click("Map"));
  h->frame();
  EXPECT_FALSE(app.pixel_map_panel().state().show_map);
  EXPECT_FALSE(draws_texture(picture));
  app.pixel_map_panel().state().show_map = true;
  app.screen_map().map_assign_mode = true;

  // An extra comp shown: no toggles, no picture, no regions.
  p.extra_sources.push_back(project::TestPattern{});
  app.screen_map().pixel_map_comp = 1;
  h->move_to({1.0f, 1.0f});
  h->frame();
  h->frame();
  EXPECT_EQ(h->item("Map"), nullptr);
  EXPECT_EQ(h->item("🖱 Gán theo map"), nullptr);
  EXPECT_FALSE(draws_texture(picture));
  EXPECT_EQ(vertices_coloured(kRegionOutline), 0u);
}

TEST_F(LedMapTest, MapPictures) {
  auto h = open();
  ASSERT_TRUE(h);
  App& app = h->app();
  project::Project& p = app.session().project;
  ASSERT_TRUE(set_map(*h, {{100, 200, 400, 300}}));
  // The picture path names no file: tried once, never again.
  ASSERT_EQ(app.documents().work().pending_map_picture, p.led_map->image);
  h->frame();
  EXPECT_FALSE(app.screen_map().map_picture_texture);

  // An 8000 × 2000 picture is shown from a 4096 × 1024 copy.
  const auto big = dir_.path() / "wide.png";
  ASSERT_TRUE(test::MapDrawing(8000, 2000).fill(100, 100, 500, 500, {255, 0, 0}).write_png(big));
  p.led_map->image = big;
  ASSERT_TRUE(h->run_until([&] { return app.screen_map().map_picture_path == big; }));
  EXPECT_EQ(app.screen_map().map_picture_texture->desc().width, 4096u);
  EXPECT_EQ(app.screen_map().map_picture_texture->desc().height, 1024u);
  EXPECT_FALSE(app.documents().work().pending_map_picture);

  // A result for another path than the one awaited is dropped.
  const auto texture = app.screen_map().map_picture_texture;
  test::staged_work(app).pending_map_picture = dir_.path() / "newer.png";
  test::post_answer(app.documents(), MapPicture{big, RgbaPicture{1, 1, {1, 2, 3, 255}}});
  app.documents().poll_jobs();
  EXPECT_EQ(app.screen_map().map_picture_texture, texture);
  EXPECT_EQ(app.documents().work().pending_map_picture, dir_.path() / "newer.png");
}

// The pixel map in assign mode (map picture, region outlines, the hovered
// region) beside the crop preview of a masked screen turned R90, scrolled
// into view: the preview outlines the screen's masks.
TEST_F(LedMapTest, AssignModeBesideTheCropPreviewOfAMaskedScreen) {
  auto h = test::load_sample_stage({.width = 1280.0f, .height = 1200.0f});
  ASSERT_TRUE(h);
  App& app = h->app();
  h->extra_ui = [] { g_context = ImGui::GetCurrentContext(); };
  project::Project& p = app.session().project;
  const auto image = dir_.path() / "map.png";
  test::MapDrawing drawing(1920, 1080);
  drawing.screen(80, 80, 800, 400, {220, 40, 40}, "LEFT", 40)
      .screen(1040, 80, 800, 400, {40, 200, 60}, "RIGHT", 40)
      .screen(360, 600, 1200, 400, {50, 90, 230}, "CENTRE", 40);
  ASSERT_TRUE(drawing.write_png(image));
  project::LedMap map;
  map.source = image;
  map.image = image;
  map.size = {1920, 1080};
  for (const std::array<float, 4> r : {std::array<float, 4>{80, 80, 800, 400}, {1040, 80, 800, 400},
                                       {360, 600, 1200, 400}}) {
    map.regions.push_back(project::MapRegion{r, {255, 0, 0}, r[2] * r[3]});
  }
  p.led_map = map;
  p.comp_size = {1920, 1080};
  project::ScreenConfig& screen = p.screens.at(0);
  screen.rect = {360, 600, 1200, 400};
  screen.input = 0;
  screen.enabled = true;
  screen.rotation = project::PictureTurn::R90;
  project::Mask keep;
  keep.keep_inside = true;
  project::Mask cut;
  std::vector<project::RectPoint> ring, hole;
  for (int k = 0; k < 64; ++k) {
    const float a = 6.2831853f * static_cast<float>(k) / 64.0f;
    ring.push_back({0.5f + 0.45f * std::cos(a), 0.5f + 0.45f * std::sin(a)});
    hole.push_back({0.3f + 0.08f * std::cos(a), 0.4f + 0.12f * std::sin(a)});
  }
  keep.contours.push_back(ring);
  cut.contours.push_back(hole);
  screen.masks = {keep, cut};
  app.session().rebind_screen_textures();
  app.screen_map().selected_screen = 0;
  app.screen_map().map_assign_mode = true;
  app.show_tab(LeftTab::LedScreens);
  app.panels().window<PixelMapPanel>().open = true;
  app.panels().sizes.compmap = 380.0f;
  app.refresh_test_patterns();
  ASSERT_TRUE(h->run_until([&] { return app.screen_map().map_picture_path == image; }, 2000, std::chrono::seconds(30), 0.05));
  h->frame();

  // The left panel scrolled down to the crop preview; the pointer over the
  // right-hand region of the map.
  // (The preview sits under the crop section's "Làm tròn px".)
  const ui::RecordedItem* crop = h->recorder().find_id("round_px");
  for (int i = 0; i < 60 && (crop == nullptr || crop->rect.y1 > 480.0f); ++i) {
    h->move_to({150.0f, 400.0f});
    h->wheel(-2.0f);
    h->frame();
    crop = h->recorder().find_id("round_px");
  }
  ASSERT_NE(crop, nullptr);
  h->move_to(*at(*h, {1400, 250}));
  h->frame();
  h->frame();
  const std::optional<Screenshot> masked = h->picture();
  ASSERT_TRUE(masked);
  p.screens.at(0).masks.clear();
  h->frame();
  h->frame();
  const std::optional<Screenshot> plain = h->picture();
  ASSERT_TRUE(plain);
  // The outline's own yellow, well apart from what the map and preview show.
  EXPECT_GT(test::pixels_near(*masked, 255, 210, 60, 24), test::pixels_near(*plain, 255, 210, 60, 24) + 40);
}

}  // namespace
}  // namespace tarnis::app
