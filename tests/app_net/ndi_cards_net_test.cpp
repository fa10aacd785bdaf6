// The NDI card list from the system's real interface table, inside the
// program's private network namespace (dmx_net/netns_main.cpp): a card the
// test adds is listed with its interface's name, loopback never.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dmx_net/netns.hpp"
#include "platform/net_interfaces.hpp"
#include "video/ndi_out_plan.hpp"

namespace tarnis::video::ndi {
namespace {

constexpr const char* kCard = "tn0";

class NdiCardsNet : public testing::Test {
 protected:
  void TearDown() override {
    if (card_added_) dmx_net::run({"ip", "link", "del", kCard}, true);
  }

  bool card_added_ = false;
};

TEST_F(NdiCardsNet, AnAddedCardListsWithItsName) {
  ASSERT_TRUE(dmx_net::private_network_ready()) << "the namespace is part of this test";
  const auto before = platform::ipv4_addresses();
  ASSERT_TRUE(before.ok()) << before.error().text();
  EXPECT_NE(std::find(before->begin(), before->end(), platform::Ipv4Address{0x7F000001, "lo"}), before->end());
  EXPECT_TRUE(ndi_cards(before).empty()) << "loopback alone offers no card";

  card_added_ = true;
  ASSERT_TRUE(dmx_net::add_card(kCard, "10.77.1.5/24"));
  const auto after = platform::ipv4_addresses();
  ASSERT_TRUE(after.ok()) << after.error().text();
  EXPECT_NE(std::find(after->begin(), after->end(), platform::Ipv4Address{0x0A4D0105, kCard}), after->end());
  const std::vector<NdiCard> expected{{"10.77.1.5", "10.77.1.5  (tn0)"}};
  EXPECT_EQ(ndi_cards(after), expected);
}

}  // namespace
}  // namespace tarnis::video::ndi
