// Panels built from their services alone: the show session, the documents
// over it, the frame's records and an ImGui context with no window, no
// renderer back end and no App. Such a frame costs a fraction of a
// millisecond, so a layout rule is checked over a whole generated family of
// bars (widths, zooms, languages, file names, what else the bar says) where
// the App's tests, a rendered frame each, check a dozen; and what a button
// asks goes to the service the panel was handed, with nothing else around.
#include <gtest/gtest.h>
#include <imgui.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "app/edit_ops.hpp"
#include "app/fonts.hpp"
#include "app/frame.hpp"
#include "app/notifier.hpp"
#include "app/shell_records.hpp"
#include "app/status_bar.hpp"
#include "app/style.hpp"
#include "app/ui.hpp"
#include "app/work/documents.hpp"
#include "app_gl/support/service_access.hpp"
#include "i18n/i18n.hpp"
#include "support/shared_session.hpp"
#include "support/temp_dir.hpp"
#include "util/channel.hpp"

namespace tarnis::app {
namespace {

constexpr float kBaseFontSize = 13.0f;  // the App's text size at zoom 1

// The documents' questions answered as nothing: no panel, dialog or font
// follows from them here.
class QuietHost final : public DocumentsHost, public EditShell {
 public:
  project::Camera view;
  EditShell& edit_shell() override { return *this; }
  project::Camera& camera() override { return view; }
  void clear_object_editor() override {}
  void select_screen(std::optional<std::size_t>) override {}
  void stop_view_flight() override {}
  void reset_resolume_link() override {}
  void reset_camera_timeline() override {}
  void show_reinstalled() override {}
  void show_new_led_map() override {}
  void install_map_picture(const std::filesystem::path&, const RgbaPicture&) override {}
  void show_songs_tab() override {}
  void open_wifi_window() override {}
  void open_resolume_xml(const std::filesystem::path&) override {}
  void export_chosen(const std::filesystem::path&) override {}
  void store_interface_prefs(project::AppPrefs&) override {}
  void autosave_started(std::chrono::steady_clock::time_point) override {}
  DialogRunner dialog_runner() override { return {}; }
  void language_changed() override {}
  void push_undo(std::string_view) override {}
  void push_undo_with_screens(std::string_view, std::vector<project::ScreenConfig>) override {}
  void forget_undo_merge() override {}
  void request_rebuild() override {}
  void rebind_screen_textures() override {}
  void refresh_test_patterns() override {}
  void apply_material_edits() override {}
};

class PanelsFromServicesTest : public test::SharedSessionTest {
 protected:
  void SetUp() override {
    test::SharedSessionTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    s().project = project::Project{};
    notifier_.attach(s());
    documents_.attach(s());
    documents_.set_files(dir_.path(), dir_ / "autosave.tarnis.json", dir_ / "prefs.json");
    previous_ = ImGui::GetCurrentContext();
    context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(context_);
    ImGui::GetIO().IniFilename = nullptr;
    ui::set_recorder(&recorder_);
  }
  void TearDown() override {
    ui::set_recorder(nullptr);
    if (context_ != nullptr) ImGui::DestroyContext(context_);
    ImGui::SetCurrentContext(previous_);
    i18n::set_language("vi");
    test::SharedSessionTest::TearDown();
  }

  // The App's fonts and style at `zoom`, as a zoom change installs them.
  void use_zoom(float zoom) {
    zoom_ = zoom;
    ui_font_definitions(*ImGui::GetIO().Fonts, kBaseFontSize * zoom);
    ImGui::GetStyle() = ImGuiStyle();
    apply_dark_style(ImGui::GetStyle(), zoom);
  }

  // One frame of `draw` in a window of `width` × `height` points, the pointer
  // at `pointer` with its button `down`.
  void frame(float width, float height, const std::function<void()>& draw, ImVec2 pointer = ImVec2(-1.0f, -1.0f),
             bool down = false) {
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(width, height);
    io.DeltaTime = 1.0f / 60.0f;
    io.MousePos = pointer;
    io.MouseDown[0] = down;
    recorder_.clear();
    ImGui::NewFrame();
    draw();
    ImGui::EndFrame();
  }

  // Presses and releases the button recorded as `id` in the last frame.
  void click(std::string_view id, float width, float height, const std::function<void()>& draw) {
    const ui::RecordedItem* button = recorder_.find_id(id);
    ASSERT_NE(button, nullptr) << id;
    const ImVec2 centre((button->rect.x0 + button->rect.x1) * 0.5f, (button->rect.y0 + button->rect.y1) * 0.5f);
    frame(width, height, draw, centre);
    frame(width, height, draw, centre, true);
    frame(width, height, draw, centre);
  }

  StatusBar::Context bar_context() {
    return StatusBar::Context{s(), documents_, driver_, panels_, notifier_, zoom_, adapter_};
  }

  test::TempDir dir_;
  Notifier notifier_;
  QuietHost host_;
  Documents documents_{util::channel<JobResult>(), notifier_, host_};
  FrameDriver driver_;
  Panels panels_;
  float zoom_ = 1.0f;
  std::string adapter_ = "llvmpipe (LLVM 15.0.6, 256 bits) (Gl)";
  ui::Recorder recorder_;
  ImGuiContext* context_ = nullptr;
  ImGuiContext* previous_ = nullptr;
};

// A file name of `length` characters drawn from Latin, Vietnamese, digits
// and blanks: what a map drawing's name is in the field.
std::string generated_name(std::mt19937& random, std::size_t length) {
  static constexpr std::array<std::string_view, 12> kPieces{"a", "Z", "7", " ", "_", "-", "ệ", "đ", "Ư", "ở", "(", "."};
  std::uniform_int_distribution<std::size_t> pick(0, kPieces.size() - 1);
  std::string name;
  for (std::size_t i = 0; i < length; ++i) name += kPieces[pick(random)];
  return name + ".jpg";
}

// A map drawing read only in part waits for Keep or Drop in the bar: both
// buttons lie whole inside the window at every width down to the window's
// least, every zoom, in every language, whatever the map is called and
// whatever else the bar keeps (a failed open and save of any length, a long
// adapter name). 500 generated bars, about a hundred per zoom.
TEST_F(PanelsFromServicesTest, StatusBarKeepsTheMapChoiceInsideTheWindowOverAGeneratedFamily) {
  StatusBar bar(bar_context());
  const auto draw = [&] { bar.draw(); };
  constexpr std::array<float, 5> kZooms{0.75f, 1.0f, 1.25f, 1.5f, 2.0f};
  constexpr std::array<std::string_view, 4> kLanguages{"vi", "en", "de", "ja"};
  constexpr float kHeight = kMinInnerHeight;
  int bars = 0;
  for (std::size_t z = 0; z < kZooms.size(); ++z) {
    use_zoom(kZooms[z]);
    for (std::uint32_t seed = 0; seed < 100; ++seed) {
      std::mt19937 random(seed * 7919u + static_cast<std::uint32_t>(z));
      const float width = std::uniform_real_distribution<float>(kMinInnerWidth, 3840.0f)(random);
      i18n::set_language(kLanguages[seed % kLanguages.size()]);
      Work& work = test::staged_work(documents_);
      const std::string map_name = generated_name(random, std::uniform_int_distribution<std::size_t>(1, 160)(random));
      work.incomplete_led_map = LedMapRead{dir_ / map_name, project::LedMap{}, true, {}};
      work.open_failure.reset();
      work.save_failure.reset();
      if (random() % 2 == 0)
        work.open_failure = i18n::Deferred{{}, "Lỗi đọc " + generated_name(random, random() % 120) + ": hỏng"};
      if (random() % 2 == 0)
        work.save_failure = i18n::Deferred{{}, "Lỗi lưu: " + generated_name(random, random() % 120)};
      adapter_ = generated_name(random, random() % 80);
      const std::string what = "zoom " + std::to_string(kZooms[z]) + " seed " + std::to_string(seed) + " width " +
                               std::to_string(width) + " name " + map_name;
      // The second frame lays out with the sizes the first measured.
      frame(width, kHeight, draw);
      frame(width, kHeight, draw);
      for (const std::string_view id : {"keep_incomplete_map", "drop_incomplete_map"}) {
        const ui::RecordedItem* button = recorder_.find_id(id);
        ASSERT_NE(button, nullptr) << what << " " << id;
        EXPECT_GE(button->rect.x0, 0.0f) << what << " " << id;
        EXPECT_LE(button->rect.x1, width) << what << " " << id;
        EXPECT_LE(button->rect.y1, kHeight) << what << " " << id;
      }
      EXPECT_FLOAT_EQ(driver_.status_bar_height, ImGui::GetTextLineHeight() + 2.0f * ImGui::GetStyle().FramePadding.y)
          << what;
      ++bars;
    }
  }
  EXPECT_EQ(bars, 500);
}

// The buttons answer through the documents the bar was handed: Drop takes
// away the copy the read made and the question; Keep sends the map back
// whole, and the next poll installs it in the session.
TEST_F(PanelsFromServicesTest, StatusBarAnswersTheMapChoiceThroughItsDocuments) {
  use_zoom(1.0f);
  StatusBar bar(bar_context());
  const auto draw = [&] { bar.draw(); };
  constexpr float kWidth = 1280.0f;
  constexpr float kHeight = 720.0f;

  const std::filesystem::path copy = dir_ / "map copy.png";
  std::ofstream(copy) << "png";
  test::staged_work(documents_).incomplete_led_map = LedMapRead{dir_ / "map.pdf", project::LedMap{}, true, copy};
  frame(kWidth, kHeight, draw);
  ASSERT_NO_FATAL_FAILURE(click("drop_incomplete_map", kWidth, kHeight, draw));
  EXPECT_FALSE(documents_.work().incomplete_led_map);
  EXPECT_FALSE(std::filesystem::exists(copy)) << "the copy the read made goes with the drop";
  EXPECT_FALSE(s().project.led_map);

  // One region: a map without any is not installed.
  project::LedMap map;
  map.size = {1920, 1080};
  map.regions.push_back(project::MapRegion{{0.0f, 0.0f, 960.0f, 540.0f}, {200, 40, 40}, 960.0f * 540.0f});
  test::staged_work(documents_).incomplete_led_map = LedMapRead{dir_ / "map.jpg", map, true, {}};
  frame(kWidth, kHeight, draw);
  ASSERT_NO_FATAL_FAILURE(click("keep_incomplete_map", kWidth, kHeight, draw));
  EXPECT_FALSE(documents_.work().incomplete_led_map);
  EXPECT_FALSE(s().project.led_map) << "installed by the poll, not by the click";
  documents_.poll_jobs();
  EXPECT_TRUE(s().project.led_map) << "kept: installed whole";
  EXPECT_FALSE(documents_.work().incomplete_led_map);
}

}  // namespace
}  // namespace tarnis::app
