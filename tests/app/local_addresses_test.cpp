// The address list with a fake probe and clock: what is skipped, the
// fall-back, and the 5 s cache. The real probe is tested inside a network
// namespace (tests/app_net).
#include "app/local_addresses.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnis::app {
namespace {

using platform::Ipv4Endpoint;
using platform::ipv4;
using Answers = std::map<std::uint32_t, std::optional<std::string>>;  // by target address

constexpr std::uint32_t kTen = ipv4(10, 255, 255, 255);
constexpr std::uint32_t kOneNineTwo = ipv4(192, 168, 255, 255);
constexpr std::uint32_t kOneSevenTwo = ipv4(172, 31, 255, 255);
constexpr std::uint32_t kPublic = ipv4(2, 0, 0, 1);

// The probe keeps its own copy of the answers, but only the pointer to `asked`, so that vector
// must outlive the probe.
AddressProbe answering(const Answers& answers, std::vector<Ipv4Endpoint>* asked = nullptr) {
  return [answers, asked](Ipv4Endpoint target) -> std::optional<std::string> {
    if (asked != nullptr) asked->push_back(target);
    const auto it = answers.find(target.address);
    // A target missing from the map and one mapped to nullopt both read as a failed probe.
    return it == answers.end() ? std::nullopt : it->second;
  };
}

TEST(LocalAddresses, ProbeSkipsUnsetAddressesRepeatsAndFailures) {
  struct Case {
    const char* what;
    Answers answers;
    std::vector<std::string> want;
    std::string joined;
  };
  const Case cases[] = {
      {"one card", {{kTen, "192.168.1.20"}, {kOneNineTwo, "192.168.1.20"}, {kOneSevenTwo, "192.168.1.20"}},
       {"192.168.1.20"}, "192.168.1.20"},
      {"two cards in target order",
       {{kTen, "10.0.0.5"}, {kOneNineTwo, "0.0.0.0"}, {kOneSevenTwo, std::nullopt}, {kPublic, "192.168.1.20"}},
       {"10.0.0.5", "192.168.1.20"}, "10.0.0.5, 192.168.1.20"},
      {"nothing found", {{kTen, "0.0.0.0"}, {kPublic, std::nullopt}}, {"127.0.0.1"}, "127.0.0.1"},
      {"no network at all", {}, {"127.0.0.1"}, "127.0.0.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Ipv4Endpoint> asked;
    const LocalAddresses list = probe_local_addresses(answering(c.answers, &asked));
    EXPECT_EQ(list.addresses, c.want);
    EXPECT_EQ(list.joined, c.joined);
    // Asserted, not expected, because the lines below index up to asked[3].
    ASSERT_EQ(asked.size(), 4u) << "every target is asked, a failure skips only its own";
    EXPECT_EQ(asked[0], (Ipv4Endpoint{kTen, 9}));
    EXPECT_EQ(asked[3], (Ipv4Endpoint{kPublic, 9}));
  }
}

// Both injected functions hold `this` and read `now` and `answer` at call time, so a test changes
// the clock or the network by assigning a member. TearDown resets the module, or it would keep
// functions that point into a destroyed fixture.
class AddressCacheTest : public testing::Test {
 protected:
  void SetUp() override {
    set_address_probe([this](Ipv4Endpoint target) { return probe(target); }, [this] { return now; });
  }
  void TearDown() override { reset_local_addresses(); }

  std::optional<std::string> probe(Ipv4Endpoint target) {
    ++probes;
    // One target alone answers, so the joined list is just `answer`, while `probes` still counts
    // all four targets.
    if (target.address != kTen) return std::nullopt;
    return answer;
  }

  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point{} + std::chrono::hours(5);
  std::string answer = "10.0.0.5";
  int probes = 0;
};

TEST_F(AddressCacheTest, ReusesTheListForFiveSeconds) {
  EXPECT_EQ(local_addresses()->joined, "10.0.0.5");
  const int first = probes;
  EXPECT_EQ(first, 4);

  // The network changes, but the list is younger than 5 s.
  answer = "10.0.0.6";
  // 4999 ms is still inside the window; the 1 ms added below makes the age exactly 5000 ms, which
  // already counts as stale.
  now += std::chrono::milliseconds(4999);
  EXPECT_EQ(local_addresses()->joined, "10.0.0.5");
  EXPECT_EQ(probes, first);

  now += std::chrono::milliseconds(1);
  EXPECT_EQ(local_addresses()->joined, "10.0.0.6");
  EXPECT_EQ(probes, 2 * first);
  // The new list starts its own 5 s.
  now += std::chrono::seconds(4);
  // This is 9 s after the first list but 4 s after the second, so it fails if a refresh does not
  // restart the window.
  EXPECT_EQ(local_addresses()->joined, "10.0.0.6");
  EXPECT_EQ(probes, 2 * first);
}

// With the time 1 s before the list was made its age is negative, and a plain "younger than 5 s"
// check would keep the old list.
TEST_F(AddressCacheTest, AClockGoingBackProbesAgain) {
  local_addresses();
  answer = "10.0.0.7";
  now -= std::chrono::seconds(1);
  EXPECT_EQ(local_addresses()->joined, "10.0.0.7");
}

TEST_F(AddressCacheTest, ReplacingTheProbeEmptiesTheCache) {
  local_addresses();
  set_address_probe([](Ipv4Endpoint) -> std::optional<std::string> { return std::nullopt; }, [this] { return now; });
  EXPECT_EQ(local_addresses()->joined, "127.0.0.1");
}

}  // namespace
}  // namespace tarnis::app
