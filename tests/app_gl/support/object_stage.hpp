#pragma once
// The fixture of the object editor's tests on the sample stage: loaded and
// cheaply rendered, the panels hidden so that the view fills the window,
// one frame drawn, and the top-level speaker "Loa phai" found.

#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "app_gl/support/app_harness.hpp"
#include "app_gl/support/models.hpp"
#include "app_gl/support/quick_render.hpp"
#include "skp/model.hpp"
#include "support/gl/gl_test.hpp"

namespace tarnis::test {

class ObjectStageTest : public GlTest {
 protected:
  // The harness, or null after a test failure saying why.
  std::unique_ptr<AppHarness> loaded(HarnessOptions options) {
    auto h = load_sample_stage(std::move(options));
    if (!h) return nullptr;
    h->app().panels().panels_visible = false;
    h->frame();
    speaker = root_instance(*h->app().session().source_model, "Loa phai");
    if (speaker == nullptr) {
      ADD_FAILURE() << "no \"Loa phai\" in the sample stage";
      return nullptr;
    }
    return h;
  }

  const skp::SkpInstance* speaker = nullptr;
};

}  // namespace tarnis::test
