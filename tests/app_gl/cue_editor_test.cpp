// The cue editor drawn by the real App on the harness, in a window of the
// test's own over a song the test makes, with a silent song in the player
// so that the play position can be set: the add-cue row snaps to the beat,
// the grid keeps its rows in place while a time is edited and sorts them
// afterwards, and its buttons and menus act on the row they sit in.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/song_rules.hpp"
#include "app/songs_tab.hpp"
#include "app_gl/support/app_harness.hpp"
#include "app_gl/support/quick_render.hpp"
#include "audio/decoded_audio.hpp"
#include "i18n/i18n.hpp"
#include "support/gl/gl_test.hpp"

namespace tarnis::app {
namespace {

namespace cue = project::cue;

constexpr float kWindowHeight = 700.0f;

glm::vec2 centre(const ui::Rect& r) { return {0.5f * (r.x0 + r.x1), 0.5f * (r.y0 + r.y1)}; }

std::string indexed(std::string_view literal, std::size_t index) { return std::string(literal) + std::to_string(index); }

class CueEditorTest : public test::GlTest {
 protected:
  void SetUp() override {
    h_ = std::make_unique<test::AppHarness>(test::HarnessOptions{.height = kWindowHeight});
    if (!h_->ok()) {
      ADD_FAILURE() << h_->error();
      h_.reset();
      return;
    }
    App& app = h_->app();
    if (!h_->run_until([&] { return !app.documents().work().pending_load; }) || (app.session().model && !h_->run_until_loaded())) {
      ADD_FAILURE() << "the first document did not load";
      h_.reset();
      return;
    }
    test::use_quick_render(app);
    app.panels().panels_visible = false;  // no second copy of the editor in the Songs tab

    audio::DecodedAudio silence;
    silence.rate = 8000;
    silence.samples.assign(2 * 8000 * 30, 0.0f);
    app.session().player.load(silence);

    song_.path = "/show/songs/click.wav";
    song_.title = "click";
    song_.duration = 30.0f;
    song_.bpm = 120.0f;
    song_.offset = 0.1f;
    song_.analyzed = true;

    h_->extra_ui = [this] {
      ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
      ImGui::SetNextWindowSize(ImVec2(520.0f, kWindowHeight));
      constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove |
                                          ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoSavedSettings;
      if (ImGui::Begin("cue_editor_under_test", nullptr, kFlags)) h_->app().songs_tab().cue_editor(song_);
      ImGui::End();
    };
    h_->frame();
  }
  void TearDown() override { i18n::set_language("vi"); }

  audio::Player& player() { return h_->app().session().player; }

  const ui::RecordedItem* find_id(const std::string& id) { return h_->recorder().find_id(id); }

  bool click_id(const std::string& id) {
    const ui::RecordedItem* item = find_id(id);
    EXPECT_NE(item, nullptr) << id;
    return item != nullptr && h_->click_at(centre(item->rect));
  }

  // Types into the time field of `row` the way a user does: a double click
  // turns it into a text field with its text selected, then Enter.
  void type_time(std::size_t row, std::string_view text) {
    const ui::RecordedItem* field = find_id(indexed("cue_t", row));
    ASSERT_NE(field, nullptr) << row;
    h_->double_click_at(centre(field->rect));
    h_->type(text);
    h_->frame();
    h_->press_enter();
    h_->frame();
  }

  std::vector<float> times() const {
    std::vector<float> out;
    for (const project::Cue& c : song_.cues) out.push_back(c.t);
    return out;
  }

  std::unique_ptr<test::AppHarness> h_;
  project::SongShow song_;
};

TEST_F(CueEditorTest, AddedCueTakesTheChosenActionOnTheNearestBeat) {
  ASSERT_TRUE(h_);
  player().seek(10.33);
  h_->frame();
  EXPECT_TRUE(h_->recorder().drew("Đèn tự đổi kiểu")) << "the first action is chosen at the start";

  ASSERT_TRUE(click_id("cue_new"));
  h_->frame();  // the open menu lays its entries out
  ASSERT_TRUE(h_->click("Kiểu: Ballyhoo"));
  EXPECT_EQ(h_->app().songs_tab().state().new_cue_choice, 5u);
  ASSERT_TRUE(h_->click("+ Cue tại đây"));
  ASSERT_EQ(song_.cues.size(), 1u);
  EXPECT_NEAR(song_.cues[0].t, 10.1f, 1e-5f);
  EXPECT_EQ(song_.cues[0].action, project::CueAction(cue::Look{4}));

  // Before the first downbeat the beat is kept at 0; the list stays sorted.
  song_.offset = 0.3f;
  player().seek(0.0);
  h_->frame();
  ASSERT_TRUE(h_->click("+ Cue tại đây"));
  EXPECT_EQ(times(), (std::vector<float>{0.0f, 10.1f}));

  // A choice past the list is taken back to the last action.
  h_->app().songs_tab().state().new_cue_choice = 500;
  h_->frame();
  EXPECT_EQ(h_->app().songs_tab().state().new_cue_choice, 32u);
}

TEST_F(CueEditorTest, DraggedTimeKeepsTheRowsUntilReleaseThenSorts) {
  ASSERT_TRUE(h_);
  song_.cues = {{5.0f, cue::Look{0}}, {10.0f, cue::Look{1}}};
  h_->frame();
  const ui::RecordedItem* field = find_id("cue_t0");
  ASSERT_NE(field, nullptr);
  const glm::vec2 from = centre(field->rect);

  h_->move_to(from);
  h_->frame();
  h_->hold_button(0, true);
  h_->frame();
  // 0.02 s per point: 400 points take the first cue well past the second.
  for (int step = 1; step <= 10; ++step) {
    h_->move_to({from.x + 40.0f * static_cast<float>(step), from.y});
    h_->frame();
  }
  ASSERT_GT(song_.cues[0].t, 10.0f) << "the drag moved the first cue";
  EXPECT_EQ(song_.cues[0].action, project::CueAction(cue::Look{0})) << "no reordering while dragging";
  ASSERT_NE(find_id("cue0"), nullptr);
  EXPECT_EQ(find_id("cue0")->shown, "Kiểu: Xòe quạt") << "the dragged row stays first";

  h_->hold_button(0, false);
  h_->frame();
  ASSERT_EQ(song_.cues.size(), 2u);
  EXPECT_EQ(song_.cues[0].action, project::CueAction(cue::Look{1}));
  EXPECT_EQ(song_.cues[1].action, project::CueAction(cue::Look{0}));
  EXPECT_GT(song_.cues[1].t, 10.0f);
}

TEST_F(CueEditorTest, TypedTimeSortsAndStaysWithinTheSong) {
  ASSERT_TRUE(h_);
  struct Case {
    const char* typed;
    std::vector<float> want;  // times after the edit, in list order
  };
  const Case cases[] = {
      {"12", {10.0f, 12.0f}},
      {"-3", {0.0f, 10.0f}},
      {"99", {10.0f, 30.0f}},  // the song is 30 s long
      {"1e39", {10.0f, 30.0f}},  // reads as infinity
  };
  for (const Case& c : cases) {
    song_.cues = {{5.0f, cue::Look{0}}, {10.0f, cue::Look{1}}};
    h_->frame();
    type_time(0, c.typed);
    EXPECT_EQ(times(), c.want) << c.typed;
  }
}

TEST_F(CueEditorTest, RowButtonsAndMenusActOnTheirRow) {
  ASSERT_TRUE(h_);
  song_.cues = {{0.2f, cue::Level{-0.0f}}, {4.0f, cue::Haze{0.5f}}, {10.0f, cue::Look{3}}};
  player().seek(20.0);
  h_->frame();

  // Jumps land half a second before the cue, never before the start.
  ASSERT_TRUE(click_id("cue_go2"));
  EXPECT_NEAR(player().position(), 9.5, 1e-6);
  ASSERT_TRUE(click_id("cue_go0"));
  EXPECT_EQ(player().position(), 0.0);

  // A Haze cue shows its own label; its menu has no entry selected.
  EXPECT_EQ(find_id("cue1")->shown, "Khói 50%");
  ASSERT_TRUE(click_id("cue1"));
  h_->frame();
  bool any_selected = false;
  for (const ui::RecordedItem& item : h_->recorder().items)
    if (item.id.starts_with("cue1/")) any_selected |= item.selected;
  EXPECT_NE(find_id("cue1/0"), nullptr) << "the menu is open";
  EXPECT_FALSE(any_selected);
  ASSERT_TRUE(h_->click("Kiểu: Sóng lượn"));
  EXPECT_EQ(song_.cues[1].action, project::CueAction(cue::Look{2}));

  // −0 is the blackout the menu offers: picking it again keeps the cue as
  // it was, sign and all.
  ASSERT_TRUE(click_id("cue0"));
  h_->frame();
  const ui::RecordedItem* blackout = find_id("cue0/24");
  ASSERT_NE(blackout, nullptr);
  EXPECT_TRUE(blackout->selected);
  ASSERT_TRUE(h_->click_at(centre(blackout->rect)));
  ASSERT_TRUE(std::holds_alternative<cue::Level>(song_.cues[0].action));
  EXPECT_TRUE(std::signbit(std::get<cue::Level>(song_.cues[0].action).factor));

  ASSERT_TRUE(click_id("cue_del1"));
  EXPECT_EQ(times(), (std::vector<float>{0.2f, 10.0f}));
}

TEST_F(CueEditorTest, LongListDrawsOnlyTheRowsInView) {
  ASSERT_TRUE(h_);
  const std::vector<project::CueAction> choices = cue_action_choices();
  for (std::size_t i = 0; i < 500; ++i)
    song_.cues.push_back({0.5f * static_cast<float>(i), choices[i % choices.size()]});
  song_.cues[3].action = cue::Haze{0.35f};
  song_.duration = 250.0f;
  h_->frame();
  h_->frame();
  std::size_t rows = 0;
  for (const ui::RecordedItem& item : h_->recorder().items)
    if (item.id.starts_with("cue_t")) ++rows;
  EXPECT_GT(rows, 5u);
  EXPECT_LT(rows, 100u) << "the grid submits the rows in view, not all 500";
  EXPECT_NE(find_id("cue_t0"), nullptr);
  EXPECT_EQ(find_id("cue_t499"), nullptr);

  const std::filesystem::path png = std::filesystem::path(::testing::TempDir()) / "cue_editor_grid.png";
  ASSERT_TRUE(h_->shot(png));
  std::cout << "cue grid shot: " << png << '\n';
}

}  // namespace
}  // namespace tarnis::app
