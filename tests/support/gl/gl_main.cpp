/*
 * Initialises GoogleTest and logging, then registers the GL environment before the tests run.
 */
#include <gtest/gtest.h>

#include "util/log.hpp"

namespace tarnis::test {
void install_gl_environment();
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  tarnis::util::init_logging();
  tarnis::test::install_gl_environment();
  return RUN_ALL_TESTS();
}
