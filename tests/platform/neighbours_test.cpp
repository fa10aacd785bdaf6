#include "platform/neighbours.hpp"

#include <gtest/gtest.h>

#include "platform/udp_socket.hpp"

namespace tarnis::platform {
namespace {

// The system's text: resolved entries carry ATF_COM (0x2), entries being
// resolved or that failed carry 0x0; anything that does not parse is skipped.
TEST(Neighbours, ProcArpText) {
  const NeighbourTable table = parse_proc_arp(
      "IP address       HW type     Flags       HW address            Mask     Device\n"
      "10.88.0.2        0x1         0x2         02:00:5e:10:00:02     *        card0\n"
      "10.88.1.7        0x1         0x0         00:00:00:00:00:00     *        card0\n"
      "192.168.1.1      0x1         0x6         aa:bb:cc:dd:ee:ff     *        eth0\n"
      "not-an-address   0x1         0x2         aa:bb:cc:dd:ee:ff     *        eth0\n"
      "10.0.0.9         0x1         2           aa:bb:cc:dd:ee:ff     *        eth0\n"
      "10.0.0.10        0x1         0xzz        aa:bb:cc:dd:ee:ff     *        eth0\n"
      "10.0.0.11\n");
  EXPECT_EQ(table.size(), 3u);
  EXPECT_TRUE(table.at(ipv4(10, 88, 0, 2)));
  EXPECT_FALSE(table.at(ipv4(10, 88, 1, 7)));
  EXPECT_TRUE(table.at(ipv4(192, 168, 1, 1)));
  EXPECT_TRUE(parse_proc_arp("").empty());
}

}  // namespace
}  // namespace tarnis::platform
