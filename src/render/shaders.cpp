/*
 * Builds GPU programs from lists of embedded GLSL files. program() finds the module, gets its
 * vertex and then its fragment entry through entry(), and links the two. entry() puts generated
 * defines before the files and keeps each compiled shader, so programs naming the same entry share
 * it. Errors gain context on the way out, and both steps add to the time spent.
 */
#include "render/shaders.hpp"

#include <fmt/format.h>

#include "render/shader_sources.hpp"

namespace tarnis::render {

ShaderLibrary::ShaderLibrary(std::vector<ShaderModule> modules, bool software)
    : modules_(std::move(modules)), software_(software) {}

util::Result<std::shared_ptr<gpu::Shader>> ShaderLibrary::entry(const ShaderModule& module, std::string_view name,
                                                                gpu::Stage stage) {
  // The stage is not part of the key, so within a module an entry name must belong to one stage
  // only.
  const std::string key = fmt::format("{}/{}", module.label, name);
  if (const auto it = entries_.find(key); it != entries_.end()) return it->second;

  // GLSL wants the version line before any other code, and extensions before the files'
  // declarations, so this head has to stay the first part.
  std::string head = "#version 450 core\n";
  if (stage == gpu::Stage::Vertex) {
    // gl_BaseInstanceARB: instance ids that count the draw's first instance.
    head += "#extension GL_ARB_shader_draw_parameters : require\n#define STAGE_VERTEX 1\n";
  } else {
    head += "#define STAGE_FRAGMENT 1\n";
  }
  head += fmt::format("#define ENTRY_{} 1\n", name);
  if (software_) head += "#define SOFTWARE_RASTER 1\n";
  // Each file restarts the line count under its own source number, so the
  // driver's "N:line" in a log points into file N of the legend below.
  std::vector<std::string> parts{head};
  std::string legend;
  for (std::size_t i = 0; i < module.files.size(); ++i) {
    const std::optional<std::string_view> text = shader_text(module.files[i]);
    if (!text) return util::Error(fmt::format("the shader file {} is not built into the program", module.files[i]));
    parts.push_back(fmt::format("#line 1 {}\n", i + 1));
    parts.emplace_back(*text);
    parts.emplace_back("\n");
    legend += fmt::format("{}{} = {}", legend.empty() ? "" : ", ", i + 1, module.files[i]);
  }
  // The views point into the strings of parts, so they are made only once that vector has stopped
  // growing.
  std::vector<std::string_view> views(parts.begin(), parts.end());
  const auto start = std::chrono::steady_clock::now();
  auto shader = gpu::Shader::compile(module.label, stage, views);
  // Counted before the result is checked, so failed compiles add their time too.
  spent_ += std::chrono::steady_clock::now() - start;
  if (!shader) {
    return std::move(shader).error().context(fmt::format("entry {} of {} (sources {})", name, module.label, legend));
  }
  // Only successes are kept; asking again for a failed entry compiles it again.
  entries_.emplace(key, shader.value());
  return shader;
}

util::Result<std::shared_ptr<gpu::Program>> ShaderLibrary::program(std::string_view label, std::string_view module,
                                                                   std::string_view vertex_entry,
                                                                   std::string_view fragment_entry) {
  const auto context = [&](util::Error e) { return std::move(e).context(fmt::format("shader program \"{}\"", label)); };
  const ShaderModule* found = nullptr;
  for (const ShaderModule& m : modules_) {
    // The search runs to the end, so of two modules with the same label the later one is used.
    if (m.label == module) found = &m;
  }
  if (found == nullptr) return context(util::Error(fmt::format("no shader module {}", module)));
  auto vertex = entry(*found, vertex_entry, gpu::Stage::Vertex);
  if (!vertex) return context(std::move(vertex).error());
  auto fragment = entry(*found, fragment_entry, gpu::Stage::Fragment);
  if (!fragment) return context(std::move(fragment).error());
  const auto start = std::chrono::steady_clock::now();
  auto linked = gpu::Program::link(label, vertex.value(), fragment.value());
  spent_ += std::chrono::steady_clock::now() - start;
  if (!linked) return context(std::move(linked).error());
  return linked;
}

}  // namespace tarnis::render
