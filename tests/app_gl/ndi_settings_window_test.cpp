// The "NDI" window on the sample stage: the runtime's state and load button,
// the extra addresses and the restart of discovery, the sources found. The
// stand-in runtime answers through NDI_LIB_DIR; the tests named
// "NdiMissing" also run in a program whose NDI_LIB_DIR names an empty
// folder, where no runtime is within reach.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_gl/support/app_harness.hpp"
#include "app_gl/support/quick_render.hpp"
#include "i18n/i18n.hpp"
#include "ndi_standin/standin.hpp"
#include "support/gl/gl_test.hpp"
#include "support/scoped_env.hpp"

namespace tarnis::app {
namespace {

using test::ScopedEnv;

constexpr std::string_view kNotLoaded = "Chưa nạp NDI.";
constexpr std::string_view kLoad = "Nạp NDI";
constexpr std::string_view kRefind = "Tìm lại nguồn";
constexpr const char* kWindow = "NDI###ndi_settings";

glm::vec2 centre(const ui::Rect& r) { return {(r.x0 + r.x1) * 0.5f, (r.y0 + r.y1) * 0.5f}; }

class NdiSettingsWindowTest : public test::GlTest {
 protected:
  void TearDown() override {
    h_.reset();
    i18n::set_language("vi");
  }

  // The sample stage with the window open.
  bool open() {
    h_ = test::load_sample_stage({.width = 1280.0f, .height = 800.0f});
    if (!h_) return false;
    h_->app().panels().window<NdiSettingsWindow>().open = true;
    h_->frame();
    h_->frame();
    return h_->recorder().drew(i18n::tr(kRefind));
  }
  App& app() { return h_->app(); }
  session::Session& s() { return h_->app().session(); }

  // The texts the window drew below its separator: it is the last window of
  // the frame, so they are everything after the restart button.
  std::vector<std::string> listed() {
    const auto& texts = h_->recorder().texts;
    const auto button = std::find(texts.begin(), texts.end(), i18n::tr(kRefind));
    if (button == texts.end()) return {"(no window)"};
    // Only the source rows: other windows may draw texts after this one.
    std::vector<std::string> rows;
    for (auto it = button + 1; it != texts.end(); ++it)
      if (it->starts_with("• ")) rows.push_back(*it);
    return rows;
  }

  std::unique_ptr<test::AppHarness> h_;
};

// With the stand-in runtime within reach (not loaded until the window asks).
class NdiSettingsStandInTest : public NdiSettingsWindowTest {
 protected:
  void SetUp() override {
    NdiSettingsWindowTest::SetUp();
    env_.emplace("NDI_LIB_DIR", test::ndi_standin_dir().string());
  }
  void TearDown() override {
    NdiSettingsWindowTest::TearDown();
    standin_.set("wake", 1);  // a finder need not finish its wait
    EXPECT_TRUE(video::testing::wait_until([&] { return standin_.count("finders") == 0; }))
        << "a finder outlived its session";
  }
  // The extra addresses the last started finder was given; none before any.
  std::optional<std::string> last_find_ips() const {
    TnFindRecord record{};
    if (standin_.last_find(&record) == 0) return std::nullopt;
    return std::string(record.extra_ips);
  }
  // Whether a finder was started with `ips`: its thread asks the runtime
  // soon after it starts.
  bool finder_asked(const std::string& ips) {
    return h_->run_until([&] { return last_find_ips() == ips; }, 2000, std::chrono::seconds(10));
  }
  bool wait_for_sources(std::size_t count) {
    return h_->run_until([&] { return s().ndi_source_list()->size() == count; }, 2000, std::chrono::seconds(10));
  }

  test::NdiStandIn standin_;
  std::optional<ScopedEnv> env_;
};

TEST_F(NdiSettingsStandInTest, LoadShowsTheLibraryAndVersionThenTheSourcesInListOrder) {
  standin_.set_version("StandIn NDI 6.1.2 {}");
  ASSERT_TRUE(open());
  ASSERT_FALSE(s().ndi) << "nothing loads the runtime before the window asks";
  EXPECT_TRUE(h_->recorder().drew(i18n::tr(kNotLoaded)));

  // Before a load the restart asks the runtime for nothing.
  ASSERT_TRUE(h_->click(i18n::tr(kRefind)));
  EXPECT_FALSE(s().ndi);
  EXPECT_FALSE(s().ndi_finder);
  EXPECT_EQ(last_find_ips(), std::nullopt);

  // Loaded with nothing found: the list below the separator is empty.
  ASSERT_TRUE(h_->click(i18n::tr(kLoad)));
  ASSERT_TRUE(s().ndi);
  h_->frame();
  const std::string library = (test::ndi_standin_dir() / "libndi.so.6").string();
  EXPECT_TRUE(h_->recorder().drew("Thư viện: " + library));
  EXPECT_TRUE(h_->recorder().drew("Phiên bản: StandIn NDI 6.1.2 {}"));
  EXPECT_FALSE(h_->recorder().drew(i18n::tr(kNotLoaded)));
  EXPECT_EQ(h_->recorder().find(i18n::tr(kLoad)), nullptr);
  EXPECT_EQ(listed(), std::vector<std::string>{});

  // Names from the network are shown as they are, in the finder's order.
  const std::string hostile = "%n%s##x {} " + std::string(4096, 'n');
  for (const std::string& name : {std::string("C"), std::string("A"), hostile, std::string("B")})
    standin_.add_source(name.c_str(), "127.0.0.1:5961");
  ASSERT_TRUE(wait_for_sources(4));
  ImGui::SetWindowSize(kWindow, ImVec2(640.0f, 600.0f));
  // The window follows its contents over a few frames.
  for (int i = 0; i < 3; ++i) h_->frame();
  EXPECT_EQ(listed(), (std::vector<std::string>{"• " + hostile, "• A", "• B", "• C"}));

  // Ten thousand sources: only the rows in view are drawn.
  for (int i = 0; i < 10000; ++i) {
    const std::string name = fmt::format("S{:05}", i);
    standin_.add_source(name.c_str(), "10.0.0.2:5961");
  }
  ASSERT_TRUE(wait_for_sources(10004));
  h_->frame();
  const std::vector<std::string> rows = listed();
  EXPECT_GT(rows.size(), 4u);
  EXPECT_LT(rows.size(), 200u);
}

TEST_F(NdiSettingsStandInTest, TypedAddressesWaitForTheRestart) {
  ASSERT_TRUE(open());
  ASSERT_TRUE(h_->click(i18n::tr(kLoad)));
  ASSERT_TRUE(s().ndi);
  ASSERT_TRUE(s().ndi_finder);
  EXPECT_TRUE(finder_asked("127.0.0.1")) << "the load's finder asks this machine";

  // Each finder keeps a list of its own: the same list, the same finder.
  const video::ndi::SourceList* running = s().ndi_finder->list().get();
  h_->frame();
  const ui::RecordedItem* field = h_->recorder().find_id("ndi_extra_ips");
  ASSERT_NE(field, nullptr);
  ASSERT_TRUE(h_->click_at(centre(field->rect)));
  h_->type("10.0.0.9");
  h_->frame();
  h_->frame();
  EXPECT_EQ(s().project.ndi_extra_ips, "10.0.0.9");
  ASSERT_TRUE(s().ndi_finder);
  EXPECT_EQ(s().ndi_finder->list().get(), running) << "typing started a finder";

  ASSERT_TRUE(h_->click(i18n::tr(kRefind)));
  ASSERT_TRUE(s().ndi_finder);
  EXPECT_NE(s().ndi_finder->list().get(), running);
  EXPECT_TRUE(finder_asked("10.0.0.9,127.0.0.1"));
  running = s().ndi_finder->list().get();

  // The window's close button clears its flag and leaves discovery running.
  const ImGuiWindow* window = ImGui::FindWindowByName(kWindow);
  ASSERT_NE(window, nullptr);
  const ImGuiStyle& style = ImGui::GetStyle();
  const float side = ImGui::GetFontSize();
  ASSERT_TRUE(h_->click_at({window->Pos.x + window->Size.x - style.FramePadding.x - side * 0.5f,
                            window->Pos.y + style.FramePadding.y + side * 0.5f}));
  EXPECT_FALSE(app().panels().window<NdiSettingsWindow>().open);
  ASSERT_TRUE(s().ndi_finder);
  EXPECT_EQ(s().ndi_finder->list().get(), running);
}

TEST_F(NdiSettingsStandInTest, ScreenshotsAfterALoad) {
  standin_.add_source("MEDIA-1 (Arena - Composition)", "127.0.0.1:5961");
  standin_.add_source("MEDIA-2 (Arena - Composition)", "127.0.0.1:5962");
  ASSERT_TRUE(open());
  s().project.ndi_extra_ips = "10.0.0.9, 10.0.0.10";
  ASSERT_TRUE(h_->click(i18n::tr(kLoad)));
  ASSERT_TRUE(wait_for_sources(2));
  for (const char* language : {"vi", "en"}) {
    app().documents().set_language(language);
    h_->frame();
    h_->frame();
    EXPECT_TRUE(h_->recorder().drew("• MEDIA-1 (Arena - Composition)"));
  }
}

// No runtime within reach: the error of a failed load takes the place of
// "not loaded", the button stays, and a later click tries again (here
// finding the stand-in).
TEST_F(NdiSettingsWindowTest, NdiMissingLoadShowsItsErrorAndTriesAgain) {
  ASSERT_FALSE(video::ndi::NdiLib::load()) << "an NDI runtime is within reach of this run";
  ASSERT_TRUE(open());
  EXPECT_TRUE(h_->recorder().drew(i18n::tr(kNotLoaded)));
  ASSERT_NE(h_->item(i18n::tr(kLoad)), nullptr);

  ASSERT_TRUE(h_->click(i18n::tr(kLoad)));
  h_->frame();
  ASSERT_TRUE(s().ndi_error);
  EXPECT_FALSE(s().ndi);
  EXPECT_TRUE(h_->recorder().drew(*s().ndi_error));
  EXPECT_FALSE(h_->recorder().drew(i18n::tr(kNotLoaded)));
  EXPECT_NE(h_->item(i18n::tr(kLoad)), nullptr);
  EXPECT_EQ(listed(), std::vector<std::string>{});

  const ScopedEnv env("NDI_LIB_DIR", test::ndi_standin_dir().string());
  test::NdiStandIn standin;
  ASSERT_TRUE(h_->click(i18n::tr(kLoad)));
  h_->frame();
  EXPECT_TRUE(s().ndi);
  EXPECT_FALSE(s().ndi_error);
  EXPECT_TRUE(h_->recorder().drew("Phiên bản: StandIn NDI 6.0.0"));
  h_.reset();
  standin.set("wake", 1);
  EXPECT_TRUE(video::testing::wait_until([&] { return standin.count("finders") == 0; }));
}

}  // namespace
}  // namespace tarnis::app
