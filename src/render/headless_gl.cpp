/*
 * Opens an EGL display that needs no display server, creates a core context on it and binds that
 * context without any surface. create goes through display, API, configuration and context in that
 * order; a failure fills in the error, if one was asked for, and returns null. A step that fails
 * after the display is open terminates it by hand until the HeadlessGl object exists; from then on
 * the destructor does so.
 */
#include "render/headless_gl.hpp"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <fmt/format.h>

#include <vector>

#include "util/log.hpp"

namespace tarnis::render {

namespace {

// Never eglGetDisplay(EGL_DEFAULT_DISPLAY): it needs a display server.
EGLDisplay open_display() {
  // Asked of EGL_NO_DISPLAY, this looks among the client extensions, which can be read before any
  // display exists.
  if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_platform_base")) return EGL_NO_DISPLAY;
  if (epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless")) {
    EGLDisplay display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (display != EGL_NO_DISPLAY && eglInitialize(display, &major, &minor)) return display;
  }
  if (epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_platform_device") &&
      epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_device_enumeration")) {
    EGLint count = 0;
    // With a null list this only counts the devices, so that the vector can be sized for the
    // second call. The first device whose display initialises is taken.
    eglQueryDevicesEXT(0, nullptr, &count);
    std::vector<EGLDeviceEXT> devices(static_cast<std::size_t>(count > 0 ? count : 0));
    if (count > 0 && eglQueryDevicesEXT(count, devices.data(), &count)) {
      for (EGLint i = 0; i < count; ++i) {
        EGLDisplay display = eglGetPlatformDisplayEXT(EGL_PLATFORM_DEVICE_EXT, devices[static_cast<std::size_t>(i)], nullptr);
        EGLint major = 0, minor = 0;
        if (display != EGL_NO_DISPLAY && eglInitialize(display, &major, &minor)) return display;
      }
    }
  }
  return EGL_NO_DISPLAY;
}

}  // namespace

std::unique_ptr<HeadlessGl> HeadlessGl::create(Error* error) {
  const auto fail = [&](Failure kind, std::string text) -> std::unique_ptr<HeadlessGl> {
    if (error) *error = Error{kind, std::move(text)};
    return nullptr;
  };

  EGLDisplay display = open_display();
  if (display == EGL_NO_DISPLAY) {
    return fail(Failure::NoDisplay, "no EGL display (neither the surfaceless nor the device platform)");
  }
  // EGL starts each thread with OpenGL ES as its API, so desktop OpenGL has to be bound before the
  // context is created.
  if (!eglBindAPI(EGL_OPENGL_API)) {
    eglTerminate(display);
    return fail(Failure::NoContext, "EGL cannot bind the OpenGL API");
  }

  EGLConfig config = nullptr;
  // With this extension a null config is valid for eglCreateContext, so nothing has to be chosen.
  if (!epoxy_has_egl_extension(display, "EGL_KHR_no_config_context")) {
    const EGLint config_attribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    EGLint found = 0;
    if (!eglChooseConfig(display, config_attribs, &config, 1, &found) || found < 1) {
      eglTerminate(display);
      return fail(Failure::NoContext, "EGL offers no OpenGL configuration");
    }
  }

  const EGLint context_attribs[] = {EGL_CONTEXT_MAJOR_VERSION, 4,
                                    EGL_CONTEXT_MINOR_VERSION, 5,
                                    EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                    EGL_NONE};
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, context_attribs);
  if (context == EGL_NO_CONTEXT) {
    const EGLint code = eglGetError();
    eglTerminate(display);
    return fail(Failure::NoContext, fmt::format("no OpenGL 4.5 core context (EGL error 0x{:04x})", code));
  }

  // From here the object owns display and context: if make_current fails, its destructor cleans
  // up, after the error text has been formatted.
  std::unique_ptr<HeadlessGl> gl(new HeadlessGl());
  gl->display_ = display;
  gl->context_ = context;
  if (!gl->make_current()) {
    return fail(Failure::NoContext, fmt::format("cannot make the context current (EGL error 0x{:04x})", eglGetError()));
  }
  util::logger("tarnis::render")->debug("headless GL: {}", gl->describe());
  return gl;
}

HeadlessGl::~HeadlessGl() {
  if (display_ == nullptr) return;
  // A context that is still current is only marked for deletion, so it is released first.
  eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  if (context_ != nullptr) eglDestroyContext(display_, context_);
  eglTerminate(display_);
}

bool HeadlessGl::make_current() {
  return eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, static_cast<EGLContext>(context_)) == EGL_TRUE;
}

std::string HeadlessGl::describe() const {
  const auto text = [](GLenum name) {
    const GLubyte* value = glGetString(name);
    return value ? std::string(reinterpret_cast<const char*>(value)) : std::string("?");
  };
  return fmt::format("{} — OpenGL {}", text(GL_RENDERER), text(GL_VERSION));
}

}  // namespace tarnis::render
