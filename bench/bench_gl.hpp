#pragma once
// The headless GL context and GPU device that every renderer benchmark
// starts from, and the median its timings are given as.

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "bench_util.hpp"
#include "render/gpu.hpp"
#include "render/headless_gl.hpp"

namespace tarnis::bench {

struct BenchGl {
  std::unique_ptr<render::HeadlessGl> context;
  std::shared_ptr<render::gpu::Device> device;
};

// Nothing, after saying why on standard error, when either is missing.
inline std::optional<BenchGl> open_gl() {
  render::HeadlessGl::Error error;
  BenchGl gl;
  gl.context = render::HeadlessGl::create(&error);
  if (!gl.context) {
    std::fprintf(stderr, "no GL context: %s\n", error.text.c_str());
    return std::nullopt;
  }
  auto device = render::gpu::Device::create();
  if (!device) {
    std::fprintf(stderr, "%s\n", device.error().text().c_str());
    return std::nullopt;
  }
  gl.device = std::move(device).value();
  return gl;
}

}  // namespace tarnis::bench
