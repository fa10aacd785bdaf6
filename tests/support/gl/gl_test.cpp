/*
 * Creates one headless GL context in a global GoogleTest environment and keeps it, or the error,
 * in a function-local static. The fixture's SetUp reads that state and passes, skips or fails by
 * it.
 */
#include "support/gl/gl_test.hpp"

#include <cstdlib>
#include <memory>

#include "render/headless_gl.hpp"

namespace tarnis::test {

namespace {

struct GlState {
  std::unique_ptr<render::HeadlessGl> context;
  render::HeadlessGl::Error error{};
  bool tried = false;
};

GlState& state() {
  static GlState s;
  return s;
}

bool in_ci() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && *ci != '\0';
}

class GlEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    GlState& s = state();
    if (s.tried) return;
    s.tried = true;
    s.context = render::HeadlessGl::create(&s.error);
  }
  void TearDown() override { state().context.reset(); }
};

}  // namespace

// GoogleTest takes ownership of the environment and deletes it.
void install_gl_environment() { ::testing::AddGlobalTestEnvironment(new GlEnvironment()); }

const std::string& gl_unavailable_reason() {
  static const std::string none;
  return state().context ? none : state().error.text;
}

void GlTest::SetUp() {
  const GlState& s = state();
  if (s.context) return;
  // GTEST_SKIP returns from SetUp, so FAIL below is reached for other failures or in CI.
  if (s.error.kind == render::HeadlessGl::Failure::NoDisplay && !in_ci()) {
    GTEST_SKIP() << "no GL: " << s.error.text;
  }
  FAIL() << "no GL context: " << s.error.text;
}

}  // namespace tarnis::test
