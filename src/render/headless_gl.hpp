#pragma once
// An OpenGL 4.5 core context without a window or display server, for tests,
// benchmarks and off-screen work: EGL on Mesa's surfaceless platform, falling
// back to the device platform.

#include <memory>
#include <string>


namespace tarnis::render {

class HeadlessGl {
 public:
  enum class Failure {
    NoDisplay,  // no EGL display could be opened on this machine
    NoContext,  // a display exists but gave no 4.5 core context
  };

  struct Error {
    Failure kind;
    std::string text;
  };

  // Creates the context and makes it current on the calling thread.
  static std::unique_ptr<HeadlessGl> create(Error* error);

  ~HeadlessGl();
  HeadlessGl(const HeadlessGl&) = delete;
  HeadlessGl& operator=(const HeadlessGl&) = delete;

  // Makes the context current on the calling thread.
  bool make_current();

  // GL_RENDERER and GL_VERSION, for logs.
  std::string describe() const;

 private:
  HeadlessGl() = default;
  void* display_ = nullptr;
  void* context_ = nullptr;
};

}  // namespace tarnis::render
