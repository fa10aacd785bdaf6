#pragma once
// Shader programs from the embedded GLSL files. A shader module is a list of
// files compiled as one text (the common head first); GLSL has one `main`
// per stage, so every entry point is compiled on its own with
// `#define ENTRY_<name>`, and every program links one vertex and one
// fragment entry. Compiled entries are shared between programs.

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "render/gpu.hpp"
#include "util/result.hpp"

namespace tarnis::render {

struct ShaderModule {
  std::string label;               // the label of its shader objects
  std::vector<std::string> files;  // embedded files, in order
};

class ShaderLibrary {
 public:
  // `software`: the entries are compiled for a software rasteriser
  // (SOFTWARE_RASTER defined), which shapes some branches differently.
  explicit ShaderLibrary(std::vector<ShaderModule> modules, bool software = false);

  // Links the program `label` from two entries of `module`; compile and
  // link failures name the program, the module, the entry and the log.
  util::Result<std::shared_ptr<gpu::Program>> program(std::string_view label, std::string_view module,
                                                      std::string_view vertex_entry, std::string_view fragment_entry);

  // Time spent compiling and linking so far.
  std::chrono::nanoseconds time_spent() const { return spent_; }

 private:
  util::Result<std::shared_ptr<gpu::Shader>> entry(const ShaderModule& module, std::string_view name, gpu::Stage stage);

  std::vector<ShaderModule> modules_;
  bool software_ = false;
  std::map<std::string, std::shared_ptr<gpu::Shader>, std::less<>> entries_;
  std::chrono::nanoseconds spent_{0};
};

}  // namespace tarnis::render
