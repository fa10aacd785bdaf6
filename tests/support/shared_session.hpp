#pragma once
// A session over a new renderer, and the fixture of the suites that share
// one. Building the renderer links every program on the software
// rasteriser, so a suite opens its session on its first test and keeps it to
// its end; each fixture's SetUp resets the parts of it that its tests use.
//
//   class ShowTest : public test::SharedSessionTest {
//    protected:
//     ShowTest() : SharedSessionTest([] { return now_; }) {}  // a test clock, if any
//     void SetUp() override {
//       test::SharedSessionTest::SetUp();
//       if (IsSkipped() || HasFatalFailure()) return;
//       s().project = project::Project{};
//     }
//     static inline std::chrono::steady_clock::time_point now_{};
//   };

#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "render/gpu.hpp"
#include "render/renderer.hpp"
#include "session/session.hpp"
#include "support/gl/gl_test.hpp"

namespace tarnis::session {

// Null, after a test failure saying why, when the device or renderer fails.
inline std::unique_ptr<Session> new_test_session(Clock clock = {}) {
  auto device = render::gpu::Device::create();
  if (!device) {
    ADD_FAILURE() << device.error().text();
    return nullptr;
  }
  auto renderer = render::Renderer::new_(device.value());
  if (!renderer) {
    ADD_FAILURE() << renderer.error().text();
    return nullptr;
  }
  return std::make_unique<Session>(std::move(renderer).value(), std::move(clock));
}

}  // namespace tarnis::session

namespace tarnis::test {

class SharedSessionTest : public GlTest {
 protected:
  // `clock` is the session's clock when this suite opens it (the first
  // test's fixture decides); none is the steady clock.
  explicit SharedSessionTest(session::Clock clock = {}) : clock_(std::move(clock)) {}

  static void TearDownTestSuite() { session_.reset(); }

  void SetUp() override {
    GlTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!session_) {
      session_ = session::new_test_session(clock_);
      ASSERT_TRUE(session_);
    }
  }

  static session::Session& s() { return *session_; }

 private:
  static inline std::unique_ptr<session::Session> session_;
  session::Clock clock_;
};

}  // namespace tarnis::test
