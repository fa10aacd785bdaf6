#include "platform/env.hpp"

#include <cerrno>
#include <cstdlib>

#include "util/read_error.hpp"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace tarnis::platform {

#if defined(_WIN32)
namespace {
std::wstring widen(const std::string& text) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}
}  // namespace
#endif

std::optional<std::string> get_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

util::Result<void> set_env(const char* name, const std::string& value) {
#if defined(_WIN32)
  // The C runtime keeps its own copy of the environment: both are set so
  // that getenv and the children started later agree.
  if (_wputenv_s(widen(name).c_str(), widen(value).c_str()) != 0) return util::os_error(EINVAL);
  if (!SetEnvironmentVariableW(widen(name).c_str(), widen(value).c_str())) return util::os_error(EINVAL);
  return {};
#else
  if (setenv(name, value.c_str(), 1) != 0) return util::os_error(errno);
  return {};
#endif
}

}  // namespace tarnis::platform
