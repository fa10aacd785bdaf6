#pragma once
// Counts of a frame's render passes and draw calls, taken at the GL calls
// themselves: libepoxy dispatches every GL function through a global
// pointer, so the benchmark swaps in counting wrappers for the few calls the
// GPU layer makes per pass and per draw. A change of these counts shows work
// a real GPU would do more (or less) of, whatever the software rasteriser's
// times say.
//
// The wrappers call the driver's functions as EGL gives them: epoxy's own
// pointer may still be its resolving stub, which calls back through the
// pointer that now holds the wrapper.

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <cstdint>

namespace tarnis::bench {

struct GlCounts {
  std::uint64_t passes = 0;     // framebuffers bound for drawing (a pass begins)
  std::uint64_t draws = 0;      // draw calls
  std::uint64_t instances = 0;  // instances over all draws
};

namespace gl_counts_detail {

inline GlCounts counts;
inline PFNGLBINDFRAMEBUFFERPROC real_bind = nullptr;
inline PFNGLDRAWARRAYSINSTANCEDBASEINSTANCEPROC real_arrays = nullptr;
inline PFNGLDRAWELEMENTSINSTANCEDBASEVERTEXBASEINSTANCEPROC real_elements = nullptr;

inline void GLAPIENTRY bind(GLenum target, GLuint framebuffer) {
  if (framebuffer != 0) ++counts.passes;
  real_bind(target, framebuffer);
}

inline void GLAPIENTRY arrays(GLenum mode, GLint first, GLsizei count, GLsizei instances, GLuint base) {
  ++counts.draws;
  counts.instances += static_cast<std::uint64_t>(instances);
  real_arrays(mode, first, count, instances, base);
}

inline void GLAPIENTRY elements(GLenum mode, GLsizei count, GLenum type, const void* indices, GLsizei instances,
                                GLint base_vertex, GLuint base_instance) {
  ++counts.draws;
  counts.instances += static_cast<std::uint64_t>(instances);
  real_elements(mode, count, type, indices, instances, base_vertex, base_instance);
}

}  // namespace gl_counts_detail

// Starts counting from zero (installing the wrappers the first time).
inline void start_gl_counts() {
  namespace d = gl_counts_detail;
  if (d::real_bind == nullptr) {
    d::real_bind = reinterpret_cast<PFNGLBINDFRAMEBUFFERPROC>(eglGetProcAddress("glBindFramebuffer"));
    d::real_arrays = reinterpret_cast<PFNGLDRAWARRAYSINSTANCEDBASEINSTANCEPROC>(
        eglGetProcAddress("glDrawArraysInstancedBaseInstance"));
    d::real_elements = reinterpret_cast<PFNGLDRAWELEMENTSINSTANCEDBASEVERTEXBASEINSTANCEPROC>(
        eglGetProcAddress("glDrawElementsInstancedBaseVertexBaseInstance"));
    if (d::real_bind == nullptr || d::real_arrays == nullptr || d::real_elements == nullptr) return;
    epoxy_glBindFramebuffer = d::bind;
    epoxy_glDrawArraysInstancedBaseInstance = d::arrays;
    epoxy_glDrawElementsInstancedBaseVertexBaseInstance = d::elements;
  }
  d::counts = {};
}

// The counts since start_gl_counts.
inline GlCounts gl_counts() { return gl_counts_detail::counts; }

}  // namespace tarnis::bench
