// The phone viewer's pure rules: own-view rationing, the saved key's form,
// viewer addresses, the device table's picture size and the QR drawing.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/painter.hpp"
#include "app/wifi_rules.hpp"

namespace tarnis::app {
namespace {

using std::chrono::milliseconds;

TEST(WifiRules, OwnViewBudgetAndSpacing) {
  // A rate of zero gets the full budget of 2. Among measured rates, 20 gives 1 while 24 already
  // gives 2, and 144 shows that the budget does not keep growing with the rate.
  EXPECT_EQ(own_view_budget(0.0f), 2);  // not measured yet
  EXPECT_EQ(own_view_budget(20.0f), 1);
  EXPECT_EQ(own_view_budget(24.0f), 2);
  EXPECT_EQ(own_view_budget(144.0f), 2);
  const std::chrono::steady_clock::time_point t{std::chrono::seconds(100)};
  // The earlier time comes first and the current one second; the smallest gap that counts as due
  // lies above 20 ms and at most at 30 ms.
  EXPECT_FALSE(own_view_due(t, t + milliseconds(20)));
  EXPECT_TRUE(own_view_due(t, t + milliseconds(30)));
  EXPECT_FALSE(own_view_due(t + milliseconds(500), t));  // a time ahead counts as just now
}

TEST(WifiRules, OnlyKeysOfTheServersFormAreReused) {
  for (const char* good : {"tkey42", "abcdef", "zz2299"}) EXPECT_TRUE(token_is_key(good)) << good;
  // "tkey10" and "ilo234" have the right length, so they fail on their characters alone: 0 and 1
  // in one, some of i, l and o in the other.
  for (const char* bad : {"", "abc", "a&b", "tkey421", "Tkey42", "tkey10", "ilo234", "tkey4 "})
    EXPECT_FALSE(token_is_key(bad)) << bad;
}

TEST(WifiRules, UrlHost) {
  EXPECT_EQ(url_host("http://192.168.1.20:8731/?k=abcdef"), "192.168.1.20");
  EXPECT_EQ(url_host("http://127.0.0.1:8732/?k=x"), "127.0.0.1");
  // With no port, the host has to end at the slash.
  EXPECT_EQ(url_host("http://10.0.0.7/?k=x"), "10.0.0.7");
}

TEST(WifiRules, PictureSizeOfADevice) {
  remote::RemoteClient client;
  client.mode = remote::RemoteMode::Free;
  client.quality = remote::RemoteQuality::Auto;
  client.req_width = 1170;
  client.req_height = 2532;
  // Free mode scales the device's own request, not the 1280 by 720 passed in: 2532 shrinks to
  // 1280, and 1170 * 1280 / 2532 is about 591.5, expected as the even 590.
  EXPECT_EQ(client_picture_size(client, 1280, 720), "590×1280");
  client.mode = remote::RemoteMode::Mirror;  // the main view's size counts
  EXPECT_EQ(client_picture_size(client, 1920, 1080), "1280×720");
  client.quality = remote::RemoteQuality::Low;
  EXPECT_EQ(client_picture_size(client, 1920, 1080), "854×480");
}

TEST(WifiRules, QrModulesFillTheSquareWithAQuietZone) {
  remote::QrModules qr;
  qr.size = 25;
  qr.modules.assign(25 * 25, 0);
  qr.modules[0] = 1;                // row 0, column 0
  qr.modules[24 * 25 + 24] = 1;     // the last one
  RecordingPainter painter;
  draw_qr(painter, {10.0f, 20.0f}, 300.0f, qr);
  // One background square plus one primitive for each dark module; light modules draw nothing.
  ASSERT_EQ(painter.primitives.size(), 3u);
  const auto& back = painter.primitives[0];
  EXPECT_EQ(back.colour, (Rgba{255, 255, 255, 255}));
  EXPECT_EQ(back.points[1] - back.points[0], glm::vec2(300.0f, 300.0f));
  // 25 modules plus a quiet zone of 3 on both sides make 31 cells, each about 9.68 wide.
  const float m = 300.0f / 31.0f;
  const auto& first = painter.primitives[1];
  EXPECT_EQ(first.colour, (Rgba{0, 0, 0, 255}));
  EXPECT_NEAR(first.points[0].x, 10.0f + 3.0f * m, 1e-3f);
  EXPECT_NEAR(first.points[0].y, 20.0f + 3.0f * m, 1e-3f);
  // Each dark square is drawn 0.6 wider than its cell, so it reaches into the next one.
  EXPECT_NEAR(first.points[1].x - first.points[0].x, m + 0.6f, 1e-3f);
  const auto& last = painter.primitives[2];
  // Column 24 after 3 quiet cells starts at cell 27.
  EXPECT_NEAR(last.points[0].x, 10.0f + 27.0f * m, 1e-3f);
  EXPECT_NEAR(last.points[0].y, 20.0f + 27.0f * m, 1e-3f);
}

}  // namespace
}  // namespace tarnis::app
