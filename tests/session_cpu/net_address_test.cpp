// Host texts against an interface table: numeric parsing only, loopback
// always local, hostile texts never local, and the table read at most once
// a second.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "session/net_address.hpp"

namespace tarnis::session {
namespace {

InterfaceAddresses sample_table() {
  InterfaceAddresses t;
  t.v4 = {0x7F000001U, 0xC0A80114U};  // 127.0.0.1, 192.168.1.20
  t.v6 = {{0xFD, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x20}};  // fd00::20
  return t;
}

TEST(NetAddressTest, HostTextsAgainstTheTable) {
  struct Case {
    std::string host;
    bool local;
  };
  const Case cases[] = {
      {"192.168.1.20:80", true},
      {"192.168.1.20", true},
      {"127.0.0.1:80", true},
      {"127.200.3.4:1", true},  // all of 127/8 is loopback, listed or not
      {"[::1]:80", true},
      {"[fd00::20]:5961", true},
      {"[FD00:0:0::20]:5961", true},  // another spelling of the same address
      {"192.168.1.21:80", false},
      {"[fd00::21]:5961", false},
      {"::1", false},  // the text before its last colon is ":"
      {"fd00::20", false},
      {"host:80", false},
      {"localhost", false},
      {"192.168.1.20.5:80", false},
      {"192.168.1.20x:80", false},
      {"::ffff:192.168.1.20", false},
      {"[::ffff:192.168.1.20]:80", false},  // an IPv6 text is compared with IPv6 addresses only
  };
  const InterfaceAddresses table = sample_table();
  for (const Case& c : cases) EXPECT_EQ(is_local_address(c.host, &table), c.local) << c.host;
}

TEST(NetAddressTest, HostileTextsAreNeverLocal) {
  const InterfaceAddresses table = sample_table();
  const std::string nul_inside = std::string("127.0.0.1") + '\0' + "junk:80";
  const std::string long_text = std::string(10'000, '1');
  const std::string long_loopback = "127.0.0.1" + std::string(10'000, ' ') + ":80";
  for (const std::string& host : {std::string(), std::string(":"), std::string("["), std::string("[::1"),
                                  std::string("]:80"), std::string("[]:80"), long_text, long_loopback, nul_inside,
                                  std::string("\xff\xfe:80")})
    EXPECT_FALSE(is_local_address(host, &table)) << host.size() << " bytes";
}

TEST(NetAddressTest, WithoutATableOnlyLoopbackIsLocal) {
  EXPECT_TRUE(is_local_address("127.0.0.1:80", nullptr));
  EXPECT_TRUE(is_local_address("[::1]:80", nullptr));
  EXPECT_FALSE(is_local_address("192.168.1.20:80", nullptr));
}

TEST(NetAddressTest, CacheReadsTheTableAtMostOncePerSecond) {
  int reads = 0;
  bool fail = false;
  LocalAddressCache cache([&]() -> util::Result<InterfaceAddresses> {
    ++reads;
    if (fail) return util::Error("no interfaces");
    return sample_table();
  });
  const auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  using std::chrono::milliseconds;

  EXPECT_TRUE(cache.is_local("192.168.1.20:80", t0));
  EXPECT_TRUE(cache.is_local("[fd00::20]:1", t0 + milliseconds(10)));
  EXPECT_FALSE(cache.is_local("192.168.1.21:80", t0 + milliseconds(999)));
  EXPECT_EQ(reads, 1);

  // After a second the table is read again; a failed read keeps only
  // loopback local, and is itself kept for the next second.
  fail = true;
  EXPECT_FALSE(cache.is_local("192.168.1.20:80", t0 + milliseconds(1000)));
  EXPECT_TRUE(cache.is_local("127.0.0.1:80", t0 + milliseconds(1500)));
  EXPECT_EQ(reads, 2);

  fail = false;
  EXPECT_TRUE(cache.is_local("192.168.1.20:80", t0 + milliseconds(2000)));
  EXPECT_EQ(reads, 3);
  // A clock that went back reads again rather than trusting the old table.
  EXPECT_TRUE(cache.is_local("192.168.1.20:80", t0));
  EXPECT_EQ(reads, 4);
}

}  // namespace
}  // namespace tarnis::session
