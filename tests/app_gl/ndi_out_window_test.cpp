// The NDI outputs window on the sample stage: the add row's names, the
// picture choice's text, the size and rate choices, each output's status
// line, and screenshots in two languages.
#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/ndi_ui/ndi_out_slot.hpp"
#include "app/work/outputs.hpp"
#include "app_gl/support/app_harness.hpp"
#include "app_gl/support/service_access.hpp"
#include "app_gl/support/quick_render.hpp"
#include "i18n/i18n.hpp"
#include "ndi_standin/standin.hpp"
#include "support/gl/gl_test.hpp"
#include "video/wait_helpers.hpp"

namespace tarnis::app {
namespace {

constexpr float kWidth = 1280.0f;
constexpr float kHeight = 1000.0f;

project::NdiOutput output(std::string name, project::NdiOutputSource what, std::uint32_t w, std::uint32_t h,
                          float fps = 30.0f, bool enabled = true) {
  project::NdiOutput o;
  o.name = std::move(name);
  o.what = what;
  o.width = w;
  o.height = h;
  o.fps = fps;
  o.enabled = enabled;
  return o;
}

class NdiOutWindowTest : public test::GlTest {
 protected:
  void SetUp() override {
    test::GlTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    h = test::load_sample_stage({.width = kWidth, .height = kHeight});
    ASSERT_TRUE(h);
    h->app().panels().window<NdiOutWindow>().open = true;
    // The window's height follows its contents a frame late.
    frames(2);
  }
  void TearDown() override {
    if (!h) return;
    // Every sender stops and lets go of the runtime before the next test
    // resets it.
    App& app = h->app();
    const std::weak_ptr<const video::ndi::NdiLib> lib = app.session().ndi;
    app.session().project.ndi_out.outputs.clear();
    test::staged_ndi_out(app).senders.clear();
    app.session().ndi.reset();
    EXPECT_TRUE(video::testing::wait_until([&] { return lib.expired(); }));
    app.documents().set_language("vi");
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) h->frame();
  }
  std::vector<project::NdiOutput>& outputs() { return h->app().session().project.ndi_out.outputs; }

  std::unique_ptr<test::AppHarness> h;
};

TEST_F(NdiOutWindowTest, AddButtonsNameTheNewOutputs) {
  ASSERT_TRUE(h->click("＋ Comp Syphon / Resolume → LAN"));
  ASSERT_EQ(outputs().size(), 1u);
  EXPECT_EQ(outputs()[0].name, "Velmora Stage Comp");
  frames(1);
  ASSERT_TRUE(h->click("＋ Comp Syphon / Resolume → LAN"));
  ASSERT_EQ(outputs().size(), 2u);
  EXPECT_EQ(outputs()[1].name, "Velmora Stage Comp 2");

  outputs().clear();
  frames(1);
  ASSERT_TRUE(h->click("＋ Hình 3D đang xem"));
  frames(1);
  ASSERT_TRUE(h->click("＋ Hình 3D đang xem"));
  frames(1);
  ASSERT_TRUE(h->click("＋ Comp Syphon / Resolume → LAN"));
  ASSERT_EQ(outputs().size(), 3u);
  EXPECT_EQ(outputs()[2].name, "Velmora Stage Comp 3");
  EXPECT_EQ(outputs()[2].what, project::NdiOutputSource(std::uint32_t{0}));
  EXPECT_EQ(outputs()[2].width, 3840u);
  // Each output off, so nothing is sent while the window is checked.
  for (project::NdiOutput& o : outputs()) o.enabled = false;
  frames(1);
  EXPECT_TRUE(h->recorder().drew("○ tắt"));
}

TEST_F(NdiOutWindowTest, ChoicesShowWhatTheProjectHoldsUntilClicked) {
  project::Project& p = h->app().session().project;
  p.presets = {{"A", {}}, {"B", {}}};
  outputs() = {output("Cam", std::uint64_t{2}, 3000, 2000, 29.97f, false)};
  frames(2);
  const ui::Recorder& rec = h->recorder();
  EXPECT_NE(rec.find("Góc máy: #3", ui::ItemKind::Combo), nullptr);
  EXPECT_TRUE(rec.drew("Cỡ:"));
  for (const std::string_view shown : {"720p", "1080p", "4K", "25", "30", "50", "60"}) {
    const ui::RecordedItem* item = rec.find(shown, ui::ItemKind::Selectable);
    ASSERT_NE(item, nullptr) << shown;
    EXPECT_FALSE(item->selected) << shown;
  }
  EXPECT_EQ(outputs()[0].width, 3000u);
  EXPECT_EQ(outputs()[0].height, 2000u);
  EXPECT_EQ(outputs()[0].fps, 29.97f);

  ASSERT_TRUE(h->click("4K"));
  ASSERT_TRUE(h->click("50"));
  frames(1);
  EXPECT_EQ(outputs()[0].width, 3840u);
  EXPECT_EQ(outputs()[0].height, 2160u);
  EXPECT_EQ(outputs()[0].fps, 50.0f);
  EXPECT_TRUE(h->recorder().find("4K", ui::ItemKind::Selectable)->selected);
  EXPECT_TRUE(h->recorder().find("50", ui::ItemKind::Selectable)->selected);

  // The picture choice lists the view, the comps and the saved views.
  ASSERT_TRUE(h->click("Góc máy: #3"));
  frames(1);
  EXPECT_FALSE(h->click("Comp phụ 1")) << "no extra comp, no entry for one";
  ASSERT_TRUE(h->click("Góc máy: B"));
  EXPECT_EQ(outputs()[0].what, project::NdiOutputSource(std::uint64_t{1}));
}

// An output of a saved view the project does not have, a failed start and
// an output that is off (the running line's figures are the rules' test).
TEST_F(NdiOutWindowTest, StatusLinesAndScreenshots) {
  test::NdiStandIn standin(TARNIS_NDI_STANDIN_NOCONN_DIR);
  App& app = h->app();
  app.session().ndi = test::load_ndi_standin(TARNIS_NDI_STANDIN_NOCONN_DIR);
  ASSERT_TRUE(app.session().ndi);
  ASSERT_TRUE(app.session().project.presets.empty());
  // Its sender runs, yet there is nothing to send: the line says so rather
  // than wait for receivers.
  outputs() = {output("Figures", std::uint64_t{9}, 1280, 720)};
  frames(1);
  ASSERT_EQ(app.outputs().ndi_out().senders.size(), 1u);
  EXPECT_FALSE(app.outputs().ndi_out().senders[0]) << "no sender is announced for a view that is not there";
  EXPECT_EQ(standin.count("send_creates"), 0);

  standin.set("send_create_fails", 1);
  outputs().push_back(output("Refused", project::NdiView{}, 640, 360));
  outputs().push_back(output("Off", project::NdiView{}, 1920, 1080, 30.0f, false));
  // The window's height follows its contents within three frames.
  frames(3);
  const ui::Recorder& rec = h->recorder();
  EXPECT_TRUE(rec.drew("✖ Chưa có góc máy đã lưu nào để gửi (lưu một góc ở tab Góc nhìn)."));
  EXPECT_TRUE(rec.drew("✖ NDI: không tạo được nguồn gửi"));
  EXPECT_TRUE(rec.drew("○ tắt"));

  app.documents().set_language("en");
  frames(3);
  EXPECT_TRUE(h->recorder().drew("○ off"));
  standin.set("send_create_fails", 0);
}

// Without a runtime on the machine, the outputs that wait for it look for
// it again every few seconds: the status log hears why once, not at every
// try, and each enabled output says why beside itself.
TEST_F(NdiOutWindowTest, AMissingRuntimeIsSaidOnceAndBesideEachOutput) {
  App& app = h->app();
  session::Session& s = app.session();
  ASSERT_FALSE(s.ndi);
  outputs() = {output("A", project::NdiView{}, 640, 360), output("B", std::uint32_t{0}, 640, 360),
               output("Off", project::NdiView{}, 640, 360, 30.0f, false)};
  const std::size_t logged = s.status_log.size();
  // Past the start-up's own lines, ten tries of the runtime 3.5 s apart.
  for (int i = 0; i < 10; ++i) {
    h->advance(3.5);
    frames(1);
  }
  if (s.ndi) GTEST_SKIP() << "an NDI runtime is installed on this machine";
  ASSERT_TRUE(s.ndi_error);
  const std::string reason = *s.ndi_error;
  const auto said = std::count(s.status_log.begin() + static_cast<std::ptrdiff_t>(std::min(logged, s.status_log.size())),
                               s.status_log.end(), reason);
  EXPECT_EQ(said, 1) << reason;
  const auto& texts = h->recorder().texts;
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "✖ " + reason), 2) << "beside each enabled output";
  EXPECT_TRUE(h->recorder().drew("○ tắt"));
}

// Without a runtime (run with NDI_LIB_DIR naming an empty folder), the
// reason beside each output names where the runtime was looked for: longer
// than the window is wide at 800 × 600 and at 1600 × 1000, it wraps inside
// the window instead of running past its edge, in English and German.
TEST_F(NdiOutWindowTest, NdiMissingReasonBesideEachOutputWrapsInsideTheWindow) {
  App& app = h->app();
  session::Session& s = app.session();
  outputs() = {output("A", project::NdiView{}, 640, 360)};
  for (int i = 0; i < 3 && !s.ndi_error; ++i) {
    h->advance(3.5);
    frames(1);
  }
  if (s.ndi) GTEST_SKIP() << "a runtime is within reach (the NdiMissing run has none)";
  ASSERT_TRUE(s.ndi_error);
  for (const auto& [width, height] : {std::pair{800.0f, 600.0f}, std::pair{1600.0f, 1000.0f}}) {
    h->resize(width, height);
    for (const std::string_view language : {"en", "de"}) {
      app.documents().set_language(language);
      frames(3);
      const std::string line = "✖ " + *s.ndi_error;
      bool seen = false;
      for (const ui::PlacedText& placed : h->recorder().placed) {
        if (placed.shown != line) continue;
        seen = true;
        EXPECT_LE(placed.rect.x1, placed.clip.x1 + 0.5f) << width << "x" << height << " " << language;
        EXPECT_LE(placed.rect.x1, width) << width << "x" << height << " " << language;
      }
      EXPECT_TRUE(seen) << width << "x" << height << " " << language;
    }
  }
}

}  // namespace
}  // namespace tarnis::app
