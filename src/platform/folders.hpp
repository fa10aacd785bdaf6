#pragma once
#include <filesystem>
#include <optional>

namespace tarnis::platform {

// The environment variable's value when it is set and not empty.
std::optional<std::string> env_nonempty(const char* name);

// The platform's per-user application-data folder: %APPDATA% on Windows,
// $XDG_DATA_HOME or else $HOME/.local/share elsewhere; nothing when the
// environment names none.
std::optional<std::filesystem::path> app_data_dir();

// The program's data folder (preferences, autosave, crash reports):
// TN_CONFIG_DIR when set and not empty, else the application-data folder
// joined with "VelmoraStageDemo", else the current directory. The folder is
// created with its parents on every call (errors are left to later reads and
// writes); it is worked out anew each time, never cached.
std::filesystem::path config_dir();

}  // namespace tarnis::platform
