// The quick guide's sections in both source and English, its scrolling,
// and the licence file it points to beside the built program.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app_gl/support/app_harness.hpp"
#include "app_gl/support/quick_render.hpp"
#include "i18n/i18n.hpp"
#include "support/gl/gl_test.hpp"

namespace tarnis::app {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 17> kTitles{
    "1. Xuất comp từ Resolume",
    "2. Mở file SketchUp",
    "3. Gán vùng comp cho từng màn",
    "4. Nhiều comp từ nhiều máy",
    "5. Trình chiếu",
    "6. Đèn sân khấu",
    "7. Khán giả",
    "8. Map LED giống Resolume",
    "9. Hiệu ứng: pháo, CO2, lửa, kim tuyến, pháo hoa, LED matrix",
    "10. Set theo bài hát",
    "11. Ngôn ngữ, lưu tự động",
    "12. Sửa vật thể trong file SketchUp",
    "13. Người thật",
    "14. Xoay góc nhìn và hình trên LED theo trục X · Y · Z",
    "Chạy chung máy với Resolume",
    "Máy yếu?",
    "Bản quyền",
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool all_lines_are_points(std::string_view body) {
  std::size_t start = 0;
  while (start <= body.size()) {
    const std::size_t end = std::min(body.find('\n', start), body.size());
    if (!body.substr(start, end - start).starts_with("• ")) return false;
    start = end + 1;
  }
  return true;
}

class QuickGuideTest : public test::GlTest {
 protected:
  void TearDown() override {
    h_.reset();
    i18n::set_language("vi");
  }

  bool open() {
    h_ = test::load_sample_stage({.width = 1100.0f, .height = 760.0f});
    if (!h_) return false;
    h_->app().panels().window<QuickGuide>().open = true;
    h_->frame();
    h_->frame();
    return true;
  }
  // The guide's texts of the last frame, title and body in turn, from the
  // first title (as shown in the current language) on.
  std::vector<std::string> guide_texts() const {
    const auto& texts = h_->recorder().texts;
    const auto first = std::find(texts.begin(), texts.end(), i18n::tr(kTitles[0]));
    const auto count = std::min<std::ptrdiff_t>(std::distance(first, texts.end()), 2 * kTitles.size());
    return {first, first + count};
  }

  // Whether `shown` was drawn in the last frame at least partly inside its
  // window's visible part.
  bool in_view(std::string_view shown) const {
    const std::vector<ui::PlacedText>& placed = h_->recorder().placed;
    return std::any_of(placed.begin(), placed.end(), [&](const ui::PlacedText& p) {
      return p.shown == shown && p.rect.y1 > p.clip.y0 && p.rect.y0 < p.clip.y1;
    });
  }

  std::unique_ptr<test::AppHarness> h_;
};

TEST_F(QuickGuideTest, SectionsComeInOrderAndEveryOneHasItsEnglish) {
  ASSERT_TRUE(open());
  const std::vector<std::string> vi = guide_texts();
  ASSERT_EQ(vi.size(), 2 * kTitles.size());
  for (std::size_t i = 0; i < kTitles.size(); ++i) {
    SCOPED_TRACE(kTitles[i]);
    EXPECT_EQ(vi[2 * i], kTitles[i]);
    EXPECT_TRUE(all_lines_are_points(vi[2 * i + 1])) << vi[2 * i + 1];
  }

  h_->app().documents().set_language("en");
  h_->frame();
  h_->frame();
  const std::vector<std::string> en = guide_texts();
  ASSERT_EQ(en.size(), vi.size()) << "the English titles are not drawn";
  for (std::size_t i = 0; i < en.size(); ++i) {
    SCOPED_TRACE(vi[i]);
    EXPECT_NE(en[i], vi[i]) << "no English";
    EXPECT_EQ(en[i], i18n::tr(vi[i]));
    if (i % 2 == 1) {
      EXPECT_TRUE(all_lines_are_points(en[i])) << en[i];
    }
  }
}

TEST_F(QuickGuideTest, ScrollsFromTheFirstSectionDownToTheCredits) {
  ASSERT_TRUE(open());
  for (const char* language : {"vi", "en"}) {
    SCOPED_TRACE(language);
    h_->app().documents().set_language(language);
    h_->frame();
    h_->frame();
    const std::string first_title(i18n::tr(kTitles.front()));
    const std::string last_title(i18n::tr(kTitles.back()));
    const ui::RecordedItem* first = h_->item(first_title);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(in_view(first_title));
    EXPECT_FALSE(in_view(last_title)) << "the whole guide fits: nothing to scroll";
    // Down to the credits at the end of the scroll area.
    h_->move_to({(first->rect.x0 + first->rect.x1) * 0.5f, first->rect.y1 + 40.0f});
    for (int i = 0; i < 3; ++i) {
      h_->wheel(-100.0f);
      h_->frame();
    }
    h_->frame();
    EXPECT_TRUE(in_view(last_title));
    EXPECT_FALSE(in_view(first_title));
    for (int i = 0; i < 3; ++i) {
      h_->wheel(100.0f);
      h_->frame();
    }
    EXPECT_TRUE(in_view(first_title)) << "back at the top";
  }
}

// In an 800 × 600 main window the guide and the Resolume window (640 × 560
// of its own) fit inside it, bottom edge and resize grip included, and one
// dragged past the bottom comes back. Pictures in English and German.
TEST_F(QuickGuideTest, WindowsFitASmallMainWindow) {
  h_ = test::load_sample_stage({.width = 800.0f, .height = 600.0f});
  ASSERT_TRUE(h_);
  App& app = h_->app();
  app.panels().window<QuickGuide>().open = true;
  app.panels().window<ResolumeWindow>().open = true;
  const fs::path shots = fs::path(::testing::TempDir()) / "fit_windows";
  fs::create_directories(shots);
  const auto inside = [](const char* name) {
    const ImGuiWindow* window = ImGui::FindWindowByName(name);
    if (window == nullptr || !window->Active) return ::testing::AssertionFailure() << name << " not drawn";
    if (window->Pos.x < 0.0f || window->Pos.y < 0.0f || window->Pos.x + window->Size.x > 800.0f + 0.5f ||
        window->Pos.y + window->Size.y > 600.0f + 0.5f) {
      return ::testing::AssertionFailure() << name << " at " << window->Pos.x << ", " << window->Pos.y << " size "
                                           << window->Size.x << " × " << window->Size.y;
    }
    return ::testing::AssertionSuccess();
  };
  for (const char* language : {"en", "de"}) {
    app.documents().set_language(language);
    for (int i = 0; i < 3; ++i) h_->frame();
    EXPECT_TRUE(inside("###guide")) << language;
    EXPECT_TRUE(inside("###resolume_window")) << language;
    EXPECT_TRUE(h_->shot(shots / (std::string("windows_") + language + ".png")));
  }
  // Dragged down past the bottom edge: back inside by the next frame.
  ImGui::SetWindowPos("###guide", ImVec2(300.0f, 500.0f));
  h_->frame();
  h_->frame();
  EXPECT_TRUE(inside("###guide"));
  std::cout << "pictures: " << shots.string() << '\n';
}

TEST(QuickGuideLicences, TheLicenceFileSitsBesideTheBuiltProgram) {
  const fs::path beside = fs::path(TARNIS_PROGRAM).parent_path() / "THIRD_PARTY_LICENSES.txt";
  ASSERT_TRUE(fs::exists(beside)) << beside;
  const std::string text = read_file(beside);
  EXPECT_EQ(text, read_file(fs::path(TARNIS_SOURCE_DIR) / "data" / "THIRD_PARTY_LICENSES.txt"));
  // What the guide's credits name is in it.
  for (const char* name : {"Inter", "SIL Open Font License 1.1", "Symbola", "Noto Sans CJK", "figure generator"})
    EXPECT_NE(text.find(name), std::string::npos) << name;
}

}  // namespace
}  // namespace tarnis::app
