#pragma once
// The process environment. Reading is everywhere (std::getenv); changing it
// is kept here, because a change races with every reader on another thread:
// set_env is for start-up, before the program starts any thread.

#include <optional>
#include <string>

#include "util/result.hpp"

namespace tarnis::platform {

// The variable's value when it is set (possibly empty).
std::optional<std::string> get_env(const char* name);

// Sets (or replaces) the variable for this process and the children it
// starts later. Call only while the process has one thread.
util::Result<void> set_env(const char* name, const std::string& value);

}  // namespace tarnis::platform
