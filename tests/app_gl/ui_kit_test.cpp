// The panels' widget wrappers driven through the harness as a user would:
// names from files show verbatim, and the harness clicks, drags and types
// into controls found by their shown text.
#include <gtest/gtest.h>
#include <imgui.h>
#include <stb_image.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/ui.hpp"
#include "app_gl/support/app_harness.hpp"
#include "support/gl/gl_test.hpp"

namespace tarnis::app {
namespace {

using test::AppHarness;

// "%" would be read by a format, "##" cuts ImGui's labels, and the name
// ends in an invalid and a truncated UTF-8 sequence.
const std::string kOddName = "50%d ##x \xff\xfe tail \xe2\x82";

// A PNG the harness wrote, read back.
struct Png {
  int width = 0;
  int height = 0;
  std::vector<stbi_uc> rgba;

  static Png load(const std::filesystem::path& path) {
    Png png;
    int channels = 0;
    stbi_uc* px = stbi_load(path.c_str(), &png.width, &png.height, &channels, 4);
    if (px != nullptr) png.rgba.assign(px, px + static_cast<std::ptrdiff_t>(png.width) * png.height * 4);
    stbi_image_free(px);
    return png;
  }
  // Pixels brighter than `level` in every channel within [x0, x1) × [y0, y1).
  int bright(float x0, float y0, float x1, float y1, int level) const {
    int count = 0;
    for (int y = std::max(0, static_cast<int>(y0)); y < std::min(height, static_cast<int>(y1)); ++y)
      for (int x = std::max(0, static_cast<int>(x0)); x < std::min(width, static_cast<int>(x1)); ++x) {
        const stbi_uc* p = &rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                  static_cast<std::size_t>(x)) * 4];
        if (p[0] > level && p[1] > level && p[2] > level) ++count;
      }
    return count;
  }
};

class UiKitTest : public test::GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    h_ = std::make_unique<AppHarness>(test::HarnessOptions{.width = 640.0f, .height = 400.0f});
    ASSERT_TRUE(h_->ok()) << h_->error();
  }

  // From now on every frame draws `body` in a window of its own, on top.
  void show(std::function<void()> body) {
    h_->extra_ui = [body = std::move(body)] {
      ImGui::SetNextWindowPos(ImVec2(40.0f, 40.0f));
      ImGui::SetNextWindowSize(ImVec2(560.0f, 320.0f));
      ImGui::Begin("kit", nullptr, ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove);
      body();
      ImGui::End();
    };
    h_->frame();
  }

  static glm::vec2 centre(const ui::RecordedItem& item) {
    return {0.5f * (item.rect.x0 + item.rect.x1), 0.5f * (item.rect.y0 + item.rect.y1)};
  }

  std::unique_ptr<AppHarness> h_;
};

TEST_F(UiKitTest, OddNamesShowVerbatimAndClickByTheirText) {
  int pressed = 0;
  float whole_width = 0.0f;  // of every character, none read as format or cut
  show([&] {
    whole_width = ImGui::CalcTextSize(kOddName.data(), kOddName.data() + kOddName.size(), false).x;
    if (ui::button(kOddName, "odd")) ++pressed;
    ui::text(kOddName);
    ui::strong(kOddName);
    ui::selectable(kOddName, "row", false);
  });
  const ui::Recorder& rec = h_->recorder();
  for (const ui::ItemKind kind : {ui::ItemKind::Button, ui::ItemKind::Text, ui::ItemKind::Selectable})
    EXPECT_NE(rec.find(kOddName, kind), nullptr) << static_cast<int>(kind);
  EXPECT_TRUE(rec.drew(kOddName));
  const ui::RecordedItem* text = rec.find(kOddName, ui::ItemKind::Text);
  ASSERT_NE(text, nullptr);
  EXPECT_FLOAT_EQ(text->rect.x1 - text->rect.x0, whole_width);
  const ui::RecordedItem* button = h_->item(kOddName);
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->kind, ui::ItemKind::Button);
  EXPECT_EQ(button->id, "odd");

  // A label cut at "##" would leave the button's right part bare: the text
  // past it ("x ... tail") lights pixels there.
  const std::filesystem::path file = std::filesystem::path(::testing::TempDir()) / "ui_kit_odd.png";
  ASSERT_TRUE(h_->shot(file));
  const Png png = Png::load(file);
  const ui::Rect& r = button->rect;
  EXPECT_GT(png.bright(r.x0 + 0.6f * (r.x1 - r.x0), r.y0, r.x1, r.y1, 200), 10)
      << "the text after \"##\" is drawn; picture: " << file;

  EXPECT_TRUE(h_->click(kOddName));
  EXPECT_EQ(pressed, 1);
}

TEST_F(UiKitTest, DragMovesTheValueAndReportsTheRelease) {
  float value = 2.0f;
  bool released = false;
  show([&] {
    ui::drag_float("Độ cao", "height", value, 0.01f, -100.0f, 100.0f);
    released = released || ui::released_after_edit();
  });
  const ui::RecordedItem* drag = h_->item("Độ cao");
  ASSERT_NE(drag, nullptr);
  EXPECT_EQ(drag->kind, ui::ItemKind::Drag);
  const glm::vec2 from = centre(*drag);
  ASSERT_TRUE(h_->drag(from, from + glm::vec2(100.0f, 0.0f)));
  EXPECT_NEAR(value, 3.0f, 0.011f);  // 100 points at 0.01 per point
  EXPECT_TRUE(released);
}

// ImGui's number fields drop letters typed into them: every kind of them
// says so under the field and keeps its value, a number typed next still
// goes in, and the note leaves after a few seconds.
TEST_F(UiKitTest, LettersTypedIntoANumberFieldAreRefusedAloud) {
  enum class Kind { Drag, NumberDrag, Slider, WholeSlider };
  float value = 2.0f;
  int whole = 2;
  Kind kind = Kind::Drag;
  show([&] {
    switch (kind) {
      case Kind::Drag: ui::drag_float("Độ cao", "field", value, 0.01f, -100.0f, 100.0f); break;
      case Kind::NumberDrag: ui::number_drag("Độ cao", "field", value, 0.01f, -100.0f, 100.0f, "%.2f"); break;
      case Kind::Slider: ui::slider_float("Độ cao", "field", value, -100.0f, 100.0f); break;
      case Kind::WholeSlider: ui::slider_int("Độ cao", "field", whole, -100, 100); break;
    }
  });
  const std::string note = "Không nhận “ab,c”: ô này chỉ nhận số";
  for (const Kind k : {Kind::Drag, Kind::NumberDrag, Kind::Slider, Kind::WholeSlider}) {
    SCOPED_TRACE(static_cast<int>(k));
    kind = k;
    value = 2.0f;
    whole = 2;
    h_->frame();
    const ui::RecordedItem* field = h_->recorder().find_id("field");
    ASSERT_NE(field, nullptr);
    const ui::Rect rect = field->rect;
    // Ctrl+click types into any of them.
    h_->hold_modifiers(true, false);
    ASSERT_TRUE(h_->click_at(centre(*field)));
    h_->hold_modifiers(false, false);
    h_->type("ab,");
    h_->frame();
    h_->type("c");
    h_->frame();
    EXPECT_TRUE(h_->recorder().drew(note)) << "every letter dropped is quoted";
    EXPECT_EQ(value, 2.0f);
    EXPECT_EQ(whole, 2);
    const ui::RecordedItem* now = h_->recorder().find_id("field");
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now->rect.y1, rect.y1) << "the note moves nothing";

    h_->type("7");
    h_->frame();
    h_->press_enter();
    EXPECT_EQ(k == Kind::WholeSlider ? static_cast<float>(whole) : value, 7.0f);
    h_->advance(5.0);
    h_->frame();
    h_->frame();
    EXPECT_FALSE(h_->recorder().drew(note));
  }
}

TEST_F(UiKitTest, TypingFillsTheStringAndEnterLetsGo) {
  std::string name;
  bool active = false;
  show([&] {
    ui::text_field("Tên góc", "viewname", name);
    active = ImGui::IsItemActive();
  });
  // Longer than the string's own small buffer: the field grows it.
  const std::string typed = "Góc nhìn từ ban công tầng hai, phía trái";
  ASSERT_TRUE(h_->type_into("Tên góc", typed));
  EXPECT_EQ(name, typed);
  EXPECT_TRUE(active) << "the field keeps the keyboard";
  h_->press_key(ImGuiKey_Backspace);
  h_->frame();
  h_->frame();
  EXPECT_EQ(name, typed.substr(0, typed.size() - 1));
  h_->press_enter();
  EXPECT_FALSE(active);
  EXPECT_FALSE(h_->type_into("không có", "x"));
}

// ImGui (16-bit characters, text up to a NUL) cannot hold every byte of a
// name from a file: the field leaves such a name alone until the user edits
// it, and then keeps all of the edit, with U+FFFD where ImGui showed it.
TEST_F(UiKitTest, NamesImGuiCannotHoldStayWholeUntilEditedAndThenTakeTheEdit) {
  struct Case {
    std::string start;
    std::string edited;
  };
  const Case cases[] = {
      {"\xff\xfe", "\uFFFD\uFFFDab"},
      {"G\xc3\xb3" "c \xf0\x9f\x92\xa1 x", "G\xc3\xb3" "c \uFFFD xab"},  // a character past U+FFFF
      {std::string("a\0b", 3), "a\uFFFDbab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.edited);
    std::string name = c.start;
    show([&] { ui::text_field("Tên", "name", name); });
    h_->frame();
    EXPECT_EQ(name, c.start) << "untouched while only shown";
    ASSERT_TRUE(h_->type_into("Tên", "a"));
    h_->type("b");
    h_->frame();
    EXPECT_EQ(name, c.edited);
    h_->press_enter();
  }
}

TEST_F(UiKitTest, HoverTextShowsOnlyOverItsItemDisabledOrNot) {
  int pressed = 0;
  show([&] {
    if (ui::button("Lưu", "save", /*enabled=*/false)) ++pressed;
    ui::hover_text("Chưa có gì để lưu");
    ui::text("xa");
  });
  const ui::RecordedItem* save = h_->item("Lưu");
  ASSERT_NE(save, nullptr);
  EXPECT_FALSE(save->enabled);
  EXPECT_FALSE(h_->recorder().drew("Chưa có gì để lưu"));
  h_->move_to(centre(*save));
  h_->frame();
  EXPECT_TRUE(h_->recorder().drew("Chưa có gì để lưu"));
  h_->move_to(centre(*h_->item("xa")));
  h_->frame();
  EXPECT_FALSE(h_->recorder().drew("Chưa có gì để lưu"));

  ASSERT_TRUE(h_->click("Lưu"));
  EXPECT_EQ(pressed, 0) << "a disabled button does not press";
}

// Each control answers a click on its shown text as ImGui's own would.
TEST_F(UiKitTest, ControlsAnswerClicksOnTheirText) {
  bool on = false;
  std::size_t chosen = 0;
  const std::vector<std::string> entries = {"Góc 1", "##Góc 2", "Góc 3"};
  bool open = false;
  int row = -1;
  show([&] {
    ui::checkbox("Hiện lưới sàn sân khấu", "grid", on);
    ui::combo("Góc", "views", chosen, entries);
    open = ui::collapsing_header("Ống kính", "lens", false);
    for (int i = 0; i < 2; ++i) {
      const ui::IdScope scope("row", static_cast<std::size_t>(i));
      if (ui::selectable(i == 0 ? "một" : "hai", "pick", row == i)) row = i;
    }
  });
  const ui::RecordedItem* box = h_->item("Hiện lưới sàn sân khấu");
  ASSERT_NE(box, nullptr);
  // The label's far end, well right of the square.
  ASSERT_TRUE(h_->click_at({box->rect.x1 - 4.0f, centre(*box).y}));
  EXPECT_TRUE(on);
  EXPECT_TRUE(h_->item("Hiện lưới sàn sân khấu")->selected);

  EXPECT_TRUE(h_->recorder().drew("Góc 1")) << "the chosen entry shows in the closed combo";
  ASSERT_TRUE(h_->click("Góc"));
  ASSERT_TRUE(h_->click("##Góc 2"));
  EXPECT_EQ(chosen, 1u);
  h_->frame();
  EXPECT_TRUE(h_->recorder().drew("##Góc 2"));

  ASSERT_TRUE(h_->click("Ống kính"));
  EXPECT_TRUE(open);
  ASSERT_TRUE(h_->click("hai"));
  EXPECT_EQ(row, 1);
}

// A check box after another on its line, whose label has a word wider than
// the room left, starts a line of its own instead of breaking that word.
TEST_F(UiKitTest, ACheckBoxBesideAnotherMovesDownRatherThanBreakAWord) {
  bool a = false;
  bool b = false;
  const std::string first = "Hiện lưới sàn sân khấu và đường căn giữa của sân khấu chính";
  const std::string second = "Scheinwerferrichtungsanzeigenspiegelung an";
  show([&] {
    ui::checkbox(first, "a", a);
    ImGui::SameLine();
    ui::checkbox(second, "b", b);
  });
  const ui::RecordedItem* one = h_->item(first);
  const ui::RecordedItem* two = h_->item(second);
  ASSERT_NE(one, nullptr);
  ASSERT_NE(two, nullptr);
  ASSERT_LT(one->rect.y1 - one->rect.y0, 30.0f) << "the first label stays on one line";
  EXPECT_FLOAT_EQ(two->rect.x0, one->rect.x0);
  EXPECT_GE(two->rect.y0, one->rect.y1);
  EXPECT_FLOAT_EQ(two->rect.y1 - two->rect.y0, one->rect.y1 - one->rect.y0) << "one line, no word broken";
}

// A section title wider than its header ends in an ellipsis inside the
// window and shows whole on hover; a test may ask for every section open.
TEST_F(UiKitTest, ALongHeaderTitleEndsInAnEllipsisAndShowsWholeOnHover) {
  const std::string title =
      "Bild auf der LED-Fläche um X · Y · Z drehen, und dazu noch sehr viel mehr Text, als eine Kopfzeile dieses "
      "Fensters in ihrer ganzen Breite jemals fassen könnte";
  bool open = true;
  show([&] {
    open = ui::collapsing_header(title, "long", false);
    if (open) ui::text("innen");
  });
  const ui::RecordedItem* header = h_->item(title);
  ASSERT_NE(header, nullptr);
  EXPECT_FALSE(open);
  const auto drawn = std::find_if(h_->recorder().placed.begin(), h_->recorder().placed.end(),
                                  [](const ui::PlacedText& p) { return p.shown.starts_with("Bild auf"); });
  ASSERT_NE(drawn, h_->recorder().placed.end());
  EXPECT_TRUE(drawn->shown.ends_with("…")) << drawn->shown;
  EXPECT_LE(drawn->rect.x1, drawn->clip.x1 + 0.5f) << drawn->shown;
  EXPECT_LE(drawn->clip.x1, header->rect.x1);
  // The header is listed under its whole title; on hover a tooltip draws it.
  const auto written = [&] {
    const std::vector<std::string>& texts = h_->recorder().texts;
    return std::count(texts.begin(), texts.end(), title);
  };
  EXPECT_EQ(written(), 1);
  h_->move_to(centre(*header));
  h_->frame();
  EXPECT_EQ(written(), 2) << "the whole title on hover";

  h_->recorder().open_every_section = true;
  h_->frame();
  h_->frame();
  EXPECT_TRUE(open);
  EXPECT_TRUE(h_->recorder().drew("innen"));
}

// A drop-down too narrow for its closed text ends it in an ellipsis at a
// letter, inside the frame left of the arrow, instead of cutting a word
// through; a text that fits is drawn whole. Both kinds of drop-down.
TEST_F(UiKitTest, ANarrowDropDownEndsItsTextInAnEllipsis) {
  const std::vector<std::string> entries = {"Testbild (je LED-Wand)", "Kurz"};
  std::size_t chosen = 0;
  show([&] {
    ImGui::SetNextItemWidth(110.0f);
    ui::combo("Quelle", "source", chosen, entries);
    if (ui::begin_combo("Hauptkomposition von der Bühne", "closed", 120.0f)) ui::end_combo();
    ImGui::SetNextItemWidth(200.0f);
    std::size_t other = 1;
    ui::combo("Zweite", "second", other, entries);
  });
  for (const std::string_view prefix : {"Testb", "Haupt"}) {
    const auto drawn = std::find_if(h_->recorder().placed.begin(), h_->recorder().placed.end(),
                                    [&](const ui::PlacedText& p) { return p.shown.starts_with(prefix); });
    ASSERT_NE(drawn, h_->recorder().placed.end()) << prefix;
    EXPECT_TRUE(drawn->shown.ends_with("…")) << drawn->shown;
    EXPECT_TRUE(drawn->shortened) << drawn->shown;
    EXPECT_LE(drawn->rect.x1, drawn->clip.x1 + 0.5f) << drawn->shown;
  }
  const auto kurz = std::find_if(h_->recorder().placed.begin(), h_->recorder().placed.end(),
                                 [](const ui::PlacedText& p) { return p.shown == "Kurz"; });
  ASSERT_NE(kurz, h_->recorder().placed.end());
  EXPECT_FALSE(kurz->shortened);
  // Both are listed under their whole texts, which the hover shows.
  EXPECT_NE(h_->item("Hauptkomposition von der Bühne"), nullptr);
  EXPECT_TRUE(h_->recorder().drew("Testbild (je LED-Wand)"));
}

TEST_F(UiKitTest, OnlyTheDoubleClickHelperDoubleClicks) {
  int doubles = 0;
  show([&] {
    if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) ++doubles;
  });
  // Two clicks in a row are two single clicks: a test clicking a field or
  // the view twice must not select a word or start a flight.
  ASSERT_TRUE(h_->click_at({300.0f, 200.0f}));
  ASSERT_TRUE(h_->click_at({300.0f, 200.0f}));
  EXPECT_EQ(doubles, 0);
  ASSERT_TRUE(h_->double_click_at({300.0f, 200.0f}));
  EXPECT_EQ(doubles, 1);
}

// Every wrapper once, kept as ui_kit.png to look at.
TEST_F(UiKitTest, ShotIsTheWindowsSizeWithTheWidgetsDrawn) {
  bool on = true;
  float fov = 45.0f;
  float height = 1.7f;
  int step = 15;
  std::size_t lens = 1;
  const std::vector<std::string> lenses = {"24 mm", "35 mm", "50 mm"};
  std::string name = "Ban công";
  show([&] {
    ui::strong("Góc nhìn");
    ui::weak("Kéo để xoay, cuộn để thu phóng");
    ui::checkbox("Bật", "on", on);
    ui::same_line();
    ui::button("Lưu góc", "save");
    ui::same_line();
    ui::selectable("Góc 1", "v1", true);
    ui::drag_float("Độ cao (m)", "height", height, 0.01f, 0.0f, 10.0f);
    ui::slider_float("Góc nhìn (°)", "fov", fov, 10.0f, 120.0f);
    ui::slider_int("Bước xoay", "step", step, 1, 90);
    ui::combo("Ống kính", "lens", lens, lenses);
    ui::text_field("Tên", "name", name);
    ui::separator();
    if (ui::collapsing_header("Góc đã lưu", "saved", true)) ui::wrapped("Chưa có góc nào được lưu.");
    ui::text_coloured("Đỏ", ui::Rgb{230, 60, 60});
  });
  const std::filesystem::path file = std::filesystem::path(::testing::TempDir()) / "ui_kit.png";
  ASSERT_TRUE(h_->shot(file));
  const Png png = Png::load(file);
  EXPECT_EQ(png.width, 640);
  EXPECT_EQ(png.height, 400);
  // Bright text inside the kit window, where the clear colour is dark.
  EXPECT_GT(png.bright(40, 40, 300, 120, 180), 50) << file;
}

}  // namespace
}  // namespace tarnis::app
