// This machine's addresses on real sockets, inside the program's private
// network namespace (dmx_net/netns_main.cpp): loopback alone, then a card
// with a default route; the probe must never send a packet.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "app/local_addresses.hpp"
#include "dmx_net/netns.hpp"

namespace tarnis::app {
namespace {

constexpr const char* kCard = "vlmaddr0";

// The card's transmitted packets, from /proc/net/dev: /sys shows the
// machine's own cards, not this namespace's.
std::optional<std::uint64_t> sent_packets(const std::string& card) {
  std::ifstream file("/proc/net/dev");
  std::string line;
  while (std::getline(file, line)) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::size_t name = line.find_first_not_of(' ');
    if (line.compare(name, colon - name, card) != 0) continue;
    std::istringstream fields(line.substr(colon + 1));
    std::uint64_t value = 0;
    // rx: bytes packets errs drop fifo frame compressed multicast; then tx.
    for (int i = 0; i < 10; ++i) {
      if (!(fields >> value)) return std::nullopt;
    }
    return value;
  }
  return std::nullopt;
}

class LocalAddressesNet : public testing::Test {
 protected:
  void SetUp() override {
    if (!dmx_net::private_network_ready()) GTEST_SKIP() << "no private network namespace";
    reset_local_addresses();
  }
  void TearDown() override {
    reset_local_addresses();
    if (card_added_) dmx_net::run({"ip", "link", "del", kCard}, true);
  }

  bool card_added_ = false;
};

TEST_F(LocalAddressesNet, LoopbackAloneThenACardWithADefaultRoute) {
  EXPECT_EQ(local_addresses()->joined, "127.0.0.1");

  card_added_ = true;
  ASSERT_TRUE(dmx_net::add_card(kCard, "10.77.0.2/24"));
  ASSERT_TRUE(dmx_net::run({"ip", "route", "add", "default", "via", "10.77.0.1"}));
  const std::optional<std::uint64_t> before = sent_packets(kCard);
  ASSERT_TRUE(before);

  // The cache made a moment ago still answers; a fresh one sees the card.
  EXPECT_EQ(local_addresses()->joined, "127.0.0.1");
  reset_local_addresses();
  EXPECT_EQ(local_addresses()->joined, "10.77.0.2");

  EXPECT_EQ(sent_packets(kCard), before) << "the probe only connects, it sends nothing";
  EXPECT_EQ(before, 0u);
}

}  // namespace
}  // namespace tarnis::app
