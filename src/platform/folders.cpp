/*
 * Finds per-user folders from environment variables, treating an empty variable as unset, so
 * config_dir falls through to its next choice.
 */
#include "platform/folders.hpp"

#include <cstdlib>
#include <system_error>

namespace tarnis::platform {

std::optional<std::string> env_nonempty(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  // Copied, since a later change of the environment may invalidate getenv's pointer.
  return std::string(value);
}

std::optional<std::filesystem::path> app_data_dir() {
#if defined(_WIN32)
  if (auto appdata = env_nonempty("APPDATA")) return std::filesystem::path(*appdata);
#else
  if (auto xdg = env_nonempty("XDG_DATA_HOME")) return std::filesystem::path(*xdg);
  if (auto home = env_nonempty("HOME")) return std::filesystem::path(*home) / ".local" / "share";
#endif
  return std::nullopt;
}

std::filesystem::path config_dir() {
  std::filesystem::path dir;
  if (auto overridden = env_nonempty("TN_CONFIG_DIR")) {
    dir = *overridden;
  } else if (auto base = app_data_dir()) {
    dir = *base / "VelmoraStageDemo";
  } else {
    dir = ".";
  }
  // The error_code overload keeps a failed creation from throwing; the path is returned either
  // way.
  std::error_code ignored;
  std::filesystem::create_directories(dir, ignored);
  return dir;
}

}  // namespace tarnis::platform
