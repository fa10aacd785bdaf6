#pragma once
// What the interface asks of the GL context it shares with the renderer:
// the id its GUI back end draws a texture by, the window's own frame (its
// clear, its read-back), whether the context was lost, and a flush. The
// interface never includes a GL header; this is its whole door to GL.
//
//   const render::GuiTexture id = render::gui_texture(*picture, gpu::Filter::Linear);  // once per texture
//   ImGui::Image(reinterpret_cast<ImTextureID>(id), size);                             // each frame
//
// Everything here runs on the thread whose context is current.

#include <array>
#include <cstdint>

#include "render/gpu.hpp"
#include "render/readback_plan.hpp"

namespace tarnis::render {

// A texture as the GUI's GL back end knows it (its GL name); 0 is none.
using GuiTexture = std::uintptr_t;

// The GUI id of `texture`.
GuiTexture gui_texture(const gpu::Texture& texture);
// The same, after making `filter` the texture's own filter for minifying and
// magnifying: the GUI's GL back end binds no sampler object, so the
// texture's filter decides how its picture scales onto the window.
GuiTexture gui_texture(const gpu::Texture& texture, gpu::Filter filter);

// Makes the window's framebuffer the target of the whole drawable
// (width x height pixels, no scissor, every channel written) and clears it
// to `rgba` (0..1), before the GUI draws its frame.
void begin_window_frame(int width, int height, std::array<float, 4> rgba);
// The window's back buffer as drawn so far: RGBA bytes, rows top first.
// Empty for a size of 0.
Picture read_window(int width, int height);

// Whether the context was reset (a GPU hang or driver restart): after one,
// every GL object is gone.
enum class ContextReset { None, Guilty, Innocent, Unknown };
ContextReset context_reset();

// Hands the commands queued so far to the driver without waiting for them:
// fences of read-backs started this frame can then signal.
void flush();

}  // namespace tarnis::render
