#pragma once
// The user's Documents folder, as the system names it: the Documents known
// folder on Windows, the XDG_DOCUMENTS_DIR entry of user-dirs.dirs on Linux.
//
// The environment is passed in as a look-up so that callers (and tests) can
// answer for a home folder of their own without touching the process's
// environment, which setenv cannot change safely once threads run.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarnis::platform {

// An environment variable's value when it is set and not empty.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// This process's environment (`env_nonempty`).
EnvLookup process_env();

// The Documents folder; nothing when the system names none (no entry, an
// entry equal to the home folder, which the XDG rules read as "not set", or
// a file that cannot be read). Linux reads $XDG_CONFIG_HOME/user-dirs.dirs,
// else $HOME/.config/user-dirs.dirs, through `env`; Windows ignores `env`.
std::optional<std::filesystem::path> documents_dir(const EnvLookup& env);
inline std::optional<std::filesystem::path> documents_dir() { return documents_dir(process_env()); }

// The folder named by the last well-formed XDG_DOCUMENTS_DIR line of a
// user-dirs.dirs text: XDG_DOCUMENTS_DIR="$HOME/Documents" (the home folder
// joined with the rest) or XDG_DOCUMENTS_DIR="/absolute/path". Blanks and
// tabs may surround the name and the "="; inside the quotes a backslash
// takes the next character literally, as the shell that writes the file
// intends. Any other shape of line is ignored; a value that comes to `home`
// itself counts as none.
std::optional<std::filesystem::path> xdg_documents_dir(std::string_view user_dirs,
                                                       const std::filesystem::path& home);

}  // namespace tarnis::platform
