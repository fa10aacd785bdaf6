#pragma once
// A private network namespace for the socket tests: the test program enters
// a fresh one before any test runs (as root, or through a new user namespace
// elsewhere), so the tests bind the real DMX ports and add network cards
// without touching the machine's own network.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace tarnis::dmx_net {

// Unshares the network namespace (and the user namespace when not root) and
// brings `lo` up.
util::Result<void> enter_private_network();

// Whether the program runs in its own namespace; tests skip otherwise.
bool private_network_ready();
void set_private_network_ready(bool ready);

// A test program's first step: its own namespace before any test runs (not
// when gtest only lists the tests). False when the program must end: in CI
// (env CI set) a namespace that cannot be made is a failure; elsewhere the
// tests skip.
bool enter_private_network_for_tests(int argc, char** argv);

// Runs a program with an argument list (no shell); true when it exits 0.
bool run(const std::vector<std::string>& args, bool quiet = false);

// Adds an interface `name` that is up and holds `address_cidr`: a dummy
// interface where the kernel has them, else one end of a veth pair (the
// other end, up and without an address, is `name` + "p").
bool add_card(const std::string& name, const std::string& address_cidr);

// Multicast groups joined per interface, from /proc/net/igmp (host order).
std::map<std::string, std::set<std::uint32_t>> igmp_groups();

// UDP datagrams sent in this namespace so far (/proc/net/snmp OutDatagrams).
std::uint64_t udp_out_datagrams();

}  // namespace tarnis::dmx_net
