// The Audience tab's performers section driven through the headless App on
// the sample stage, drawn in a window of its own: entering and leaving the
// hand-placed list, the list's edits, placing with the mouse, which rows
// start open, and a long list laid out as if every row were drawn.
#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/audience_tab.hpp"
#include "app_gl/support/app_harness.hpp"
#include "app_gl/support/quick_render.hpp"
#include "performers/placement.hpp"
#include "performers/stage_area.hpp"
#include "support/gl/gl_test.hpp"

namespace tarnis::app {
namespace {

constexpr std::string_view kEach = "✏ Xếp từng người (kéo vị trí, đổi động tác)";
constexpr std::string_view kAdd = "➕ Thêm người";
constexpr std::string_view kAuto = "↺ Xếp tự động";
constexpr std::string_view kPlace = "🖱 Đặt bằng chuột";
constexpr std::string_view kPlacingHint = "🖱 Bấm lên sân khấu trong khung 3D để đặt người đang chọn · Esc: thôi";

project::Performer person(bool singer, float x) {
  project::Performer p;
  p.singer = singer;
  p.female = true;
  p.dress = true;
  p.x = x;
  p.d = 2.0f;
  p.turn = -20.0f;
  p.gesture = singer ? project::Gesture::Sing : project::Gesture::Wave;
  p.shirt = {0.8f, 0.2f, 0.1f};
  p.pants = {0.1f, 0.1f, 0.6f};
  p.height = 1.05f;
  p.walk = 2.5f;
  return p;
}

class PerformersSectionTest : public test::GlTest {
 protected:

  void SetUp() override {
    GlTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    h_ = test::load_sample_stage({.width = 1280.0f, .height = 900.0f});
    ASSERT_TRUE(h_);
    // Another tab, so that only this window draws the section.
    h_->app().show_tab(LeftTab::Cameras);
    h_->extra_ui = [this] {
      ImGui::SetNextWindowPos(ImVec2(640.0f, 30.0f));
      ImGui::SetNextWindowSize(ImVec2(600.0f, 840.0f));
      ImGui::Begin("performers", nullptr, ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove);
      bool changed = false;
      if (scroll_to_) ImGui::SetScrollY(*scroll_to_);
      scroll_to_.reset();
      scroll_y_ = ImGui::GetScrollY();
      h_->app().audience_tab().performers_section(changed);
      if (changed) ++changed_frames_;
      ImGui::End();
    };
    h_->frame();
  }

  App& app() { return h_->app(); }
  project::PerformerSettings& settings() { return app().session().project.performers; }

  // The `n`-th item (from 0) of the last frame showing `shown` in the
  // section, which is drawn after the App's own panels (they have items of
  // the same texts, some hidden under the section's window).
  const ui::RecordedItem* nth(std::string_view shown, std::size_t n) {
    const std::vector<ui::RecordedItem>& items = h_->recorder().items;
    auto it = std::find_if(items.begin(), items.end(), [](const ui::RecordedItem& i) { return i.id == "perf_enabled"; });
    for (; it != items.end(); ++it) {
      if (it->shown != shown) continue;
      if (n == 0) return &*it;
      --n;
    }
    return nullptr;
  }
  // Aims in a fresh frame: the last click may have moved the rows (the
  // placing hint comes and goes).
  bool click_nth(std::string_view shown, std::size_t n) {
    h_->frame();
    const ui::RecordedItem* item = nth(shown, n);
    if (item == nullptr) return false;
    return h_->click_at({(item->rect.x0 + item->rect.x1) * 0.5f, (item->rect.y0 + item->rect.y1) * 0.5f});
  }
  // The list is set straight in the project; the next frame shows it.
  void show_list(std::vector<project::Performer> custom) {
    settings().custom = std::move(custom);
    h_->frame();
    changed_frames_ = 0;
  }
  const ui::RecordedItem* singers() { return h_->recorder().find_id("perf_singers"); }
  bool row_open(std::size_t index) { return h_->recorder().find_id("gest" + std::to_string(index)) != nullptr; }

  std::unique_ptr<test::AppHarness> h_;
  int changed_frames_ = 0;
  std::optional<float> scroll_to_;  // the section's window scrolls there
  float scroll_y_ = 0.0f;            // its scroll in the last frame
};

TEST_F(PerformersSectionTest, EachPersonTurnsTheAutomaticLayoutIntoTheListAndAutomaticEmptiesIt) {
  ASSERT_TRUE(app().session().scene->stage) << "the sample stage has no deck";
  const performers::StageArea& deck = *app().session().scene->stage;
  ASSERT_TRUE(settings().custom.empty());
  ASSERT_NE(singers(), nullptr);
  EXPECT_TRUE(singers()->enabled);
  changed_frames_ = 0;
  EXPECT_TRUE(h_->shot(std::filesystem::path(::testing::TempDir()) / "performers_automatic.png"));

  ASSERT_TRUE(h_->click(kEach));
  EXPECT_EQ(settings().custom, performers::positions_for(settings(), deck));
  EXPECT_EQ(changed_frames_, 1);
  h_->frame();
  EXPECT_EQ(h_->item(kEach), nullptr);
  EXPECT_FALSE(singers()->enabled) << "the counts rest in hand mode";

  // Placing armed on a row, then the automatic layout: list gone, placing off.
  show_list({person(true, 0.0f)});
  ASSERT_TRUE(h_->click(kPlace));
  ASSERT_TRUE(app().view().placing_performer);
  ASSERT_TRUE(h_->click(kAuto));
  EXPECT_TRUE(settings().custom.empty());
  EXPECT_FALSE(app().view().placing_performer);
  EXPECT_EQ(changed_frames_, 1);
  h_->frame();
  EXPECT_NE(h_->item(kEach), nullptr);
  EXPECT_TRUE(singers()->enabled);

  // Hidden performers: neither list nor button, the counts disabled, the
  // deck still reported.
  settings().enabled = false;
  show_list({person(true, 0.0f)});
  EXPECT_EQ(h_->item(kAdd), nullptr);
  EXPECT_EQ(h_->item(kEach), nullptr);
  EXPECT_FALSE(singers()->enabled);
  const std::string deck_text = "Sàn sân khấu tìm thấy ở cao độ ";
  bool deck_shown = false;
  for (const std::string& text : h_->recorder().texts) deck_shown = deck_shown || text.starts_with(deck_text);
  EXPECT_TRUE(deck_shown);
}

TEST_F(PerformersSectionTest, AddAfterASingerGivesADancerFurtherAcrossWithTheRestCopied) {
  show_list({person(false, -3.0f), person(true, 1.0f)});
  ASSERT_TRUE(h_->click(kAdd));
  ASSERT_EQ(settings().custom.size(), 3u);
  project::Performer expected = person(true, 1.0f);
  expected.singer = false;
  expected.x += 1.2f;
  EXPECT_EQ(settings().custom[2], expected);
  EXPECT_EQ(changed_frames_, 1);
  h_->frame();
  EXPECT_NE(h_->item("💃 Vũ công #3 · Hát (cầm mic)"), nullptr);
}

TEST_F(PerformersSectionTest, DeletingAnyRowEndsPlacing) {
  // Row 2 is being placed; delete it, or another row.
  for (const std::size_t deleted : {std::size_t{2}, std::size_t{0}}) {
    show_list({person(true, 0.0f), person(false, 1.0f), person(false, 2.0f)});
    ASSERT_TRUE(click_nth(kPlace, 2));
    ASSERT_TRUE(app().view().placing_performer);
    ASSERT_EQ(app().view().placing_index, 2u);
    ASSERT_TRUE(click_nth("🗑", deleted));
    EXPECT_FALSE(app().view().placing_performer) << deleted;
    ASSERT_EQ(settings().custom.size(), 2u);
    EXPECT_EQ(settings().custom[0].x, deleted == 0 ? 1.0f : 0.0f);
    EXPECT_EQ(changed_frames_, 1) << deleted;
  }
  // The last row gone: automatic mode again.
  show_list({person(true, 0.0f)});
  ASSERT_TRUE(click_nth("🗑", 0));
  EXPECT_TRUE(settings().custom.empty());
  h_->frame();
  EXPECT_NE(h_->item(kEach), nullptr);
}

TEST_F(PerformersSectionTest, ThreeRowsStartOpenFourStartClosed) {
  show_list({person(true, 0.0f), person(false, 1.0f), person(false, 2.0f)});
  for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(row_open(i)) << i;
  show_list({person(true, 0.0f), person(false, 1.0f), person(false, 2.0f), person(false, 3.0f)});
  for (std::size_t i = 0; i < 4; ++i) EXPECT_FALSE(row_open(i)) << i;
  // A closed row opens on a click, and keeps its state when the list grows.
  ASSERT_TRUE(h_->click("💃 Vũ công #2 · Vẫy tay"));
  EXPECT_TRUE(row_open(1));
  settings().custom.push_back(person(false, 4.0f));
  h_->frame();
  EXPECT_TRUE(row_open(1));
  EXPECT_FALSE(row_open(4));
}

TEST_F(PerformersSectionTest, SwitchingToAManHidesTheDressAndKeepsIt) {
  show_list({person(true, 0.0f)});
  ASSERT_NE(nth("váy", 0), nullptr);
  ASSERT_TRUE(click_nth("Nam", 0));
  EXPECT_FALSE(settings().custom[0].female);
  EXPECT_TRUE(settings().custom[0].dress);
  EXPECT_EQ(changed_frames_, 1);
  h_->frame();
  EXPECT_EQ(nth("váy", 0), nullptr);
  ASSERT_TRUE(click_nth("Nữ", 0));
  EXPECT_TRUE(settings().custom[0].dress);
  EXPECT_NE(nth("váy", 0), nullptr);
}

TEST_F(PerformersSectionTest, GestureComboShowsItsOwnTextAndChangesTheGesture) {
  show_list({person(true, 0.0f)});
  ASSERT_TRUE(h_->click("Động tác: Hát (cầm mic)"));
  h_->frame();  // the popup's entries are laid out
  ASSERT_TRUE(h_->click("Chỉ tay ra khán giả"));
  EXPECT_EQ(settings().custom[0].gesture, project::Gesture::Point);
  EXPECT_EQ(changed_frames_, 1);
  h_->frame();
  EXPECT_NE(h_->item("🎤 Ca sĩ #1 · Chỉ tay ra khán giả"), nullptr);
}

TEST_F(PerformersSectionTest, PlacingWithTheMouseRebuildsNothing) {
  show_list({person(true, 0.0f), person(false, 1.0f)});
  const bool rebuild_before = app().documents().work().rebuild_requested;
  ASSERT_TRUE(click_nth(kPlace, 1));
  EXPECT_TRUE(app().view().placing_performer);
  EXPECT_EQ(app().view().placing_index, 1u);
  h_->frame();
  EXPECT_TRUE(nth(kPlace, 1)->selected);
  EXPECT_FALSE(nth(kPlace, 0)->selected);
  EXPECT_TRUE(h_->recorder().drew(kPlacingHint));
  EXPECT_TRUE(h_->shot(std::filesystem::path(::testing::TempDir()) / "performers_hand_mode.png"));

  ASSERT_TRUE(click_nth(kPlace, 1));
  EXPECT_FALSE(app().view().placing_performer);
  EXPECT_EQ(changed_frames_, 0);
  EXPECT_EQ(app().documents().work().rebuild_requested, rebuild_before);
  h_->frame();
  EXPECT_FALSE(h_->recorder().drew(kPlacingHint));
}

TEST_F(PerformersSectionTest, ValuesFromAFileAreShownAsReadAndNeverWrittenBack) {
  const float inf = std::numeric_limits<float>::infinity();
  project::Performer odd = person(true, std::numeric_limits<float>::quiet_NaN());
  odd.shirt = {std::numeric_limits<float>::quiet_NaN(), 5.0f, -1.0f};
  odd.height = inf;
  odd.walk = -inf;
  odd.gesture = static_cast<project::Gesture>(200);
  settings().singers = 4'000'000'000u;
  settings().dancer_mix = 9;
  settings().singer_color = {inf, -inf, 2.0f};
  show_list({odd});
  h_->frame();
  EXPECT_EQ(changed_frames_, 0);
  const project::Performer& kept = settings().custom.at(0);
  EXPECT_TRUE(std::isnan(kept.x));
  EXPECT_TRUE(std::isnan(kept.shirt[0]));
  EXPECT_EQ(kept.shirt[1], 5.0f);
  EXPECT_EQ(kept.shirt[2], -1.0f);
  EXPECT_EQ(kept.height, inf);
  EXPECT_EQ(kept.walk, -inf);
  EXPECT_EQ(settings().singers, 4'000'000'000u);
  EXPECT_EQ(settings().dancer_mix, 9u);
  EXPECT_EQ(settings().singer_color[0], inf);
  EXPECT_EQ(settings().singer_color[2], 2.0f);
  EXPECT_NE(h_->item("🎤 Ca sĩ #1 · "), nullptr) << "an unknown gesture has no label";

  // Automatic mode: the counts slider at its end, the value kept.
  settings().custom.clear();
  h_->frame();
  EXPECT_EQ(settings().singers, 4'000'000'000u);
  EXPECT_EQ(changed_frames_, 0);
}

// The section's row headers of the last frame, in drawing order.
std::vector<const ui::RecordedItem*> row_headers(const ui::Recorder& recorder) {
  std::vector<const ui::RecordedItem*> headers;
  for (const ui::RecordedItem& item : recorder.items)
    if (item.kind == ui::ItemKind::Header && item.id.starts_with("perf")) headers.push_back(&item);
  return headers;
}

TEST_F(PerformersSectionTest, LongListDrawsOnlyVisibleRowsInTheirPlaces) {
  // The items after the list stand where they would if every closed row
  // were drawn: each row takes the height of the first one.
  for (const std::size_t count : {std::size_t{6}, std::size_t{10000}}) {
    show_list(std::vector<project::Performer>(count, person(false, 0.0f)));
    const std::vector<const ui::RecordedItem*> headers = row_headers(h_->recorder());
    ASSERT_GE(headers.size(), 2u) << count;
    EXPECT_LT(headers.size(), 100u) << count;
    const float row = headers[1]->rect.y0 - headers[0]->rect.y0;
    const ui::RecordedItem* after = singers();
    ASSERT_NE(after, nullptr);
    // The "✏" button is not offered in hand mode: the counts follow the list.
    EXPECT_NEAR(after->rect.y0 - headers[0]->rect.y0, row * static_cast<float>(count), 0.5f) << count;
  }

  // An open row keeps its whole height once scrolled out of sight.
  const float first_top = row_headers(h_->recorder())[0]->rect.y0;
  const float closed_row = row_headers(h_->recorder())[1]->rect.y0 - first_top;
  ASSERT_TRUE(h_->click("💃 Vũ công #1 · Vẫy tay"));
  h_->frame();
  const float open_row = row_headers(h_->recorder())[1]->rect.y0 - first_top;
  ASSERT_GT(open_row, 2.0f * closed_row);
  scroll_to_ = 5000.0f * closed_row;
  h_->frame();
  h_->frame();
  ASSERT_GT(scroll_y_, 0.0f);
  // The open row is still drawn; the closed ones shown next are the
  // visible ones, placed below its whole height.
  const std::vector<const ui::RecordedItem*> headers = row_headers(h_->recorder());
  ASSERT_GE(headers.size(), 2u);
  ASSERT_EQ(headers[0]->id, "perf0");
  const std::size_t shown_first = std::stoul(headers[1]->id.substr(4));
  EXPECT_GT(shown_first, 1000u);
  EXPECT_NEAR(headers[1]->rect.y0,
              first_top - scroll_y_ + open_row + closed_row * static_cast<float>(shown_first - 1), 0.5f);
}

}  // namespace
}  // namespace tarnis::app
