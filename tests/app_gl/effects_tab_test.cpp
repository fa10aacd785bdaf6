// The Effects tab and the quick toolbar's effects menu driven through the
// headless App: which controls ask for a rebuild, the matrix size reaching
// the added matrix type at once, and the fire buttons and menu of a model
// that holds only some kinds of effect device.
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/effects_tab.hpp"
#include "app_gl/support/app_harness.hpp"
#include "app_gl/support/quick_render.hpp"
#include "i18n/i18n.hpp"
#include "performers/auto_fixtures.hpp"
#include "support/gl/gl_test.hpp"
#include "support/skp_writer.hpp"
#include "support/temp_dir.hpp"

namespace tarnis::app {
namespace {

// Inches in one metre, about 39.37. Lengths below are written in metres and multiplied by this, so
// the 12 m side of the deck goes into the model as about 472.4 inches.
constexpr double kInch = 1.0 / 0.0254;

// Returns the first type whose key matches, or null. The pointer leads into the project's own
// list, so the tests look the type up again at each use: adding a type or rebuilding the show can
// leave an earlier pointer dangling.
project::TypeConfig* type_with_key(App& app, std::string_view key) {
  auto& types = app.session().project.lights.types;
  const auto it = std::find_if(types.begin(), types.end(), [&](const project::TypeConfig& t) { return t.key == key; });
  return it == types.end() ? nullptr : &*it;
}

// The shown texts of the items with `id`, in drawing order.
std::vector<std::string> shown_with_id(const ui::Recorder& recorder, std::string_view id) {
  std::vector<std::string> out;
  for (const ui::RecordedItem& item : recorder.items)
    if (item.id == id) out.push_back(item.shown);
  return out;
}

// A deck with two cold-spark machines and one flame projector on it, and
// nothing else the show build would take for an effect device.
void write_spark_flame_skp(const std::filesystem::path& path) {
  test::SkpSpec spec;
  // The deck's top lies at z = 0, the height at which the machines' boxes begin, so they stand on
  // it.
  spec.root.add_box(glm::dvec3(-6, -4, -0.2) * kInch, glm::dvec3(6, 4, 0) * kInch);
  auto& spark = spec.add_definition("SPARKULAR");
  spark.add_box(glm::dvec3(-0.2, -0.2, 0) * kInch, glm::dvec3(0.2, 0.2, 0.5) * kInch);
  auto& flame = spec.add_definition("FLAME");
  flame.add_box(glm::dvec3(-0.2, -0.2, 0) * kInch, glm::dvec3(0.2, 0.2, 0.6) * kInch);
  const auto spark_index = spec.index_of(spark);
  const auto flame_index = spec.index_of(flame);
  // One definition placed twice gives two devices of the same kind. With the single flame below,
  // that makes the three devices and the ×2 and ×1 labels the fire button test expects.
  spec.root.place(spark_index, glm::translate(glm::dmat4(1.0), glm::dvec3(-3, -3, 0) * kInch));
  spec.root.place(spark_index, glm::translate(glm::dmat4(1.0), glm::dvec3(3, -3, 0) * kInch));
  spec.root.place(flame_index, glm::translate(glm::dmat4(1.0), glm::dvec3(0, -3, 0) * kInch));
  const test::Bytes bytes = test::write_skp(spec);
  // The stream is a temporary, so it is flushed and closed at the end of this statement and the
  // model is complete on disk when the function returns.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class EffectsTabTest : public test::GlTest {
 protected:
  // The language is not held by the fixture, so a change would outlast the test. The tests find
  // controls by their Vietnamese text and need it back.
  void TearDown() override { i18n::set_language("vi"); }

  // The Effects tab shown on a window tall enough for the whole tab.
  static void show(test::AppHarness& h) {
    h.app().show_tab(LeftTab::Effects);
    // The recorder is searched for what a frame drew, so the tab needs one frame before its
    // controls can be found.
    h.frame();
  }
};

TEST_F(EffectsTabTest, MatrixSizeAsksARebuildAndSetsTheAddedMatrixCellsAtOnce) {
  auto h = test::load_sample_stage({.height = 1600.0f});
  ASSERT_TRUE(h);
  App& app = h->app();
  if (type_with_key(app, performers::kLedMatrixKey) == nullptr) {
    project::TypeConfig added;
    added.key = performers::kLedMatrixKey;
    added.kind = project::FixtureKind::Matrix;
    app.session().project.lights.types.push_back(added);
  }
  // Written straight into the project, with no click. Drawing the tab is then enough to bring the
  // type's cells to 5 × 5 = 25, and that alone must not ask for a rebuild.
  app.session().project.pyro.matrix_grid = 5;
  show(*h);
  EXPECT_EQ(type_with_key(app, performers::kLedMatrixKey)->cells, 25u);
  ASSERT_FALSE(app.documents().work().rebuild_requested);

  ASSERT_TRUE(h->click("4×4"));
  EXPECT_EQ(app.session().project.pyro.matrix_grid, 4u);
  EXPECT_TRUE(app.documents().work().rebuild_requested);
  // Checked while the rebuild is still only requested: the type already holds 4 × 4 = 16 cells.
  EXPECT_EQ(type_with_key(app, performers::kLedMatrixKey)->cells, 16u);
  // The choice's selected state is read from a newly drawn frame, not from the one that took the
  // click.
  h->frame();
  ASSERT_NE(h->recorder().find("4×4", ui::ItemKind::Selectable), nullptr);
  EXPECT_TRUE(h->recorder().find("4×4", ui::ItemKind::Selectable)->selected);

  // Stored values far past the ranges neither overflow nor get clamped by
  // merely being shown; the cells never pass 8 × 8.
  ASSERT_TRUE(h->run_until_loaded());
  project::PyroSettings& pyro = app.session().project.pyro;
  // This fits an unsigned 32-bit field, but its square does not. With the side held to 8, the
  // cells come to 64, while the stored settings must stay as written.
  pyro.matrix_grid = 4'000'000'000u;
  pyro.matrix_count = 4'000'000'000u;
  pyro.laser_top = 4'000'000'000u;
  pyro.rig_max = 0;
  // The rebuild that has just run may have left the list without the type added earlier, so it is
  // looked for again.
  if (type_with_key(app, performers::kLedMatrixKey) == nullptr) {
    project::TypeConfig added;
    added.key = performers::kLedMatrixKey;
    app.session().project.lights.types.push_back(added);
  }
  h->frame();
  EXPECT_EQ(type_with_key(app, performers::kLedMatrixKey)->cells, 64u);
  EXPECT_EQ(pyro.matrix_count, 4'000'000'000u);
  EXPECT_EQ(pyro.laser_top, 4'000'000'000u);
  EXPECT_EQ(pyro.rig_max, 0u);
  EXPECT_FALSE(app.documents().work().rebuild_requested);
  EXPECT_TRUE(h->shot(std::filesystem::path(::testing::TempDir()) / "effects_tab_sample.png"));
}

TEST_F(EffectsTabTest, OnlySettingsThatChangeTheBuildAskForARebuild) {
  auto h = test::load_sample_stage({.height = 1600.0f});
  ASSERT_TRUE(h);
  App& app = h->app();
  session::Session& s = app.session();
  show(*h);

  // A laser entry of the installed show whose type exists.
  const std::vector<AutoLaser> lasers = app.effects_tab().auto_laser_list();
  // The first case flips the enabled flag of this laser's type, so a list entry without a type
  // would give it nothing to flip.
  const auto laser = std::find_if(lasers.begin(), lasers.end(),
                                  [&](const AutoLaser& l) { return type_with_key(app, l.key) != nullptr; });
  ASSERT_NE(laser, lasers.end()) << "the sample stage's show has no laser type";
  // Rebuilds the label the tab shows, since the click finds the control by its text: a laser made
  // by the program has one of two fixed names, any other its own, followed by the count, as in "
  // ×2".
  std::string laser_label = !laser->program_made                         ? laser->name
                            : laser->key == performers::kLaserFrontKey ? "Laser sàn trước (tự thêm)"
                                                                          : "Laser trên màn chính (tự thêm)";
  laser_label += " ×" + std::to_string(laser->count);
  const std::string laser_key = laser->key;

  struct Case {
    std::string shown;
    // A function instead of a stored reference, so the flag is found afresh at each read, even if
    // loading has replaced the list of types.
    std::function<bool&()> field;
    bool rebuild;
  };
  const Case cases[] = {
      {laser_label, [&]() -> bool& { return type_with_key(app, laser_key)->enabled; }, false},
      {"Bật hiệu ứng (pháo sáng lạnh, CO2, lửa, kim tuyến, thác pháo, pháo hoa)",
       [&]() -> bool& { return s.project.pyro.enabled; }, false},
      {"Tự treo đèn lên truss khi model không có đèn", [&]() -> bool& { return s.project.pyro.rig_auto; }, true},
  };
  for (const Case& c : cases) {
    // A load still under way is finished first, so that a request seen after the click can only
    // come from that click.
    ASSERT_TRUE(h->run_until_loaded()) << c.shown;
    h->frame();
    ASSERT_FALSE(app.documents().work().rebuild_requested) << c.shown;
    const bool before = c.field();
    ASSERT_TRUE(h->click(c.shown)) << c.shown;
    EXPECT_NE(c.field(), before) << c.shown;
    EXPECT_EQ(app.documents().work().rebuild_requested, c.rebuild) << c.shown;
  }
}

TEST_F(EffectsTabTest, CountSlidersWriteLiveAndAskTheRebuildOnRelease) {
  auto h = test::load_sample_stage({.height = 1600.0f});
  ASSERT_TRUE(h);
  App& app = h->app();
  const project::PyroSettings& pyro = app.session().project.pyro;
  show(*h);
  const ui::RecordedItem* slider = h->recorder().find("Số matrix", ui::ItemKind::Slider);
  ASSERT_NE(slider, nullptr);
  // Both points are copied out before the next frame redraws the recorded items. They lie 4 units
  // inside the slider's ends at mid-height, so the press lands on the slider.
  const glm::vec2 from{slider->rect.x0 + 4.0f, 0.5f * (slider->rect.y0 + slider->rect.y1)};
  const glm::vec2 to{slider->rect.x1 - 4.0f, from.y};
  const std::uint32_t before = pyro.matrix_count;

  // Hover, press and drag each get their own frame, so the press is seen on the slider before the
  // pointer moves away.
  h->move_to(from);
  h->frame();
  h->hold_button(0, true);
  h->frame();
  h->move_to(to);
  h->frame();
  h->frame();
  EXPECT_EQ(pyro.matrix_count, 16u);
  // Guards the check above: had the count started at 16, the drag would have proved nothing.
  EXPECT_NE(pyro.matrix_count, before);
  EXPECT_FALSE(app.documents().work().rebuild_requested) << "a rebuild on every step of the drag";
  // The value was already written during the drag. Letting go is what turns it into a single
  // rebuild request.
  h->hold_button(0, false);
  h->frame();
  EXPECT_TRUE(app.documents().work().rebuild_requested);
}

TEST_F(EffectsTabTest, FireButtonsAndMenuOfAModelWithSparksAndFlamesOnly) {
  test::TempDir dir;
  const std::filesystem::path model = dir.path() / "sparks.skp";
  write_spark_flame_skp(model);
  test::AppHarness h({.args = {model.string()}, .height = 1200.0f});
  ASSERT_TRUE(h.ok()) << h.error();
  ASSERT_TRUE(h.run_until_loaded());
  test::use_quick_render(h.app());
  App& app = h.app();
  session::Session& s = app.session();
  ASSERT_EQ(s.pyro_state.devices().size(), 3u);
  show(h);

  EXPECT_TRUE(h.recorder().drew("3 thiết bị: 3 trong model, 0 app tự đặt."));
  struct Button {
    const char* shown;
    bool enabled;
  };
  // A kind's button is enabled only when its count is above zero. The one that fires everything is
  // enabled because the model has devices at all.
  const Button buttons[] = {
      {"💥 Bắn tất cả (P)", true},    {"✨ Pháo sáng lạnh ×2", true}, {"💨 CO2 ×0", false}, {"🔥 Lửa ×1", true},
      {"🎊 Kim tuyến ×0", false}, {"🌠 Thác pháo ×0", false},     {"🎆 Pháo hoa ×0", false},
  };
  for (const Button& b : buttons) {
    const ui::RecordedItem* item = h.recorder().find(b.shown, ui::ItemKind::Button);
    ASSERT_NE(item, nullptr) << b.shown;
    EXPECT_EQ(item->enabled, b.enabled) << b.shown;
  }

  // The menu lists the two kinds in use; firing one leaves it open.
  ASSERT_TRUE(h.click("🎆"));
  h.frame();
  EXPECT_EQ(shown_with_id(h.recorder(), "menu_kind"), (std::vector<std::string>{"✨ Pháo sáng lạnh", "🔥 Lửa"}));
  ASSERT_TRUE(h.click("✨ Pháo sáng lạnh"));
  // Devices and their until times share an index. Only the two sparks may have a time above -1
  // after the click, which shows that the flame was not fired with them.
  const auto& devices = s.pyro_state.devices();
  for (std::size_t i = 0; i < devices.size(); ++i) {
    const bool spark = devices[i].kind == project::PyroKind::Spark;
    EXPECT_EQ(s.pyro_state.until()[i] > -1.0f, spark) << i;
  }
  // The clock moves only when told to, so two steps of 0.1 s give the sparks time to throw
  // particles.
  h.advance(0.1);
  h.frame();
  h.advance(0.1);
  h.frame();
  EXPECT_FALSE(s.pyro_state.particles().empty());
  EXPECT_EQ(shown_with_id(h.recorder(), "menu_kind").size(), 2u);

  EXPECT_TRUE(h.shot(std::filesystem::path(::testing::TempDir()) / "effects_tab.png"));

  // The settings entry opens the collapsed left panel on this tab and
  // closes the menu.
  app.panels().window<LeftPanel>().open = false;
  app.panels().left_tab = LeftTab::Lights;
  h.frame();
  h.frame();
  // The menu must still be open here, or finding it gone at the end would say nothing about the
  // click.
  ASSERT_FALSE(shown_with_id(h.recorder(), "menu_kind").empty());
  ASSERT_TRUE(h.click("Cài đặt hiệu ứng…"));
  EXPECT_EQ(app.panels().left_tab, LeftTab::Effects);
  EXPECT_TRUE(app.panels().window<LeftPanel>().open);
  h.frame();
  EXPECT_TRUE(shown_with_id(h.recorder(), "menu_kind").empty());
}

}  // namespace
}  // namespace tarnis::app
