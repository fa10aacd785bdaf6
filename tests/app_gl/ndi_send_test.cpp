// Sending the NDI outputs each frame, on the sample stage through the
// stand-in runtime: what each kind of output sends, when senders start,
// restart and retry, the rate they declare, and the camera views they
// leave behind.
#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/ndi_ui/ndi_out_slot.hpp"
#include "app/work/outputs.hpp"
#include "app_gl/support/app_harness.hpp"
#include "app_gl/support/service_access.hpp"
#include "app_gl/support/quick_render.hpp"
#include "ndi_standin/standin.hpp"
#include "platform/worker.hpp"
#include "render/renderer.hpp"
#include "render/view_targets.hpp"
#include "support/gl/gl_test.hpp"
#include "support/log_capture.hpp"
#include "video/input.hpp"
#include "video/wait_helpers.hpp"

namespace tarnis::app {
namespace {

using video::testing::wait_until;
constexpr std::uint64_t kBase = 0x4D110000;

project::NdiOutput output(std::string name, project::NdiOutputSource what, std::uint32_t w, std::uint32_t h,
                          float fps = 30.0f) {
  project::NdiOutput o;
  o.name = std::move(name);
  o.what = what;
  o.width = w;
  o.height = h;
  o.fps = fps;
  return o;
}

class NdiSendTest : public test::GlTest {
 protected:
  void SetUp() override {
    test::GlTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    h = test::load_sample_stage();
    ASSERT_TRUE(h);
    lib = test::load_ndi_standin();
    ASSERT_TRUE(lib);
    app().session().ndi = lib;
    // The view is drawn once and then stays as it is while the clock
    // stands: a capped view is only drawn again when its time is due.
    app().session().project.render.fps_cap = 30;
    h->frame();
  }
  void TearDown() override {
    if (!h) return;
    outputs().clear();
    test::staged_ndi_out(app()).senders.clear();
    app().session().ndi.reset();
    const std::weak_ptr<const video::ndi::NdiLib> weak = lib;
    lib.reset();
    // A sender's thread holds the runtime until it ends: none may run on
    // into the next test's reset of the stand-in.
    EXPECT_TRUE(wait_until([&] { return weak.expired(); }));
    EXPECT_TRUE(wait_until([&] { return standin.count("senders") == 0; }));
  }

  App& app() { return h->app(); }
  render::Renderer& renderer() { return app().session().renderer(); }
  std::vector<project::NdiOutput>& outputs() { return app().session().project.ndi_out.outputs; }
  // Frames, the clock moving `step` seconds before each, until `done`.
  bool frames_until(const std::function<bool()>& done, double step = 1.0 / 60.0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      h->advance(step);
      h->frame();
    }
    return true;
  }
  // The next picture `input` received.
  static std::optional<video::FrameSlot::Arrival> received(const video::VideoInput& input) {
    std::optional<video::FrameSlot::Arrival> got;
    wait_until([&] { return (got = input.slot()->take_frame()).has_value(); }, std::chrono::seconds(10));
    return got;
  }

  test::NdiStandIn standin;
  std::unique_ptr<test::AppHarness> h;
  std::shared_ptr<const video::ndi::NdiLib> lib;
};

TEST_F(NdiSendTest, AnImageCompArrivesByteForByte) {
  constexpr int kW = 640, kH = 360;
  std::vector<std::uint8_t> png(std::size_t{kW} * kH * 4);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      std::uint8_t* p = &png[(std::size_t(y) * kW + x) * 4];
      p[0] = static_cast<std::uint8_t>(x);
      p[1] = static_cast<std::uint8_t>(y * 3);
      p[2] = static_cast<std::uint8_t>((x ^ y) * 7);
      p[3] = 255;
    }
  }
  const std::filesystem::path path = h->config_dir() / "comp.png";
  ASSERT_NE(stbi_write_png(path.string().c_str(), kW, kH, 4, png.data(), kW * 4), 0);
  app().session().set_main_source(project::ImageFile{path});
  ASSERT_TRUE(frames_until([&] {
    const auto slot = renderer().composition().slot(0);
    return slot && slot->w == kW && slot->h == kH;
  }));

  video::VideoInput input = video::VideoInput::start(project::NdiStream{"Comp Out"}, lib, std::nullopt, {});
  ASSERT_TRUE(wait_until([&] { return standin.count("receivers") == 1; }));
  outputs() = {output("Comp Out", std::uint32_t{0}, kW, kH)};
  h->frame();
  std::optional<video::FrameSlot::Arrival> got;
  ASSERT_TRUE(frames_until([&] { return (got = input.slot()->take_frame()).has_value(); }));
  ASSERT_EQ(got->frame.width, std::uint32_t{kW});
  ASSERT_EQ(got->frame.height, std::uint32_t{kH});
  const std::vector<std::uint8_t> bytes(got->frame.bytes().begin(), got->frame.bytes().end());
  EXPECT_TRUE(bytes == png) << "the comp's pixels reach the receiver unchanged";
  std::weak_ptr<video::FrameSlot> slot = input.slot();
  { auto done = std::move(input); }
  EXPECT_TRUE(wait_until([&] { return slot.expired(); }));
}

TEST_F(NdiSendTest, AViewAtHalfSizeIsTheViewsBoxAverage) {
  // Without the panels the view is the whole 1280 × 720 window.
  app().panels().panels_visible = false;
  h->frame();
  const std::optional<render::Picture> view = renderer().capture_view();
  ASSERT_TRUE(view);
  ASSERT_EQ(view->width % 4, 0u);
  ASSERT_EQ(view->height % 4, 0u);
  const std::uint32_t w = view->width / 2, hh = view->height / 2;

  video::VideoInput input = video::VideoInput::start(project::NdiStream{"Half"}, lib, std::nullopt, {});
  ASSERT_TRUE(wait_until([&] { return standin.count("receivers") == 1; }));
  outputs() = {output("Half", project::NdiView{}, w, hh)};
  // The clock stands: the view is not drawn again, the first read-back
  // starts with the sender and lands a frame or more later.
  std::optional<video::FrameSlot::Arrival> got;
  ASSERT_TRUE(frames_until([&] { return (got = input.slot()->take_frame()).has_value(); }, 0.0));
  ASSERT_EQ(got->frame.width, w);
  ASSERT_EQ(got->frame.height, hh);
  const auto bytes = got->frame.bytes();
  int worst = 0;
  for (std::uint32_t y = 0; y < hh; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      for (std::uint32_t c = 0; c < 3; ++c) {
        int sum = 0;
        for (std::uint32_t dy = 0; dy < 2; ++dy)
          for (std::uint32_t dx = 0; dx < 2; ++dx)
            sum += view->bytes[((std::size_t{2 * y + dy}) * view->width + 2 * x + dx) * 4 + c];
        const int sent = bytes[(std::size_t{y} * w + x) * 4 + c];
        worst = std::max(worst, std::abs(sent - sum / 4));
      }
    }
  }
  EXPECT_LE(worst, 1);
  std::weak_ptr<video::FrameSlot> slot = input.slot();
  { auto done = std::move(input); }
  EXPECT_TRUE(wait_until([&] { return slot.expired(); }));
}

TEST_F(NdiSendTest, ACameraOutputRendersItsOwnViewAndLogsItsStart) {
  test::LogCapture log("tarnis::app::ndi_ui");
  project::Project& p = app().session().project;
  p.presets = {{"Cam A", project::Camera::look_at({0.0f, 2.0f, 12.0f}, {0.0f, 1.0f, 0.0f}, 50.0f)}};
  outputs() = {output("View", project::NdiView{}, 64, 64), output("Cam A", std::uint64_t{0}, 320, 180, 25.0f)};
  h->frame();
  const render::ViewTargets* view = renderer().saved_view(kBase + 1);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->width, 320u);
  EXPECT_EQ(view->height, 180u);
  EXPECT_EQ(renderer().saved_view(kBase), nullptr) << "the view output draws no view of its own";
  const std::vector<std::string> lines = log.messages();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "NDI out 'Cam A' 320×180 @ 25 fps"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "NDI out 'View' 64×64 @ 30 fps"), lines.end());

  // Switched off, its view goes at the end of the next call.
  outputs()[1].enabled = false;
  h->frame();
  EXPECT_EQ(renderer().saved_view(kBase + 1), nullptr);
}

// A camera output with no saved view to send announces no sender on the
// network; once the view is saved, it starts.
TEST_F(NdiSendTest, ACameraOutputWithoutItsSavedViewAnnouncesNoSender) {
  project::Project& p = app().session().project;
  p.presets.clear();
  outputs() = {output("Cam", std::uint64_t{0}, 320, 180)};
  for (int i = 0; i < 3; ++i) h->frame();
  EXPECT_EQ(standin.count("send_creates"), 0);
  EXPECT_TRUE(standin.sender_names().empty());

  p.presets = {{"Cam A", project::Camera::look_at({0.0f, 2.0f, 12.0f}, {0.0f, 1.0f, 0.0f}, 50.0f)}};
  h->frame();
  EXPECT_EQ(standin.count("send_creates"), 1);
  EXPECT_TRUE(wait_until([&] { return standin.sender_names() == std::vector<std::string>{"Cam"}; }));
}

TEST_F(NdiSendTest, ARenameRestartsTheSenderInOneFrame) {
  outputs() = {output("Before", project::NdiView{}, 64, 36)};
  h->frame();
  EXPECT_EQ(standin.sender_names(), std::vector<std::string>{"Before"});
  const long creates = standin.count("send_creates");
  outputs()[0].name = "After";
  h->frame();
  EXPECT_EQ(standin.count("send_creates"), creates + 1);
  // The old sender's thread destroys its instance on its own, soon.
  EXPECT_TRUE(wait_until([&] { return standin.sender_names() == std::vector<std::string>{"After"}; }));
}

TEST_F(NdiSendTest, AFailedStartIsRetriedAfterThreeSeconds) {
  standin.set("send_create_fails", 1);
  outputs() = {output("Refused", project::NdiView{}, 64, 36)};
  h->frame();
  ASSERT_EQ(app().outputs().ndi_out().send_errors.size(), 1u);
  ASSERT_TRUE(app().outputs().ndi_out().send_errors[0]);
  EXPECT_FALSE(app().outputs().ndi_out().senders[0]);
  standin.set("send_create_fails", 0);
  const long creates = standin.count("send_creates");

  h->advance(2.9);
  h->frame();
  EXPECT_EQ(standin.count("send_creates"), creates) << "no retry before 3 s";
  EXPECT_TRUE(app().outputs().ndi_out().send_errors[0]);
  h->advance(0.1);
  h->frame();
  EXPECT_TRUE(app().outputs().ndi_out().senders[0]);
  EXPECT_FALSE(app().outputs().ndi_out().send_errors[0]) << "a start clears the error";

  // A failure stamped after now (the clock went back) counts as recent.
  outputs()[0].name = "Renamed";
  test::staged_ndi_out(app()).send_errors[0].emplace("earlier", h->now() + std::chrono::seconds(60));
  test::staged_ndi_out(app()).senders[0].reset();
  const long before = standin.count("send_creates");
  h->advance(5.0);
  h->frame();
  EXPECT_EQ(standin.count("send_creates"), before);
  EXPECT_FALSE(app().outputs().ndi_out().senders[0]);
}

TEST_F(NdiSendTest, RemovingAnOutputRestartsAllAndMovesTheCameraView) {
  project::Project& p = app().session().project;
  p.presets = {{"Cam A", project::Camera::look_at({0.0f, 2.0f, 12.0f}, {0.0f, 1.0f, 0.0f}, 50.0f)}};
  outputs() = {output("V", project::NdiView{}, 64, 36), output("C", std::uint32_t{0}, 64, 36),
               output("K", std::uint64_t{0}, 64, 36)};
  app().panels().window<NdiOutWindow>().open = true;
  h->frame();
  h->frame();
  ASSERT_EQ(standin.sender_names(), (std::vector<std::string>{"C", "K", "V"}));
  ASSERT_NE(renderer().saved_view(kBase + 2), nullptr);
  const long creates = standin.count("send_creates");

  ASSERT_TRUE(h->click("🗑"));  // the first output's
  EXPECT_TRUE(app().outputs().ndi_out().senders.empty());
  ASSERT_EQ(outputs().size(), 2u);
  EXPECT_EQ(outputs()[0].name, "C");
  h->frame();
  EXPECT_EQ(standin.count("send_creates"), creates + 2);
  EXPECT_NE(renderer().saved_view(kBase + 1), nullptr);
  EXPECT_EQ(renderer().saved_view(kBase + 2), nullptr) << "the camera's old view is freed";
  EXPECT_TRUE(wait_until([&] { return standin.sender_names() == std::vector<std::string>{"C", "K"}; }));
}

TEST_F(NdiSendTest, ARateIsDeclaredAsTheRuntimesFractionAndTheQueueStaysShort) {
  outputs() = {output("NTSC", project::NdiView{}, 64, 36, 29.97f)};
  h->frame();
  ASSERT_TRUE(app().outputs().ndi_out().senders[0]);
  const auto stats = app().outputs().ndi_out().senders[0]->sender.stats();
  std::size_t longest = 0;
  // Half a second a frame: a picture is always due, so only the queue's
  // bound holds read-backs back.
  ASSERT_TRUE(frames_until(
      [&] {
        longest = std::max(longest, app().outputs().ndi_out().senders[0]->pending.size());
        return stats->sent.load() >= 3;
      },
      0.5));
  EXPECT_LE(longest, 3u);
  TnSentRecord sent{};
  ASSERT_EQ(standin.last_sent(&sent), 1);
  EXPECT_EQ(sent.rate_n, 30000);
  EXPECT_EQ(sent.rate_d, 1001);
  EXPECT_EQ(sent.xres, 64);
  EXPECT_EQ(sent.yres, 36);
}

// Closing the program with a sender held in the runtime waits for its
// thread: one still running at the exit would drop the last hold on the
// runtime and unload it while the exit runs the runtime's destructors.
TEST_F(NdiSendTest, ClosingTheAppWaitsForASenderHeldInTheRuntime) {
  outputs() = {output("Held", project::NdiView{}, 64, 36)};
  standin.set("block_send", 1);
  ASSERT_TRUE(frames_until([&] { return standin.count("send_calls") >= 1; }));
  // Let go well after a sender's own stop wait has handed its thread on.
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    standin.set("block_send", 0);
  });
  h.reset();
  const std::size_t left = platform::unreaped_workers();
  const long senders = standin.count("senders");
  release.join();
  EXPECT_EQ(left, 0u) << "a sender's thread outlived the App";
  EXPECT_EQ(senders, 0);
  EXPECT_TRUE(platform::reap_workers(std::chrono::seconds(20)));
}

}  // namespace
}  // namespace tarnis::app
