// The "Chọn vật thể" popup in the headless App on the sample stage: what it
// lists for a picked object, a picked LED screen and a picked fixture, and
// what its buttons do once the window is drawn.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/object_picker.hpp"
#include "app/picker_rules.hpp"
#include "app/work/object_editing.hpp"
#include "app_gl/support/app_harness.hpp"
#include "app_gl/support/service_access.hpp"
#include "app_gl/support/quick_render.hpp"
#include "support/gl/gl_test.hpp"

namespace tarnis::app {
namespace {

using test::AppHarness;

// The pixel grid the tests hand to pick_at_pixel. They ask for kW / 2, kH / 2, which is pixel 80,
// 45 in the middle, so what gets picked depends on where the camera looks.
constexpr std::uint32_t kW = 160, kH = 90;
// Where the popup is anchored. It is independent of the picked pixel, so tests can move the popup
// without changing what was hit.
constexpr glm::vec2 kPointer{420.0f, 260.0f};
// Buttons are found and clicked by their exact text, so these strings must match the popup to the
// blank. A row is "+ ", the level's label, then two blanks and the tag in brackets.
constexpr std::string_view kSpeakerRow = "+ Loa trai (Loa line array)  [tag LOA]";
constexpr std::string_view kSpeakerMenu = "💡 \"Loa line array\" là đèn…";
constexpr std::string_view kEdit = "✏ Sửa vật này (dời, xoay, tỉ lệ, ẩn, xoá, nhân bản, tô màu…)";
constexpr std::string_view kAudience = "Đặt làm vị trí khán giả (chọn mặt trước LED)";
constexpr std::string_view kChainLine = "Biến group/component này thành màn LED:";

// For lines whose tail varies, such as a screen's name. It scans the texts recorded from the
// frame, so a false result means no recorded text starts that way.
bool drew_starting(const ui::Recorder& recorder, std::string_view prefix) {
  return std::any_of(recorder.texts.begin(), recorder.texts.end(),
                     [&](const std::string& t) { return t.starts_with(prefix); });
}

class ObjectPickerTest : public test::GlTest {
 protected:
  // Returns null when the stage cannot be loaded, so each caller asserts the result before using
  // it. One frame has already run by the time a test starts picking.
  static std::unique_ptr<AppHarness> loaded() {
    auto h = test::load_sample_stage();
    if (!h) return nullptr;
    h->frame();
    return h;
  }

  // The left line-array speaker, picked from in front: one placement of
  // "Loa line array" on the tag "LOA", no fixture.
  static std::optional<PickTarget> pick_speaker(App& app) {
    // Eye and target share x and z, so the view runs straight along y from 8.2 units in front and
    // the middle pixel falls on the speaker. Moving either point can make the pick hit something
    // else.
    app.camera() = project::Camera::look_at({-14.2f, -8.0f, 8.8f}, {-14.2f, 0.2f, 8.8f}, 50.0f);
    app.objects().pick_at_pixel(kPointer, kW / 2, kH / 2, kW, kH);
    return app.objects().pick_target();
  }

  // Checks only that the picture could be written, not what it shows; the printed path is there
  // for looking at it by eye.
  static void shot(AppHarness& h, const char* name) {
    const std::filesystem::path png = std::filesystem::path(::testing::TempDir()) / name;
    EXPECT_TRUE(h.shot(png));
    std::cout << "object picker shot: " << png << '\n';
  }
};

// The window sizes itself to its content, and the program draws few frames
// while nothing moves: the first frame shown must already have the final
// height, not one measured while the window had no width yet.
TEST_F(ObjectPickerTest, AScreenPickShowsItsFinalHeightFromTheFirstFrame) {
  auto h = loaded();
  ASSERT_TRUE(h);
  App& app = h->app();
  ASSERT_FALSE(app.session().project.screens.empty());
  // Staging the target skips the ray pick. Only the screen and the pointer are set, so there are
  // no levels, no fixture and no hit point.
  test::staged_pick(app) = PickTarget{.screen = 0, .pointer = kPointer};
  const ImGuiWindow* window = nullptr;
  // ImGui keeps a self-sizing window hidden while it measures it. The loop stops at the very first
  // frame that shows the window, because a frame more would let a wrong first height correct
  // itself unnoticed. Four frames is the limit.
  for (int i = 0; i < 4 && (window == nullptr || window->Hidden || !window->Active); ++i) {
    h->frame();
    window = ImGui::FindWindowByName("###object_picker");
  }
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(window->Active && !window->Hidden);
  const float first = window->Size.y;
  // Three more frames let the size settle; the height from the first shown frame may differ from
  // it by at most one point.
  for (int i = 0; i < 3; ++i) h->frame();
  EXPECT_NEAR(first, window->Size.y, 1.0f);
  // And that height ends under the last button.
  const ui::RecordedItem* close = h->recorder().find("Đóng", ui::ItemKind::Button);
  ASSERT_NE(close, nullptr);
  // A stable height can still be too tall, so the space below the last button is bounded too. With
  // a vertical padding of 8, for example, it must stay under 17 points.
  EXPECT_LT(window->Pos.y + window->Size.y - close->rect.y1, 2.0f * ImGui::GetStyle().WindowPadding.y + 1.0f);
  app.objects().take_pick_target();
}

TEST_F(ObjectPickerTest, ASpeakerPickListsItsChainAndBecomesAScreen) {
  auto h = loaded();
  ASSERT_TRUE(h);
  App& app = h->app();
  project::Project& project = app.session().project;
  const std::optional<PickTarget> speaker = pick_speaker(app);
  ASSERT_TRUE(speaker);
  ASSERT_EQ(speaker->levels.size(), 1u);
  EXPECT_EQ(speaker->levels[0].label, "Loa trai (Loa line array)");
  EXPECT_FALSE(speaker->fixture);
  ASSERT_TRUE(speaker->hit);

  // With no screen selected the popup must leave out the "add to the selected screen" part, which
  // is checked below.
  app.screen_map().selected_screen.reset();
  h->frame();
  h->frame();
  const ui::Recorder& seen = h->recorder();
  EXPECT_TRUE(seen.drew(kChainLine));
  EXPECT_NE(seen.find(kSpeakerRow, ui::ItemKind::Button), nullptr);
  EXPECT_NE(seen.find(kEdit, ui::ItemKind::Button), nullptr);
  EXPECT_NE(seen.find(kSpeakerMenu, ui::ItemKind::Button), nullptr);
  EXPECT_NE(seen.find(kAudience, ui::ItemKind::Button), nullptr);
  EXPECT_NE(seen.find("Đóng", ui::ItemKind::Button), nullptr);
  EXPECT_FALSE(drew_starting(seen, "Màn LED: "));
  EXPECT_FALSE(drew_starting(seen, "💡 Đèn "));
  EXPECT_FALSE(drew_starting(seen, "…hoặc thêm vào màn đang chọn"));
  shot(*h, "object_picker_object.png");

  // "+" makes the Instance-rule screen at the composition size and selects it.
  const std::size_t before = project.screens.size();
  // The rebuild counter is read before the click, as adding a screen has to raise it. The check
  // asks for a rise, not for exactly one.
  const std::uint64_t generation = app.documents().work().rebuild_generation;
  // Starts on a different tab so that the switch to the LED screens tab is visible.
  app.panels().left_tab = LeftTab::Objects;
  ASSERT_TRUE(h->click(kSpeakerRow));
  ASSERT_EQ(project.screens.size(), before + 1);
  EXPECT_EQ(project.screens.back(),
            project::ScreenConfig::new_("Loa trai (Loa line array)", project::InstanceRule{speaker->levels[0].id},
                                        project.comp_size[0], project.comp_size[1]));
  // The old list size is the index of the appended screen: with two screens before, the new one
  // has index 2.
  EXPECT_EQ(app.screen_map().selected_screen, before);
  EXPECT_EQ(app.panels().left_tab, LeftTab::LedScreens);
  EXPECT_GT(app.documents().work().rebuild_generation, generation);
  EXPECT_FALSE(app.objects().pick_target());

  // The hit point becomes the audience position.
  test::staged_pick(app) = speaker;
  h->frame();
  ASSERT_TRUE(h->click(kAudience));
  const glm::dvec3 p = *speaker->hit;
  // The hit point is in doubles and the project keeps floats. Casting each coordinate the same way
  // allows an exact comparison.
  EXPECT_EQ(project.audience_point,
            (std::array<float, 3>{static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)}));
  ASSERT_TRUE(app.notifier().toast());
  EXPECT_EQ(app.notifier().toast()->shown(), "Đã đặt vị trí khán giả");
  EXPECT_FALSE(app.objects().pick_target());

  // "Đóng" closes and does nothing else.
  const project::Project kept = project;
  test::staged_pick(app) = speaker;
  h->frame();
  ASSERT_TRUE(h->click("Đóng"));
  EXPECT_FALSE(app.objects().pick_target());
  EXPECT_EQ(project.screens, kept.screens);
}

TEST_F(ObjectPickerTest, MarkingTheSpeakerTwiceKeepsOneForcedKind) {
  auto h = loaded();
  ASSERT_TRUE(h);
  App& app = h->app();
  project::LightsConfig& lights = app.session().project.lights;
  // The speaker starts on the list of things that are not lights; marking it as a light must take
  // it off again.
  lights.not_lights = {"Loa line array"};
  const std::optional<PickTarget> speaker = pick_speaker(app);
  ASSERT_TRUE(speaker);

  // The second round meets the entry left by the first. The target is staged anew each time
  // because choosing a kind closes the popup.
  for (const std::string_view kind : {"Spot (đầu quay)", "Beam (đầu quay)"}) {
    SCOPED_TRACE(kind);
    test::staged_pick(app) = speaker;
    h->frame();
    ASSERT_TRUE(h->click(kSpeakerMenu));
    // The first click only opens the list of kinds, and a frame has to draw it before one can be
    // clicked.
    h->frame();
    if (kind.starts_with("Spot")) shot(*h, "object_picker_kinds.png");
    ASSERT_TRUE(h->click(kind));
    EXPECT_FALSE(app.objects().pick_target());
  }
  EXPECT_TRUE(lights.not_lights.empty());
  // Comparing the whole list proves that Beam replaced Spot: a second entry for the same name
  // would fail here.
  EXPECT_EQ(lights.forced,
            (std::vector<std::pair<std::string, project::FixtureKind>>{{"Loa line array", project::FixtureKind::Beam}}));
  ASSERT_TRUE(app.notifier().toast());
  EXPECT_EQ(app.notifier().toast()->shown(), "\"Loa line array\" → đèn Beam (đầu quay) (đang dựng lại)");
}

TEST_F(ObjectPickerTest, NestedLevelsIndentAndTheirButtonsActOnTheRightLevel) {
  auto h = loaded();
  ASSERT_TRUE(h);
  App& app = h->app();
  project::Project& project = app.session().project;
  ASSERT_FALSE(project.screens.empty());
  // Levels run from the outermost, 11, to the innermost, 33. The ids are made up, so the checks
  // depend on the popup's own logic and not on the model.
  const PickTarget nested{.levels = {{"Truss", 11, ""}, {"Gian", 22, "TRUSS"}, {"Thanh", 33, ""}},
                          .pointer = kPointer};

  struct Case {
    const char* what;
    std::optional<std::size_t> selected;
    bool add_part;
  };
  // An index equal to the list size is the first invalid one and must count as no selection. The
  // valid case stays last because the checks after the loop read the frame it leaves behind.
  const Case cases[] = {
      {"no selected screen", std::nullopt, false},
      {"selected past the list", project.screens.size(), false},
      {"the first screen", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    app.screen_map().selected_screen = c.selected;
    test::staged_pick(app) = nested;
    h->frame();
    h->frame();
    const ui::Recorder& seen = h->recorder();
    EXPECT_EQ(drew_starting(seen, "…hoặc thêm vào màn đang chọn"), c.add_part);
    EXPECT_EQ(seen.find("Thêm Thanh", ui::ItemKind::Button) != nullptr, c.add_part);
  }
  const ui::Recorder& seen = h->recorder();
  EXPECT_TRUE(seen.drew("…hoặc thêm vào màn đang chọn \"" + project.screens[0].name + "\":"));
  // Outermost first, each level two blanks further in.
  const ui::RecordedItem* rows[] = {seen.find("+ Truss", ui::ItemKind::Button),
                                    seen.find("+ Gian  [tag TRUSS]", ui::ItemKind::Button),
                                    seen.find("+ Thanh", ui::ItemKind::Button)};
  for (const ui::RecordedItem* row : rows) ASSERT_NE(row, nullptr);
  EXPECT_LT(rows[0]->rect.y0, rows[1]->rect.y0);
  EXPECT_LT(rows[1]->rect.y0, rows[2]->rect.y0);
  // The indents are drawn as texts of their own: two blanks for the second level, four for the
  // third.
  EXPECT_TRUE(seen.drew("  "));
  EXPECT_TRUE(seen.drew("    "));
  const float step = rows[1]->rect.x0 - rows[0]->rect.x0;
  EXPECT_GT(step, 0.0f);
  // The third row must sit twice as far in as the second: a step of 7 points calls for 14, give or
  // take 1.
  EXPECT_NEAR(rows[2]->rect.x0 - rows[0]->rect.x0, 2.0f * step, 1.0f);  // positions are whole points
  // The walk finds none of these ids in the model: no kind menu.
  EXPECT_FALSE(drew_starting(seen, "💡 \""));
  // No hit point: no audience button.
  EXPECT_EQ(seen.find(kAudience), nullptr);

  // "Thêm" adds the picked (innermost) placement to the selected screen.
  const std::vector<project::ScreenRule> rules = project.screens[0].rules;
  ASSERT_TRUE(h->click("Thêm Thanh"));
  std::vector<project::ScreenRule> grown = rules;
  // The new rule goes after the existing ones, which must stay unchanged and in order.
  grown.emplace_back(project::InstanceRule{33});
  EXPECT_EQ(project.screens[0].rules, grown);
  EXPECT_FALSE(app.objects().pick_target());

  // Editing selects the outermost placement.
  test::staged_pick(app) = nested;
  h->frame();
  ASSERT_TRUE(h->click(kEdit));
  // A path of the single id 11 is expected, although the innermost placement was the one picked.
  EXPECT_EQ(app.objects().editor().selection, (std::vector<project::ObjectPath>{{11}}));
  EXPECT_EQ(app.panels().left_tab, LeftTab::Objects);
  EXPECT_FALSE(app.objects().pick_target());
}

TEST_F(ObjectPickerTest, AFixturePickShowsItsLineAndRevealsItsType) {
  auto h = loaded();
  ASSERT_TRUE(h);
  App& app = h->app();
  // The test button writes its key into the engine, so without an engine the later check would
  // dereference nothing.
  ASSERT_TRUE(app.session().engine);
  test::staged_pick(app) = PickTarget{.levels = {{"Beam (Beam 230W 7R)", 5, "DEN"}},
                               .fixture = FixtureHit{"Beam 230W 7R", "Beam 230W 7R", 2, 1, 15},
                               .hit = glm::dvec3(1.0, 2.0, 3.0),
                               .pointer = kPointer};
  h->frame();
  h->frame();
  const ui::Recorder& seen = h->recorder();
  // Number 2, universe 1 and address 15 appear just as the target holds them, with no shift by
  // one.
  EXPECT_TRUE(seen.drew("💡 Đèn Beam 230W 7R số 2 · DMX universe 1, địa chỉ 15"));
  EXPECT_FALSE(drew_starting(seen, "💡 \"")) << "a fixture is a light already";
  EXPECT_NE(seen.find("+ Beam (Beam 230W 7R)  [tag DEN]", ui::ItemKind::Button), nullptr);
  shot(*h, "object_picker_fixture.png");

  ASSERT_TRUE(h->click("Mở tab Đèn và sáng thử loại này"));
  // One click has three effects: the engine tests this type, the type is queued to be revealed,
  // and the lights tab opens.
  EXPECT_EQ(app.session().engine->test_key, "Beam 230W 7R");
  EXPECT_EQ(test::staged_reveal(app), "Beam 230W 7R");
  EXPECT_EQ(app.panels().left_tab, LeftTab::Lights);
  EXPECT_FALSE(app.objects().pick_target());
}

TEST_F(ObjectPickerTest, AScreenPickShowsTheScreenAndATurnKeepsThePopup) {
  auto h = loaded();
  ASSERT_TRUE(h);
  App& app = h->app();
  project::Project& project = app.session().project;
  // Looks straight along y at the LED screen, so the middle pixel picks it. Unlike the staged
  // tests, this one takes its target from a real pick.
  app.camera() = project::Camera::look_at({0.0f, -20.0f, 5.2f}, {0.0f, 9.6f, 5.2f}, 50.0f);
  app.objects().pick_at_pixel(kPointer, kW / 2, kH / 2, kW, kH);
  ASSERT_TRUE(app.objects().pick_target());
  ASSERT_EQ(app.objects().pick_target()->screen, 0u);
  h->frame();
  h->frame();
  const ui::Recorder& seen = h->recorder();
  EXPECT_TRUE(seen.drew("Màn LED: " + project.screens[0].name));
  EXPECT_FALSE(seen.drew(kChainLine));
  EXPECT_FALSE(drew_starting(seen, "+ "));
  EXPECT_EQ(seen.find(kEdit), nullptr);
  EXPECT_NE(seen.find(kAudience, ui::ItemKind::Button), nullptr);
  // No placement was picked: the whole model (its root) is never offered
  // as a light.
  EXPECT_EQ(seen.find("💡 \"Model\" là đèn…", ui::ItemKind::Button), nullptr);
  shot(*h, "object_picker_screen.png");

  // A picture turn reported by the turn panel: one undo step with the list
  // from before, and the popup stays.
  std::vector<project::ScreenConfig> before = project.screens;
  // Stands in for the turn panel: the project already holds the new turn while `before` still has
  // the old list.
  project.screens[0].turn[2] = 90.0f;
  const std::size_t steps = app.objects().editor().undo.undo_steps().size();
  // The next frame takes this list over as an undo step and clears the field. If it stayed set,
  // later frames would find the same change again.
  app.object_picker().state().old_screens = before;
  h->frame();
  ASSERT_EQ(app.objects().editor().undo.undo_steps().size(), steps + 1);
  EXPECT_EQ(app.objects().editor().undo.undo_steps().back().label, "Xoay hình màn LED");
  EXPECT_EQ(app.objects().editor().undo.undo_steps().back().screens, before);
  EXPECT_FALSE(app.object_picker().state().old_screens);
  ASSERT_TRUE(app.objects().pick_target());

  // Picked near the window's far corner, the popup opens towards the room.
  test::staged_pick(app)->pointer = {1270.0f, 710.0f};
  h->frame();
  h->frame();
  // No button may reach right of or below the pointer, so the popup has to open up and to the
  // left. The explicit string_view gives both list elements one type, which the loop needs.
  for (const std::string_view shown : {kAudience, std::string_view("Đóng")}) {
    const ui::RecordedItem* item = h->recorder().find(shown, ui::ItemKind::Button);
    ASSERT_NE(item, nullptr) << shown;
    EXPECT_LE(item->rect.x1, 1270.0f) << shown;
    EXPECT_LE(item->rect.y1, 710.0f) << shown;
  }
}

}  // namespace
}  // namespace tarnis::app
