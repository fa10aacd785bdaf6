#pragma once
// Logging: one spdlog logger per module path ("tarnis", "tarnis::render",
// ...), every line to standard error. The level filter comes from
// SPDLOG_LEVEL (for example "info,tarnis::render=debug"); the default is info.

#include <spdlog/spdlog.h>

#include <memory>
#include <string_view>

namespace tarnis::util {

// Sets up the process logger. Call once, first thing in main; loggers made
// later through `logger` still follow SPDLOG_LEVEL.
void init_logging();

// The logger named `name`, made on first use. Thread-safe.
std::shared_ptr<spdlog::logger> logger(std::string_view name);

}  // namespace tarnis::util
