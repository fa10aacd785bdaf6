#pragma once
// How many files (sockets included) the process may hold open at once. A
// server that keeps thousands of connections waiting needs more than the
// usual soft limit of 1024; the hard limit is the system's real bound, and
// raising the soft one to it is allowed to any process.

#include <cstddef>
#include <optional>

namespace tarnis::platform {

// Raises the soft limit on open files to the hard one (on macOS also to
// OPEN_MAX); the soft limit then. Nothing where the system has no such
// limit (Windows: sockets are not counted against one).
std::optional<std::size_t> raise_file_limit();

// The soft limit now; nothing where there is none.
std::optional<std::size_t> file_limit();

}  // namespace tarnis::platform
