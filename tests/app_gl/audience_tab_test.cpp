// The Audience tab driven through the headless App: how often a drag
// places the crowd again (once at release for the hands-up share, on every
// changing frame for the density), the live controls that place nothing,
// the Uniform colour button and the disabled floor height, the lightstick
// switch, and the tab of an App that has no show.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <glm/vec2.hpp>

#include "app/audience_rules.hpp"
#include "app/audience_tab.hpp"
#include "app_gl/support/app_harness.hpp"
#include "app_gl/support/quick_render.hpp"
#include "i18n/i18n.hpp"
#include "support/gl/gl_test.hpp"

namespace tarnis::app {
namespace {

// Clicks made by id go here: ids are looked up in the recorder, and the middle of the rectangle is
// sure to be inside the item.
glm::vec2 centre(const ui::RecordedItem& item) {
  return {0.5f * (item.rect.x0 + item.rect.x1), 0.5f * (item.rect.y0 + item.rect.y1)};
}
// Starting near the left leaves room to drag right. An item spanning x 100 to 300 is pressed at
// 104, and ten steps of 12 end at 224, still inside it.
glm::vec2 left_end(const ui::RecordedItem& item) { return {item.rect.x0 + 4.0f, 0.5f * (item.rect.y0 + item.rect.y1)}; }

class AudienceTabTest : public test::GlTest {
 protected:
  // The language is global and the tests find controls by their Vietnamese labels, so a test that
  // fails while English is set must not leave it behind.
  void TearDown() override { i18n::set_language("vi"); }

  // The sample stage with its audience placed and the Audience tab shown on
  // a window tall enough for the whole tab.
  static std::unique_ptr<test::AppHarness> open() {
    auto h = test::load_sample_stage({.height = 2000.0f});
    // A null result stands for a failed load; each test asserts on the pointer before using it.
    if (!h) return nullptr;
    session::Session& s = h->app().session();
    // The flag is written straight into the project, not through the tab's control, so the crowd
    // has to be rebuilt by hand.
    s.project.crowd.enabled = true;
    s.rebuild_crowd();
    h->app().show_tab(LeftTab::Audience);
    // The recorder holds only what a frame drew, so one frame must show the tab before a test
    // looks for its items.
    h->frame();
    return h;
  }

  // Presses on the left end of slider `shown` (one frame to get there, one
  // to press); false when the slider is not drawn.
  static bool press_slider(test::AppHarness& h, std::string_view shown, glm::vec2& at) {
    const ui::RecordedItem* slider = h.item(shown);
    if (slider == nullptr || slider->kind != ui::ItemKind::Slider) return false;
    // The position is copied out before further frames are drawn, so nothing depends on the
    // recorded item afterwards. The button is still down on return: the caller drags from `at` and
    // must release it.
    at = left_end(*slider);
    h.move_to(at);
    h.frame();
    h.hold_button(0, true);
    h.frame();
    return true;
  }
};

TEST_F(AudienceTabTest, HandsUpDragPlacesTheCrowdOnceWhenReleased) {
  auto h = open();
  ASSERT_TRUE(h);
  App& app = h->app();
  // A reference, so every read below sees the value the slider has just written.
  const float& hands_up = app.session().project.crowd.hands_up;
  // Taken before the press, so a placement caused by the press itself would also fail the checks
  // in the loop.
  const std::uint64_t before = app.audience_tab().state().crowd_placements;
  glm::vec2 at;
  ASSERT_TRUE(press_slider(*h, "Tỉ lệ giơ tay", at));
  for (int step = 0; step < 10; ++step) {
    const float was = hands_up;
    at.x += 12.0f;
    h->move_to(at);
    h->frame();
    EXPECT_NE(hands_up, was) << "the share is written while dragging, step " << step;
    EXPECT_EQ(app.audience_tab().state().crowd_placements, before) << "placed during the drag, step " << step;
  }
  // The release is only seen by the next frame, and that frame does the one placement. The frame
  // after it shows that the placement is not repeated while the slider rests.
  h->hold_button(0, false);
  h->frame();
  EXPECT_EQ(app.audience_tab().state().crowd_placements, before + 1);
  h->frame();
  EXPECT_EQ(app.audience_tab().state().crowd_placements, before + 1);
  // The crowd is placed within the existing scene; no full build may be requested for it.
  EXPECT_FALSE(app.documents().work().rebuild_requested);
}

TEST_F(AudienceTabTest, DensityDragPlacesTheCrowdOnEveryChangingFrame) {
  auto h = open();
  ASSERT_TRUE(h);
  App& app = h->app();
  session::Session& s = app.session();
  glm::vec2 at;
  ASSERT_TRUE(press_slider(*h, "Mật độ (người/m²)", at));
  // Unlike the hands-up test, the count starts after the press, because pressing the slider may
  // already change the density and place the crowd.
  const std::uint64_t before = app.audience_tab().state().crowd_placements;
  for (int step = 0; step < 10; ++step) {
    const float was = s.project.crowd.density;
    at.x += 12.0f;
    h->move_to(at);
    h->frame();
    // Fatal, because the count below holds only if this step really changed the density. Step 0
    // then expects before + 1 and step 9 before + 10.
    ASSERT_NE(s.project.crowd.density, was) << "step " << step;
    EXPECT_EQ(app.audience_tab().state().crowd_placements, before + static_cast<std::uint64_t>(step) + 1);
    // The summary of the same frame shows the crowd just placed.
    EXPECT_TRUE(h->recorder().drew(crowd_summary(s.people_count, &*s.scene))) << "step " << step;
  }
  h->hold_button(0, false);
  h->frame();
  EXPECT_EQ(app.audience_tab().state().crowd_placements, before + 10) << "the release changed nothing";
  EXPECT_GT(s.people_count, 0u);
  EXPECT_FALSE(app.documents().work().rebuild_requested);
}

TEST_F(AudienceTabTest, SimplePeopleHideTheRealisticRowsAndKeepTheirValues) {
  auto h = open();
  ASSERT_TRUE(h);
  App& app = h->app();
  project::CrowdSettings& crowd = app.session().project.crowd;
  // Values a file may hold are shown, never written back by being shown: a
  // count past the slider's range, numbers that are not finite.
  crowd.real_max = 9000;
  crowd.phone_share = 0.33f;
  crowd.density = std::numeric_limits<float>::infinity();
  crowd.hands_up = std::numeric_limits<float>::quiet_NaN();
  // One component is not a number, one lies above 1 and one below 0, so clamping on display would
  // show up in the first two, which are checked below.
  crowd.stick_color = {std::numeric_limits<float>::quiet_NaN(), 2.0f, -1.0f};
  h->frame();
  h->frame();
  // NaN compares unequal even to itself, so these values are tested by kind and not with
  // EXPECT_EQ.
  EXPECT_TRUE(std::isinf(crowd.density));
  EXPECT_TRUE(std::isnan(crowd.hands_up));
  EXPECT_TRUE(std::isnan(crowd.stick_color[0]));
  EXPECT_EQ(crowd.stick_color[1], 2.0f);
  ASSERT_NE(h->item("Số người thật tối đa"), nullptr);
  ASSERT_NE(h->item("Quay phim bằng điện thoại"), nullptr);
  const std::uint64_t before = app.audience_tab().state().crowd_placements;

  ASSERT_TRUE(h->click("Đơn giản"));
  h->frame();
  EXPECT_FALSE(crowd.real_people);
  EXPECT_EQ(app.audience_tab().state().crowd_placements, before);
  EXPECT_FALSE(app.documents().work().rebuild_requested);
  EXPECT_EQ(h->item("Số người thật tối đa"), nullptr);
  EXPECT_EQ(h->item("Quay phim bằng điện thoại"), nullptr);
  // The rows are gone but their settings must survive, so switching back to realistic people
  // restores the same numbers.
  EXPECT_EQ(crowd.real_max, 9000u);
  EXPECT_EQ(crowd.phone_share, 0.33f);

  ASSERT_TRUE(h->click("Người thật"));
  h->frame();
  EXPECT_TRUE(crowd.real_people);
  EXPECT_NE(h->item("Số người thật tối đa"), nullptr);
  EXPECT_EQ(crowd.real_max, 9000u);
  EXPECT_EQ(app.audience_tab().state().crowd_placements, before);
}

TEST_F(AudienceTabTest, UniformClothesShowTheirColourInTheSameRow) {
  auto h = open();
  ASSERT_TRUE(h);
  App& app = h->app();
  project::CrowdSettings& crowd = app.session().project.crowd;
  // The test needs a different starting mode; otherwise the click below would change nothing and
  // place nothing.
  ASSERT_NE(crowd.clothes, project::ClothesMode::Uniform);
  EXPECT_EQ(h->recorder().find_id("crowd_color"), nullptr);
  // A copy, not a reference, so it can be compared after the mode has changed twice.
  const std::array<float, 3> colour = crowd.color;
  const std::uint64_t before = app.audience_tab().state().crowd_placements;

  ASSERT_TRUE(h->click("Đồng phục"));
  EXPECT_EQ(crowd.clothes, project::ClothesMode::Uniform);
  EXPECT_EQ(app.audience_tab().state().crowd_placements, before + 1);
  h->frame();
  const ui::RecordedItem* uniform = h->item("Đồng phục");
  const ui::RecordedItem* button = h->recorder().find_id("crowd_color");
  ASSERT_NE(uniform, nullptr);
  ASSERT_NE(button, nullptr);
  // Same row means the button's middle lies between the top and bottom of the Uniform choice. With
  // the choice at y 100 to 120 and a button at 98 to 122, the middle is 110 and passes although
  // the heights differ.
  const float middle = 0.5f * (button->rect.y0 + button->rect.y1);
  EXPECT_GT(middle, uniform->rect.y0);
  EXPECT_LT(middle, uniform->rect.y1);
  EXPECT_GT(button->rect.x0, uniform->rect.x1);

  ASSERT_TRUE(h->click("Tối màu"));
  h->frame();
  EXPECT_EQ(crowd.clothes, project::ClothesMode::Dark);
  EXPECT_EQ(h->recorder().find_id("crowd_color"), nullptr);
  EXPECT_EQ(crowd.color, colour);
  // Counted from before the first click: one placement for Uniform and one for Dark.
  EXPECT_EQ(app.audience_tab().state().crowd_placements, before + 2);
}

TEST_F(AudienceTabTest, FloorFromFileDisablesTheFloorHeight) {
  auto h = open();
  ASSERT_TRUE(h);
  App& app = h->app();
  session::Session& s = app.session();
  project::CrowdSettings& crowd = s.project.crowd;
  // A recognisable height, so that any write by the disabled slider, or by switching the automatic
  // floor off, would be noticed.
  crowd.floor_z = 2.5f;
  ASSERT_TRUE(crowd.floor_auto);
  h->frame();
  const ui::RecordedItem* height = h->item("Cao độ sàn (m)");
  ASSERT_NE(height, nullptr);
  EXPECT_FALSE(height->enabled);
  EXPECT_TRUE(h->recorder().drew(ground_status(&*s.scene)));
  // A press on the disabled slider writes nothing.
  ASSERT_TRUE(h->click("Cao độ sàn (m)"));
  EXPECT_EQ(crowd.floor_z, 2.5f);

  const std::uint64_t before = app.audience_tab().state().crowd_placements;
  ASSERT_TRUE(h->click("Sàn theo file"));
  EXPECT_FALSE(crowd.floor_auto);
  EXPECT_EQ(app.audience_tab().state().crowd_placements, before + 1);
  h->frame();
  ASSERT_NE(h->item("Cao độ sàn (m)"), nullptr);
  EXPECT_TRUE(h->item("Cao độ sàn (m)")->enabled);
  // The ground status line belongs to the automatic floor only and disappears with it.
  EXPECT_FALSE(h->recorder().drew(ground_status(&*s.scene)));
  EXPECT_EQ(crowd.floor_z, 2.5f);
}

TEST_F(AudienceTabTest, LightsticksJoinOrLeaveTheCrowdOnlyAtOff) {
  auto h = open();
  ASSERT_TRUE(h);
  App& app = h->app();
  project::CrowdSettings& crowd = app.session().project.crowd;
  crowd.stick_mode = project::StickMode::Blink;
  h->frame();
  // Entries by id: other panels show a "Tắt" too.
  struct Case {
    std::string_view entry;
    project::StickMode mode;
    std::uint64_t placements;  // added by the switch
  };
  // Order matters, since each case starts from the mode the previous one left. Blink to Wave keeps
  // the sticks lit and places nothing; Wave to Off and Off to Solid each place once.
  const Case cases[] = {
      {"stick_mode/2", project::StickMode::Wave, 0},
      {"stick_mode/0", project::StickMode::Off, 1},
      {"stick_mode/4", project::StickMode::Solid, 1},
  };
  for (const Case& c : cases) {
    // Read again for every case, so `placements` counts this switch alone.
    const std::uint64_t before = app.audience_tab().state().crowd_placements;
    const ui::RecordedItem* combo = h->recorder().find_id("stick_mode");
    ASSERT_NE(combo, nullptr);
    ASSERT_TRUE(h->click_at(centre(*combo)));
    // The entries exist only while the list is open, so a frame is drawn between opening it and
    // looking one up.
    h->frame();
    const ui::RecordedItem* entry = h->recorder().find_id(c.entry);
    ASSERT_NE(entry, nullptr) << c.entry;
    ASSERT_TRUE(h->click_at(centre(*entry))) << c.entry;
    h->frame();
    EXPECT_EQ(crowd.stick_mode, c.mode) << c.entry;
    EXPECT_EQ(app.audience_tab().state().crowd_placements, before + c.placements) << c.entry;
    const ui::RecordedItem* share = h->item("Tỉ lệ người cầm");
    ASSERT_NE(share, nullptr);
    EXPECT_EQ(share->enabled, c.mode != project::StickMode::Off) << c.entry;
  }
}

TEST_F(AudienceTabTest, WithoutAShowChangesAskForABuild) {
  // The model path does not exist, so the App starts but never gets a scene.
  test::AppHarness h({.args = {"/nonexistent/folder/missing.skp"}, .height = 2000.0f});
  ASSERT_TRUE(h.ok()) << h.error();
  App& app = h.app();
  app.show_tab(LeftTab::Audience);
  h.frame();
  ASSERT_FALSE(app.session().scene);
  const ui::Recorder& drawn = h.recorder();
  EXPECT_TRUE(drawn.drew("Không thấy hàng rào trong file (tên/tag có 'rào', 'barrier', 'fence', 'mojo')"));
  EXPECT_TRUE(drawn.drew("Không thấy ghế / khán đài đang hiện trong file (tag đang ẩn thì bật lên ở thẻ Tag)"));
  EXPECT_TRUE(drawn.drew("0 người · 0 trên khán đài/ghế · 0 ngoài rào"));
  EXPECT_TRUE(drawn.drew("không thấy mặt đất, dùng giá trị bên dưới"));
  // Must be false beforehand, or the request checked after the click would prove nothing.
  ASSERT_FALSE(app.documents().work().rebuild_requested);

  ASSERT_TRUE(h.click("Thêm người ngoài hàng rào"));
  EXPECT_TRUE(app.session().project.crowd.outside);
  EXPECT_TRUE(app.documents().work().rebuild_requested);
  // With no scene there is nothing to place people in, so the change leaves the counter at zero
  // and asks for a build instead.
  EXPECT_EQ(app.audience_tab().state().crowd_placements, 0u);
}

TEST_F(AudienceTabTest, PictureOfTheTab) {
  auto h = open();
  ASSERT_TRUE(h);
  App& app = h->app();
  // Uniform is chosen so that the colour button appears in the pictures too.
  app.session().project.crowd.clothes = project::ClothesMode::Uniform;
  h->frame();
  h->frame();
  const std::filesystem::path out(::testing::TempDir());
  // Only the success of taking the picture is checked; the image is left in the test's temporary
  // folder and compared with nothing.
  EXPECT_TRUE(h->shot(out / "audience_tab.png"));
  app.documents().set_language("en");
  h->frame();
  h->frame();
  EXPECT_TRUE(h->shot(out / "audience_tab_en.png"));
  app.documents().set_language("vi");
}

}  // namespace
}  // namespace tarnis::app
