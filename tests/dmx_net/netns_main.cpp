// The socket tests' entry: a fresh network namespace before any test runs,
// so they never see or touch the machine's own network.

#include <gtest/gtest.h>

#include "dmx_net/netns.hpp"
#include "platform/file_budget.hpp"

int main(int argc, char** argv) {
  if (!tarnis::dmx_net::enter_private_network_for_tests(argc, argv)) return 1;
  (void)tarnis::platform::raise_file_limit();  // as the program does at start
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
