// The entry of the App tests that open the phone viewer's port: a fresh
// network namespace first (as the socket tests do), then the GL test
// environment. In CI (env CI set) a namespace that cannot be made fails the
// program; elsewhere the tests skip.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "dmx_net/netns.hpp"
#include "util/log.hpp"

namespace tarnis::test {
void install_gl_environment();
}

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
  ::testing::InitGoogleTest(&argc, argv);
  tarnis::util::init_logging();
  tarnis::test::install_gl_environment();
  return RUN_ALL_TESTS();
}
