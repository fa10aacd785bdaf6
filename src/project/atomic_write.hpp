#pragma once
// Whole-file writes that never leave a half-written document behind.

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "util/result.hpp"

namespace tarnis::project {

// Writes `bytes` as the new contents of `path`: into ".<name>.tmp" beside
// it, flushed to stable storage; the previous file is copied to
// "<name>.bak" (a failed copy is ignored); then the temporary file replaces
// the target by a rename. Where the rename is refused (a bind-mounted file),
// the bytes are written straight into the target instead. The error carries
// the system's message and code, or "failed to write whole buffer".
util::Result<void> atomic_write(const std::filesystem::path& path, std::string_view bytes);

namespace detail {

// The rename step, replaceable so that tests can refuse it.
using RenameFn = std::error_code (*)(const std::filesystem::path& from, const std::filesystem::path& to);
util::Result<void> atomic_write_with(const std::filesystem::path& path, std::string_view bytes, RenameFn rename);

}  // namespace detail

}  // namespace tarnis::project
