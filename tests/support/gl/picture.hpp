#pragma once
// Reading back what a GL test drew, and keeping it as a PNG to look at.

#include <cstdint>
#include <string>
#include <vector>

#include "render/gpu.hpp"

namespace tarnis::test {

// A texture's level 0 as RGBA bytes, top row first.
std::vector<std::uint8_t> read_rgba8(const render::gpu::Texture& t);

// Writes a texture's level 0 as a PNG named `name` in the test's temporary
// folder, to look at.
void write_png(const std::string& name, const render::gpu::Texture& t);

}  // namespace tarnis::test
