#pragma once
// The App's document under the quiet render settings (support/quiet_render):
// for tests of the frame driver and the shortcuts, which care when the view
// is drawn, not how it looks.

#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "app_gl/support/app_harness.hpp"
#include "support/quiet_render.hpp"

namespace tarnis::test {

inline void use_quick_render(app::App& app) { quiet_render(app.session().project); }

// A harness showing the sample stage (the App's first document) with its
// load and first build done, cheaply rendered. On failure it adds a test
// failure saying why and returns nullptr, so a test begins with
//   auto h = load_sample_stage();
//   ASSERT_TRUE(h);
inline std::unique_ptr<AppHarness> load_sample_stage(HarnessOptions options = {}) {
  auto h = std::make_unique<AppHarness>(std::move(options));
  if (!h->ok()) {
    ADD_FAILURE() << h->error();
    return nullptr;
  }
  if (!h->run_until_loaded() || !h->app().session().scene) {
    ADD_FAILURE() << "the sample stage did not load";
    return nullptr;
  }
  use_quick_render(h->app());
  return h;
}

}  // namespace tarnis::test
