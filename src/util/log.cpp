/*
 * Creates spdlog loggers on demand by name, all writing to standard error in one pattern, with
 * creation serialised by a mutex.
 */
#include "util/log.hpp"

#include <spdlog/cfg/env.h>
#include <spdlog/sinks/stdout_color_sinks.h>

#include <mutex>
#include <string>

namespace tarnis::util {

namespace {
std::mutex g_create_mutex;
constexpr const char* kPattern = "%Y-%m-%dT%H:%M:%S.%e %^%-5l%$ %n: %v";
}  // namespace

void init_logging() {
  std::lock_guard lock(g_create_mutex);
  spdlog::set_level(spdlog::level::info);
  auto root = spdlog::get("tarnis");
  if (!root) root = spdlog::stderr_color_mt("tarnis");
  spdlog::set_default_logger(root);
  spdlog::set_pattern(kPattern);
  // Comes last so that SPDLOG_LEVEL overrides the info level set above.
  spdlog::cfg::load_env_levels();
}

std::shared_ptr<spdlog::logger> logger(std::string_view name) {
  std::string key(name);
  if (auto found = spdlog::get(key)) return found;
  std::lock_guard lock(g_create_mutex);
  // Another thread may have made it before the lock was taken, and spdlog throws on a duplicate
  // name.
  if (auto found = spdlog::get(key)) return found;
  auto made = spdlog::stderr_color_mt(key);
  made->set_pattern(kPattern);
  return made;
}

}  // namespace tarnis::util
