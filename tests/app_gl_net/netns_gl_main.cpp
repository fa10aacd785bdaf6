// The entry of the App tests that open the phone viewer's port: a fresh
// network namespace first (as the socket tests do), then the GL test
// environment.

#include <gtest/gtest.h>

#include "dmx_net/netns.hpp"
#include "util/log.hpp"

namespace tarnis::test {
void install_gl_environment();
}

int main(int argc, char** argv) {
  if (!tarnis::dmx_net::enter_private_network_for_tests(argc, argv)) return 1;
  ::testing::InitGoogleTest(&argc, argv);
  tarnis::util::init_logging();
  tarnis::test::install_gl_environment();
  return RUN_ALL_TESTS();
}
