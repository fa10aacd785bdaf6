// The socket tests' entry: a fresh network namespace before any test runs,
// so they never see or touch the machine's own network. In CI (env CI set)
// a namespace that cannot be made fails the program; elsewhere the tests
// skip.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "dmx_net/netns.hpp"

int main(int argc, char** argv) {
  bool listing = false;
  for (int i = 1; i < argc; ++i) listing |= std::string_view(argv[i]).starts_with("--gtest_list_tests");
  if (!listing) {
    const auto entered = tarnis::dmx_net::enter_private_network();
    if (!entered) {
      const char* ci = std::getenv("CI");
      std::fprintf(stderr, "no private network namespace: %s\n", entered.error().text().c_str());
      if (ci != nullptr && *ci != '\0') return 1;
    }
    tarnis::dmx_net::set_private_network_ready(entered.ok());
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
