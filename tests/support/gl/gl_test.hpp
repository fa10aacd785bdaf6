#pragma once
// Tests that need OpenGL derive their fixture from GlTest. The test program
// makes one headless context, current on the thread that runs the tests.
// Without any EGL display a GL test is skipped, saying why, except in CI
// (the CI variable is set), where it fails.

#include <gtest/gtest.h>

namespace tarnis::test {

// Why GL is unavailable, or empty when the context is ready.
const std::string& gl_unavailable_reason();

class GlTest : public ::testing::Test {
 protected:
  void SetUp() override;
};

}  // namespace tarnis::test
