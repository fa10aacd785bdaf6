// The phone viewer inside the App, on the sample stage in a private network
// namespace: starting and stopping the server, the per-frame streams (own
// views rationed, the mirror read-back, presets, steering, the clean-up),
// the consent rule for project files, and the WiFi window.
//
// Viewers that need no socket are put straight into the server's client
// table: they never acknowledge anything, so they stay ready for frames.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/wifi_viewer.hpp"
#include "app/wifi_window.hpp"
#include "app/work/outputs.hpp"
#include "app_gl/support/app_harness.hpp"
#include "app_gl/support/service_access.hpp"
#include "app_gl/support/quick_render.hpp"
#include "dmx_net/netns.hpp"
#include "stage/stage_presets.hpp"
#include "remote_net/net_clients.hpp"
#include "render/renderer.hpp"
#include "session/session.hpp"
#include "support/gl/gl_test.hpp"
#include "support/temp_dir.hpp"

namespace tarnis::app {
namespace {

namespace asio = boost::asio;
using remote::RemoteClient;
using remote::RemoteMode;

constexpr std::uint64_t kNdiCameraView = 0x4D110000;
constexpr std::uint64_t kExportView = 0x5EC0DE00;

// Ports held by plain listeners for the length of a test.
class HeldPorts {
 public:
  explicit HeldPorts(std::uint16_t first, int count) {
    for (int i = 0; i < count; ++i) {
      auto acceptor = std::make_unique<asio::ip::tcp::acceptor>(io_);
      const asio::ip::tcp::endpoint at(asio::ip::address_v4::any(), static_cast<std::uint16_t>(first + i));
      acceptor->open(at.protocol());
      // Connections of an earlier test may linger in TIME_WAIT.
      acceptor->set_option(asio::socket_base::reuse_address(true));
      acceptor->bind(at);
      acceptor->listen();
      held_.push_back(std::move(acceptor));
    }
  }

 private:
  asio::io_context io_;
  std::vector<std::unique_ptr<asio::ip::tcp::acceptor>> held_;
};

bool port_open(std::uint16_t port) {
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  boost::system::error_code ec;
  socket.connect({asio::ip::make_address_v4("127.0.0.1"), port}, ec);
  return !ec;
}

class WifiViewerTest : public test::GlTest {
 protected:
  void SetUp() override {
    test::GlTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    if (!dmx_net::private_network_ready()) GTEST_SKIP() << "no private network namespace";
    // Small enough to keep the software rasteriser quick, tall enough for
    // the whole window.
    test::HarnessOptions options;
    options.width = 900.0f;
    options.height = 760.0f;
    h = test::load_sample_stage(options);
    ASSERT_TRUE(h);
    h->frame();
  }
  void TearDown() override {
    if (h) h->app().outputs().end_remote_server();
  }

  App& app() { return h->app(); }
  session::Session& s() { return app().session(); }
  render::Renderer& renderer() { return s().renderer(); }
  remote::RemoteServer& server() { return *test::staged_remote_server(app()); }

  void start() {
    app().outputs().start_remote_server();
    ASSERT_TRUE(app().outputs().remote_server())
        << (app().outputs().wifi().error ? app().outputs().wifi().error->shown() : std::string());
  }
  // A viewer straight in the client table; `free` ones get a camera.
  std::uint64_t add_client(RemoteMode mode, std::uint32_t w = 96, std::uint32_t hgt = 64) {
    remote::RemoteShared& shared = server().shared();
    const std::uint64_t id = shared.next_id.fetch_add(1);
    RemoteClient client = RemoteClient::registered(id, "127.0.0.1", "Test", std::chrono::steady_clock::now());
    client.mode = mode;
    client.req_width = w;
    client.req_height = hgt;
    if (mode == RemoteMode::Free) {
      client.has_camera = true;
      client.camera = app().camera();
    }
    const std::lock_guard lock(shared.clients_mutex);
    shared.clients.emplace(id, std::move(client));
    return id;
  }
  void remove_client(std::uint64_t id) {
    const std::lock_guard lock(server().shared().clients_mutex);
    server().shared().clients.erase(id);
  }
  RemoteClient client(std::uint64_t id) {
    const std::lock_guard lock(server().shared().clients_mutex);
    return server().shared().clients.at(id);
  }
  // The own views started in the last step, in order.
  std::vector<std::uint64_t> pending_clients() {
    std::vector<std::uint64_t> ids;
    for (const PendingStream& p : app().outputs().wifi().pending)
      if (p.target.client) ids.push_back(*p.target.client);
    return ids;
  }
  // Drops every read-back in flight and clears the flags, so the next step
  // plans every viewer again.
  void forget_pending() {
    for (const PendingStream& p : app().outputs().wifi().pending) server().set_client_flag(p.target.client, false);
    test::staged_wifi(app()).pending.clear();
  }

  std::unique_ptr<test::AppHarness> h;
};

TEST_F(WifiViewerTest, NothingHappensWithoutAServer) {
  app().driver().new_view_frame = true;
  for (int i = 0; i < 3; ++i) {
    app().outputs().update_remote_streams();
    h->frame();
  }
  EXPECT_EQ(app().outputs().wifi().tick, 0u);
  EXPECT_TRUE(app().outputs().wifi().pending.empty());
  EXPECT_TRUE(app().driver().new_view_frame);
  EXPECT_EQ(app().outputs().wifi().own_renders, 0u);
}

// The quick toolbar's control: opening the window starts the viewer, whose
// label then counts the devices.
TEST_F(WifiViewerTest, ToolbarOpensTheWindowAndStartsTheViewer) {
  ASSERT_TRUE(h->click("📱 Xem qua WiFi"));
  EXPECT_TRUE(app().panels().window<WifiWindow>().open);
  ASSERT_TRUE(app().outputs().remote_server()) << (app().outputs().wifi().error ? app().outputs().wifi().error->shown() : std::string());
  h->frame();
  EXPECT_NE(h->item("📱 WiFi: chưa ai xem"), nullptr);
  app().outputs().stop_remote_server();
  h->frame();
  EXPECT_NE(h->item("📱 Xem qua WiFi"), nullptr);
}

TEST_F(WifiViewerTest, StartTakesTheNextPortKeepsTheKeyAndNamesTheModel) {
  s().project.skp_path = "stage/arena_v3.skp";
  {
    const HeldPorts held(8731, 1);
    start();
  }
  EXPECT_EQ(server().port(), 8732);
  EXPECT_EQ(s().status_log.back(), "Xem qua WiFi: cổng 8732");
  EXPECT_EQ(s().project.remote.token, server().key());
  EXPECT_EQ(server().key().size(), 6u);
  EXPECT_TRUE(s().project.remote.enabled);
  EXPECT_EQ(server().shared().name(), "Velmora Stage — arena_v3");
  EXPECT_FALSE(app().outputs().wifi().error);

  app().outputs().stop_remote_server();
  EXPECT_FALSE(app().outputs().remote_server());
  EXPECT_FALSE(s().project.remote.enabled);
  EXPECT_FALSE(port_open(8732));

  // Every port of the range held: the start fails and changes nothing.
  s().project.remote.enabled = true;
  const HeldPorts held(8731, 16);
  app().outputs().start_remote_server();
  EXPECT_FALSE(app().outputs().remote_server());
  ASSERT_TRUE(app().outputs().wifi().error);
  EXPECT_TRUE(app().outputs().wifi().error->text.starts_with("Không mở được cổng 8731: "))
      << app().outputs().wifi().error->text;
  EXPECT_GT(app().outputs().wifi().error->text.size(), std::string("Không mở được cổng 8731: ").size());
  EXPECT_TRUE(s().project.remote.enabled);
  ASSERT_TRUE(app().notifier().toast());
  EXPECT_EQ(app().notifier().toast()->shown(), app().outputs().wifi().error->shown());
}

TEST_F(WifiViewerTest, OwnViewsShareTheBudget) {
  start();
  s().project.remote.max_free_views = 3;
  app().driver().smoothed_fps = 60.0f;
  const std::uint64_t a = add_client(RemoteMode::Free);
  const std::uint64_t b = add_client(RemoteMode::Free);
  const std::uint64_t c = add_client(RemoteMode::Free);

  // Tick 1: the list turned one place, two renders.
  app().outputs().update_remote_streams();
  EXPECT_EQ(pending_clients(), (std::vector<std::uint64_t>{b, c}));
  EXPECT_EQ(client(b).render_pending, true);
  EXPECT_NE(renderer().saved_view(b), nullptr);

  // Tick 2: one place further.
  forget_pending();
  h->advance(0.05);
  app().outputs().update_remote_streams();
  EXPECT_EQ(pending_clients(), (std::vector<std::uint64_t>{c, a}));

  // Tick 3: c and a were rendered 20 ms ago and wait; b alone is due.
  forget_pending();
  h->advance(0.02);
  app().outputs().update_remote_streams();
  EXPECT_EQ(pending_clients(), (std::vector<std::uint64_t>{b}));

  // A slow window renders one; max_free_views 0 looks at one plan.
  struct Case {
    float fps;
    std::uint32_t max_free_views;
    std::size_t renders;
  };
  for (const Case& k : {Case{20.0f, 3, 1}, Case{60.0f, 0, 1}, Case{60.0f, 1, 1}, Case{0.0f, 6, 2}}) {
    forget_pending();
    h->advance(0.05);
    app().driver().smoothed_fps = k.fps;
    s().project.remote.max_free_views = k.max_free_views;
    app().outputs().update_remote_streams();
    EXPECT_EQ(pending_clients().size(), k.renders) << k.fps << " fps, " << k.max_free_views;
  }
}

TEST_F(WifiViewerTest, OneMirrorReadBackPerNewPicture) {
  start();
  add_client(RemoteMode::Mirror);
  app().driver().new_view_frame = true;
  app().outputs().update_remote_streams();
  EXPECT_EQ(app().outputs().wifi().mirror_reads, 1u);
  EXPECT_FALSE(app().driver().new_view_frame);
  ASSERT_EQ(app().outputs().wifi().pending.size(), 1u);
  EXPECT_TRUE(app().outputs().wifi().pending[0].target.is_mirror());

  app().outputs().update_remote_streams();  // no new picture
  EXPECT_EQ(app().outputs().wifi().mirror_reads, 1u);
  app().driver().new_view_frame = true;
  // Still one while the first is pending; it lands within a bounded wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!app().outputs().wifi().pending.empty() && std::chrono::steady_clock::now() < deadline) {
    app().outputs().update_remote_streams();
    if (!app().outputs().wifi().pending.empty()) {
      EXPECT_EQ(app().outputs().wifi().mirror_reads, 1u);
    }
  }
  ASSERT_TRUE(app().outputs().wifi().pending.empty());
  // The next step (or the one after, once the encoder cleared its flag)
  // starts the next picture.
  ASSERT_TRUE(h->run_until([&] {
    app().outputs().update_remote_streams();
    return app().outputs().wifi().mirror_reads == 2;
  }));
}

TEST_F(WifiViewerTest, PresetsAndSteering) {
  start();
  const std::uint64_t id = add_client(RemoteMode::Free);
  const auto ask = [&](const char* name) {
    const std::lock_guard lock(server().shared().clients_mutex);
    server().shared().clients.at(id).pending_preset = name;
  };
  const std::optional<project::Camera> overview =
      stage::stage_preset(s().project, *s().scene, session::deck_top(*s().scene), 3);
  ASSERT_TRUE(overview);
  app().camera().yaw += 0.3f;  // the main camera differs from every preset

  ask("overview");
  app().outputs().update_remote_streams();
  EXPECT_EQ(client(id).camera, *overview);
  ask("main");
  app().outputs().update_remote_streams();
  EXPECT_EQ(client(id).camera, app().camera());
  ask("overview");
  std::optional<scene::Scene> scene = std::move(s().scene);
  s().scene.reset();
  app().outputs().update_remote_streams();
  s().scene = std::move(scene);
  EXPECT_EQ(client(id).camera, app().camera());

  // A controlling viewer's drag turns the main camera and ends a flight.
  app().fly_to(*overview);
  ASSERT_TRUE(app().view().flight);
  const project::Camera before = app().camera();
  {
    const std::lock_guard lock(server().shared().deltas_mutex);
    server().shared().deltas.orbit_x = 0.25f;
  }
  app().outputs().update_remote_streams();
  EXPECT_NE(app().camera().yaw, before.yaw);
  EXPECT_FALSE(app().view().flight);
}

// The clean-up frees the views of the viewers that left and nothing else:
// the views other consumers lease (an NDI camera, the export, one that no
// list names) are theirs to free.
TEST_F(WifiViewerTest, CleanUpFreesOnlyTheViewsOfViewersThatLeft) {
  start();
  const std::uint64_t gone = add_client(RemoteMode::Free);
  const std::uint64_t stays = add_client(RemoteMode::Free);
  app().outputs().update_remote_streams();
  ASSERT_NE(renderer().saved_view(gone), nullptr);
  ASSERT_NE(renderer().saved_view(stays), nullptr);
  constexpr std::uint64_t kUnlistedView = 0x7E57;
  std::vector<render::ViewLease> others;
  for (const std::uint64_t id : {kNdiCameraView, kExportView, kUnlistedView}) {
    others.push_back(renderer().lease_view(id));
    ASSERT_TRUE(renderer().render_view(others.back(), app().camera(), 32, 32, 0.0f));
  }
  const auto others_alive = [&] {
    for (const std::uint64_t id : {kNdiCameraView, kExportView, kUnlistedView})
      if (renderer().saved_view(id) == nullptr) return false;
    return true;
  };

  remove_client(gone);
  test::staged_wifi(app()).tick = 118;
  app().outputs().update_remote_streams();  // tick 119: nothing freed yet
  EXPECT_NE(renderer().saved_view(gone), nullptr);
  app().outputs().update_remote_streams();  // tick 120
  EXPECT_EQ(renderer().saved_view(gone), nullptr);
  EXPECT_NE(renderer().saved_view(stays), nullptr);
  EXPECT_TRUE(others_alive());
  EXPECT_FALSE(app().outputs().wifi().free_view_rendered_at.contains(gone));

  // The stop frees every viewer's view and leaves the others'.
  app().outputs().stop_remote_server();
  EXPECT_EQ(renderer().saved_view(stays), nullptr);
  EXPECT_TRUE(others_alive());
  others.clear();
  EXPECT_EQ(renderer().saved_view(kUnlistedView), nullptr);
}

TEST_F(WifiViewerTest, ProjectFilesNeverOpenThePort) {
  test::TempDir dir("tarnis-wifi");
  struct Case {
    std::string token;
    bool kept;
  };
  for (const Case& k : {Case{"tkey42", true}, Case{"abc", false}, Case{"a&b", false}}) {
    project::Project p = s().project;
    p.skp_path.reset();
    p.remote.enabled = true;
    p.remote.token = k.token;
    const auto path = dir / "sent.tarnis.json";
    ASSERT_TRUE(p.save(path));
    app().panels().window<WifiWindow>().open = false;
    app().documents().open_path(path);
    ASSERT_TRUE(h->run_until([&] { return app().panels().window<WifiWindow>().open; }, 200)) << k.token;
    for (int i = 0; i < 3; ++i) h->frame();
    EXPECT_FALSE(app().outputs().remote_server()) << k.token;
    EXPECT_FALSE(port_open(8731)) << k.token;
    EXPECT_EQ(s().project.remote.token, k.token);

    ASSERT_TRUE(h->click("Bật xem qua WiFi")) << k.token;
    ASSERT_TRUE(app().outputs().remote_server()) << k.token;
    EXPECT_TRUE(port_open(8731));
    if (k.kept) {
      EXPECT_EQ(server().key(), k.token);
    } else {
      EXPECT_NE(server().key(), k.token);
      EXPECT_EQ(server().key().size(), 6u);
      EXPECT_EQ(s().project.remote.token, server().key());
    }
    app().outputs().stop_remote_server();
  }
}

TEST_F(WifiViewerTest, WindowOffStateAndAddresses) {
  app().panels().window<WifiWindow>().open = true;
  test::staged_wifi(app()).error = i18n::Deferred{{}, "Không mở được cổng 8731: busy"};
  h->frame();
  const auto& texts = h->recorder().texts;
  const auto at = [&](std::string_view t) { return std::find(texts.begin(), texts.end(), t) - texts.begin(); };
  ASSERT_TRUE(h->recorder().drew("Không mở được cổng 8731: busy"));
  EXPECT_LT(at("Không mở được cổng 8731: busy"), at("Bật xem qua WiFi"));

  ASSERT_TRUE(h->click("Bật xem qua WiFi"));
  ASSERT_TRUE(app().outputs().remote_server());
  EXPECT_FALSE(app().outputs().wifi().error);
  h->frame();
  // Only loopback here: one address, no card row.
  EXPECT_TRUE(h->recorder().drew("http://127.0.0.1:8731/?k=" + server().key()));
  EXPECT_FALSE(h->recorder().drew("Card mạng:"));

  ASSERT_TRUE(dmx_net::add_card("wcard0", "192.168.77.5/24"));
  ASSERT_TRUE(dmx_net::add_card("wcard1", "10.9.0.5/24"));
  h->frame();
  const ui::RecordedItem* first = h->item("wcard0 192.168.77.5");
  const ui::RecordedItem* second = h->item("wcard1 10.9.0.5");
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(first->selected);
  EXPECT_FALSE(second->selected);
  ASSERT_TRUE(h->click("wcard1 10.9.0.5"));
  EXPECT_EQ(app().wifi_window().address_index, 1u);
  h->frame();
  EXPECT_TRUE(h->recorder().drew("http://10.9.0.5:8731/?k=" + server().key()));
  app().wifi_window().address_index = 5;  // an address that went away
  h->frame();
  EXPECT_EQ(app().wifi_window().address_index, 0u);
  EXPECT_TRUE(dmx_net::run({"ip", "link", "del", "wcard0"}) && dmx_net::run({"ip", "link", "del", "wcard1"}));
}

TEST_F(WifiViewerTest, WindowDevicesSettingsAndNewKey) {
  s().project.remote.allow_control = true;
  s().project.remote.max_free_views = 100;
  app().panels().window<WifiWindow>().open = true;
  h->frame();
  ASSERT_TRUE(h->click("Bật xem qua WiFi"));
  const std::string old_key = server().key();
  const std::uint64_t phone = add_client(RemoteMode::Free, 1170, 2532);
  {
    const std::lock_guard lock(server().shared().clients_mutex);
    server().shared().clients.at(phone).device = "iPhone";
  }
  remote::test::WsClient viewer(server().port(), "/ws?k=" + old_key);
  ASSERT_TRUE(viewer.connected());
  ASSERT_TRUE(h->run_until([&] { return server().client_count() == 2; }, 2000, std::chrono::seconds(30)));
  h->frame();
  EXPECT_TRUE(h->recorder().drew("2 thiết bị đang xem"));
  EXPECT_TRUE(h->recorder().drew("iPhone 127.0.0.1"));
  EXPECT_TRUE(h->recorder().drew("590×1280"));
  EXPECT_TRUE(h->recorder().drew("góc riêng"));
  EXPECT_TRUE(h->recorder().drew("theo máy chính"));

  // The slider stays within 1..6 whichever way it is dragged.
  const ui::RecordedItem* slider = h->item("Số góc riêng tối đa");
  ASSERT_TRUE(slider);
  const glm::vec2 middle((slider->rect.x0 + slider->rect.x1) / 2, (slider->rect.y0 + slider->rect.y1) / 2);
  ASSERT_TRUE(h->drag(middle, middle - glm::vec2(2000.0f, 0.0f)));
  EXPECT_EQ(s().project.remote.max_free_views, 1u);
  ASSERT_TRUE(h->drag(middle, middle + glm::vec2(2000.0f, 0.0f)));
  EXPECT_EQ(s().project.remote.max_free_views, 6u);

  // Unticking steering tells the viewers at once.
  ASSERT_TRUE(h->click("Cho thiết bị xem điều khiển camera máy chính"));
  EXPECT_FALSE(s().project.remote.allow_control);
  bool told = false;
  for (int i = 0; i < 20 && !told; ++i) {
    const std::optional<std::string> text = viewer.read_text(std::chrono::milliseconds(500));
    told = text && text->find("\"t\":\"info\"") != std::string::npos &&
           text->find("\"control\":false") != std::string::npos;
  }
  EXPECT_TRUE(told);

  // A new key: the old one is refused.
  ASSERT_TRUE(h->click("Đổi mã"));
  ASSERT_TRUE(app().outputs().remote_server());
  EXPECT_NE(server().key(), old_key);
  EXPECT_EQ(server().key().size(), 6u);
  EXPECT_EQ(s().project.remote.token, server().key());
  remote::test::WsClient late(server().port(), "/ws?k=" + old_key);
  ASSERT_TRUE(late.connected()) << server().port();
  EXPECT_FALSE(late.read_text(std::chrono::milliseconds(10000)));  // refused after a pause
  EXPECT_TRUE(late.closed());
  EXPECT_EQ(late.close_code(), 4003) << late.close_reason();
}

TEST_F(WifiViewerTest, MinimisedWindowKeepsServingAViewer) {
  s().project.render.fps_cap = 0;
  start();
  const std::uint64_t id = add_client(RemoteMode::Mirror);
  h->fake().is_minimized = true;
  std::uint64_t renders = 0;
  auto last = app().driver().last_view_render;
  // Two seconds of the injected clock at 60 frames a second.
  for (int i = 0; i < 120; ++i) {
    h->advance(1.0 / 60.0);
    h->frame();
    if (app().driver().last_view_render != last) {
      ++renders;
      last = app().driver().last_view_render;
    }
  }
  EXPECT_GE(renders, 26u);
  EXPECT_LE(renders, 34u);
  // Mirror pictures reach the viewer's entry.
  ASSERT_TRUE(h->run_until([&] { return client(id).frame != nullptr; }, 5000, std::chrono::seconds(30), 1.0 / 60.0));
  const std::uint64_t seq = client(id).frame->seq;
  ASSERT_TRUE(h->run_until([&] { return client(id).frame->seq > seq; }, 5000, std::chrono::seconds(30), 1.0 / 60.0));
  h->fake().is_minimized = false;
}

}  // namespace
}  // namespace tarnis::app
