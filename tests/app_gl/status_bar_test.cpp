// The status bar, the toast and the GPU-lost dialog drawn by the real App,
// frame by frame, on the harness's ImGui context.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <stb_image_write.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "app/status_items.hpp"
#include "app/work/job_results.hpp"
#include "app_gl/support/app_harness.hpp"
#include "app_gl/support/service_access.hpp"
#include "render/renderer.hpp"
#include "support/gl/gl_test.hpp"

namespace tarnis::app {
namespace {

// A small window: the stage view under the bar renders in software.
constexpr float kWidth = 800.0f;
constexpr float kHeight = 450.0f;

test::HarnessOptions small_window() {
  test::HarnessOptions options;
  options.width = kWidth;
  options.height = kHeight;
  return options;
}

class StatusBarTest : public test::GlTest {
 protected:
  void TearDown() override { i18n::set_language("vi"); }

  // The harness's ImGui context: it became current when the harness made
  // it (no other context existed), and each frame restores it.
  static ImGuiContext& context() {
    ImGuiContext* context = ImGui::GetCurrentContext();
    EXPECT_NE(context, nullptr);
    return *context;
  }

  // The last frame's ImGui draw data rendered off screen, top row first.
  static Screenshot draw_last_frame() {
    return test::draw_imgui_picture(static_cast<std::uint32_t>(kWidth), static_cast<std::uint32_t>(kHeight));
  }

  // The window named `name` took part in the last frame.
  static bool drawn(const char* name) {
    const ImGuiWindow* window = ImGui::FindWindowByName(name);
    return window != nullptr && window->Active;
  }

  // Frames until the start-up work (sample stage load, first show build)
  // is over, so that no late message replaces the test's toast.
  static void settle(test::AppHarness& h) {
    ASSERT_NE(ImGui::GetCurrentContext(), nullptr) << "the harness's ImGui context is current";
    ASSERT_TRUE(h.run_until([&] {
      const Work& w = h.app().documents().work();
      return h.app().session().model != nullptr && !w.pending_load && !w.rebuild_running && !w.rebuild_requested;
    }));
    for (int i = 0; i < 3; ++i) h.frame();
  }
};

TEST_F(StatusBarTest, ToastShownForEightSecondsOnlyWithPanels) {
  test::AppHarness h(small_window());
  ASSERT_TRUE(h.ok()) << h.error();
  ASSERT_NO_FATAL_FAILURE(settle(h));
  App& app = h.app();

  // Two messages in one frame: the log keeps both, the toast the second.
  // The second is long enough to wrap.
  std::string second = "Thông báo hai:";
  for (int i = 0; i < 40; ++i) second += " rất dài";
  const std::size_t logged = app.session().status_log.size();
  app.notifier().notify("Thông báo một");
  app.notifier().notify(second);
  const auto& log = app.session().status_log;
  ASSERT_GE(log.size(), 2u);
  EXPECT_TRUE(logged + 2 == log.size() || log.size() == session::kStatusLogLines);
  EXPECT_EQ(log[log.size() - 2], "Thông báo một");
  EXPECT_EQ(log.back(), second);
  h.frame();
  EXPECT_TRUE(drawn("toast"));
  ASSERT_TRUE(app.notifier().toast());
  EXPECT_EQ(app.notifier().toast()->shown(), second);

  // Anchored at the bottom centre, 34 px up, the text wrapped at 720 px,
  // already in the first frame that shows it (the last message was short).
  const ImGuiWindow* toast = ImGui::FindWindowByName("toast");
  ASSERT_NE(toast, nullptr);
  EXPECT_NEAR(toast->Pos.x + toast->Size.x * 0.5f, kWidth * 0.5f, 1.0f);
  EXPECT_NEAR(toast->Pos.y + toast->Size.y, kHeight - 34.0f, 1.0f);
  const float padding = ImGui::GetStyle().WindowPadding.x;
  EXPECT_LE(toast->Size.x, 720.0f + 2.0f * padding + 1.0f);
  EXPECT_GT(toast->Size.x, 600.0f);
  EXPECT_GT(toast->Size.y, 2.0f * ImGui::GetTextLineHeightWithSpacing());
  // And a short one after it is not drawn in the long one's box.
  app.notifier().notify("Ngắn");
  h.frame();
  EXPECT_LT(toast->Size.x, 200.0f);
  EXPECT_LT(toast->Size.y, 2.0f * ImGui::GetTextLineHeightWithSpacing());
  EXPECT_NEAR(toast->Pos.y + toast->Size.y, kHeight - 34.0f, 1.0f);
  app.notifier().notify(second);
  h.frame();

  h.advance(8.0);
  h.frame();
  EXPECT_TRUE(drawn("toast")) << "at 8.0 s";
  h.advance(0.01);
  h.frame();
  EXPECT_FALSE(drawn("toast")) << "at 8.01 s";
  ASSERT_TRUE(app.notifier().toast());  // kept until the next message
  EXPECT_EQ(app.notifier().toast()->shown(), second);

  // Panels hidden: the log gets the message, the window shows nothing.
  app.panels().panels_visible = false;
  app.notifier().notify("Thông báo ba");
  h.frame();
  EXPECT_FALSE(drawn("toast"));
  EXPECT_FALSE(drawn("status"));
  EXPECT_EQ(app.driver().status_bar_height, 0.0f);
  EXPECT_EQ(app.session().status_log.back(), "Thông báo ba");
}

TEST_F(StatusBarTest, BarAlongTheBottomReadsTheApp) {
  test::AppHarness h(small_window());
  ASSERT_TRUE(h.ok()) << h.error();
  ASSERT_NO_FATAL_FAILURE(settle(h));
  App& app = h.app();
  h.frame();

  ASSERT_TRUE(drawn("status"));
  const ImGuiWindow* bar = ImGui::FindWindowByName("status");
  EXPECT_EQ(bar->Pos.x, 0.0f);
  EXPECT_EQ(bar->Size.x, kWidth);
  EXPECT_NEAR(bar->Pos.y + bar->Size.y, kHeight, 0.5f);
  EXPECT_GT(app.driver().status_bar_height, ImGui::GetTextLineHeight());
  EXPECT_EQ(app.driver().status_bar_height, bar->Size.y);

  // What the bar reads from the App (no frame runs after these changes).
  ASSERT_TRUE(app.session().engine) << "the sample stage has lights";
  app.session().project.extra_sources.resize(2);
  app.driver().real_comp_size = std::pair<std::uint32_t, std::uint32_t>{3840, 2160};
  app.session().project.lights.enabled = true;
  app.session().project.lights.source = project::LightSource::Off;
  test::staged_work(app).pending_load = i18n::Deferred{{}, "Đang đọc b.skp…"};
  test::staged_work(app).rebuild_requested = true;
  test::staged_adapter_text(app) = "llvmpipe (Gl)";
  const StatusRow row = status_row(status_inputs(app.session(), app.documents(), app.driver(), test::staged_adapter_text(app)));
  std::vector<std::string> texts;
  for (const StatusItem& item : row.items) {
    if (item.kind == StatusItem::Kind::Text) texts.push_back(item.text);
  }
  const auto has = [&](const std::string& text) { return std::find(texts.begin(), texts.end(), text) != texts.end(); };
  EXPECT_TRUE(has("Comp 3840×2160 + 2 comp khác"));
  const std::string lights = "💡 " + std::to_string(app.session().engine->fixtures.size()) + " đèn · tắt";
  EXPECT_TRUE(has(lights)) << lights;
  EXPECT_EQ(texts.back(), "Đang đọc b.skp…");
  EXPECT_TRUE(row.items.back().spinner);
  EXPECT_EQ(row.right, "llvmpipe (Gl)");
  // The sample stage is drawn: the renderer's figures are there.
  ASSERT_NE(app.session().renderer().scene_gpu(), nullptr);
  EXPECT_TRUE(std::any_of(texts.begin(), texts.end(),
                          [](const std::string& t) { return t.find(" nghìn tam giác · ") != std::string::npos; }));
}

// Messages kept on screen (the toast, the loading line, the failed open)
// were formatted in one language and read in the one chosen since.
TEST_F(StatusBarTest, KeptMessagesFollowALanguageSwitch) {
  test::AppHarness h(small_window());
  ASSERT_TRUE(h.ok()) << h.error();
  ASSERT_NO_FATAL_FAILURE(settle(h));
  App& app = h.app();
  app.documents().open_failed(i18n::deferred(i18n::key("Lỗi đọc project {}: {e:#}"), "a.json", i18n::arg("e", util::Error("hỏng"))));
  std::vector<i18n::Deferred> parts{i18n::deferred(i18n::key("Đã lưu {}"), "show.json"),
                                    i18n::deferred(i18n::key(" · {lost} màn không còn slice (giữ vùng cũ)"),
                                                   i18n::arg("lost", 2))};
  app.notifier().notify(std::move(parts));
  test::staged_work(app).pending_load = i18n::deferred(i18n::key("Đang đọc {}…"), "b.skp");
  const auto bar_has = [&](const std::string& text) {
    const StatusRow row = status_row(status_inputs(app.session(), app.documents(), app.driver(), test::staged_adapter_text(app)));
    return std::any_of(row.items.begin(), row.items.end(), [&](const StatusItem& item) { return item.text == text; });
  };
  h.frame();
  EXPECT_EQ(app.notifier().toast()->shown(), "Đã lưu show.json · 2 màn không còn slice (giữ vùng cũ)");
  EXPECT_TRUE(bar_has("Đang đọc b.skp…"));
  EXPECT_TRUE(bar_has("Lỗi đọc project a.json: hỏng"));

  app.documents().set_language("en");
  h.frame();
  EXPECT_TRUE(drawn("toast"));
  EXPECT_EQ(app.notifier().toast()->shown(), "Saved show.json · 2 screens no longer have a slice (old area kept)");
  EXPECT_TRUE(bar_has("Reading b.skp…"));
  EXPECT_TRUE(bar_has("Error reading project a.json: hỏng"));
  test::staged_work(app).pending_load.reset();
}

// The picture of a frame with the bar and a toast: orange toast text above
// the bar, text in the bar. Kept as status_bar.png in the test's temporary
// folder to look at.
TEST_F(StatusBarTest, PictureShowsBarAndToast) {
  test::AppHarness h(small_window());
  ASSERT_TRUE(h.ok()) << h.error();
  ASSERT_NO_FATAL_FAILURE(settle(h));
  h.app().notifier().notify("Đã lưu show.tarnis.json — 💡 thử emoji");
  h.frame();
  h.frame();
  const Screenshot shot = draw_last_frame();
  ASSERT_EQ(shot.width, static_cast<std::uint32_t>(kWidth));
  const std::filesystem::path file = std::filesystem::path(::testing::TempDir()) / "status_bar.png";
  stbi_write_png(file.c_str(), static_cast<int>(shot.width), static_cast<int>(shot.height), 4, shot.rgba.data(),
                 static_cast<int>(shot.width * 4));

  const ImGuiWindow* toast = ImGui::FindWindowByName("toast");
  ASSERT_NE(toast, nullptr);
  // Only the toast's pixels inside the picture: a window may reach past the
  // display's edge, and reading there would leave the picture's memory.
  const int x0 = std::max(static_cast<int>(toast->Pos.x), 0);
  const int y0 = std::max(static_cast<int>(toast->Pos.y), 0);
  const int x1 = std::min(static_cast<int>(toast->Pos.x + toast->Size.x), static_cast<int>(shot.width));
  const int y1 = std::min(static_cast<int>(toast->Pos.y + toast->Size.y), static_cast<int>(shot.height));
  int orange = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const std::uint8_t* p = &shot.rgba[(static_cast<std::size_t>(y) * shot.width + static_cast<std::size_t>(x)) * 4];
      if (p[0] > 200 && p[1] > 90 && p[1] < 180 && p[2] < 90) ++orange;
    }
  }
  EXPECT_GT(orange, 20);

  // The bar's row holds light text over its dark fill.
  const ImGuiWindow* bar = ImGui::FindWindowByName("status");
  ASSERT_NE(bar, nullptr);
  int light = 0;
  for (int y = static_cast<int>(bar->Pos.y); y < static_cast<int>(kHeight); ++y) {
    for (int x = 0; x < static_cast<int>(kWidth); ++x) {
      const std::uint8_t* p = &shot.rgba[(static_cast<std::size_t>(y) * shot.width + static_cast<std::size_t>(x)) * 4];
      if (p[0] > 180 && p[1] > 180 && p[2] > 180) ++light;
    }
  }
  EXPECT_GT(light, 200);
}

// A model named on the command line that does not read: long after its
// toast, the empty view and the status bar still say why, in orange, until
// the bar's button dismisses it. Kept as open_failure.png in the test's
// temporary folder to look at.
TEST_F(StatusBarTest, OpenFailureStaysUntilDismissed) {
  test::HarnessOptions options = small_window();
  options.args = {"/no/such/folder/show.skp"};
  test::AppHarness h(options);
  ASSERT_TRUE(h.ok()) << h.error();
  App& app = h.app();
  ASSERT_TRUE(h.run_until([&] { return app.documents().work().open_failure.has_value(); }));
  EXPECT_EQ(app.documents().work().open_failure->text.rfind("Lỗi đọc /no/such/folder/show.skp: đọc /no/such/folder/show.skp: ", 0), 0u)
      << app.documents().work().open_failure->text;
  EXPECT_EQ(app.session().model, nullptr);
  h.advance(9.0);  // the toast is over
  h.frame();
  h.frame();
  EXPECT_FALSE(drawn("toast"));
  const Screenshot shot = draw_last_frame();
  const std::filesystem::path file = std::filesystem::path(::testing::TempDir()) / "open_failure.png";
  stbi_write_png(file.c_str(), static_cast<int>(shot.width), static_cast<int>(shot.height), 4, shot.rgba.data(),
                 static_cast<int>(shot.width * 4));
  // Orange text in the view (above the bar) and in the bar.
  const ImGuiWindow* bar = ImGui::FindWindowByName("status");
  ASSERT_NE(bar, nullptr);
  int view_orange = 0;
  int bar_orange = 0;
  for (std::uint32_t y = 0; y < shot.height; ++y) {
    for (std::uint32_t x = 0; x < shot.width; ++x) {
      const std::uint8_t* p = &shot.rgba[(static_cast<std::size_t>(y) * shot.width + x) * 4];
      if (!(p[0] > 200 && p[1] > 90 && p[1] < 180 && p[2] < 90)) continue;
      (static_cast<float>(y) >= bar->Pos.y ? bar_orange : view_orange) += 1;
    }
  }
  EXPECT_GT(view_orange, 20);
  EXPECT_GT(bar_orange, 20);

  ASSERT_NE(h.item("✖"), nullptr);
  ASSERT_TRUE(h.click("✖"));
  EXPECT_FALSE(app.documents().work().open_failure);
}

// A map drawing read only in part waits for Keep or Drop in the bar: both
// buttons stay whole inside the window at every width and in every
// language, however much else the bar says. The German bar at 1280 is kept
// as map_choice_de_1280.png in the test's temporary folder to look at.
TEST_F(StatusBarTest, IncompleteMapChoiceStaysInsideTheWindow) {
  test::HarnessOptions options = small_window();
  options.height = 800.0f;
  test::AppHarness h(options);
  ASSERT_TRUE(h.ok()) << h.error();
  ASSERT_NO_FATAL_FAILURE(settle(h));
  App& app = h.app();
  const auto wait_for_choice = [&] {
    test::staged_work(app).incomplete_led_map =
        LedMapRead{"/shows/Velmora Hall/LED pixel map, final export for the comp (v3).jpg", project::LedMap{}, true, {}};
  };
  wait_for_choice();
  // A kept failure and a long adapter name fill the rest of the bar.
  app.documents().open_failed(i18n::deferred(i18n::key("Lỗi đọc project {}: {e:#}"), "a very long show name.json",
                                             i18n::arg("e", util::Error("hỏng"))));
  test::staged_adapter_text(app) = "llvmpipe (LLVM 15.0.6, 256 bits) (Gl)";
  for (const char* language : {"en", "de", "ja", "vi"}) {
    app.documents().set_language(language);
    for (const float width : {800.0f, 1280.0f, 1600.0f}) {
      h.resize(width, 800.0f);
      h.frame();
      h.frame();
      const ImGuiWindow* bar = ImGui::FindWindowByName("status");
      ASSERT_NE(bar, nullptr);
      for (const char* id : {"keep_incomplete_map", "drop_incomplete_map"}) {
        const ui::RecordedItem* button = h.recorder().find_id(id);
        ASSERT_NE(button, nullptr) << language << " " << width << " " << id;
        EXPECT_GE(button->rect.x0, 0.0f) << language << " " << width << " " << id;
        EXPECT_LE(button->rect.x1, width) << language << " " << width << " " << id;
        EXPECT_GE(button->rect.y0, bar->Pos.y) << language << " " << width << " " << id;
        EXPECT_LE(button->rect.y1, 800.0f) << language << " " << width << " " << id;
      }
      if (std::string(language) == "de" && width == 1280.0f) {
        EXPECT_TRUE(h.shot(std::filesystem::path(::testing::TempDir()) / "map_choice_de_1280.png"));
      }
    }
  }
  // And the buttons answer where they are drawn.
  const auto click = [&](const char* id) {
    const ui::RecordedItem* button = h.recorder().find_id(id);
    ASSERT_NE(button, nullptr) << id;
    const glm::vec2 centre((button->rect.x0 + button->rect.x1) * 0.5f, (button->rect.y0 + button->rect.y1) * 0.5f);
    ASSERT_TRUE(h.click_at(centre));
  };
  click("drop_incomplete_map");
  EXPECT_FALSE(app.documents().work().incomplete_led_map);
  wait_for_choice();
  h.frame();
  click("keep_incomplete_map");
  EXPECT_FALSE(app.documents().work().incomplete_led_map);
}

TEST_F(StatusBarTest, GpuLostDialogRelaunchesThenCloses) {
  test::AppHarness h(small_window());
  ASSERT_TRUE(h.ok()) << h.error();
  ASSERT_NO_FATAL_FAILURE(settle(h));
  App& app = h.app();
  int relaunches = 0;
  test::staged_relaunch(app) = [&] { ++relaunches; };
  test::stage_device_lost(app);
  h.frame();
  ASSERT_TRUE(drawn("gpu_lost"));
  EXPECT_FALSE(drawn("status"));

  // Find the button down the middle of the window: it is the dialog's only
  // widget, so any hovered item is it.
  ImGuiIO& io = ImGui::GetIO();
  ImVec2 button(-1.0f, -1.0f);
  for (float y = 80.0f; y < 400.0f && button.y < 0.0f; y += 3.0f) {
    io.MousePos = ImVec2(kWidth * 0.5f, y);
    h.frame();
    if (context().HoveredId != 0) button = io.MousePos;
  }
  ASSERT_GE(button.y, 0.0f) << "no button under the texts";
  EXPECT_EQ(relaunches, 0);
  EXPECT_EQ(h.fake().close_requests, 0);

  io.MouseDown[0] = true;
  h.frame();
  io.MouseDown[0] = false;
  h.frame();
  EXPECT_EQ(relaunches, 1);
  EXPECT_EQ(h.fake().close_requests, 1);
}

}  // namespace
}  // namespace tarnis::app
