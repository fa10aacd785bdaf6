// The phone viewer end to end: the App on the sample stage with its real
// renderer starts the viewer from its window, zbarimg reads the window's QR
// code, and Chromium watches, looks around on its own and steers the main
// camera while the App runs frames. The window shot and the page's
// screenshot go to a temporary folder of the run.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/wifi_viewer.hpp"
#include "app/work/outputs.hpp"
#include "app_gl/support/app_harness.hpp"
#include "app_gl/support/quick_render.hpp"
#include "dmx_net/netns.hpp"
#include "platform/process.hpp"
#include "project/json_dynamic.hpp"
#include "support/gl/gl_test.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace tarnis::app {
namespace {

using Clock = std::chrono::steady_clock;

// Standard output of a child, split into lines as they arrive.
class LineReader {
 public:
  explicit LineReader(platform::Process& child) : child_(child) {}
  // The lines complete so far (without waiting).
  std::vector<std::string> poll() {
    std::array<std::uint8_t, 4096> chunk{};
    for (;;) {
      auto readable = child_.wait_readable(platform::PipeEnd::Out, std::chrono::milliseconds(0));
      if (!readable || !*readable) break;
      auto got = child_.read(platform::PipeEnd::Out, chunk);
      if (!got || *got == 0) {
        ended_ = true;
        break;
      }
      buffer_.append(reinterpret_cast<const char*>(chunk.data()), *got);
    }
    std::vector<std::string> lines;
    for (std::size_t end = buffer_.find('\n'); end != std::string::npos; end = buffer_.find('\n')) {
      lines.push_back(buffer_.substr(0, end));
      buffer_.erase(0, end + 1);
    }
    return lines;
  }
  bool ended() const { return ended_; }

 private:
  platform::Process& child_;
  std::string buffer_;
  bool ended_ = false;
};

std::string run_zbar(const std::filesystem::path& png) {
  platform::SpawnOptions options;
  options.out = platform::Stream::Pipe;
  auto child = platform::spawn({"/usr/bin/zbarimg", "--raw", "-q", png.string()}, options);
  if (!child) return "zbarimg did not start: " + child.error().text();
  LineReader reader(*child);
  std::string out;
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (!reader.ended() && Clock::now() < deadline) {
    for (const std::string& line : reader.poll()) out += line;
    (void)child->wait_readable(platform::PipeEnd::Out, std::chrono::milliseconds(50));
  }
  (void)child->wait();
  return out;
}

double number(const json::Value& v, std::string_view key) {
  const json::Value* field = v.find(key);
  return field != nullptr ? field->number_if().value_or(-1.0) : -1.0;
}

class WifiEndToEnd : public test::GlTest {};

TEST_F(WifiEndToEnd, ChromiumWatchesLooksAroundAndSteers) {
  ASSERT_TRUE(dmx_net::private_network_ready()) << "the namespace is part of this test";
  const std::filesystem::path script = std::filesystem::path(TARNIS_WEB_TESTS_DIR) / "wifi_app_viewer.mjs";
  ASSERT_TRUE(std::filesystem::exists(std::filesystem::path(TARNIS_WEB_TESTS_DIR) / "node_modules"))
      << "run npm ci in tests/web (scripts/setup does)";

  test::LogCapture session_log("tarnis::session", 256);
  test::LogCapture remote_log("tarnis::remote", 256);
  test::LogCapture app_log("tarnis::app", 256);
  test::LogCapture wifi_log("tarnis::app::wifi", 256);

  test::AppHarness h({.width = 960.0f, .height = 600.0f});
  ASSERT_TRUE(h.ok()) << h.error();
  ASSERT_TRUE(h.run_until_loaded());
  App& app = h.app();
  test::use_quick_render(app);
  // Half the pixels: the browser shares this machine's cores.
  app.session().project.render.render_scale = 0.5f;
  app.session().project.remote.token = "tkey42";
  app.panels().window<WifiWindow>().open = true;
  h.frame();
  ASSERT_TRUE(h.click("Bật xem qua WiFi"));
  ASSERT_TRUE(app.outputs().remote_server());
  EXPECT_EQ(app.outputs().remote_server()->key(), "tkey42");
  h.frame();

  // The window's code, read by an independent decoder.
  const test::TempDir shots("wifi-shots");
  const std::filesystem::path window_shot = shots / "window.png";
  h.fake().request_screenshot();
  h.frame();
  ASSERT_TRUE(h.shot(window_shot));
  const std::string url = "http://127.0.0.1:8731/?k=tkey42";
  EXPECT_EQ(run_zbar(window_shot), url);

  platform::SpawnOptions options;
  options.out = platform::Stream::Pipe;
  auto child = platform::spawn({"/usr/bin/node", script.string(), url, (shots / "page.png").string()}, options);
  ASSERT_TRUE(child) << child.error().text();
  LineReader reader(*child);

  project::Camera at_free_start;
  project::Camera at_control_start;
  bool free_camera_kept = false;
  bool control_turned = false;
  bool done = false;
  const auto next_frame = [&] {
    h.advance(1.0 / 30.0);
    h.frame();
  };
  // Every step of the page waits for its condition with a deadline of its
  // own; this one only ends a run whose page never ends.
  const auto deadline = Clock::now() + std::chrono::seconds(420);
  while (!done && !reader.ended() && Clock::now() < deadline) {
    next_frame();
    for (const std::string& line : reader.poll()) {
      auto parsed = json::parse_dynamic(line);
      ASSERT_TRUE(parsed) << line;
      const json::Value& v = *parsed;
      const std::string* step = v.find("step") ? v.find("step")->string_if() : nullptr;
      ASSERT_NE(step, nullptr) << line;
      ASSERT_NE(*step, "error") << line;
      if (*step == "page") {
        EXPECT_EQ(number(v, "status"), 200) << line;
      } else if (*step == "mirror") {
        std::string table;
        for (const remote::RemoteClient& c : app.outputs().remote_server()->clients())
          table += " client " + std::to_string(c.id) + " mode " + std::to_string(static_cast<int>(c.mode)) +
                   " in_flight " + std::to_string(c.in_flight) + " window " + std::to_string(c.window) + " sent " +
                   std::to_string(c.last_sent_seq);
        EXPECT_GE(number(v, "frames"), 10) << line << " mirror reads " << app.outputs().wifi().mirror_reads << table;
        EXPECT_GT(number(v, "luma"), 10) << line;
      } else if (*step == "free-start") {
        at_free_start = app.camera();
      } else if (*step == "free") {
        EXPECT_GT(number(v, "diff"), 0.5) << line;
        free_camera_kept = app.camera() == at_free_start;
      } else if (*step == "want-control") {
        // Nothing steers the main camera before this click allows it.
        at_control_start = app.camera();
        ASSERT_TRUE(h.click("Cho thiết bị xem điều khiển camera máy chính"));
        EXPECT_TRUE(app.session().project.remote.allow_control);
      } else if (*step == "control") {
        // The drags are sent; they turn the camera once the server has read
        // them and a frame has taken them.
        const auto turn_by = Clock::now() + std::chrono::seconds(60);
        while (app.camera().yaw == at_control_start.yaw && Clock::now() < turn_by) next_frame();
        control_turned = app.camera().yaw != at_control_start.yaw;
      } else if (*step == "done") {
        done = true;
      }
    }
  }
  if (!done) child->kill();
  (void)child->wait();
  EXPECT_TRUE(done);
  EXPECT_TRUE(free_camera_kept);
  EXPECT_TRUE(control_turned);

  app.outputs().stop_remote_server();
  for (const test::LogCapture* log : {&session_log, &remote_log, &app_log, &wifi_log})
    for (const std::string& line : log->messages()) EXPECT_EQ(line.find("tkey42"), std::string::npos) << line;
}

}  // namespace
}  // namespace tarnis::app
